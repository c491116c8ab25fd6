#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The "fileSystem" requests that ask the user for files or a place to save
// in the platform's open and save panels, shown as a sheet on the sending
// page's window (or on the sheet it already shows). Only pages may ask: a
// request of the backend is refused before any panel is shown. Panel work
// on the main actor; the answer is handed back off it.
namespace tolvane::ClipboardAndFiles {

// A panel that ended with neither OK nor Cancel (or a save confirmed
// without a location). No text of its own: the reply carries the
// platform's general description.
template <class Handler>
class FilePanelError final : public Foundation::ErrorBase<FilePanelError<Handler>> {
 public:
  enum class Case : std::uint8_t { generic };
  FilePanelError() = default;
  std::string typeName() const override { return "TolvaneDesktopApp." + std::string(Handler::kTypeName) + ".Error"; }
  std::int64_t errorCode() const override { return 0; }
  std::string debugDescription() const override { return "generic"; }
  bool operator==(const FilePanelError&) const { return true; }
};

// "fileSystem.showOpenFileDialog": the chosen paths in the panel's order,
// or that the user cancelled.
struct FileSystemShowOpenFileDialogHandler {
  struct Input {
    std::optional<std::string> title;
    std::optional<std::string> prompt;
    bool canChooseFiles = false;
    bool canChooseDirectories = false;
    std::optional<bool> canCreateDirectories;
    bool allowsMultipleSelection = false;
    bool showsHiddenFiles = false;
    // File name extensions; absent: every type.
    std::optional<std::vector<std::string>> allowedTypes;
  };
  // `success` with the paths, or `cancelled` (no paths). Coded as
  // {"type": "success", "paths": [...]} or {"type": "cancelled"}.
  struct Output {
    std::optional<std::vector<std::string>> paths;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view kTypeName = "FileSystemShowOpenFileDialogHandler";
  using Error = FilePanelError<FileSystemShowOpenFileDialogHandler>;
  static constexpr std::string_view method = "fileSystem.showOpenFileDialog";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(FileSystemShowOpenFileDialogHandler::Input, (),
                      (title, prompt, canChooseFiles, canChooseDirectories, canCreateDirectories,
                       allowsMultipleSelection, showsHiddenFiles, allowedTypes))

// "fileSystem.showSaveFileDialog": the chosen location's path, or that the
// user cancelled.
struct FileSystemShowSaveFileDialogHandler {
  struct Input {
    std::optional<std::string> title;
    std::optional<std::string> prompt;
    std::optional<std::string> message;
    std::string fileName;
    // The folder the panel starts in ("~" allowed).
    std::optional<std::string> directoryPath;
  };
  // `success` with the path, or `cancelled` (no path). Coded as
  // {"type": "success", "path": "..."} or {"type": "cancelled"}.
  struct Output {
    std::optional<std::string> path;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view kTypeName = "FileSystemShowSaveFileDialogHandler";
  using Error = FilePanelError<FileSystemShowSaveFileDialogHandler>;
  static constexpr std::string_view method = "fileSystem.showSaveFileDialog";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(FileSystemShowSaveFileDialogHandler::Input, (), (title, prompt, message, fileName, directoryPath))

// "type" first, then the result of a success.
void encode(Encoder& encoder, const FileSystemShowOpenFileDialogHandler::Output& output);
void encode(Encoder& encoder, const FileSystemShowSaveFileDialogHandler::Output& output);

}  // namespace tolvane::ClipboardAndFiles
