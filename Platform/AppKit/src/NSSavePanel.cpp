/*
 * Gets the save panel's answer from the open panel's presenter, stores its first URL and passes
 * the response to the handler.
 */
#include "AppKit/NSSavePanel.hpp"

#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"

namespace AppKit {

void NSSavePanel::beginSheetModalForWindow(const std::shared_ptr<NSWindow>& window,
                                           std::function<void(NSModalResponse)> handler) {
  Dispatch::preconditionMainThread("NSSavePanel");
  auto presenter = NSOpenPanel::presenter();
  if (!presenter) Foundation::fatalError("save panel shown without an answer");
  auto answer = presenter->answerSave(*this, window);
  url_ = answer.urls.empty() ? std::nullopt : std::optional(answer.urls.front());
  // Queued and not called directly, so the handler runs after this method has returned and finds
  // url_ already set.
  Dispatch::DispatchQueue::main().async(
      [handler = std::move(handler), response = answer.response] { handler(response); });
}

}  // namespace AppKit
