// Poll mode: the change count compared at an interval and at each
// deactivation of an application.
#include <any>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "Pasteboard/ClipboardSequence.hpp"
#include "Pasteboard/Log+Pasteboard.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// The process of the application a did-deactivate notification names;
// none when its entry is missing, is not a running application, or names
// no process.
std::optional<std::int32_t> clipboardDeactivatedProcess(const Foundation::Notification& notification) {
  const auto& info = notification.userInfo();
  auto entry = info.find(std::string(AppKit::NSWorkspaceApplicationKey));
  if (entry == info.end()) return std::nullopt;
  const auto* application = std::any_cast<AppKit::NSRunningApplication>(&entry->second);
  if (!application || application->processIdentifier < 1) return std::nullopt;
  return static_cast<std::int32_t>(application->processIdentifier);
}

}  // namespace

void ClipboardSequence::takeChangeCount(std::optional<std::int32_t> source) {
  auto current = pasteboard_->changeCount();
  auto previous = std::exchange(changeCount_, current);
  if (current != previous) enqueueGeneration(current, source, previous);
}

void ClipboardSequence::startPolling(std::optional<TaskPriority> priority, Duration interval, Duration tolerance) {
  std::weak_ptr<ClipboardSequence> weak = weak_from_this();
  auto clock = environment_.suspendingClock;
  // Both are stopped by the sequence's destructor; the polling task also
  // ends once the sequence is gone.
  auto polling = MainActor::startTask(
      [weak, clock, interval, tolerance]() -> Async<void> { co_await runPolling(weak, clock, interval, tolerance); },
      "Clipboard Sequence: Polling", priority);
  auto deactivated = MainActor::startTask([weak]() -> Async<void> { co_await runDeactivatedApps(weak); },
                                          "Clipboard Sequence: Deactivated Apps", priority);
  tasks_.push_back(std::move(deactivated));
  tasks_.push_back(std::move(polling));
  queryKind_ = Poll{interval, tolerance};
}

Async<void> ClipboardSequence::runPolling(std::weak_ptr<ClipboardSequence> weak, std::shared_ptr<const Clock> clock,
                                          Duration interval, Duration tolerance) {
  while (!CurrentTask::isCancelled()) {
    try {
      co_await clock->sleep(clock->now() + interval, tolerance);
    } catch (...) {
      break;
    }
    auto sequence = weak.lock();
    if (!sequence) break;
    sequence->takeChangeCount(std::nullopt);
  }
  Log::logger::debug(Log::Domains::Pasteboard{}, "Clipboard Sequence (polling) stopped");
}

Async<void> ClipboardSequence::runDeactivatedApps(std::weak_ptr<ClipboardSequence> weak) {
  if (weak.expired()) co_return;
  auto deactivations = notifications(AppKit::NSWorkspace::shared().notificationCenter(),
                                     {std::string(AppKit::NSWorkspaceDidDeactivateApplicationNotification)});
  while (!CurrentTask::isCancelled()) {
    auto notification = co_await deactivations.next();
    if (!notification || CurrentTask::isCancelled()) break;
    auto source = clipboardDeactivatedProcess(*notification);
    // Held only while one deactivation is handled, so that the sequence's
    // owner decides how long it lives.
    auto sequence = weak.lock();
    if (!sequence) break;
    sequence->takeChangeCount(source);
  }
  Log::logger::debug(Log::Domains::Pasteboard{}, "Clipboard Sequence (deactivated apps) stopped");
}

}  // namespace tolvane
