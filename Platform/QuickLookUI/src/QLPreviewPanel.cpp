/*
 * Keeps the one preview panel of the process and passes control of it between windows. Showing the
 * panel first settles the controller, then makes the panel key, then tells the delegate. Windows
 * take part through selectors looked up in the private-interface registry, and each is sent only
 * if a module has defined it. The item index is held here, but the count and the items come from
 * the data source whenever they are needed.
 */
#include "QuickLookUI/QLPreviewPanel.hpp"

#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"

namespace QuickLookUI {

namespace {

// The panel's place on a screen before anyone moves it.
constexpr Foundation::CGRect kPanelFrame{{0, 0}, {640, 480}};

// Returns the slot by reference, so callers can fill it on first ask and empty it again.
std::shared_ptr<QLPreviewPanel>& sharedPanel() {
  // Main thread only; never destroyed, as windows may be asked at exit.
  static Foundation::NoDestructor<std::shared_ptr<QLPreviewPanel>> panel;
  return *panel;
}

// The declarations run once, on the first call. The lookups in this code go through here, so the
// classes are declared before a selector is asked for.
AppKit::PrivateApi& registry() {
  // The panel's classes, so that modules may add categories to them.
  static AppKit::PrivateApi* api = [] {
    auto& shared = AppKit::PrivateApi::shared();
    shared.declareClass("NSWindow", std::nullopt);
    shared.declareClass("QLPreviewView", "NSView");
    return &shared;
  }();
  return *api;
}

}  // namespace

QLPreviewPanel::QLPreviewPanel(Foundation::CGRect frame) : AppKit::NSPanel(frame) {
  registry();
  setFloatingPanel(true);
}

bool QLPreviewPanel::sharedPreviewPanelExists() {
  Dispatch::preconditionMainThread("QLPreviewPanel");
  return sharedPanel() != nullptr;
}

std::shared_ptr<QLPreviewPanel> QLPreviewPanel::sharedPreviewPanel() {
  Dispatch::preconditionMainThread("QLPreviewPanel");
  auto& panel = sharedPanel();
  if (!panel) panel = std::make_shared<QLPreviewPanel>(kPanelFrame);
  return panel;
}

void QLPreviewPanel::resetSharedPanelForTesting() {
  auto& panel = sharedPanel();
  // The qualified call bypasses this class's own `close`, which would just order the panel out and
  // end the control.
  if (panel) panel->AppKit::NSPanel::close();
  panel.reset();
}

void QLPreviewPanel::setDataSource(std::weak_ptr<QLPreviewPanelDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  reloadData();
}

void QLPreviewPanel::setCurrentPreviewItemIndex(std::int64_t index) {
  Dispatch::preconditionMainThread("QLPreviewPanel");
  currentIndex_ = index < 0 ? 0 : index;
  reloadData();
}

void QLPreviewPanel::reloadData() {
  auto source = dataSource();
  if (!source) return;
  auto count = source->numberOfPreviewItemsInPreviewPanel(*this);
  // Keeps the index on an item: index 7 with 3 items becomes 2, and with none it becomes 0.
  // Without a data source the index stays as set.
  if (currentIndex_ >= count) currentIndex_ = count > 0 ? count - 1 : 0;
}

std::shared_ptr<QLPreviewItem> QLPreviewPanel::currentPreviewItem() {
  auto source = dataSource();
  // The count is asked again because it may have shrunk since the last reload; the source must not
  // be asked for an index beyond it.
  if (!source || currentIndex_ >= source->numberOfPreviewItemsInPreviewPanel(*this)) return nullptr;
  return source->previewItemAtIndex(*this, currentIndex_);
}

void QLPreviewPanel::endControl() {
  // The controller is cleared before it is told, so a nested call from its end method finds none
  // and does not send the end twice.
  auto previous = std::exchange(controller_, {}).lock();
  // Holds a strong reference while the end method runs. The panel must be owned by a `shared_ptr`,
  // or this throws.
  auto self = std::static_pointer_cast<QLPreviewPanel>(shared_from_this());
  if (previous && registry().respondsToSelector("NSWindow", kEndPreviewPanelControl)) {
    registry().send<PreviewPanelControlMethod>("NSWindow", kEndPreviewPanelControl, *previous, *self);
  }
}

void QLPreviewPanel::updateController() {
  Dispatch::preconditionMainThread("QLPreviewPanel");
  auto& api = registry();
  std::shared_ptr<AppKit::NSWindow> candidate;
  // The panel may itself be the key window and cannot control itself; the main window is then
  // asked instead.
  if (auto key = AppKit::NSApplication::shared()->keyWindow(); key && key.get() != this) candidate = key;
  if (!candidate) candidate = AppKit::NSApplication::shared()->mainWindow();
  bool accepts = candidate && api.respondsToSelector("NSWindow", kAcceptsPreviewPanelControl) &&
                 api.send<AcceptsPreviewPanelControlMethod>("NSWindow", kAcceptsPreviewPanelControl, *candidate, *this);
  auto current = controller_.lock();
  // A controller that accepts again keeps control without an end and a new begin.
  if (accepts && current == candidate) return;
  // The old controller is ended before the new one begins, and also when no window accepts.
  endControl();
  if (!accepts) return;
  // Set before the begin method is sent, so that `controller()` already names the window inside
  // it.
  controller_ = candidate;
  if (api.respondsToSelector("NSWindow", kBeginPreviewPanelControl)) {
    api.send<PreviewPanelControlMethod>("NSWindow", kBeginPreviewPanelControl, *candidate, *this);
  }
  // The begin method may have changed what there is to show, so the index is fitted to the count
  // afterwards.
  reloadData();
}

void QLPreviewPanel::makeKeyAndOrderFront(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("QLPreviewPanel");
  // Must come before the panel becomes key, while the key window is still the one to ask. The
  // delegate is read last, so one set during the begin method hears of it too.
  updateController();
  AppKit::NSPanel::makeKeyAndOrderFront(sender);
  if (auto delegate = previewDelegate()) delegate->windowDidBecomeKey(*this);
}

void QLPreviewPanel::close() {
  Dispatch::preconditionMainThread("QLPreviewPanel");
  // The shared panel stays for the next preview: ordered out, not closed.
  AppKit::NSWindow::orderOut();
  endControl();
}

void QLPreviewPanel::keyDown(const AppKit::NSEvent& event) {
  if (auto delegate = previewDelegate()) delegate->handleEvent(*this, event);
}

bool QLPreviewView::validateMenuItem(const AppKit::NSMenuItem& item) {
  auto& api = registry();
  if (!api.respondsToSelector("QLPreviewView", kValidateMenuItem)) return true;
  return api.send<ValidateMenuItemMethod>("QLPreviewView", kValidateMenuItem, *this, item);
}

}  // namespace QuickLookUI
