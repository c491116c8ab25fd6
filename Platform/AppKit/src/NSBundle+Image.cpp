#include "AppKit/NSBundle+Image.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// Bundles loaded by `load`; main thread only, never destroyed.
std::vector<std::string>& loadedBundles() {
  static Foundation::NoDestructor<std::vector<std::string>> bundles;
  return *bundles;
}

// One asset of a catalogue index.
struct CatalogueEntry {
  std::string file;
  bool isTemplate = false;
};

// A catalogue file must stay inside the catalogue folder: a relative path
// of plain components.
bool isInsideCatalogue(const std::string& file) {
  if (file.empty() || file.front() == '/') return false;
  std::filesystem::path path(file);
  return std::none_of(path.begin(), path.end(),
                      [](const std::filesystem::path& part) { return part.empty() || part == "." || part == ".."; });
}

// The entry of `name` in the index at `indexPath`; nothing when the index
// or the entry is missing or the entry is malformed.
std::optional<CatalogueEntry> catalogueEntry(const std::string& indexPath, std::string_view name) {
  std::ifstream index(indexPath);
  if (!index) return std::nullopt;
  std::string line;
  while (std::getline(index, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    std::string entryName;
    std::string file;
    std::string rendering;
    if (!std::getline(fields, entryName, '\t') || !std::getline(fields, file, '\t') ||
        !std::getline(fields, rendering, '\t')) {
      continue;
    }
    if (entryName != name) continue;
    if (!isInsideCatalogue(file) || (rendering != "template" && rendering != "original")) return std::nullopt;
    return CatalogueEntry{file, rendering == "template"};
  }
  return std::nullopt;
}

// libpng reports errors through a long jump; the reader below sets it.
[[noreturn]] void pngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void pngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

}  // namespace

std::optional<Foundation::CGSize> pngPixelSize(const std::string& path) {
  // A regular file only, opened without following a link.
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  struct stat facts {};
  if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    ::close(descriptor);
    return std::nullopt;
  }
  FILE* file = ::fdopen(descriptor, "rb");
  if (file == nullptr) {
    ::close(descriptor);
    return std::nullopt;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  std::optional<Foundation::CGSize> size;
  if (png != nullptr && info != nullptr) {
    // Only plain values live across the jump: nothing here needs unwinding.
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, file);
      png_read_info(png, info);
      auto width = png_get_image_width(png, info);
      auto height = png_get_image_height(png, info);
      if (width > 0 && height > 0) size = Foundation::CGSize{static_cast<double>(width), static_cast<double>(height)};
    }
  }
  png_destroy_read_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr, nullptr);
  std::fclose(file);
  return size;
}

namespace {

// An image of the PNG file at `path` with one bitmap representation, drawn
// at one pixel per point; nothing when the file is no readable PNG image.
std::shared_ptr<NSImage> bitmapImage(const std::string& path, std::string assetName) {
  auto pixels = pngPixelSize(path);
  if (!pixels) return nullptr;
  auto image = std::make_shared<NSImage>(*pixels);
  NSImageRep representation;
  representation.kind = NSImageRep::Kind::bitmap;
  representation.size = *pixels;
  representation.pixelsWide = static_cast<std::int64_t>(pixels->width);
  representation.pixelsHigh = static_cast<std::int64_t>(pixels->height);
  representation.path = path;
  representation.assetName = std::move(assetName);
  image->addRepresentation(std::move(representation));
  return image;
}

}  // namespace

std::optional<NSImageBundle> NSImageBundle::main() {
  const auto& bundle = Foundation::Bundle::main();
  if (!bundle) return std::nullopt;
  return NSImageBundle(bundle->bundlePath() + "/Contents/Resources");
}

std::vector<NSImageBundle> NSImageBundle::allBundles() {
  Dispatch::preconditionMainThread("Image bundles");
  std::vector<NSImageBundle> bundles;
  if (auto mainBundle = main()) {
    bundles.push_back(*mainBundle);
    std::vector<std::string> resourceBundles;
    std::error_code error;
    for (std::filesystem::directory_iterator it(mainBundle->resourcePath(), error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().extension() == ".bundle" && it->is_directory(error)) resourceBundles.push_back(it->path());
    }
    std::sort(resourceBundles.begin(), resourceBundles.end());
    for (auto& path : resourceBundles) bundles.emplace_back(std::move(path));
  }
  for (const auto& path : loadedBundles()) {
    NSImageBundle bundle(path);
    if (std::find(bundles.begin(), bundles.end(), bundle) == bundles.end()) bundles.push_back(std::move(bundle));
  }
  return bundles;
}

void NSImageBundle::load(std::string path) {
  Dispatch::preconditionMainThread("Image bundles");
  auto& bundles = loadedBundles();
  if (std::find(bundles.begin(), bundles.end(), path) == bundles.end()) bundles.push_back(std::move(path));
}

void NSImageBundle::unloadAllForTesting() {
  Dispatch::preconditionMainThread("Image bundles");
  loadedBundles().clear();
}

std::shared_ptr<NSImage> NSImageBundle::imageForResource(std::string_view name) const {
  Dispatch::preconditionMainThread("Image bundles");
  const auto catalogue = resourcePath_ + "/Assets";
  auto entry = catalogueEntry(catalogue + "/catalogue.txt", name);
  if (!entry) return nullptr;
  const auto file = catalogue + "/" + entry->file;
  auto image = bitmapImage(file, std::string(name));
  if (image) image->setTemplate(entry->isTemplate);
  return image;
}

std::shared_ptr<NSImage> imageWithContentsOfFile(const std::string& path) {
  Dispatch::preconditionMainThread("Images");
  return bitmapImage(path, {});
}

}  // namespace AppKit
