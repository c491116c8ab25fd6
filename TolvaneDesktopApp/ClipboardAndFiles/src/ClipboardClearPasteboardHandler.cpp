#include "AppKit/NSPasteboard.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardReadingHandlers.hpp"

namespace tolvane::ClipboardAndFiles {

Async<void> ClipboardClearPasteboardHandler::handle(IPCComponent /*source*/) {
  // The pasteboard is thread-safe: no hop to the main actor.
  (void)AppKit::NSPasteboard::general()->clearContents();
  co_return;
}

}  // namespace tolvane::ClipboardAndFiles
