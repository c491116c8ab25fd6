#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppKit/NSPasteboardType.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The small, direct requests on the general pasteboard and on images:
// clearing the pasteboard, putting one file on it, reading its file paths
// and images, and reading QR codes and text out of an image. Stateless;
// each runs where its comment says.
namespace tolvane::ClipboardAndFiles {

// "clipboard.clearPasteboard": clears the general pasteboard, from the
// request's executor.
struct ClipboardClearPasteboardHandler {
  static constexpr std::string_view method = "clipboard.clearPasteboard";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "clipboard.copyFile": puts one file (or folder) on the pasteboard, its
// name as plain text and this application as the writer. The file check
// runs on the request's executor, the writes on the main actor.
struct ClipboardCopyFileHandler {
  struct Input {
    // A file URL or a plain absolute path.
    Foundation::URL path = Foundation::URL::fileURL("/");
  };
  // No text of its own: the reply carries the platform's general
  // description.
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t { fileNotFound, failedToCopy };
    explicit Error(Case value) : value_(value) {}
    Case value() const { return value_; }
    std::string typeName() const override { return "TolvaneDesktopApp.ClipboardCopyFileHandler.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_); }
    std::string debugDescription() const override {
      return value_ == Case::fileNotFound ? "fileNotFound" : "failedToCopy";
    }
    bool operator==(const Error& other) const { return value_ == other.value_; }

   private:
    Case value_;
  };
  static constexpr std::string_view method = "clipboard.copyFile";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(ClipboardCopyFileHandler::Input, (), (path))

// "clipboard.getFilePaths": the paths of the pasteboard's file URLs, in
// order; main actor.
struct ClipboardGetFilePathsHandler {
  static constexpr std::string_view method = "clipboard.getFilePaths";
  using Output = std::vector<std::string>;
  static Async<Output> handle(IPCComponent source);
};

// The image types of "clipboard.getImagePaths", tried in this order, with
// the extension each is written with; TIFF, converted to PNG, is the
// fall-back. Made once.
const std::vector<std::pair<AppKit::NSPasteboardType, std::string>>& clipboardImageTypes();

// "clipboard.getImagePaths": writes each image item of the pasteboard to a
// new file of the user's temporary folder and answers their paths, in item
// order. The pasteboard is read on the main actor, the files written on
// the request's executor.
struct ClipboardGetImagePathsHandler {
  static constexpr std::string_view method = "clipboard.getImagePaths";
  using Output = std::vector<std::string>;
  static Async<Output> handle(IPCComponent source);
};

// The image of a recognition request: Base64 `imageData` first, then a
// file `path`.
struct ClipboardImageInput {
  std::optional<std::string> path;
  std::optional<std::string> imageData;
};

// "clipboard.decodeQrCode": the distinct QR payloads of the image; [] with
// no image. On the request's executor.
struct ClipboardDecodeQrCodeHandler {
  using Input = ClipboardImageInput;
  static constexpr std::string_view method = "clipboard.decodeQrCode";
  using Output = std::vector<std::string>;
  static Async<Output> handle(Input input, IPCComponent source);
};

// "clipboard.performOcr": the image's text, at the accurate level only for
// `level` "accurate" exactly; "" with no image. On the request's executor.
struct ClipboardPerformOcrHandler {
  struct Input {
    std::optional<std::string> path;
    std::optional<std::string> imageData;
    std::optional<std::string> level;
  };
  static constexpr std::string_view method = "clipboard.performOcr";
  using Output = std::string;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(ClipboardImageInput, (), (path, imageData))
BOOST_DESCRIBE_STRUCT(ClipboardPerformOcrHandler::Input, (), (path, imageData, level))

}  // namespace tolvane::ClipboardAndFiles
