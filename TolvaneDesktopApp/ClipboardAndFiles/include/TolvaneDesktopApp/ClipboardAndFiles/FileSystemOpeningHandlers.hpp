#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The "fileSystem" requests that act on files through the system: opening
// an item or a URL (optionally with a chosen application), a folder in
// Terminal, showing an item in the Finder or its information window,
// reading the Finder's selection and switching its hidden files. Stateless;
// each runs where its comment says.
namespace tolvane::ClipboardAndFiles {

// "fileSystem.openFile": opens an existing path (a leading "~" expanded) as
// a file URL, any other text as a URL, with its default application or
// the application `app` names when that is an existing application. Our
// own deep-link scheme opens without bringing its taker to the front. On
// the request's executor.
struct FileSystemOpenFileHandler {
  struct AppId {
    std::string tolvaneAppId;
  };
  struct Input {
    std::string path;
    std::optional<AppId> app;
  };
  // Neither an existing path nor a URL: `path` as received. No text of its
  // own: the reply carries the platform's general description.
  class InvalidInputError final : public Foundation::ErrorBase<InvalidInputError> {
   public:
    explicit InvalidInputError(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    std::string typeName() const override { return "TolvaneDesktopApp.FileSystemOpenFileHandler.InvalidInputError"; }
    std::string debugDescription() const override { return "InvalidInputError(path: \"" + path_ + "\")"; }
    bool operator==(const InvalidInputError& other) const { return path_ == other.path_; }

   private:
    std::string path_;
  };
  static constexpr std::string_view method = "fileSystem.openFile";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(FileSystemOpenFileHandler::AppId, (), (tolvaneAppId))
BOOST_DESCRIBE_STRUCT(FileSystemOpenFileHandler::Input, (), (path, app))

// "fileSystem.openInTerminal": opens a folder (a leading "~" expanded) in
// Terminal. On the request's executor.
struct FileSystemOpenInTerminalHandler {
  struct Input {
    std::string path;
  };
  static constexpr std::string_view method = "fileSystem.openInTerminal";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(FileSystemOpenInTerminalHandler::Input, (), (path))

// "fileSystem.revealFile": shows the item (a file URL or a plain path,
// percent escapes decoded) selected in the Finder, this application first
// brought to the front. Main actor; never fails.
struct FileSystemRevealFileHandler {
  struct Input {
    Foundation::URL path = Foundation::URL::fileURL("/");
  };
  static constexpr std::string_view method = "fileSystem.revealFile";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(FileSystemRevealFileHandler::Input, (), (path))

// "fileSystem.showFileInfo": opens the Finder's information window of the
// item (its firmlinked form) through the "Finder/Show Info" service. The
// checks run on the request's executor, the service call on the main actor.
struct FileSystemShowFileInfoHandler {
  struct Input {
    Foundation::URL path = Foundation::URL::fileURL("/");
  };
  // No item there, or the service refused. No text of its own.
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t { fileNotFound };
    explicit Error(Case value) : value_(value) {}
    Case value() const { return value_; }
    std::string typeName() const override { return "TolvaneDesktopApp.FileSystemShowFileInfoHandler.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_); }
    std::string debugDescription() const override { return "fileNotFound"; }
    bool operator==(const Error& other) const { return value_ == other.value_; }

   private:
    Case value_;
  };
  static constexpr std::string_view method = "fileSystem.showFileInfo";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(FileSystemShowFileInfoHandler::Input, (), (path))

// "fileSystem.getSelectedItems": the Finder's selected items, as its
// script printed them; "foregroundOnly" is accepted and changes nothing.
// On the request's executor.
struct FileSystemGetSelectedItemsHandler {
  struct Input {
    std::optional<bool> foregroundOnly;
  };
  struct Path {
    std::string path;
    bool operator==(const Path&) const = default;
  };
  struct Output {
    std::vector<Path> items;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view method = "fileSystem.getSelectedItems";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(FileSystemGetSelectedItemsHandler::Input, (), (foregroundOnly))
BOOST_DESCRIBE_STRUCT(FileSystemGetSelectedItemsHandler::Path, (), (path))
BOOST_DESCRIBE_STRUCT(FileSystemGetSelectedItemsHandler::Output, (), (items))

// "fileSystem.toggleHiddenFiles": flips the Finder's "AppleShowAllFiles"
// (absent reads as false) and restarts the Finder. Never fails.
struct FileSystemToggleHiddenFilesHandler {
  static constexpr std::string_view method = "fileSystem.toggleHiddenFiles";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

}  // namespace tolvane::ClipboardAndFiles
