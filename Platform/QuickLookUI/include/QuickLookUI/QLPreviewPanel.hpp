#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"

namespace QuickLookUI {

class QLPreviewPanel;

// An item the panel previews (`QLPreviewItem`): its file and the title
// shown for it.
class QLPreviewItem {
 public:
  virtual ~QLPreviewItem() = default;
  virtual std::optional<Foundation::URL> previewItemURL() const = 0;
  virtual std::optional<std::string> previewItemTitle() const = 0;
};

// What the panel shows (`QLPreviewPanelDataSource`).
class QLPreviewPanelDataSource {
 public:
  virtual ~QLPreviewPanelDataSource() = default;
  virtual std::int64_t numberOfPreviewItemsInPreviewPanel(QLPreviewPanel& panel) = 0;
  // Asked only for indexes below the count.
  virtual std::shared_ptr<QLPreviewItem> previewItemAtIndex(QLPreviewPanel& panel, std::int64_t index) = 0;
};

// The panel's delegate (`QLPreviewPanelDelegate`, also its window
// delegate's `windowDidBecomeKey:`).
class QLPreviewPanelDelegate {
 public:
  virtual ~QLPreviewPanelDelegate() = default;
  // Whether the delegate handled an event the panel got; false lets the
  // panel handle it.
  virtual bool handleEvent(QLPreviewPanel& /*panel*/, const AppKit::NSEvent& /*event*/) { return false; }
  // The screen rectangle the preview of `item` zooms from (zero: none).
  virtual Foundation::CGRect sourceFrameOnScreenForPreviewItem(QLPreviewPanel& /*panel*/,
                                                               const QLPreviewItem& /*item*/) {
    return {};
  }
  // The picture shown during the zoom.
  virtual std::shared_ptr<AppKit::NSImage> transitionImageForPreviewItem(QLPreviewPanel& /*panel*/,
                                                                         const QLPreviewItem& /*item*/,
                                                                         Foundation::CGRect* /*contentRect*/) {
    return nullptr;
  }
  virtual void windowDidBecomeKey(QLPreviewPanel& /*panel*/) {}
};

// The selectors with which the panel asks a window to control it; a
// module defines them for every window as a category of "NSWindow" in the
// private-interface registry (receiver, panel).
inline constexpr std::string_view kAcceptsPreviewPanelControl = "acceptsPreviewPanelControl:";
inline constexpr std::string_view kBeginPreviewPanelControl = "beginPreviewPanelControl:";
inline constexpr std::string_view kEndPreviewPanelControl = "endPreviewPanelControl:";
using AcceptsPreviewPanelControlMethod = bool(AppKit::NSWindow& window, QLPreviewPanel& panel);
using PreviewPanelControlMethod = void(AppKit::NSWindow& window, QLPreviewPanel& panel);

// The shared preview panel (`QLPreviewPanel`): one per process, made on
// first ask (`sharedPreviewPanel`), a floating panel of the application
// told to the window server like any other window. Made key and ordered
// front, it asks the key window (`acceptsPreviewPanelControl:`) to
// control it and tells the controller that begins and the one that ends
// (`beginPreviewPanelControl:`, `endPreviewPanelControl:`). It reads its
// items from its data source, hands key presses to its delegate first,
// and tells its delegate when it became key. Closing the shared panel
// orders it out and ends the control; the panel stays for the next
// preview. Main thread only.
class QLPreviewPanel final : public AppKit::NSPanel {
 public:
  // Whether the shared panel was made.
  static bool sharedPreviewPanelExists();
  // The shared panel, made on first ask.
  static std::shared_ptr<QLPreviewPanel> sharedPreviewPanel();
  // Forgets the shared panel (each test its own).
  static void resetSharedPanelForTesting();

  std::string className() const override { return "QLPreviewPanel"; }

  std::shared_ptr<QLPreviewPanelDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<QLPreviewPanelDataSource> dataSource);
  std::shared_ptr<QLPreviewPanelDelegate> previewDelegate() const { return delegate_.lock(); }
  void setPreviewDelegate(std::weak_ptr<QLPreviewPanelDelegate> delegate) { delegate_ = std::move(delegate); }

  // The item shown, by index; changing it asks the data source again.
  std::int64_t currentPreviewItemIndex() const { return currentIndex_; }
  void setCurrentPreviewItemIndex(std::int64_t index);
  // The item shown (from the data source); nothing without items.
  std::shared_ptr<QLPreviewItem> currentPreviewItem();
  // Asks the data source again.
  void reloadData();

  bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
  void setHidesOnDeactivate(bool hides) { hidesOnDeactivate_ = hides; }

  // The window controlling it (the one that began control); nothing when
  // none does.
  std::shared_ptr<AppKit::NSWindow> controller() const { return controller_.lock(); }
  // Asks the key window to take control (`updateController`).
  void updateController();

  void makeKeyAndOrderFront(const AppKit::NSActionSender& sender = {}) override;
  void close() override;
  // A key press: the delegate first (`handleEvent`), else nothing.
  void keyDown(const AppKit::NSEvent& event) override;

  explicit QLPreviewPanel(Foundation::CGRect frame);

 private:
  void endControl();

  std::weak_ptr<QLPreviewPanelDataSource> dataSource_;
  std::weak_ptr<QLPreviewPanelDelegate> delegate_;
  std::weak_ptr<AppKit::NSWindow> controller_;
  std::int64_t currentIndex_ = 0;
  bool hidesOnDeactivate_ = true;
};

// The view that shows one preview inside a window (`QLPreviewView`). Its
// menu items are validated by "validateMenuItem:" in the registry where a
// module defines it for "QLPreviewView" (receiver, item), else enabled.
class QLPreviewView : public AppKit::NSView {
 public:
  explicit QLPreviewView(Foundation::CGRect frame) : AppKit::NSView(frame) {}
  std::string className() const override { return "QLPreviewView"; }
  bool validateMenuItem(const AppKit::NSMenuItem& item);
};
inline constexpr std::string_view kValidateMenuItem = "validateMenuItem:";
using ValidateMenuItemMethod = bool(QLPreviewView& view, const AppKit::NSMenuItem& item);

}  // namespace QuickLookUI
