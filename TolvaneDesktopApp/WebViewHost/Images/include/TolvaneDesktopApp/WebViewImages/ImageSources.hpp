#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/WebViewImages/IPCImageTransform.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageCaches.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageTransforms.hpp"
#include "TolvaneDesktopApp/WebViewImages/SourceImage.hpp"
#include "TolvaneKit/Values/Result.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane {

// A contact as the thumbnail source fetches it: whether it has a picture
// (`CNContactImageDataAvailableKey`) and its thumbnail bytes
// (`CNContactThumbnailImageDataKey`).
struct ImageSourceContact {
  bool imageDataAvailable = false;
  std::optional<std::vector<std::uint8_t>> thumbnailImageData;
};

// What the image sources ask of the platform: the workspace's icons, Quick
// Look, the contact store and the contacts permission, and the main
// screen's scale. Each answers from any thread, at once. A missing member
// answers nothing (no icon, a failed preview, no contact, no permission).
struct ImageSourceServices {
  // The workspace's icon of the file or folder at a path (`iconForFile:`).
  std::function<std::optional<SourceImage>(const std::string& path)> iconForFile;
  // The workspace's icon of a content type (`iconForContentType:`).
  std::function<std::optional<SourceImage>(const UniformTypeIdentifiers::UTType& type)> iconForContentType;
  // Quick Look's thumbnail of a file for a size and scale.
  std::function<Result<SourceImage>(const std::string& path, ImageSize size, double scale)> quickLookThumbnail;
  // Whether the contacts permission is granted.
  std::function<bool()> contactsAuthorized;
  // The unified contact with an identifier, or nothing when the fetch
  // fails or finds none.
  std::function<std::optional<ImageSourceContact>(const std::string& identifier)> fetchContact;
  // The main screen's backing scale factor, or nothing without a screen.
  std::function<std::optional<double>()> mainScreenBackingScale;
  // The user's home folder (its links resolved when the protected folders
  // are made).
  std::string homeDirectory;
};

// Whether a task's job was cancelled; the sources check it between steps.
using ImageSourceCancellation = std::function<bool()>;

// The image sources of the "ipc" scheme: icons, previews, contact
// thumbnails and glyphs, encoded. Any thread (each runs inside its job,
// off the main actor); they share only the caches and the protected folder
// list made at construction. Errors: `ImagePipelineError`, `ContactsError`,
// `Foundation::CancellationError`.
class ImageSources {
 public:
  explicit ImageSources(ImageSourceServices services);

  Result<ImageBytes> loadIcon(const std::string& path, const IPCImageTransform& transform,
                              const ImageSourceCancellation& cancelled) const;
  Result<ImageBytes> iconData(const std::string& path, const IPCImageTransform& transform,
                              const ImageSourceCancellation& cancelled) const;
  Result<ImageBytes> typeIconData(const UniformTypeIdentifiers::UTType& type, std::optional<double> width,
                                  std::optional<double> height, bool trim,
                                  const ImageSourceCancellation& cancelled) const;
  Result<ImageBytes> fileIconData(const std::string& path, std::optional<double> width, std::optional<double> height,
                                  bool trim, const ImageSourceCancellation& cancelled) const;
  Result<ImageBytes> filePreviewData(const std::string& path, const IPCImageTransform& transform,
                                     const ImageSourceCancellation& cancelled) const;
  Result<ImageBytes> contactThumbnailData(const std::string& identifier,
                                          const std::optional<IPCImageTransform>& transform) const;
  Result<ImageBytes> emojiGlyphData(const std::string& symbol, const IPCImageTransform& transform) const;

  bool isInProtectedContainer(const std::string& path) const;
  // The settings pane's own icon ("NSPrefPaneIconFile"), or nothing.
  std::shared_ptr<const CoreGraphics::CGImage> prefPaneIconImage(const std::string& path, std::optional<double> width,
                                                                 std::optional<double> height) const;
  // The drawn tile of the two special extensions, or nothing.
  static std::optional<SourceImage> specialExtensionIcon(const std::string& path, std::optional<double> width,
                                                         std::optional<double> height);
  // The JPEG of a contact's picture at the (already doubled) transform.
  static Result<ImageBytes> contactThumbnailJPEG(const std::vector<std::uint8_t>& data,
                                                 const std::optional<IPCImageTransform>& transform);
  static Result<ImageBytes> renderEmojiGlyph(const std::string& symbol, std::int64_t width, std::int64_t height);

 private:
  Result<ImageBytes> processIconImage(const SourceImage& image, std::optional<double> width,
                                      std::optional<double> height, bool trim) const;

  ImageSourceServices services_;
  std::vector<std::string> protectedFolders_;
};

// Whether `identifier` is one safe path component (not empty, no "/", "\"
// or NUL, not "." or ".."): a contact identifier names a cache file.
bool isSafeContactIdentifier(const std::string& identifier);

}  // namespace tolvane
