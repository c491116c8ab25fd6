/*
 * Connects the image sources to the desktop: file and type icons through the workspace, thumbnails
 * through Quick Look and pictures through Contacts. Each service is a plain function object in one
 * struct, so the code that uses them does not call these frameworks directly. One shared
 * ImageSources is made from that struct at the first request and then handed to every caller.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewImageServices.hpp"

#include "AppKit/NSWorkspace.hpp"
#include "Contacts/CNContactStore.hpp"
#include "Foundation/BoundedFileRead.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/SystemFacts.hpp"
#include "QuickLookThumbnailing/QLThumbnailGenerator.hpp"
#include "TolvaneDesktopApp/Records/ContactsError.hpp"

namespace tolvane {

namespace {

// An icon of the PNG files of its representations, largest first as the
// bitmap lookup picks them; nothing when none decodes.
std::optional<SourceImage> imageServicesIcon(const std::vector<std::string>& files) {
  // Stays empty until a file decodes, so an empty list and a list of unreadable files give the
  // same result.
  std::optional<SourceImage> image;
  // The files lie in folders on disk: only a regular file is read, up to
  // a size no icon reaches.
  constexpr std::size_t kLargestIconFile = std::size_t{64} << 20U;
  for (const auto& path : files) {
    auto file = Foundation::readBoundedFile(path, kLargestIconFile, Foundation::FileLinks::follow);
    // A file that cannot be read or decoded is skipped, and the remaining ones can still make up
    // the icon.
    if (!file) continue;
    std::vector<std::uint8_t> bytes(file.bytes.begin(), file.bytes.end());
    auto decoded = SourceImage::withData(bytes);
    if (!decoded) continue;
    if (!image) {
      // The first file that decodes becomes the image, and later ones only add their
      // representations to it. With three files of which the first is damaged, the second is the
      // base and the third is merged into it, so the order of the list is kept.
      image = std::move(decoded);
    } else {
      for (const auto& rep : decoded->representations()) image->addRepresentation(rep);
    }
  }
  return image;
}

}  // namespace

ImageSourceServices platformImageSourceServices() {
  ImageSourceServices services;
  services.homeDirectory = Foundation::homeDirectoryForCurrentUser();
  services.iconForFile = [](const std::string& path) -> std::optional<SourceImage> {
    // Looked up at each call instead of being captured, so an icon request made while no workspace
    // is installed yields nothing and a later one can succeed.
    auto workspace = AppKit::NSWorkspace::installed();
    if (!workspace) return std::nullopt;
    return imageServicesIcon(workspace->iconFilesForFile(path));
  };
  services.iconForContentType = [](const UniformTypeIdentifiers::UTType& type) -> std::optional<SourceImage> {
    auto workspace = AppKit::NSWorkspace::installed();
    if (!workspace) return std::nullopt;
    return imageServicesIcon(workspace->iconFilesForContentType(type.identifier()));
  };
  services.quickLookThumbnail = [](const std::string& path, ImageSize size, double scale) {
    // The callback writes to this local by reference, which relies on the generator calling it
    // before generateBestRepresentation returns.
    std::optional<Result<SourceImage>> outcome;
    QuickLookThumbnailing::QLThumbnailGenerator::shared().generateBestRepresentation(
        {Foundation::URL::fileURL(path), {size.width, size.height}, scale},
        [&outcome](std::optional<QuickLookThumbnailing::QLThumbnailRepresentation> representation,
                   Foundation::AnyError error) {
          // A representation without a bitmap counts as a failure too. The generator's own error
          // is passed on when there is one, otherwise a generic thumbnail error takes its place,
          // so a failure carries an error object either way.
          if (representation && representation->cgImage) {
            outcome = Result<SourceImage>::success(SourceImage::withBitmap(representation->cgImage));
          } else {
            outcome = Result<SourceImage>::failure(
                error ? error : std::make_shared<Foundation::NSError>("QLThumbnailErrorDomain", 0));
          }
        });
    // The generator answers before it returns.
    if (!outcome) return Result<SourceImage>::failure(Foundation::NSError("QLThumbnailErrorDomain", 0));
    return *outcome;
  };
  services.contactsAuthorized = [] {
    return Contacts::CNContactStore::authorizationStatusForEntityType(Contacts::CNEntityType::contacts) ==
           Contacts::CNAuthorizationStatusAuthorized;
  };
  services.fetchContact = [](const std::string& identifier) -> std::optional<ImageSourceContact> {
    // Only these two keys are requested, so no other property of the contact may be read from the
    // result.
    auto contact = sharedContactStore().unifiedContactWithIdentifier(
        identifier, {Contacts::CNContactThumbnailImageDataKey, Contacts::CNContactImageDataAvailableKey});
    if (!contact) return std::nullopt;
    return ImageSourceContact{contact->imageDataAvailable, contact->thumbnailImageData};
  };
  return services;
}

std::shared_ptr<const ImageSources> sharedImageSources() {
  // Never destroyed: jobs on pool threads use it while the process exits.
  static Foundation::NoDestructor<std::shared_ptr<const ImageSources>> sources(
      std::make_shared<const ImageSources>(platformImageSourceServices()));
  return *sources;
}

}  // namespace tolvane
