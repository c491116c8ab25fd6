#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "FileSystemPaths.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemOpeningHandlers.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::ClipboardAndFiles {

Async<void> FileSystemShowFileInfoHandler::handle(Input input, IPCComponent /*source*/) {
  auto url = FileManager::resolvingFirmlink(requestFileURL(input.path));
  if (!FileManager::fileExists(url)) throw Error(Error::Case::fileNotFound);
  auto showing = MainActor::startTask([path = url.path()]() -> Async<bool> {
    // A pasteboard of its own: the user's clipboard stays as it is.
    auto board = AppKit::NSPasteboard::withUniqueName();
    board->declareTypes({AppKit::NSPasteboardTypeString});
    board->setString(path, AppKit::NSPasteboardTypeString);
    co_return AppKit::NSPerformService("Finder/Show Info", board);
  });
  if (!co_await showing.value()) throw Error(Error::Case::fileNotFound);
}

}  // namespace tolvane::ClipboardAndFiles
