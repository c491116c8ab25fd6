/*
 * Makes images from a drawing handler, a bundle resource or a system symbol, and records how they
 * are drawn. Named images sit in a registry that owns them, and setName keeps an image's name_ and
 * its registry entry in step. drawInRect only notes the image in the current graphics context;
 * recordDrawing is what runs the custom handlers and gathers the operations they record.
 */
#include "AppKit/NSImage.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "AppKit/NSBundle+Image.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// The named registry: main thread only, never destroyed. An image keeps its
// name while the registry keeps the image, as on the platform.
std::map<std::string, std::shared_ptr<NSImage>, std::less<>>& namedImageRegistry() {
  // std::less<> lets find take a string_view without building a string first.
  static Foundation::NoDestructor<std::map<std::string, std::shared_ptr<NSImage>, std::less<>>> images;
  return *images;
}

// The system symbols the stand-in system has: those the application shows.
constexpr std::array<std::string_view, 27> kSystemSymbols = {
    "arrow.clockwise",
    "arrow.up",
    "bubble",
    "camera.fill",
    "checkmark",
    "circle.fill",
    "clock.arrow.trianglehead.counterclockwise.rotate.90",
    "doc.on.doc",
    "doc.text",
    "exclamationmark.circle",
    "gear",
    "gearshape",
    "globe",
    "hammer",
    "info.circle",
    "keyboard",
    "link",
    "magnifyingglass",
    "moon",
    "plus",
    "questionmark.circle",
    "safari",
    "square.and.arrow.up",
    "star",
    "sun.max",
    "trash",
    "xmark",
};

}  // namespace

NSImage::NSImage(Foundation::CGSize size) : size_(size) { Dispatch::preconditionMainThread("NSImage"); }

std::shared_ptr<NSImage> NSImage::withDrawingHandler(Foundation::CGSize size, bool flipped,
                                                     NSImageDrawingHandler handler) {
  auto image = std::make_shared<NSImage>(size);
  NSImageRep representation;
  representation.kind = NSImageRep::Kind::custom;
  representation.size = size;
  representation.drawingHandler = std::move(handler);
  representation.flipped = flipped;
  image->addRepresentation(std::move(representation));
  return image;
}

std::shared_ptr<NSImage> NSImage::imageNamed(std::string_view name) {
  Dispatch::preconditionMainThread("NSImage");
  auto& images = namedImageRegistry();
  // The registry comes before the bundle, so repeated lookups give the same object for as long as
  // it keeps the name.
  if (auto found = images.find(name); found != images.end()) return found->second;
  auto bundle = NSImageBundle::main();
  if (!bundle) return nullptr;
  auto image = bundle->imageForResource(name);
  // Registers the image for the next lookup. A resource that is not found is not remembered, so
  // the bundle is asked again each time.
  if (image) image->setName(std::string(name));
  return image;
}

std::shared_ptr<NSImage> NSImage::withSystemSymbolName(std::string_view name,
                                                       std::optional<std::string> accessibilityDescription) {
  Dispatch::preconditionMainThread("NSImage");
  if (std::find(kSystemSymbols.begin(), kSystemSymbols.end(), name) == kSystemSymbols.end()) return nullptr;
  // Symbols are drawn at the size of the text around them; the stand-in
  // gives them the menu's standard symbol size.
  auto image = std::make_shared<NSImage>(Foundation::CGSize{16, 16});
  image->symbolName_ = std::string(name);
  image->accessibilityDescription_ = std::move(accessibilityDescription);
  image->template_ = true;
  return image;
}

std::shared_ptr<NSImage> NSImage::withSymbolConfiguration(NSImageSymbolConfiguration configuration) const {
  Dispatch::preconditionMainThread("NSImage");
  if (!symbolName_) return nullptr;
  // The receiver stays unchanged. The new image takes over neither the name nor the
  // representations, so it is not in the registry.
  auto image = std::make_shared<NSImage>(size_);
  image->symbolName_ = symbolName_;
  image->accessibilityDescription_ = accessibilityDescription_;
  image->template_ = template_;
  image->symbolConfiguration_ = configuration;
  return image;
}

bool NSImage::setName(std::optional<std::string> name) {
  Dispatch::preconditionMainThread("NSImage");
  // An empty name is refused before anything changes, so the old name stays; nullopt, in contrast,
  // removes the name.
  if (name && name->empty()) return false;
  auto& images = namedImageRegistry();
  if (name_) {
    // The registry may hold the last reference, so a caller needs its own while renaming. The
    // identity check keeps an entry that belongs to another image from being erased.
    if (auto found = images.find(*name_); found != images.end() && found->second.get() == this) images.erase(found);
  }
  name_ = std::move(name);
  if (!name_) return true;
  if (auto previous = images.find(*name_); previous != images.end() && previous->second.get() != this) {
    // The image that held the name loses it, since its entry is about to be replaced: when B takes
    // "logo" from A, A has no name and imageNamed gives B.
    previous->second->name_.reset();
  }
  images.insert_or_assign(*name_, shared_from_this());
  return true;
}

void NSImage::removeAllNamesForTesting() {
  Dispatch::preconditionMainThread("NSImage");
  auto& images = namedImageRegistry();
  // Names are reset before the clear, because the clear may destroy images that nothing else owns.
  for (auto& [name, image] : images) image->name_.reset();
  images.clear();
}

void NSImage::addRepresentation(NSImageRep representation) { representations_.push_back(std::move(representation)); }

void NSImage::addRepresentations(const std::vector<NSImageRep>& representations) {
  representations_.insert(representations_.end(), representations.begin(), representations.end());
}

// The registered name wins; failing that, the first bitmap representation with an asset name
// decides. Custom representations are passed over.
std::optional<std::string> NSImage::sourceName() const {
  if (name_) return name_;
  for (const auto& representation : representations_) {
    if (representation.kind == NSImageRep::Kind::bitmap && !representation.assetName.empty()) {
      return representation.assetName;
    }
  }
  return std::nullopt;
}

void NSImage::drawInRect(Foundation::CGRect rect, Foundation::CGRect fromRect, NSCompositingOperation operation,
                         double fraction) const {
  auto* context = NSGraphicsContext::current();
  // Outside a recording there is nothing to draw into, so the call has no effect.
  if (context == nullptr) return;
  context->record("drawImage", {shared_from_this(), rect, fromRect, operation, fraction});
}

std::vector<NSDrawingRecord> NSImage::recordDrawing(Foundation::CGRect rect) const {
  // Makes a fresh context current for this scope, so what the handlers draw lands here even when
  // the caller is itself inside a recording.
  NSGraphicsContext::Recording recording;
  for (const auto& representation : representations_) {
    if (representation.kind == NSImageRep::Kind::custom && representation.drawingHandler) {
      // A copy: the handler may change the image it draws.
      auto handler = representation.drawingHandler;
      handler(rect);
    }
  }
  return recording.records();
}

}  // namespace AppKit
