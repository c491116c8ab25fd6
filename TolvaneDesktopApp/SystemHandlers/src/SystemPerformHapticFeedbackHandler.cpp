#include <algorithm>
#include <array>
#include <utility>

#include "AppKit/NSHapticFeedbackManager.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPolicyHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::SystemHandlers {

namespace {

// The names, compared exactly, in the order they are tried.
constexpr std::array<std::pair<std::string_view, AppKit::NSHapticFeedbackPattern>, 3> kHapticPatterns{{
    {"alignment", AppKit::NSHapticFeedbackPattern::alignment},
    {"generic", AppKit::NSHapticFeedbackPattern::generic},
    {"level-change", AppKit::NSHapticFeedbackPattern::levelChange},
}};

}  // namespace

Async<void> SystemPerformHapticFeedbackHandler::handle(Input input, IPCComponent /*source*/) {
  const auto* found = std::find_if(kHapticPatterns.begin(), kHapticPatterns.end(),
                                   [&](const auto& entry) { return entry.first == input.pattern; });
  if (found == kHapticPatterns.end()) throw InvalidPatternError();
  auto task = MainActor::startTask([pattern = found->second]() -> Async<void> {
    AppKit::NSHapticFeedbackManager::defaultPerformer().perform(pattern, AppKit::NSHapticFeedbackPerformanceTime::now);
    co_return;
  });
  auto performed = task.value();
  co_await std::move(performed);
}

}  // namespace tolvane::SystemHandlers
