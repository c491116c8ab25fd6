#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The page's readiness report ("tolvane.webViewStateChanged"), in its least
// form until the application's own handler replaces it: raises the sending
// page's web view load state to "initialized" or "ready" (never lowers it),
// which releases the waits for the page. The composition root registers it
// for pages with the window registry it reads (`setWindows`). Runs on the
// main actor.
struct PageReadinessHandler {
  static constexpr std::string_view method = "tolvane.webViewStateChanged";
  struct Input {
    // "initialized" or "ready"; any other text fails the decoding.
    std::string state;
  };
  using Output = void;

  // Fails with `requestSourceExpectedToBeWebview` ("backend") for a backend
  // source, `failedToAccessWindow` when the page has no window, and
  // `failedToDecodeInput` for an unknown state.
  static Async<void> handle(Input input, IPCComponent source);

  // The registry whose windows the handler raises; kept for the process.
  static void setWindows(std::shared_ptr<PageWindowRegistry> windows);
};
BOOST_DESCRIBE_STRUCT(PageReadinessHandler::Input, (), (state))

// `table` with the readiness report served by `PageReadinessHandler`.
RequestHandlerTable withPageReadiness(RequestHandlerTable table);

}  // namespace tolvane
