/*
 * Connects the focus session code to the live system: applications, screens, accessibility,
 * website blocking, activity reports, notifications and the status bar. makeSystemFocusEnvironment
 * builds one object for each and gives them, and the factories for overlay, toast and status item,
 * the same clock. The status item presenter copies a controller's state into the real item and
 * sends menu picks, visibility and appearance changes back through weak pointers. Lookups that
 * find nothing return an empty optional, and observers last as long as the registration returned
 * for them.
 */
#include "TolvaneDesktopApp/FocusSessions/FocusSystemEnvironment.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSRunningApplication+LaunchDate.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/DistributedNotificationCenter.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusAppOverlay.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusGlowOverlay.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusNotificationToastController.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusStatusItemController.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusStatusItemPositionKeeper.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSMenu+Item.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"
#include "TolvaneMacOSUtils/Audio/NSSound+System.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+WebBrowser.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"

namespace tolvane {

namespace {

// Longer than any application path the user picks.
constexpr std::size_t kMaximumBundlePathLength = 1024;

FocusScreen focusScreen(const AppKit::NSScreen& screen) {
  FocusScreen result;
  result.identifier = screen.localizedName();
  result.frame = screen.frame();
  result.visibleFrame = screen.visibleFrame();
  // A camera housing: both auxiliary top areas (neither the empty
  // rectangle at the origin) and a top safe-area inset.
  const auto& left = screen.auxiliaryTopLeftArea();
  const auto& right = screen.auxiliaryTopRightArea();
  // Both optionals are tested before they are read, so a screen that reports only one area, or
  // none, simply counts as having no housing.
  result.hasCameraHousing = left && right && *left != Foundation::CGRect{} && *right != Foundation::CGRect{} &&
                            screen.safeAreaInsets().top > 0;
  return result;
}

// Lets the callers below pass on a missing screen: a null pointer becomes an empty optional.
std::optional<FocusScreen> focusScreen(const std::shared_ptr<AppKit::NSScreen>& screen) {
  if (!screen) return std::nullopt;
  return focusScreen(*screen);
}

// Forwards to the shared NSWorkspace. The clock serves only secondsSinceLaunch; without one that
// method has no answer, while the rest still works.
class SystemWorkspace final : public FocusWorkspace {
 public:
  explicit SystemWorkspace(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}
  std::vector<AppKit::NSRunningApplication> runningApplications() override {
    return AppKit::NSWorkspace::shared().runningApplications();
  }
  std::optional<AppKit::NSRunningApplication> frontmostApplication() override {
    return AppKit::NSWorkspace::shared().frontmostApplication();
  }
  bool terminate(const AppKit::NSRunningApplication& app) override { return app.terminate(); }
  bool forceTerminate(const AppKit::NSRunningApplication& app) override { return app.forceTerminate(); }
  // The launch date counts on the continuous clock's scale (seconds since
  // its origin), so the owner's continuous clock measures the time since.
  // A date ahead of the clock, or none, tells nothing.
  std::optional<double> secondsSinceLaunch(const AppKit::NSRunningApplication& app) override {
    auto launched = AppKit::launchDate(app);
    if (!launched || !clock_) return std::nullopt;
    double now = std::chrono::duration<double>(clock_->now().sinceOrigin).count();
    // Both values count seconds from the same origin: a launch at 1000 with the clock at 1012.5
    // gives 12.5, and a launch at 1020 gives -7.5, which is refused below.
    double since = now - launched->timeIntervalSinceReferenceDate();
    // The finite test is needed as well: a NaN is not less than zero and would otherwise be
    // returned.
    if (!std::isfinite(since) || since < 0) return std::nullopt;
    return since;
  }
  void openApplication(const Foundation::URL& url, bool activates,
                       std::function<void(Foundation::AnyError)> completion) override {
    AppKit::NSWorkspaceOpenConfiguration configuration;
    configuration.activates = activates;
    AppKit::NSWorkspace::shared().openApplication(url, configuration, std::move(completion));
  }
  std::optional<Foundation::URL> urlForApplication(std::string_view bundleIdentifier) override {
    return AppKit::NSWorkspace::shared().urlForApplication(bundleIdentifier);
  }
  std::optional<std::string> bundleInfoString(const Foundation::URL& bundleURL, std::string_view key) override {
    auto bundle = Foundation::Bundle::at(bundleURL.path());
    if (!bundle) return std::nullopt;
    return bundle->stringForInfoDictionaryKey(key);
  }
  // Goes through the checks of the free function below, so a relative path or a link gives no
  // identifier.
  std::optional<std::string> bundleIdentifierOfBundle(const std::string& path) override {
    return focusBundleIdentifierAtPath(path);
  }
  // Calls the handler for activations and for launches alike, without telling it which one
  // happened. An application that launches and then comes to the front can therefore reach it
  // twice. Without a notification center the result is null and nothing is observed.
  FocusRegistration observeActivationsAndLaunches(
      std::function<void(const AppKit::NSRunningApplication&)> handler) override {
    auto center = AppKit::NSWorkspace::shared().notificationCenter();
    if (!center) return nullptr;
    // The registration becomes the only lasting owner of the handler, while the blocks hold it
    // weakly. Dropping the registration thus also silences notifications already on their way.
    auto shared = std::make_shared<std::function<void(const AppKit::NSRunningApplication&)>>(std::move(handler));
    auto block = [weak = std::weak_ptr(shared)](const Foundation::Notification& notification) {
      const auto& info = notification.userInfo();
      auto entry = info.find(std::string(AppKit::NSWorkspaceApplicationKey));
      if (entry == info.end()) return;
      // The pointer form of any_cast returns null for another type instead of throwing on the
      // notifying thread.
      const auto* app = std::any_cast<AppKit::NSRunningApplication>(&entry->second);
      if (!app) return;
      // Posted on the workspace service's thread: the blocker runs on the
      // main actor, in the order the notifications came.
      MainActor::runOrStartDetached([weak, app = *app] {
        // Locked here, when the main actor runs the call, and not when the notification came: a
        // registration dropped in between stops it. The application is captured by copy because
        // the notification may be gone by then.
        if (auto handler = weak.lock()) (*handler)(app);
      });
    };
    std::vector<Foundation::NotificationCenter::ObserverToken> tokens;
    for (auto name : {AppKit::NSWorkspaceDidActivateApplicationNotification,
                      AppKit::NSWorkspaceWillLaunchApplicationNotification}) {
      tokens.push_back(center->addObserver(Foundation::Notification::Name(name), nullptr, block));
    }
    // Removed with the last copy of the registration. Made in place: a
    // temporary's end would remove the observer at once.
    struct Registration {
      Registration(std::shared_ptr<Foundation::NotificationCenter> center,
                   std::vector<Foundation::NotificationCenter::ObserverToken> tokens,
                   std::shared_ptr<std::function<void(const AppKit::NSRunningApplication&)>> handler)
          : center(std::move(center)), tokens(std::move(tokens)), handler(std::move(handler)) {}
      // Not copyable, since the end of a copy would remove observers that the first registration
      // still needs.
      Registration(const Registration&) = delete;
      Registration& operator=(const Registration&) = delete;
      ~Registration() {
        // The registration shares ownership of the center, so the center is still there when the
        // tokens are handed back.
        for (const auto& token : tokens) center->removeObserver(token);
      }
      std::shared_ptr<Foundation::NotificationCenter> center;
      std::vector<Foundation::NotificationCenter::ObserverToken> tokens;
      std::shared_ptr<std::function<void(const AppKit::NSRunningApplication&)>> handler;
    };
    return std::make_shared<Registration>(center, std::move(tokens), shared);
  }

 private:
  std::shared_ptr<const Clock> clock_;
};

// Reads the screens anew on each call and keeps nothing, so a display that was plugged in or
// rearranged shows up in the next answer. Null entries of the system's list are left out.
class SystemScreens final : public FocusScreens {
 public:
  std::vector<FocusScreen> screens() override {
    std::vector<FocusScreen> result;
    for (const auto& screen : AppKit::NSScreen::screens()) {
      if (screen) result.push_back(focusScreen(*screen));
    }
    return result;
  }
  std::optional<FocusScreen> mainScreen() override { return focusScreen(AppKit::NSScreen::main()); }
  std::optional<FocusScreen> screenContainingMouse() override {
    return focusScreen(MacOSUI::NSScreen::screenContainingMouse());
  }
  std::optional<FocusScreen> screenForTopLeftFrame(const Foundation::CGRect& frame) override {
    return focusScreen(MacOSUI::NSScreen::currentScreen(frame));
  }
};

class SystemAccessibility final : public FocusAccessibility {
 public:
  // Gives a geometry only when the focused window, its size and its position can all be read. An
  // exception from the accessibility calls counts the same as no window, so callers have a single
  // case to handle.
  std::optional<FocusWindowGeometry> focusedWindow(pid_t processIdentifier) override {
    try {
      auto application = AXUIElement::application(processIdentifier);
      auto window = application.attribute(AXUIElement::Attribute<void>::focusedWindow());
      if (!window) return std::nullopt;
      auto size = window->attribute(AXUIElement::Attribute<void>::size());
      auto position = window->attribute(AXUIElement::Attribute<void>::position());
      if (!size || !position) return std::nullopt;
      return FocusWindowGeometry{*position, *size};
    } catch (...) {
      return std::nullopt;
    }
  }
  // The overlay stays where it was placed: window notifications are not
  // observed here.
  std::optional<FocusRegistration> observeWindowChanges(pid_t /*processIdentifier*/,
                                                        std::function<void()> /*handler*/) override {
    return std::nullopt;
  }
};

// Passes website blocking to the accessibility service over XPC. The arguments come by value
// because a coroutine keeps its parameters in its own frame; a reference could dangle while the
// call is suspended. A failure reaches the caller through co_await.
class SystemWebsiteBlocking final : public FocusWebsiteBlockingService {
 public:
  Async<void> startWebsiteBlocking(XPC::WebsiteBlockingConfiguration configuration) override {
    // A local of the coroutine, so the client stays in the frame until the awaited call has
    // finished.
    auto client = XPC::accessibility();
    auto sending = client->startWebsiteBlocking(std::move(configuration));
    co_await std::move(sending);
  }
  Async<void> stopWebsiteBlocking() override {
    auto client = XPC::accessibility();
    auto sending = client->stopWebsiteBlocking();
    co_await std::move(sending);
  }
  Async<void> restoreWebsiteInBrowser(Foundation::URL websiteURL, std::string browserBundleId) override {
    auto client = XPC::accessibility();
    auto sending = client->restoreWebsiteInBrowser(std::move(websiteURL), std::move(browserBundleId));
    co_await std::move(sending);
  }
};

// Sends activity events to the backend component. The caller chooses the method name; the two
// functions differ only in the input type wrapped around the text. Both wait for the sending to
// end, so its error reaches whoever awaits them.
class SystemActivity final : public FocusActivityBackend {
 public:
  Async<void> trackApp(std::string method, std::string app) override {
    auto sending = IPCClientMetadata::send(IPCComponent::backend(), std::move(method),
                                           FocusAppActivityEventRequestInput{std::move(app)});
    co_await std::move(sending);
  }
  Async<void> trackWebsite(std::string method, std::string website) override {
    auto sending = IPCClientMetadata::send(IPCComponent::backend(), std::move(method),
                                           FocusWebsiteActivityEventRequestInput{std::move(website)});
    co_await std::move(sending);
  }
};

// The website-blocked reports of the helper, through the distributed
// notification center (delivered on the main loop); the text user
// information arrives as text values.
class SystemDistributedNotifications final : public FocusDistributedNotifications {
 public:
  // The block owns the handler here, so the handler lives until the observer is removed. A refused
  // observation gives a null registration.
  FocusRegistration observe(std::string name, std::function<void(const FocusNotificationUserInfo&)> handler) override {
    auto token = Foundation::DistributedNotificationCenter::defaultCenter().addObserver(
        std::move(name), std::nullopt,
        [handler = std::move(handler)](const Foundation::DistributedNotification& notification) {
          FocusNotificationUserInfo userInfo;
          for (const auto& [key, value] : notification.userInfo) userInfo.emplace(key, value);
          handler(userInfo);
        });
    if (!token) return nullptr;
    // Released with the registration: the observer is removed then.
    struct Registration {
      explicit Registration(Foundation::DistributedNotificationCenter::ObserverToken token) : token(std::move(token)) {}
      // As above, a copy would remove the observer a second time, and too early for the one still
      // in use.
      Registration(const Registration&) = delete;
      Registration& operator=(const Registration&) = delete;
      ~Registration() { Foundation::DistributedNotificationCenter::defaultCenter().removeObserver(token); }
      Foundation::DistributedNotificationCenter::ObserverToken token;
    };
    return std::make_shared<Registration>(std::move(token));
  }
};

// Shows the status item model in the system status bar: one item with the
// autosave name "tolvaneFocusStatusItem" that the user may drag out, its
// menu built once (a header view item, Pause with its durations, Resume,
// Edit, Complete, Cancel, Detach from Menu Bar) whose Pause and Resume are
// hidden and shown by the model, and the pill's image or the target icon.
// Removing it takes it out of the status bar, which deletes its saved
// position; the keeper, which outlives the item, writes it back.
class SystemStatusItemPresenter final : public FocusStatusItemPresenter {
 public:
  // Set on the button while the model has a pill; otherwise the button gets the model's own image
  // name.
  static constexpr std::string_view kPillImageName = "tolvaneFocusStatusPill";

  // Called for every update, so it creates the item once and afterwards only carries over the
  // state. The order counts: defaults first, then the keeper that watches them, then the item
  // whose position is stored in them.
  void present(const std::shared_ptr<FocusStatusItemController>& model) override {
    auto& bar = AppKit::NSStatusBar::system();
    // Defaults already given to the status bar are kept; only a bar without any gets those of the
    // application's identifier.
    if (!bar.userDefaults())
      bar.setUserDefaults(Foundation::NSUserDefaults::standard(ReverseDNS::current().rawValue()));
    if (!keeper_) {
      keeper_ = std::make_unique<FocusStatusItemPositionKeeper>(bar.userDefaults(),
                                                                std::string(FocusStatusItemController::kPositionKey));
    }
    // The system may refuse an item. item_ then stays null, and the next present() tries again.
    if (!item_) create(model);
    if (!item_) return;
    // A model without a length, as when it shows the icon, lets the item size itself to its
    // content.
    item_->setLength(model->length().value_or(AppKit::NSVariableStatusItemLength));
    item_->button().setTitle({});
    item_->button().setImageName(model->pill() ? std::optional<std::string>(kPillImageName) : model->imageName());
    std::string header = model->headerTitle();
    // The dot appears only with a subtitle, which the model leaves empty for a session without a
    // duration.
    if (!model->headerSubtitle().empty()) header += " · " + model->headerSubtitle();
    if (header_->title() != header) header_->setTitle(header);
    const auto& entries = model->menu();
    // Positions 2 and 3 are the model's Pause and Resume entries. The flags, like the header
    // title, are written only when they differ, so repeated updates leave unchanged menu items
    // alone.
    if (pause_->isHidden() != entries.at(2).isHidden) pause_->setHidden(entries.at(2).isHidden);
    if (resume_->isHidden() != entries.at(3).isHidden) resume_->setHidden(entries.at(3).isHidden);
    // Shows an item again that was hidden, for instance by a drag out of the bar. Hiding is left
    // to remove().
    if (!item_->isVisible() && model->isVisible()) item_->setVisible(true);
  }
  void remove() override {
    if (!item_) return;
    // The observation ends before the item is hidden; otherwise the model would hear
    // setVisible(false) just as it hears the user's drag. keeper_ is left in place on purpose, to
    // restore the position deleted with the item.
    if (visibility_) visibility_->invalidate();
    visibility_.reset();
    appearance_.reset();
    item_->setVisible(false);
    AppKit::NSStatusBar::system().removeStatusItem(item_);
    item_.reset();
  }

 private:
  using Item = MacOSUI::NSMenu::Item;

  // Makes a menu item that runs one method of the model. The model is held weakly because it owns
  // the presenter, which owns the item and its menu: a strong pointer would close that circle. A
  // pick after the model's end does nothing, and an empty symbol name leaves the item without a
  // symbol.
  static std::shared_ptr<AppKit::NSMenuItem> action(const std::string& title, const std::string& symbol,
                                                    const std::weak_ptr<FocusStatusItemController>& weak,
                                                    std::function<void(FocusStatusItemController&)> run) {
    auto item = Item::make(title, nullptr, [weak, run]() -> Async<void> {
      if (auto model = weak.lock()) run(*model);
      co_return;
    });
    if (!symbol.empty()) item->setSymbolName(symbol);
    return item;
  }

  // Takes only the pause durations from the model's menu; titles, symbols and order are written
  // out again here. A new or renamed entry in the controller's list therefore needs its
  // counterpart in this method, and present() needs the matching positions.
  void create(const std::shared_ptr<FocusStatusItemController>& model) {
    // The length is provisional: present() sets the real one right after this method returns.
    item_ = AppKit::NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
    if (!item_) return;
    item_->setBehavior(AppKit::NSStatusItem::Behavior::removalAllowed());
    // The system forms the defaults key of the saved position from this name, so kPositionKey,
    // which the keeper watches, has to match it.
    item_->setAutosaveName(std::string(FocusStatusItemController::kAutosaveName));
    std::weak_ptr<FocusStatusItemController> weak = model;
    auto menu = std::make_shared<AppKit::NSMenu>();
    header_ = std::make_shared<AppKit::NSMenuItem>();
    header_->setView(std::make_shared<AppKit::NSView>(Foundation::CGRect{{0, 0}, {280, 50}}));
    menu->addItem(header_);
    menu->addItem(AppKit::NSMenuItem::separator());
    pause_ = std::make_shared<AppKit::NSMenuItem>("Pause");
    pause_->setSymbolName("pause.fill");
    auto durations = std::make_shared<AppKit::NSMenu>();
    // The entry without a value gets a separator in front and the title "Indefinitely". The
    // model's 60, 120, 300, 600 and no value thus make six items: four durations, a separator and
    // the open-ended pause.
    for (const auto& seconds : model->menu().at(2).pauseDurations) {
      if (!seconds) durations->addItem(AppKit::NSMenuItem::separator());
      auto title = seconds ? Focus::formattedDuration(*seconds) : std::string("Indefinitely");
      // The duration is captured by value, since the loop variable is long gone when the user
      // picks the item.
      durations->addItem(
          action(title, {}, weak, [seconds](FocusStatusItemController& m) { m.selectPauseDuration(seconds); }));
    }
    pause_->setSubmenu(durations);
    menu->addItem(pause_);
    resume_ = action("Resume", "play.fill", weak, [](FocusStatusItemController& m) { m.resume(); });
    menu->addItem(resume_);
    menu->addItem(action("Edit", "pencil", weak, [](FocusStatusItemController& m) { m.edit(); }));
    menu->addItem(action("Complete", "checkmark.circle", weak, [](FocusStatusItemController& m) { m.complete(); }));
    menu->addItem(action("Cancel", "xmark.circle", weak, [](FocusStatusItemController& m) { m.cancel(); }));
    menu->addItem(AppKit::NSMenuItem::separator());
    menu->addItem(action("Detach from Menu Bar", "arrow.down.circle", weak,
                         [](FocusStatusItemController& m) { m.detachFromMenuBar(); }));
    item_->setMenu(menu);
    // The user's drag out of the bar hides the item: the model hears it.
    visibility_ = Foundation::NSKeyValueObservation::start(
        item_, std::string(AppKit::NSStatusItem::kVisibleKeyPath.name), Foundation::NSKeyValueObservingOptionNew,
        [weak](const std::shared_ptr<Foundation::NSObject>&, const Foundation::NSKeyValueChangeDictionary& change) {
          auto model = weak.lock();
          auto found = change.find(Foundation::NSKeyValueChangeNewKey);
          if (!model || found == change.end()) return;
          // A change that does not hold a bool is skipped, as the pointer form of any_cast then
          // returns null.
          if (const auto* visible = std::any_cast<bool>(&found->second)) model->statusBarVisibilityChanged(*visible);
        });
    // The menu bar follows the effective appearance; the pill settles on it.
    appearance_ = AppKit::NSApplication::shared()->observeEffectiveAppearance(
        [weak](const std::shared_ptr<const AppKit::NSAppearance>& /*oldValue*/,
               const std::shared_ptr<const AppKit::NSAppearance>& newValue) {
          auto model = weak.lock();
          // Only reports the new appearance. The controller waits for its settle delay before it
          // redraws, so several changes in a row lead to one drawing at most.
          if (model && newValue) model->appearanceChanged(focusMenuBarAppearance(newValue->name()));
        });
  }

  // Outlives the item: a position deleted as the item goes comes back.
  std::unique_ptr<FocusStatusItemPositionKeeper> keeper_;
  // Null before the first present() and after remove(), which is how present() knows that it must
  // create an item.
  std::shared_ptr<AppKit::NSStatusItem> item_;
  // These three are kept because present() changes them later; the other menu items stay as
  // created. They are set together with item_ and may be used only while it exists.
  std::shared_ptr<AppKit::NSMenuItem> header_;
  std::shared_ptr<AppKit::NSMenuItem> pause_;
  std::shared_ptr<AppKit::NSMenuItem> resume_;
  // Both observations belong to the current item. remove() drops them with it, and create() starts
  // new ones for the next.
  std::shared_ptr<Foundation::NSKeyValueObservation> visibility_;
  std::shared_ptr<AppKit::NSAppearanceObservation> appearance_;
};

}  // namespace

// Reads the identifier of the bundle at an absolute path. The tests on the text come first, so an
// unsuitable path such as "Applications/Some.app" is refused without touching the disk.
std::optional<std::string> focusBundleIdentifierAtPath(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.size() > kMaximumBundlePathLength) return std::nullopt;
  // lstat reads the path only up to the first null character, so it would check a shorter path
  // than the string passed to the bundle lookup.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct stat status {};
  // A link is not followed: the bundle must be the folder named.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  auto bundle = Foundation::Bundle::at(path);
  if (!bundle) return std::nullopt;
  auto identifier = bundle->bundleIdentifier();
  // An empty identifier counts as none, so a result that is present is never empty.
  if (!identifier || identifier->empty()) return std::nullopt;
  return identifier;
}

// Builds the environment with the system services. A null clock is replaced by the continuous one,
// so everything made here has a clock.
Focus::Environment makeSystemFocusEnvironment(std::shared_ptr<const Clock> clock) {
  Focus::Environment environment;
  environment.clock = clock ? std::move(clock) : continuousClock();
  environment.workspace = std::make_shared<SystemWorkspace>(environment.clock);
  // Kept in a local as well, because the toast factory below captures the same object that the
  // environment holds.
  auto screens = std::make_shared<SystemScreens>();
  environment.screens = screens;
  environment.accessibility = std::make_shared<SystemAccessibility>();
  environment.websiteBlocking = std::make_shared<SystemWebsiteBlocking>();
  environment.activity = std::make_shared<SystemActivity>();
  environment.distributedNotifications = std::make_shared<SystemDistributedNotifications>();
  // Only identifiers known to the WebBrowser type count as browsers; another browser is treated
  // like an ordinary application.
  environment.isWebBrowser = [](std::string_view identifier) {
    return NSWorkspace::WebBrowser::fromRawValue(identifier).has_value();
  };
  environment.playSound = [](std::string_view name) { NSSound::play(std::string(name)); };
  environment.ownBundleIdentifier = ReverseDNS::current().rawValue();
  // The parameter may have been moved from above and would then be null. It is filled again before
  // the factories capture it.
  clock = environment.clock;
  // This and the next two factories make a new object on each call. They hold the clock themselves
  // and do not refer back to the environment, which can be moved or copied freely.
  environment.makeGlowOverlay = [clock] { return std::make_shared<FocusGlowOverlay>(clock); };
  environment.makeToast = [clock, screens](ToastPresentation presentation) {
    return std::make_shared<FocusNotificationToastController>(std::move(presentation), clock, screens);
  };
  // Each status item gets a presenter of its own, and with it its own menu and position keeper.
  // The appearance is read when the factory is called, so an item made later starts with the one
  // in effect then.
  environment.makeStatusItem = [clock] {
    return std::make_shared<FocusStatusItemController>(
        focusMenuBarAppearance(AppKit::NSApplication::shared()->effectiveAppearance()),
        std::make_shared<SystemStatusItemPresenter>(), clock);
  };
  return environment;
}

}  // namespace tolvane
