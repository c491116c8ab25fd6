#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::ClipboardAndFiles {

// "fileSystem.dragStart": turns the mouse drag being handled into a system
// dragging session from the key window's content view, carrying files,
// texts and promised downloads. The key window is ordered out while the
// user drags and comes back when the drag ends (unless Option was held);
// Escape makes the drag refused everywhere. Answers as soon as the session
// has begun. The URLs' contents are read off the main actor (at most 2 s
// each, then the labelled icon instead of a preview); the rest runs on the
// main actor.
struct FileSystemDragStartHandler {
  enum class ItemType : std::uint8_t { file, text, url };
  struct Item {
    ItemType type = ItemType::file;
    // "file": a file URL or a plain absolute path.
    std::optional<Foundation::URL> path;
    // "text".
    std::optional<std::string> content;
    // "url": what to download, and the name the promised file should get.
    std::optional<Foundation::URL> url;
    std::optional<std::string> fileName;
  };
  struct Input {
    std::vector<Item> items;
  };
  static constexpr std::string_view method = "fileSystem.dragStart";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(FileSystemDragStartHandler::Item, (), (type, path, content, url, fileName))
BOOST_DESCRIBE_STRUCT(FileSystemDragStartHandler::Input, (), (items))

std::string_view rawValue(FileSystemDragStartHandler::ItemType value);
std::optional<FileSystemDragStartHandler::ItemType> fromRawValue(Tag<FileSystemDragStartHandler::ItemType>,
                                                                 std::string_view text);

}  // namespace tolvane::ClipboardAndFiles
