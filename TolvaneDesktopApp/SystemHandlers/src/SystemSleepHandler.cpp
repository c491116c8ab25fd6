#include <chrono>

#include "ApplicationServices/CGEventSourceFlags.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

namespace {

constexpr Duration kModifierPollInterval = std::chrono::milliseconds(25);
constexpr Duration kModifierWaitCap = std::chrono::seconds(2);
constexpr Duration kSettlingPause = std::chrono::milliseconds(100);

bool sleepModifiersHeld() {
  namespace AS = ApplicationServices;
  return (AS::CGEventSourceFlagsState(AS::kCGEventSourceStateCombinedSessionState).rawValue & kSleepModifierMask) != 0;
}

// A sleep whose failure or cancellation is no reason to stop.
Async<void> sleepIgnoringFailure(const Clock& clock, Duration duration) {
  try {
    auto sleep = clock.sleep(duration);
    co_await std::move(sleep);
  } catch (const Foundation::CancellationError&) {
  }
}

}  // namespace

Async<void> waitForModifierKeysRelease() {
  const auto clock = services().clock;
  // Only the polls count: the time spent can be longer than the cap.
  Duration waited{};
  while (sleepModifiersHeld() && waited < kModifierWaitCap) {
    auto poll = sleepIgnoringFailure(*clock, kModifierPollInterval);
    co_await std::move(poll);
    waited += kModifierPollInterval;
  }
  auto settle = sleepIgnoringFailure(*clock, kSettlingPause);
  co_await std::move(settle);
}

Async<void> sleepSequence() {
  auto current = services();
  try {
    auto displays = current.sleepDisplays();
    co_await std::move(displays);
  } catch (...) {
    // Only the machine's sleep is reported.
  }
  // The keys the user used to ask for sleep would wake the machine again.
  auto wait = waitForModifierKeysRelease();
  co_await std::move(wait);
  auto sleep = current.sleepSystem();
  co_await std::move(sleep);
}

Async<void> SystemSleepHandler::handle(IPCComponent /*source*/) {
  auto sequence = sleepSequence();
  co_await std::move(sequence);
}

}  // namespace tolvane::SystemHandlers
