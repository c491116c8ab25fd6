#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"

#include <unistd.h>

#include <string>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"

namespace tolvane::NSApplication {

namespace {

// The did-become-active notifications of any sender, from now on: made
// before any wait, so that one posted meanwhile is kept for it.
AsyncStream<Foundation::Notification> didBecomeActiveNotifications() {
  return notifications(Foundation::NotificationCenter::defaultCenter(),
                       {Foundation::Notification::Name(AppKit::NSApplicationDidBecomeActiveNotification)});
}

Async<void> activateOnMainActor(Duration timeout, std::optional<Duration> tolerance,
                                std::shared_ptr<const Clock> clock) {
  MainActor::preconditionIsolated();
  std::weak_ptr<AppKit::NSApplication> application;
  {
    auto shared = AppKit::NSApplication::shared();
    shared->activate(true);
    if (isCurrentApplicationActive()) co_return;
    // Only a weak reference waits: the application may be replaced while
    // the wait lasts.
    application = shared;
  }
  auto becameActive = didBecomeActiveNotifications();
  auto wait = [application, becameActive]() -> Async<void> {
    if (auto shared = application.lock()) {
      shared->yieldActivation(::getpid());
      shared->activate(true);
    }
    if (isCurrentApplicationActive()) co_return;
    // Its end (the centre gone, or the time-out's cancellation) ends the
    // wait too.
    (void)co_await becameActive.next();
  };
  co_await withTaskTimeout(timeout, tolerance, std::move(clock), std::move(wait));
}

Async<void> activateWaitingOnMainActor(Duration timeout, std::optional<Duration> tolerance,
                                       std::shared_ptr<const Clock> clock) {
  MainActor::preconditionIsolated();
  if (isCurrentApplicationActive()) co_return;
  auto becameActive = didBecomeActiveNotifications();
  AppKit::NSApplication::shared()->activate(true);
  auto wait = [becameActive]() -> Async<void> { (void)co_await becameActive.next(); };
  co_await withTaskTimeout(timeout, tolerance, std::move(clock), std::move(wait));
}

}  // namespace

bool isCurrentApplicationActive() { return AppKit::NSApplication::shared()->isActive(); }

Async<void> activate(Duration timeout, std::optional<Duration> tolerance, std::shared_ptr<const Clock> clock) {
  if (MainActor::isCurrent()) {
    co_await activateOnMainActor(timeout, tolerance, std::move(clock));
    co_return;
  }
  auto body = [timeout, tolerance, clock = std::move(clock)]() -> Async<void> {
    co_await activateOnMainActor(timeout, tolerance, clock);
  };
  // A child of the caller: its cancellation reaches the wait.
  auto task = MainActor::startChildTask(std::move(body));
  co_await task.value();
}

Async<void> activateWaitingDidBecomeActive(Duration timeout, std::optional<Duration> tolerance,
                                           std::shared_ptr<const Clock> clock) {
  if (MainActor::isCurrent()) {
    co_await activateWaitingOnMainActor(timeout, tolerance, std::move(clock));
    co_return;
  }
  auto body = [timeout, tolerance, clock = std::move(clock)]() -> Async<void> {
    co_await activateWaitingOnMainActor(timeout, tolerance, clock);
  };
  // A child of the caller: its cancellation reaches the wait.
  auto task = MainActor::startChildTask(std::move(body));
  co_await task.value();
}

}  // namespace tolvane::NSApplication
