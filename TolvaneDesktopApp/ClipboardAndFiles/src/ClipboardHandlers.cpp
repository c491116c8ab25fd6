/*
 * Puts the seven clipboard handlers into the given slots in one chain and returns the result for
 * further chaining. A handler that is not listed here is not installed by this function.
 */
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardPlaceInClipboardHandler.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardReadingHandlers.hpp"

namespace tolvane::ClipboardAndFiles {

RequestHandlerSlots& replaceClipboardHandlers(RequestHandlerSlots& slots) {
  return slots.replace<ClipboardClearPasteboardHandler>()
      .replace<ClipboardCopyFileHandler>()
      .replace<ClipboardDecodeQrCodeHandler>()
      .replace<ClipboardGetFilePathsHandler>()
      .replace<ClipboardGetImagePathsHandler>()
      .replace<ClipboardPerformOcrHandler>()
      .replace<ClipboardPlaceInClipboardHandler>();
}

}  // namespace tolvane::ClipboardAndFiles
