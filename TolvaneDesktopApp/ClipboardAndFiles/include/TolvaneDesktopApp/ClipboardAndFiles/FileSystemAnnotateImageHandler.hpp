#pragma once

#include <string>
#include <string_view>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::ClipboardAndFiles {

// "fileSystem.annotateImage": opens the image in Preview as
// "fileSystem.openFile" opens it, waits half a second (the services'
// clock) and then presses Preview's View › "Show Markup Toolbar" through
// accessibility, titles compared exactly. The press is a best effort: its
// failure is logged and the request succeeds. On the request's executor;
// the accessibility work on the main actor.
struct FileSystemAnnotateImageHandler {
  struct Input {
    std::string path;
  };
  static constexpr std::string_view method = "fileSystem.annotateImage";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
  // Presses the menu item of the first running Preview. Throws a
  // `CommonError` when Preview does not run or the item is not found (any
  // failing read counts as absent), and the press's accessibility error.
  // Main actor.
  static void openPreviewMarkupToolbar();
};
BOOST_DESCRIBE_STRUCT(FileSystemAnnotateImageHandler::Input, (), (path))

}  // namespace tolvane::ClipboardAndFiles
