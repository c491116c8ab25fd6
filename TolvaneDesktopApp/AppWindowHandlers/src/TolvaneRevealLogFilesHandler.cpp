/*
 * Shows the logs folder in the file viewer, or beeps when nothing exists at its path. The check
 * runs before the main actor task starts, and the task receives its result along with the two
 * service functions it may call.
 */
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/LifecycleHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::AppWindowHandlers {

Async<void> TolvaneRevealLogFilesHandler::handle(IPCComponent /*source*/) {
  auto installed = services();
  auto folder = installed.logsDirectory();
  // With an error code passed in, a failed lookup doesn't throw, so the request still goes on to
  // the task.
  std::error_code error;
  // Anything at the path counts, as the file manager's existence check does.
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(folder.path(), error));
  auto revealing = MainActor::startTask([exists, folder = std::move(folder), beep = installed.beep,
                                         reveal = installed.revealInFileViewer]() -> Async<void> {
    if (!exists) {
      beep();
      co_return;
    }
    reveal(std::vector<Foundation::URL>{folder}, true);
    co_return;
  });
  co_await revealing.value();
}

}  // namespace tolvane::AppWindowHandlers
