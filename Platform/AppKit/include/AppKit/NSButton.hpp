#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSView.hpp"

namespace AppKit {

// The platform's raw values of the button settings the system makes.
enum class NSButtonType : std::uint64_t { momentaryLight = 7, switchButton = 3 };
enum class NSControlStateValue : std::int64_t { off = 0, on = 1 };
enum class NSCellImagePosition : std::uint64_t { noImage = 0, imageOnly = 1, imageLeft = 2 };

// A button as the system reads and moves it: a view that is enabled or
// not (the title bar's standard buttons), and a push button or checkbox
// with a title, an image, a state and an action. A press and a release
// inside the enabled button click it: a checkbox flips its state first,
// then the action runs. Made shared, as every view. Main thread only.
class NSButton : public NSView {
 public:
  using NSView::NSView;
  using Action = std::function<void(NSButton&)>;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  NSButtonType buttonType() const { return type_; }
  void setButtonType(NSButtonType type) { type_ = type; }
  NSControlStateValue state() const { return state_; }
  void setState(NSControlStateValue state) { state_ = state; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::shared_ptr<NSImage>& image() const { return image_; }
  void setImage(std::shared_ptr<NSImage> image) { image_ = std::move(image); }
  NSCellImagePosition imagePosition() const { return imagePosition_; }
  void setImagePosition(NSCellImagePosition position) { imagePosition_ = position; }
  // The bezel's raw style, in the platform's numbering (1 at first).
  std::uint64_t bezelStyle() const { return bezelStyle_; }
  void setBezelStyle(std::uint64_t style) { bezelStyle_ = style; }
  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered) { bordered_ = bordered; }
  const std::optional<NSColor>& contentTintColor() const { return contentTintColor_; }
  void setContentTintColor(std::optional<NSColor> color) { contentTintColor_ = std::move(color); }
  bool focusRingDisabled() const { return focusRingDisabled_; }
  void setFocusRingDisabled(bool disabled) { focusRingDisabled_ = disabled; }

  // The action (`target`/`action`); it gets the button.
  void setOnPress(Action action) { action_ = std::move(action); }
  // Clicks the button as a press and release do (`performClick:`); a
  // disabled button does nothing.
  void performClick();

  void mouseDown(const NSEvent& event) override;
  void mouseUp(const NSEvent& event) override;

 private:
  bool enabled_ = true;
  bool pressed_ = false;
  bool bordered_ = true;
  bool focusRingDisabled_ = false;
  NSButtonType type_ = NSButtonType::momentaryLight;
  NSControlStateValue state_ = NSControlStateValue::off;
  NSCellImagePosition imagePosition_ = NSCellImagePosition::noImage;
  std::uint64_t bezelStyle_ = 1;
  std::string title_;
  std::shared_ptr<NSImage> image_;
  std::optional<NSColor> contentTintColor_;
  Action action_;
};

}  // namespace AppKit
