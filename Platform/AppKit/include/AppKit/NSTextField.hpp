#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSView.hpp"

namespace AppKit {

// How a line too long for its field ends (the platform's raw values).
enum class NSLineBreakMode : std::uint64_t { byWordWrapping = 0, byClipping = 2, byTruncatingTail = 4 };

// The system font of a size and weight, as text is set in it.
struct NSFont {
  double pointSize = 13;
  NSFontWeight weight = NSFontWeight::regular;
  bool operator==(const NSFont&) const = default;
  static NSFont systemFont(double size, NSFontWeight weight) { return {size, weight}; }
};

// A text field as the system uses it: a label (`labelWithString:`) that
// shows its text in a font, on a number of lines, ending as its line-break
// mode says. No text is laid out: the stand-in keeps what was asked for.
// Made shared, as every view. Main thread only.
class NSTextField : public NSView {
 public:
  using NSView::NSView;

  static std::shared_ptr<NSTextField> labelWithString(std::string text) {
    auto field = std::make_shared<NSTextField>();
    field->setStringValue(std::move(text));
    return field;
  }

  const std::string& stringValue() const { return stringValue_; }
  void setStringValue(std::string text) { stringValue_ = std::move(text); }
  const NSFont& font() const { return font_; }
  void setFont(NSFont font) { font_ = font; }
  // 0: as many lines as the text needs.
  std::int64_t maximumNumberOfLines() const { return maximumNumberOfLines_; }
  void setMaximumNumberOfLines(std::int64_t lines) { maximumNumberOfLines_ = lines; }
  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }
  const std::optional<NSColor>& textColor() const { return textColor_; }
  void setTextColor(std::optional<NSColor> color) { textColor_ = std::move(color); }

 private:
  std::string stringValue_;
  NSFont font_;
  std::int64_t maximumNumberOfLines_ = 0;
  NSLineBreakMode lineBreakMode_ = NSLineBreakMode::byWordWrapping;
  std::optional<NSColor> textColor_;
};

}  // namespace AppKit
