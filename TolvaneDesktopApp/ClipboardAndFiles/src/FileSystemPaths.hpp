#pragma once

#include <functional>
#include <string>

#include "AppKit/WorkspaceService.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// What the "fileSystem" handlers share: reading a request's path field and
// waiting for the workspace's open completions.
namespace tolvane::ClipboardAndFiles {

// The file URL that a path field names: a file URL as it is; any other URL
// (a plain path parses as one) as the file URL of its percent-decoded path,
// a trailing "/" marking a folder.
Foundation::URL requestFileURL(const Foundation::URL& url);

// The file URL of a path text, a trailing "/" marking a folder.
Foundation::URL fileURLOfPath(const std::string& path);

// Starts an open with `start` and waits for its completion: answers its
// error, or null when it opened. The completion runs once, on any thread;
// the waiter goes on on its own executor.
Async<Foundation::AnyError> waitForOpen(std::function<void(AppKit::NSWorkspaceOpenURLCompletion)> start);

}  // namespace tolvane::ClipboardAndFiles
