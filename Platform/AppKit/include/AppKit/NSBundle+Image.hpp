#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSImage.hpp"

namespace AppKit {

// A bundle as the image look-ups see it: the folder that holds its
// resources. Its images are the assets of its catalogue, the folder
// "Assets" with the index "Assets/catalogue.txt": one asset a line, the
// name, the PNG file's path inside "Assets" and its rendering ("template"
// or "original"), separated by tabs; lines that start with "#" and blank
// lines are skipped. A plain value.
class NSImageBundle {
 public:
  explicit NSImageBundle(std::string resourcePath) : resourcePath_(std::move(resourcePath)) {}

  const std::string& resourcePath() const { return resourcePath_; }

  // The main bundle's resources ("Contents/Resources"); nothing when the
  // program does not run inside a bundle.
  static std::optional<NSImageBundle> main();
  // Every loaded bundle, in order: the main bundle, the resource bundles
  // ("*.bundle", by name) in its resources, then those loaded with `load`
  // (`NSBundle.allBundles`).
  static std::vector<NSImageBundle> allBundles();
  // Loads the resource bundle at `path` (a folder), once; later look-ups
  // walk it after the main bundle's. Main thread only.
  static void load(std::string path);
  // Forgets the bundles loaded with `load` (each test its own).
  static void unloadAllForTesting();

  // A new image of the asset `name` (`imageForResource:`): its size and one
  // bitmap representation read from the catalogue's PNG file, drawn as a
  // template when the catalogue says so. Nothing when the catalogue lacks
  // the name or its file is no readable PNG image.
  std::shared_ptr<NSImage> imageForResource(std::string_view name) const;

  bool operator==(const NSImageBundle&) const = default;

 private:
  std::string resourcePath_;
};

// The pixel size of the PNG file at `path`, read from its header; nothing
// when the file is missing or is no PNG image.
std::optional<Foundation::CGSize> pngPixelSize(const std::string& path);

// A new image of the PNG file at `path` (`initWithContentsOfURL:`): its
// size at one point per pixel and one bitmap representation; nothing when
// the file is missing or is no PNG image. Main thread only.
std::shared_ptr<NSImage> imageWithContentsOfFile(const std::string& path);

}  // namespace AppKit
