/*
 * Answers the paths of the file URLs on the general pasteboard. The board is read in one main
 * actor task, which asks for file URLs alone and hands back plain strings. When the read or the
 * filtering gives nothing, the answer is an empty list, not an error.
 */
#include "AppKit/NSPasteboard.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardReadingHandlers.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView+FileURLs.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::ClipboardAndFiles {

Async<ClipboardGetFilePathsHandler::Output> ClipboardGetFilePathsHandler::handle(IPCComponent /*source*/) {
  auto reading = MainActor::startTask([]() -> Async<Output> {
    auto objects = AppKit::NSPasteboard::general()->readURLObjects({.fileURLsOnly = true});
    if (!objects) co_return Output{};
    auto urls = fileURLs(*objects);
    if (!urls) co_return Output{};
    Output paths;
    paths.reserve(urls->size());
    for (const auto& url : *urls) paths.push_back(url.path());
    co_return paths;
  });
  co_return co_await reading.value();
}

}  // namespace tolvane::ClipboardAndFiles
