/*
 * Saves the images on the general pasteboard as new files in the temporary folder and answers
 * their paths in item order. The bytes are collected first, in a main actor task that takes at
 * most one image from an item; the files are written after that task has ended. An item without a
 * usable image is skipped, while a failed write ends the whole request with its error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/PrivateFolder.hpp"
#include "Foundation/UUID.hpp"
#include "ImageIO/NSBitmapImageRep.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardAndFiles+Services.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardReadingHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

// One image of the pasteboard to write: its bytes and their extension.
struct ClipboardImageFile {
  Foundation::Data bytes;
  std::string extension;
};

// The image of one item: the first type of the table with data, else its
// TIFF as PNG; none when it has neither (or the TIFF does not convert).
std::optional<ClipboardImageFile> clipboardImageOfItem(const AppKit::NSPasteboardItem& item) {
  for (const auto& [type, extension] : clipboardImageTypes()) {
    // An item often offers several types, and the first in table order wins: with both PNG and
    // JPEG present, the PNG is taken. Empty data counts as absent, so the search goes on.
    if (auto data = item.dataForType(type); data && !data->empty()) return ClipboardImageFile{*data, extension};
  }
  auto tiff = item.dataForType(AppKit::NSPasteboardTypeTIFF);
  if (!tiff || tiff->empty()) return std::nullopt;
  auto bitmap = ImageIO::NSBitmapImageRep::make(tiff->bytes());
  if (!bitmap) return std::nullopt;
  auto png = bitmap->pngRepresentation();
  if (!png) return std::nullopt;
  return ClipboardImageFile{Foundation::Data(std::move(*png)), "png"};
}

// Writes `bytes` to the new file `name` of the private `folder`: made
// exclusively, not through a link, 0600. Throws the file error.
void writeClipboardImageFile(const std::filesystem::path& folder, const std::string& name,
                             const Foundation::Data& bytes) {
  // The file is created relative to this descriptor, so a folder path that is replaced after the
  // open cannot redirect the write.
  Foundation::FolderDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory) Foundation::throwFileError(errno, folder.string());
  const auto path = (folder / name).string();
  int file = ::openat(directory.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) Foundation::throwFileError(errno, path);
  const auto& data = bytes.bytes();
  std::size_t written = 0;
  // One write may take fewer bytes than asked: if the first of 10 bytes takes 6, the next starts
  // at offset 6 with 4 left. Empty data skips the loop and leaves an empty file.
  while (written < data.size()) {
    auto count = ::write(file, data.data() + written, data.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      // Kept before the close, which may overwrite errno.
      const int failure = errno;
      ::close(file);
      Foundation::throwFileError(failure, path);
    }
    written += static_cast<std::size_t>(count);
  }
  // Some file systems report a failed write only at the close, so its result counts too.
  if (::close(file) != 0) Foundation::throwFileError(errno, path);
}

}  // namespace

const std::vector<std::pair<AppKit::NSPasteboardType, std::string>>& clipboardImageTypes() {
  // The order is the order of preference, and the text becomes the file's extension, written
  // without a dot.
  static const Foundation::NoDestructor<std::vector<std::pair<AppKit::NSPasteboardType, std::string>>> types(
      std::vector<std::pair<AppKit::NSPasteboardType, std::string>>{
          {AppKit::NSPasteboardTypePNG, "png"},
          {NSPasteboardType::jpeg, "jpeg"},
          {NSPasteboardType::gif, "gif"},
          {NSPasteboardType::webp, "webp"},
      });
  return *types;
}

Async<ClipboardGetImagePathsHandler::Output> ClipboardGetImagePathsHandler::handle(IPCComponent /*source*/) {
  auto reading = MainActor::startTask([]() -> Async<std::vector<ClipboardImageFile>> {
    std::vector<ClipboardImageFile> images;
    auto items = AppKit::NSPasteboard::general()->pasteboardItems();
    if (!items) co_return images;
    for (const auto& item : *items) {
      if (auto image = clipboardImageOfItem(*item)) images.push_back(std::move(*image));
    }
    co_return images;
  });
  auto images = co_await reading.value();
  // The temporary folder is not asked for when there is nothing to save.
  if (images.empty()) co_return Output{};
  const auto folder = services().temporaryDirectory();
  Output paths;
  paths.reserve(images.size());
  for (const auto& image : images) {
    // A fresh UUID keeps the names apart, which the exclusive creation relies on.
    auto name = Foundation::UUID().uuidString() + "." + image.extension;
    writeClipboardImageFile(folder, name, image.bytes);
    paths.push_back((folder / name).string());
  }
  co_return paths;
}

}  // namespace tolvane::ClipboardAndFiles
