#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemHandlers.hpp"

#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemAnnotateImageHandler.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemDragStartHandler.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemOpeningHandlers.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemPanelHandlers.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemTrashHandlers.hpp"

namespace tolvane::ClipboardAndFiles {

RequestHandlerSlots& replaceFileSystemHandlers(RequestHandlerSlots& slots) {
  return slots.replace<FileSystemOpenFileHandler>()
      .replace<FileSystemOpenInTerminalHandler>()
      .replace<FileSystemRevealFileHandler>()
      .replace<FileSystemShowFileInfoHandler>()
      .replace<FileSystemGetSelectedItemsHandler>()
      .replace<FileSystemToggleHiddenFilesHandler>()
      .replace<FileSystemEmptyTrashHandler>()
      .replace<FileSystemOpenTrashHandler>()
      .replace<FileSystemPlaceInTrashHandler>()
      .replace<FileSystemPlaceInTrashWithElevationHandler>()
      .replace<FileSystemShowOpenFileDialogHandler>()
      .replace<FileSystemShowSaveFileDialogHandler>()
      .replace<FileSystemAnnotateImageHandler>()
      .replace<FileSystemDragStartHandler>();
}

}  // namespace tolvane::ClipboardAndFiles
