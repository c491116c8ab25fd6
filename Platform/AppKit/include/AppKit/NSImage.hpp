#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSGraphicsContext.hpp"
#include "Foundation/Geometry.hpp"

namespace AppKit {

// Draws an image into the current graphics context for the destination
// rectangle; returns whether it drew (the platform's drawing handler).
using NSImageDrawingHandler = std::function<bool(Foundation::CGRect destination)>;

// One representation of an image: a bitmap read from a file (its pixel
// size, its size in points and the asset it came from) or a drawing handler
// (a custom representation). Representations are shared by the images that
// hold them, as the platform's are. A plain value otherwise.
struct NSImageRep {
  enum class Kind : std::uint8_t { bitmap, custom };

  Kind kind = Kind::bitmap;
  Foundation::CGSize size;
  // Bitmaps: the pixel size and the file the pixels were read from.
  std::int64_t pixelsWide = 0;
  std::int64_t pixelsHigh = 0;
  std::string path;
  // The catalogue name of the asset it was loaded from; empty otherwise.
  std::string assetName;
  // Custom representations: the drawing handler and whether it draws with a
  // flipped (top-left) origin.
  NSImageDrawingHandler drawingHandler;
  bool flipped = false;
  // Bitmaps cached from a view's display: that view's class name and the
  // rectangle pictured (in the view's coordinates); empty otherwise.
  std::string cachedViewClassName;
  Foundation::CGRect cachedRect;
};

// How an image with cap insets is stretched to another size.
enum class NSImageResizingMode : std::int64_t { tile = 0, stretch = 1 };

// The weights of the system font that the system asks for.
enum class NSFontWeight : std::int8_t { regular, medium, semibold, bold };

// How a symbol image is drawn: the point size of the text it stands in and
// the weight of its strokes.
struct NSImageSymbolConfiguration {
  double pointSize = 0;
  NSFontWeight weight = NSFontWeight::regular;
  bool operator==(const NSImageSymbolConfiguration&) const = default;
};

// An image: a size in points, its representations, whether it is a template
// (drawn in the surrounding colour), its cap insets and resizing mode, and
// an optional name in the process-wide named registry (`imageNamed`). No
// pixels are drawn here: drawing an image records the call in the current
// graphics context, and a custom representation's drawing handler runs
// against a recording context (`recordDrawing`). Made shared
// (`std::make_shared`). Main thread only.
class NSImage : public std::enable_shared_from_this<NSImage> {
 public:
  // An empty image of `size` (`initWithSize:`).
  explicit NSImage(Foundation::CGSize size = {});

  // An image of `size` drawn by `handler` (`imageWithSize:flipped:drawingHandler:`):
  // one custom representation.
  static std::shared_ptr<NSImage> withDrawingHandler(Foundation::CGSize size, bool flipped,
                                                     NSImageDrawingHandler handler);
  // The image registered under `name`, or, when none is, the asset of that
  // name in the main bundle's catalogue (registered under it then); nothing
  // otherwise (`imageNamed:`).
  static std::shared_ptr<NSImage> imageNamed(std::string_view name);
  // The system symbol image `name` with its accessibility description
  // (`imageWithSystemSymbolName:accessibilityDescription:`); nothing when
  // the system has no such symbol.
  static std::shared_ptr<NSImage> withSystemSymbolName(std::string_view name,
                                                       std::optional<std::string> accessibilityDescription);

  // A copy of a symbol image drawn with `configuration`
  // (`imageWithSymbolConfiguration:`); nothing for an image that shows no
  // symbol.
  std::shared_ptr<NSImage> withSymbolConfiguration(NSImageSymbolConfiguration configuration) const;
  const std::optional<NSImageSymbolConfiguration>& symbolConfiguration() const { return symbolConfiguration_; }

  // The name under which the registry holds it; nothing for an unnamed one.
  const std::optional<std::string>& name() const { return name_; }
  // Registers the image under `name` (`setName:`), taking the name off the
  // image that held it before; nothing takes it out of the registry.
  // Returns false, changing nothing, when `name` is empty.
  bool setName(std::optional<std::string> name);
  // Empties the named registry (each test its own).
  static void removeAllNamesForTesting();

  // The system symbol it shows; nothing for other images.
  const std::optional<std::string>& symbolName() const { return symbolName_; }
  const std::optional<std::string>& accessibilityDescription() const { return accessibilityDescription_; }
  void setAccessibilityDescription(std::optional<std::string> text) { accessibilityDescription_ = std::move(text); }

  Foundation::CGSize size() const { return size_; }
  void setSize(Foundation::CGSize size) { size_ = size; }

  const std::vector<NSImageRep>& representations() const { return representations_; }
  void addRepresentation(NSImageRep representation);
  void addRepresentations(const std::vector<NSImageRep>& representations);

  bool isTemplate() const { return template_; }
  void setTemplate(bool isTemplate) { template_ = isTemplate; }

  Foundation::NSEdgeInsets capInsets() const { return capInsets_; }
  void setCapInsets(Foundation::NSEdgeInsets insets) { capInsets_ = insets; }
  NSImageResizingMode resizingMode() const { return resizingMode_; }
  void setResizingMode(NSImageResizingMode mode) { resizingMode_ = mode; }

  // What shows the image by name to the window server: its registered name,
  // else the asset of its first bitmap representation, else nothing.
  std::optional<std::string> sourceName() const;

  // Draws the image into the current graphics context
  // (`drawInRect:fromRect:operation:fraction:`): records a "drawImage" call
  // with this image, `rect`, `fromRect`, the operation and the fraction.
  // Nothing without a current context.
  void drawInRect(Foundation::CGRect rect, Foundation::CGRect fromRect, NSCompositingOperation operation,
                  double fraction) const;

  // Runs the drawing handlers of the custom representations for a drawing
  // into `rect` against a fresh recording context and returns what they
  // recorded (empty for an image without a custom representation).
  std::vector<NSDrawingRecord> recordDrawing(Foundation::CGRect rect) const;

 private:
  std::optional<std::string> name_;
  std::optional<std::string> symbolName_;
  std::optional<NSImageSymbolConfiguration> symbolConfiguration_;
  std::optional<std::string> accessibilityDescription_;
  Foundation::CGSize size_;
  std::vector<NSImageRep> representations_;
  bool template_ = false;
  Foundation::NSEdgeInsets capInsets_;
  NSImageResizingMode resizingMode_ = NSImageResizingMode::tile;
};

}  // namespace AppKit
