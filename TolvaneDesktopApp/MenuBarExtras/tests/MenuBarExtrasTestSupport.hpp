#pragma once

// The menu bar extras' handlers on the hotkeys' test desktop: the real
// hotkey registry over the world's hot keys, a window controller whose page
// windows the test opens, a launcher that keeps its shortcut, and the
// handler table with every handler of the folder in its slot.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "ApplicationServices/CGSSymbolicHotKey.hpp"
#include "HotkeysTestSupport.hpp"
#include "SimulatedDesktop/SimulatedSymbolicHotKeys.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/Hotkeys.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/HotkeyRecordingHandlers.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtras+Services.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtrasHandlers.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandler.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::testing {

// The launcher: keeps the shortcut it was given, and counts the calls.
class ShortcutKeepingMainWindow final : public MainWindowInterface {
 public:
  // Apart from the shortcut methods, the overrides do nothing or return a fixed value; the
  // interface requires them.
  Async<void> primePersistentWebKitVisibility() override { co_return; }
  void orderFrontRegardless() override {}
  MacOSUI::NSWindow::PresentationMode presentationMode() const override {
    return MacOSUI::NSWindow::PresentationMode::screenContainingMouse;
  }
  void setPresentationMode(MacOSUI::NSWindow::PresentationMode /*mode*/) override {}
  void setDisplayMode(MainWindow::DisplayMode /*mode*/) override {}
  bool isHotkeyPresentedView() const override { return false; }
  void setHotkeyPresentedView(bool /*presented*/) override {}
  double uiZoom() const override { return 1; }
  void setUiZoom(double /*zoom*/) override {}
  std::optional<ScreenIdentifier> screen() const override { return std::nullopt; }
  std::optional<Keyboard::Shortcut> shortcutSubscription() const override { return shortcut_; }
  void setShortcut(std::optional<Keyboard::Shortcut> shortcut) override {
    // Copied before the move on the next line, which leaves the parameter's value unspecified.
    // Clearing counts as a call too: setting a shortcut and then nullopt leaves two entries here
    // and no current shortcut.
    given.push_back(shortcut);
    shortcut_ = std::move(shortcut);
  }
  void autoSwitchInputSource(std::optional<std::string> /*id*/) override {}
  std::shared_ptr<AppKit::NSWindow> window() const override { return nullptr; }

  std::vector<std::optional<Keyboard::Shortcut>> given;

 private:
  std::optional<Keyboard::Shortcut> shortcut_;
};

// The page windows the test opens; opening records the page.
class PageWindowsController final : public WindowControllerInterface {
 public:
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier page) const override {
    // Answers from the map the test fills. A page without an entry gives null, the same as a
    // window that does not exist.
    auto found = windows.find(page);
    return found == windows.end() ? nullptr : found->second;
  }
  bool hasReplacementMain() const override { return false; }
  std::shared_ptr<PageWindowInterface> pageWindow(PageWindow /*window*/) const override { return nullptr; }
  void setPageWindow(PageWindow /*window*/, std::shared_ptr<PageWindowInterface> /*page*/) override {}
  std::shared_ptr<PageWindowInterface> makeCachedWindow(PageWindow /*window*/,
                                                        MainWindowInterface::ScreenIdentifier /*screen*/,
                                                        std::optional<double> /*uiZoom*/) override {
    return nullptr;
  }
  Async<void> open(FrontendIdentifier page, WindowOpenPayload /*payload*/) override {
    // Makes no window itself. The page is recorded first and then onOpen runs, where a test can
    // add a window to the map so that a following window(page) finds it.
    opened.push_back(page);
    if (onOpen) onOpen(page);
    co_return;
  }
  // Unlike open(), toggling and closing leave no record, so a test cannot tell from this class
  // that they were called.
  Async<void> toggle(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> close(FrontendIdentifier /*page*/) override { co_return; }
  void toggleMain() override {}
  Async<void> toggleFeedback() override { co_return; }
  Async<void> openSettings() override { co_return; }
  Async<void> openWelcome() override { co_return; }
  Async<void> openMainFromWelcome() override { co_return; }
  Async<void> closeAll() override { co_return; }
  void applyActivationBehavior(ActivationBehavior /*behavior*/) override {}
  Async<void> refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput /*settings*/) override { co_return; }
  bool isCachingWindows() const override { return false; }
  void setCachingWindows(bool /*caching*/) override {}

  std::map<FrontendIdentifier, std::shared_ptr<AppKit::NSWindow>> windows;
  std::vector<FrontendIdentifier> opened;
  std::function<void(FrontendIdentifier)> onOpen;
};

// Adds the hotkey registry, the windows and the handler table to the simulated desktop of the base
// fixture, which supplies the context, the clock and access to the world.
class MenuBarExtrasFixture : public HotkeysFixture {
 protected:
  // call() fills exactly one of json and error; cause stays empty unless an error carries an
  // underlying one.
  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
    // The underlying error's description (a decoding error's message).
    std::string cause;
  };

  MenuBarExtrasFixture() {
    // The symbolic hot key service and the current context are put in place before the registry is
    // made.
    ApplicationServices::installSymbolicHotKeyService(
        std::make_shared<SimulatedDesktop::SimulatedSymbolicHotKeys>(sharedLink()));
    ApplicationContext::setCurrent(context_);
    Hotkeys::Dependencies dependencies;
    dependencies.context = context_;
    dependencies.clock = time().continuous();
    // Reports success without touching an application, and the notification below is dropped, so
    // neither leaves the test.
    dependencies.toggleApplication = [](Foundation::URL) -> Async<bool> { co_return true; };
    dependencies.postDistributedNotification = [](std::string) {};
    hotkeys_ = Hotkeys::make(std::move(dependencies));
    windows_->setMain(mainWindow_);
    MenuBarExtras::Services services;
    // The closure owns a reference to the registry, so the services keep it alive independently of
    // hotkeys_.
    services.hotkeys = [hotkeys = hotkeys_] { return hotkeys; };
    services.windows = windows_;
    // Counts into a shared integer instead of the fixture, so a test can check how often the
    // shortcut update was asked for.
    services.updateStatusBarShortcut = [count = statusBarUpdates_] { ++*count; };
    services.clock = time().continuous();
    MenuBarExtras::setServices(std::move(services));
    // Each slot starts as not implemented; the two calls below fill in the hotkey and permissions
    // handlers, and a call to any other method meets the placeholder.
    auto slots = RequestHandlerSlots::notImplemented();
    MenuBarExtras::replaceHotkeyHandlers(slots);
    MenuBarExtras::replacePermissionsHandlers(slots);
    table_ = makeRequestHandlerTable(slots);
  }
  ~MenuBarExtrasFixture() override {
    // Recording is stopped first, on the main thread and while the services are still installed.
    // Clearing the services then drops their reference to the registry, so the reset below can
    // release the fixture's own. What that leaves queued runs before the context and the symbolic
    // hot key service go away.
    onMain([] { HotkeyToggleRecordingHandler::stopRecording(); });
    MenuBarExtras::setServices({});
    hotkeys_.reset();
    runUntilIdle();
    ApplicationContext::setCurrent(nullptr);
    ApplicationServices::installSymbolicHotKeyService(nullptr);
  }

  Reply call(std::string_view method, std::string data = "null", IPCComponent source = IPCComponent::backend()) {
    // The entry is copied into the task, together with the data and the source, so the task does
    // not depend on this call's arguments.
    auto entry = table_.at(std::string(method));
    auto task = startTask([entry, data, source]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, source, RequestOptions{});
    });
    try {
      auto result = runUntilDone(task, std::chrono::seconds(60));
      if (!result) return {"<none>", std::nullopt, ""};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt, ""};
    } catch (const RequestHandlerError& error) {
      // RequestHandlerError is the one type turned into a Reply; another exception passes on to
      // the test.
      return {std::nullopt, replyMessage(error), error.underlying() ? error.underlying()->debugDescription() : ""};
    }
  }

  // The world's hot keys of this process, as (key code, family bits).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> worldHotKeys() {
    return query("hotKeys", [](SimulatedDesktop::World& world) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
      // Limited to this process's id, so hot keys held by others in the world do not appear.
      for (const auto& registration : world.hotKeys().registrations(selfPid())) {
        keys.emplace_back(registration.keyCode, registration.modifiers);
      }
      return keys;
    });
  }
  // The references of this process's registrations, which change when a
  // key is registered again.
  std::vector<std::uint64_t> worldHotKeyReferences() {
    // Compare the lists from before and after an action: equal references mean the keys were left
    // alone, while worldHotKeys() would look the same after a key was dropped and registered
    // again.
    return query("hotKeys", [](SimulatedDesktop::World& world) {
      std::vector<std::uint64_t> references;
      for (const auto& registration : world.hotKeys().registrations(selfPid())) {
        references.push_back(registration.reference);
      }
      return references;
    });
  }
  void refuseNextRegistration() {
    query("refuse", [](SimulatedDesktop::World& world) {
      // Arms a single failure, with the status -9878, for this process's registrations alone. Call
      // it right before the action under test, or an earlier registration uses it up.
      world.hotKeys().failNext(selfPid(), SimulatedDesktop::HotKeyOperation::registration, -9878);
    });
  }

  // Builds request data from a typed hotkey with the same encoder that call() uses for replies.
  static std::string hotkeyJSON(const IPCClientMetadata::Hotkey& hotkey) { return JSON::encoder().encode(hotkey); }

  // Set in the constructor's body because it needs the context and the clock; the members below
  // are ready before that body runs and are handed to the services there.
  std::shared_ptr<Hotkeys> hotkeys_;
  std::shared_ptr<PageWindowsController> windows_ = std::make_shared<PageWindowsController>();
  std::shared_ptr<ShortcutKeepingMainWindow> mainWindow_ = std::make_shared<ShortcutKeepingMainWindow>();
  std::shared_ptr<int> statusBarUpdates_ = std::make_shared<int>(0);
  RequestHandlerTable table_;
};

}  // namespace tolvane::testing
