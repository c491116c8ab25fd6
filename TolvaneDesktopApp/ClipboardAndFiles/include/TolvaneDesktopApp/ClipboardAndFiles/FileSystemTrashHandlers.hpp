#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The "fileSystem" requests on the Trash: emptying it, opening it in the
// Finder, moving one item to it by the file manager (with the user's own
// rights) and moving a list of items to it by the Finder. Stateless; on the
// request's executor; none answers data.
namespace tolvane::ClipboardAndFiles {

// "fileSystem.emptyTrash": the Finder empties a Trash that holds anything;
// throws the script run's `AppleScript::Error`.
struct FileSystemEmptyTrashHandler {
  static constexpr std::string_view method = "fileSystem.emptyTrash";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "fileSystem.openTrash": the Finder comes to the front with the Trash
// open; throws the `osascript` run's error.
struct FileSystemOpenTrashHandler {
  static constexpr std::string_view method = "fileSystem.openTrash";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "fileSystem.placeInTrash": the file manager moves the item (a file URL
// or a plain path, percent escapes decoded) to the Trash; throws its error.
struct FileSystemPlaceInTrashHandler {
  struct Input {
    Foundation::URL path = Foundation::URL::fileURL("/");
  };
  static constexpr std::string_view method = "fileSystem.placeInTrash";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(FileSystemPlaceInTrashHandler::Input, (), (path))

// "fileSystem.placeInTrashWithElevation": one Finder move of all the paths,
// taken as sent (no tilde expansion, no check), in order, each written
// into the script as an escaped string literal; throws the script run's
// `AppleScript::Error`.
struct FileSystemPlaceInTrashWithElevationHandler {
  struct Path {
    std::string path;
  };
  struct Input {
    std::vector<Path> paths;
  };
  static constexpr std::string_view method = "fileSystem.placeInTrashWithElevation";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(FileSystemPlaceInTrashWithElevationHandler::Path, (), (path))
BOOST_DESCRIBE_STRUCT(FileSystemPlaceInTrashWithElevationHandler::Input, (), (paths))

}  // namespace tolvane::ClipboardAndFiles
