#pragma once

#include <functional>
#include <memory>

#include "AppKit/NSOpenPanel.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// What the two panel handlers share: the sender's window and the wait for a
// sheet's modal response.
namespace tolvane::ClipboardAndFiles {

// The window a panel of `source` is shown on: the sending page's window, or
// the sheet it shows. Throws `RequestHandlerError`
// `requestSourceExpectedToBeWebview` ("backend") for the backend and
// `failedToAccessWindow` (the page) for a page without a window. Main actor.
std::shared_ptr<AppKit::NSWindow> filePanelParent(const IPCComponent& source);

// Begins a sheet with `begin` (which hands the completion to the panel) and
// waits, without a time limit (the user answers when they will), for its
// one modal response. The main actor stays free meanwhile.
Async<AppKit::NSModalResponse> waitForModalResponse(
    std::function<void(std::function<void(AppKit::NSModalResponse)>)> begin);

}  // namespace tolvane::ClipboardAndFiles
