#pragma once

#include <memory>
#include <optional>

#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// Bringing the application to the front and waiting until it is there.
// The operations act on the shared application
// (`AppKit::NSApplication::shared()`) and run on the main actor: called
// elsewhere they hop there as a child of the calling task. Callers pass a
// time-out of 1 s and a tolerance of 0.1 s; tests pass their manual clock.
namespace tolvane::NSApplication {

// Asks the window server to make the application active (ignoring other
// applications) and returns at once when it is active already. Otherwise
// lets the current application take the next activation, asks again and
// waits, for at most `timeout` on `clock`, until the application is active
// or the did-become-active notification arrives. Throws `TimeoutError` when
// the time-out elapses or is not positive (after the first request) and the
// cancellation error when the calling task is cancelled.
Async<void> activate(Duration timeout, std::optional<Duration> tolerance,
                     std::shared_ptr<const Clock> clock = continuousClock());

// Returns at once, asking nothing, when the application is active already;
// otherwise asks once for activation and waits, for at most `timeout`, for
// the did-become-active notification. Fails like `activate`.
Async<void> activateWaitingDidBecomeActive(Duration timeout, std::optional<Duration> tolerance,
                                           std::shared_ptr<const Clock> clock = continuousClock());

// Whether the current application is active: the shared application's
// `isActive`, which follows the window server's activation events.
bool isCurrentApplicationActive();

}  // namespace tolvane::NSApplication
