#include <optional>
#include <string>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "FileSystemPaths.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardAndFiles+Services.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemOpeningHandlers.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::ClipboardAndFiles {

Async<void> FileSystemOpenInTerminalHandler::handle(Input input, IPCComponent /*source*/) {
  auto expanded = expandingTilde(input.path);
  if (!expanded.starts_with('/') || !FileManager::directoryExists(fileURLOfPath(expanded))) {
    throw CommonError(Log::Domains::App{}, "Path is not a directory", std::nullopt,
                      Log::Message("Path: " + input.path));
  }
  auto terminal = AppKit::NSWorkspace::shared().urlForApplication("com.apple.Terminal");
  if (!terminal) throw CommonError(Log::Domains::App{}, "Terminal.app not found");
  auto opener = services().openURLsWithApplication;
  auto start = [opener, folder = fileURLOfPath(expanded), terminal = *terminal,
                configuration =
                    NSWorkspace::defaultOpenConfiguration()](AppKit::NSWorkspaceOpenURLCompletion completion) {
    opener({folder}, terminal, configuration, std::move(completion));
  };
  auto error = co_await waitForOpen(std::move(start));
  if (error) error->raise();
}

}  // namespace tolvane::ClipboardAndFiles
