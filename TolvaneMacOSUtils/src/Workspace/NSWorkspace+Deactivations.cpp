#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Deactivations.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace tolvane::NSWorkspace {

AsyncStream<AppKit::NSRunningApplication> deactivatedApplications(const AppKit::NSWorkspace& workspace) {
  auto [stream, continuation] = AsyncStream<AppKit::NSRunningApplication>::makeStream();
  auto previous = std::make_shared<std::optional<AppKit::NSRunningApplication>>();
  auto observation = workspace.observeFrontmostApplication(
      [continuation = continuation, previous](const std::optional<AppKit::NSRunningApplication>& frontmost) {
        // One call at a time, in order: `previous` needs no lock.
        if (*previous && (!frontmost || frontmost->processIdentifier != (*previous)->processIdentifier)) {
          continuation.yield(**previous);
        }
        *previous = frontmost;
      });
  if (!observation) {
    continuation.finish();
    return stream;
  }
  std::shared_ptr<AppKit::NSRunningApplicationObservation> held(std::move(observation));
  // The observation ends with the consumer.
  continuation.setOnTermination([held](AsyncStreamTermination) mutable { held.reset(); });
  return stream;
}

}  // namespace tolvane::NSWorkspace
