#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSOpenPanel.hpp"
#include "FileSystemPanels.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemPanelHandlers.hpp"
#include "TolvaneKit/Coding/Encoder.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane::ClipboardAndFiles {

void encode(Encoder& encoder, const FileSystemShowOpenFileDialogHandler::Output& output) {
  auto object = encoder.container();
  object.encode(std::string(output.paths ? "success" : "cancelled"), "type");
  if (output.paths) object.encode(*output.paths, "paths");
}

Async<FileSystemShowOpenFileDialogHandler::Output> FileSystemShowOpenFileDialogHandler::handle(Input input,
                                                                                               IPCComponent source) {
  auto showing = MainActor::startTask([input = std::move(input), source]() -> Async<Output> {
    auto panel = AppKit::NSOpenPanel::openPanel();
    panel->title = input.title;
    panel->prompt = input.prompt;
    panel->canChooseFiles = input.canChooseFiles;
    panel->canChooseDirectories = input.canChooseDirectories;
    panel->canCreateDirectories = input.canCreateDirectories.value_or(false);
    panel->allowsMultipleSelection = input.allowsMultipleSelection;
    panel->showsHiddenFiles = input.showsHiddenFiles;
    panel->isExtensionHidden = false;
    if (input.allowedTypes) {
      std::vector<std::string> types;
      for (const auto& extension : *input.allowedTypes) {
        auto type =
            UniformTypeIdentifiers::UTType::withFilenameExtension(extension, UniformTypeIdentifiers::UTType::data());
        if (type) types.push_back(type->identifier());
      }
      panel->allowedContentTypes = std::move(types);
    }
    // A refused source drops the configured panel unseen.
    auto parent = filePanelParent(source);
    auto begin = [panel, parent](std::function<void(AppKit::NSModalResponse)> completion) {
      panel->beginSheetModalForWindow(parent, std::move(completion));
    };
    auto response = co_await waitForModalResponse(std::move(begin));
    if (response == AppKit::NSModalResponseOK) {
      std::vector<std::string> paths;
      paths.reserve(panel->urls().size());
      for (const auto& url : panel->urls()) paths.push_back(url.path());
      co_return Output{std::move(paths)};
    }
    if (response == AppKit::NSModalResponseCancel) co_return Output{};
    throw Error();
  });
  co_return co_await showing.value();
}

}  // namespace tolvane::ClipboardAndFiles
