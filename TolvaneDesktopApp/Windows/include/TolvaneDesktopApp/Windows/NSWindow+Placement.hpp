#pragma once

#include <optional>

#include "Foundation/Geometry.hpp"

// What some page windows offer the pages' placement requests, each adopted
// next to `AppKit::NSWindow` by the windows that have it. Main actor only.
namespace tolvane::NSWindow {

// A page window that can float above the others (level 8, no activation
// token) and stop floating (level 0, a token again).
class Floating {
 public:
  Floating() = default;
  Floating(const Floating&) = delete;
  Floating& operator=(const Floating&) = delete;
  virtual ~Floating() = default;

  virtual void setFloating(bool floating) = 0;
};

// The launcher: forgets its cached positions and moves its top-left corner
// to its default origin on its screen, keeping its size.
class PositionResetting {
 public:
  PositionResetting() = default;
  PositionResetting(const PositionResetting&) = delete;
  PositionResetting& operator=(const PositionResetting&) = delete;
  virtual ~PositionResetting() = default;

  virtual void resetPosition(bool animated) = 0;
};

// The notes panel: the height its page last asked for, and its own zoom
// (to its default frame on its screen, animated).
class PageSizedPanel {
 public:
  PageSizedPanel() = default;
  PageSizedPanel(const PageSizedPanel&) = delete;
  PageSizedPanel& operator=(const PageSizedPanel&) = delete;
  virtual ~PageSizedPanel() = default;

  virtual void setFrontendRequestedHeight(std::optional<Foundation::CGFloat> height) = 0;
  virtual void zoomToDefaultFrame() = 0;
};

}  // namespace tolvane::NSWindow
