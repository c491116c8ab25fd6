#include "TolvaneMacOSUtils/Wrappers/QuickLook.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "QuickLookUI/QLPreviewPanel.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"

namespace tolvane {

namespace {

using QuickLookUI::QLPreviewPanel;

constexpr auto kQuickLookActivationTimeout = std::chrono::seconds(1);
constexpr auto kQuickLookActivationTolerance = std::chrono::milliseconds(100);
constexpr double kQuickLookIconSide = 512;

// The panel's item, made only from an `Item`.
class QuickLookPreviewItem final : public QuickLookUI::QLPreviewItem {
 public:
  explicit QuickLookPreviewItem(QuickLook::PreviewItem item) : item_(std::move(item)) {}
  std::optional<Foundation::URL> previewItemURL() const override { return item_.previewItemURL; }
  std::optional<std::string> previewItemTitle() const override { return item_.previewItemTitle; }
  Foundation::CGRect referenceRect() const { return item_.referenceRect; }

 private:
  QuickLook::PreviewItem item_;
};

// The file's name without its extension ("report.pdf" → "report"); a name
// that starts with its only dot keeps it (".profile").
std::string titleWithoutExtension(const Foundation::URL& url) {
  auto name = url.lastPathComponent();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool panelOnScreen() {
  if (!QLPreviewPanel::sharedPreviewPanelExists()) return false;
  return QLPreviewPanel::sharedPreviewPanel()->occlusionState().contains(AppKit::NSWindowOcclusionState::visible());
}

}  // namespace

// The panel's data source and delegate: the items shown and the window
// that asked (held weakly).
class QuickLook::Controller final : public QuickLookUI::QLPreviewPanelDataSource,
                                    public QuickLookUI::QLPreviewPanelDelegate {
 public:
  std::vector<std::shared_ptr<QuickLookPreviewItem>> items;
  std::weak_ptr<AppKit::NSWindow> parentWindow;

  std::int64_t numberOfPreviewItemsInPreviewPanel(QLPreviewPanel& /*panel*/) override {
    return static_cast<std::int64_t>(items.size());
  }
  std::shared_ptr<QuickLookUI::QLPreviewItem> previewItemAtIndex(QLPreviewPanel& /*panel*/,
                                                                 std::int64_t index) override {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return nullptr;
    return items[static_cast<std::size_t>(index)];
  }
  bool handleEvent(QLPreviewPanel& /*panel*/, const AppKit::NSEvent& event) override {
    if (event.type != AppKit::NSEvent::EventType::keyDown) return false;
    if (auto parent = parentWindow.lock()) parent->keyDown(event);
    return true;
  }
  Foundation::CGRect sourceFrameOnScreenForPreviewItem(QLPreviewPanel& /*panel*/,
                                                       const QuickLookUI::QLPreviewItem& item) override {
    const auto* own = dynamic_cast<const QuickLookPreviewItem*>(&item);
    return own != nullptr ? own->referenceRect() : Foundation::CGRect{};
  }
  std::shared_ptr<AppKit::NSImage> transitionImageForPreviewItem(QLPreviewPanel& /*panel*/,
                                                                 const QuickLookUI::QLPreviewItem& item,
                                                                 Foundation::CGRect* /*contentRect*/) override {
    auto url = item.previewItemURL();
    auto workspace = AppKit::NSWorkspace::installed();
    if (!url || !workspace) return nullptr;
    // The file's icon, by its path (not percent-encoded).
    auto files = workspace->iconFilesForFile(url->path());
    if (files.empty()) return nullptr;
    auto icon = std::make_shared<AppKit::NSImage>(Foundation::CGSize{kQuickLookIconSide, kQuickLookIconSide});
    for (auto& path : files) {
      AppKit::NSImageRep bitmap;
      bitmap.size = icon->size();
      bitmap.path = std::move(path);
      icon->addRepresentation(std::move(bitmap));
    }
    return icon;
  }
  // Centres the panel on its parent window's screen when it shows on
  // another one; leaves it where it is otherwise.
  void windowDidBecomeKey(QLPreviewPanel& panel) override {
    auto parent = parentWindow.lock();
    auto panelScreen = panel.screen();
    auto parentScreen = parent ? parent->screen() : nullptr;
    if (!panelScreen || !parentScreen || panelScreen == parentScreen) return;
    auto screenFrame = parentScreen->frame();
    auto size = panel.frame().size;
    Foundation::CGRect centred{{screenFrame.origin.x + screenFrame.size.width * 0.5 - size.width * 0.5,
                                screenFrame.origin.y + screenFrame.size.height * 0.5 - size.height * 0.5},
                               size};
    panel.setFrame(centred, false);
  }
};

namespace {

// The categories: every window of the process accepts control of the
// panel and makes the shared controller its delegate and data source at
// the modal-panel level plus one; every preview view's menu items are
// disabled. Installed once, with the shared object.
void installQuickLookCategories(const std::shared_ptr<QuickLookUI::QLPreviewPanelDataSource>& dataSource,
                                const std::shared_ptr<QuickLookUI::QLPreviewPanelDelegate>& delegate) {
  auto& api = AppKit::PrivateApi::shared();
  api.defineMethod<QuickLookUI::AcceptsPreviewPanelControlMethod>(
      "NSWindow", QuickLookUI::kAcceptsPreviewPanelControl,
      [](AppKit::NSWindow& /*window*/, QLPreviewPanel& /*panel*/) { return true; });
  std::weak_ptr<QuickLookUI::QLPreviewPanelDataSource> weakSource = dataSource;
  std::weak_ptr<QuickLookUI::QLPreviewPanelDelegate> weakDelegate = delegate;
  api.defineMethod<QuickLookUI::PreviewPanelControlMethod>(
      "NSWindow", QuickLookUI::kBeginPreviewPanelControl,
      [weakSource, weakDelegate](AppKit::NSWindow& /*window*/, QLPreviewPanel& panel) {
        panel.setPreviewDelegate(weakDelegate);
        panel.setDataSource(weakSource);
        panel.setLevel(AppKit::NSModalPanelWindowLevel + 1);
      });
  api.defineMethod<QuickLookUI::PreviewPanelControlMethod>("NSWindow", QuickLookUI::kEndPreviewPanelControl,
                                                           [](AppKit::NSWindow& /*window*/, QLPreviewPanel& panel) {
                                                             panel.setPreviewDelegate({});
                                                             panel.setDataSource({});
                                                           });
  api.defineMethod<QuickLookUI::ValidateMenuItemMethod>(
      "QLPreviewView", QuickLookUI::kValidateMenuItem,
      [](QuickLookUI::QLPreviewView& /*view*/, const AppKit::NSMenuItem& /*item*/) { return false; });
}

}  // namespace

// Ends a presentation at the first window that becomes main or the first
// application that activates, whichever comes first: closes the panel if
// it shows, and its parent too when that is a floating panel. Holds the
// parent weakly. The shared object keeps only the newest presentation's:
// an earlier one left waiting would close the panel first and leave the
// newer floating parent open (or close a parent the panel no longer
// belongs to).
class QuickLook::Dismissal {
 public:
  explicit Dismissal(std::weak_ptr<AppKit::NSWindow> parent) : parent_(std::move(parent)) {}
  Dismissal(const Dismissal&) = delete;
  Dismissal& operator=(const Dismissal&) = delete;
  ~Dismissal() { stopObserving(); }

  static std::shared_ptr<Dismissal> start(std::weak_ptr<AppKit::NSWindow> parent) {
    auto dismissal = std::make_shared<Dismissal>(std::move(parent));
    std::weak_ptr<Dismissal> weak = dismissal;
    auto end = [weak](const Foundation::Notification& /*notification*/) {
      if (auto held = weak.lock()) held->end();
    };
    dismissal->mainToken_ = Foundation::NotificationCenter::defaultCenter()->addObserver(
        Foundation::Notification::Name(AppKit::NSWindowDidBecomeMainNotification), nullptr, end);
    if (auto workspace = AppKit::NSWorkspace::installed()) {
      dismissal->workspaceCenter_ = workspace->notificationCenter();
      dismissal->activationToken_ = dismissal->workspaceCenter_->addObserver(
          Foundation::Notification::Name(AppKit::NSWorkspaceDidActivateApplicationNotification), nullptr, end);
    }
    return dismissal;
  }

 private:
  void stopObserving() {
    if (auto token = std::exchange(mainToken_, std::nullopt)) {
      Foundation::NotificationCenter::defaultCenter()->removeObserver(*token);
    }
    if (auto token = std::exchange(activationToken_, std::nullopt); token && workspaceCenter_) {
      workspaceCenter_->removeObserver(*token);
    }
  }
  void end() {
    if (ended_) return;
    ended_ = true;
    // The one that came first cancels the other.
    stopObserving();
    if (!QLPreviewPanel::sharedPreviewPanelExists() || !QLPreviewPanel::sharedPreviewPanel()->isVisible()) return;
    QLPreviewPanel::sharedPreviewPanel()->close();
    auto window = parent_.lock();
    auto* panel = dynamic_cast<AppKit::NSPanel*>(window.get());
    if (panel != nullptr && panel->isFloatingPanel()) window->close();
  }

  std::weak_ptr<AppKit::NSWindow> parent_;
  std::shared_ptr<Foundation::NotificationCenter> workspaceCenter_;
  std::optional<Foundation::NotificationCenter::ObserverToken> mainToken_;
  std::optional<Foundation::NotificationCenter::ObserverToken> activationToken_;
  bool ended_ = false;
};

QuickLook& QuickLook::shared() {
  // Lives for the process, as the platform's shared object does.
  static Foundation::NoDestructor<QuickLook> instance;
  return *instance;
}

QuickLook::QuickLook() : controller_(std::make_shared<Controller>()) {
  installQuickLookCategories(controller_, controller_);
}

bool QuickLook::isActive() const {
  Dispatch::preconditionMainThread("QuickLook");
  return QLPreviewPanel::sharedPreviewPanelExists() && QLPreviewPanel::sharedPreviewPanel()->isVisible();
}

bool QuickLook::isVisible() const {
  Dispatch::preconditionMainThread("QuickLook");
  return panelOnScreen();
}

QuickLook::PreviewItem QuickLook::previewItem(const Item& item) {
  return {item.url, item.title ? item.title : std::optional<std::string>(titleWithoutExtension(item.url)),
          item.referenceRect.value_or(Foundation::CGRect{})};
}

Async<void> QuickLook::show(std::vector<Item> items, std::shared_ptr<const Clock> clock) {
  MainActor::preconditionIsolated();
  auto activating =
      NSApplication::activate(kQuickLookActivationTimeout, kQuickLookActivationTolerance, std::move(clock));
  co_await std::move(activating);
  std::vector<PreviewItem> previews;
  previews.reserve(items.size());
  for (const auto& item : items) previews.push_back(previewItem(item));
  // Queued on the main loop: the panel appears after `show` returned.
  Dispatch::DispatchQueue::main().async(
      [previews = std::move(previews)]() mutable { QuickLook::shared().showQuickLook(std::move(previews)); });
}

Async<void> QuickLook::toggle(std::vector<Item> items, std::shared_ptr<const Clock> clock) {
  MainActor::preconditionIsolated();
  if (panelOnScreen()) {
    QLPreviewPanel::sharedPreviewPanel()->close();
    co_return;
  }
  auto showing = show(std::move(items), std::move(clock));
  co_await std::move(showing);
}

void QuickLook::close() {
  Dispatch::preconditionMainThread("QuickLook");
  if (QLPreviewPanel::sharedPreviewPanelExists()) QLPreviewPanel::sharedPreviewPanel()->close();
}

void QuickLook::showQuickLook(std::vector<PreviewItem> items) {
  Dispatch::preconditionMainThread("QuickLook");
  bool existed = QLPreviewPanel::sharedPreviewPanelExists();
  auto panel = QLPreviewPanel::sharedPreviewPanel();
  panel->setHidesOnDeactivate(true);
  controller_->items.clear();
  for (auto& item : items) controller_->items.push_back(std::make_shared<QuickLookPreviewItem>(std::move(item)));
  bool visible = existed && panel->isVisible();
  auto kept = controller_->parentWindow.lock();
  if (!visible || !kept) kept = AppKit::NSApplication::shared()->keyWindow();
  controller_->parentWindow = kept;
  if (visible) {
    panel->setCurrentPreviewItemIndex(0);
  } else {
    panel->makeKeyAndOrderFront();
  }
  dismissal_ = Dismissal::start(kept);
}

}  // namespace tolvane
