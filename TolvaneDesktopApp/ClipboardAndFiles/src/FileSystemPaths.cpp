#include "FileSystemPaths.hpp"

#include <optional>
#include <utility>

#include "AppKit/NSRunningApplication.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"

namespace tolvane::ClipboardAndFiles {

Foundation::URL requestFileURL(const Foundation::URL& url) {
  if (url.isFileURL()) return url;
  return fileURLOfPath(url.path());
}

Foundation::URL fileURLOfPath(const std::string& path) { return Foundation::URL::fileURL(path, path.ends_with('/')); }

Async<Foundation::AnyError> waitForOpen(std::function<void(AppKit::NSWorkspaceOpenURLCompletion)> start) {
  auto body = [start = std::move(start)](Continuation<Foundation::AnyError> continuation) {
    start([continuation](const std::optional<AppKit::NSRunningApplication>& /*taker*/, Foundation::AnyError error) {
      continuation.resume(std::move(error));
    });
  };
  co_return co_await withCheckedContinuation<Foundation::AnyError>("waitForOpen", std::move(body));
}

}  // namespace tolvane::ClipboardAndFiles
