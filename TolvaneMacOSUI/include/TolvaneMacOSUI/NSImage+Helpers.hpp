#pragma once

#include <memory>
#include <string>

#include <optional>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSImage.hpp"
#include "Foundation/Geometry.hpp"

namespace tolvane::MacOSUI {

// `NSImage.init(symbolName:)`: the system symbol `name`, with the name as
// its accessibility description too; nothing when the system has no such
// symbol. Main actor.
std::shared_ptr<AppKit::NSImage> symbolImage(const std::string& name);

// `NSImage.oval(radius:fillColor:strokeColor:lineWidth:insets:resizable:isTemplate:)`:
// a 2r × 2r image, not flipped, whose drawing handler clips to the oval
// inscribed in the drawing rectangle less `insets`, fills the whole
// rectangle with `fill` (the current context's compositing operation), and,
// when `lineWidth` > 0 and a stroke colour is given, strokes the oval with
// twice the width so the clip keeps a ring of `lineWidth`. Resizable: cap
// insets r on every side and the stretching mode, a rounded-rectangle mask
// that keeps its corners at any size. Marked as a template as asked. The
// drawing records "clip" (the oval path), "setFill", "fillRect" (the
// rectangle and the operation) and, for a ring, "setLineWidth",
// "setStroke" and "stroke". Main actor.
std::shared_ptr<AppKit::NSImage> ovalImage(Foundation::CGFloat radius, const AppKit::NSColor& fill,
                                           const std::optional<AppKit::NSColor>& stroke, Foundation::CGFloat lineWidth,
                                           Foundation::NSEdgeInsets insets, bool resizable, bool isTemplate);

}  // namespace tolvane::MacOSUI
