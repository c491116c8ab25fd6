#include <string>
#include <utility>

#include "AppKit/NSSavePanel.hpp"
#include "FileSystemPanels.hpp"
#include "FileSystemPaths.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemPanelHandlers.hpp"
#include "TolvaneKit/Coding/Encoder.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"

namespace tolvane::ClipboardAndFiles {

void encode(Encoder& encoder, const FileSystemShowSaveFileDialogHandler::Output& output) {
  auto object = encoder.container();
  object.encode(std::string(output.path ? "success" : "cancelled"), "type");
  if (output.path) object.encode(*output.path, "path");
}

Async<FileSystemShowSaveFileDialogHandler::Output> FileSystemShowSaveFileDialogHandler::handle(Input input,
                                                                                               IPCComponent source) {
  auto showing = MainActor::startTask([input = std::move(input), source]() -> Async<Output> {
    auto panel = AppKit::NSSavePanel::savePanel();
    panel->title = input.title;
    panel->prompt = input.prompt;
    panel->message = input.message;
    panel->nameFieldStringValue = input.fileName;
    if (input.directoryPath) panel->directoryURL = fileURLOfPath(expandingTilde(*input.directoryPath));
    auto parent = filePanelParent(source);
    auto begin = [panel, parent](std::function<void(AppKit::NSModalResponse)> completion) {
      panel->beginSheetModalForWindow(parent, std::move(completion));
    };
    auto response = co_await waitForModalResponse(std::move(begin));
    if (response == AppKit::NSModalResponseOK) {
      if (!panel->url()) throw Error();
      co_return Output{panel->url()->path()};
    }
    if (response == AppKit::NSModalResponseCancel) co_return Output{};
    throw Error();
  });
  co_return co_await showing.value();
}

}  // namespace tolvane::ClipboardAndFiles
