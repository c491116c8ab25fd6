/*
 * Puts one file on the general pasteboard as a URL, with its name as text and this application's
 * bundle identifier as the source. The path is resolved and checked before the board is cleared,
 * so a missing file leaves the old contents in place. The writing is one main actor task, and its
 * error reaches the requester through the await.
 */
#include <string>

#include "AppKit/NSPasteboard.hpp"
#include "Foundation/Data.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardAndFiles+Services.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardReadingHandlers.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"

namespace tolvane::ClipboardAndFiles {

Async<void> ClipboardCopyFileHandler::handle(Input input, IPCComponent /*source*/) {
  auto url = input.path;
  if (!url.isFileURL()) {
    const auto path = url.path();
    // Without a file scheme the path must be absolute: "/tmp/a/" becomes a directory URL, "tmp/a"
    // is refused.
    if (!path.starts_with('/')) throw Error(Error::Case::fileNotFound);
    url = Foundation::URL::fileURL(path, path.ends_with('/'));
  }
  auto resolved = FileManager::resolvingFirmlink(url);
  if (!FileManager::fileExists(resolved)) throw Error(Error::Case::fileNotFound);
  auto bundleIdentifier = services().bundleIdentifier();
  auto writing = MainActor::startTask([resolved, bundleIdentifier]() -> Async<void> {
    auto board = AppKit::NSPasteboard::general();
    board->clearContents();
    auto item = AppKit::NSPasteboardItem::makeWithURL(resolved);
    // Pasting into a text field gives the file's name.
    if (auto name = resolved.lastPathComponent(); !name.empty()) {
      item->setData(Foundation::Data::fromString(name), AppKit::NSPasteboardTypeString);
    }
    item->setString(bundleIdentifier, NSPasteboardType::source);
    if (!board->writeObjects({item})) throw Error(Error::Case::failedToCopy);
    co_return;
  });
  co_await writing.value();
}

}  // namespace tolvane::ClipboardAndFiles
