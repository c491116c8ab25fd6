#include "TolvaneDesktopApp/GlobalHotkeys/SecureInputMonitor.hpp"

#include <boost/asio/post.hpp>

#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Carbon/SecureEventInput.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"

namespace tolvane {

// Tests drive the main loop from the test thread, outside a handler of it,
// so the checks below are the thread's.

std::shared_ptr<SecureInputMonitor> SecureInputMonitor::make(Dependencies dependencies) {
  auto monitor = std::make_shared<SecureInputMonitor>(std::move(dependencies));
  monitor->observeSecureInputState();
  monitor->observeActivations();
  return monitor;
}

SecureInputMonitor::SecureInputMonitor(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
  if (!dependencies_.clock) dependencies_.clock = continuousClock();
  if (!dependencies_.isSecureInputEnabled)
    dependencies_.isSecureInputEnabled = [] { return Carbon::IsSecureEventInputEnabled(); };
  if (!dependencies_.typingFocusProcessID)
    dependencies_.typingFocusProcessID = [] { return SkyLight::typingFocusProcessID(); };
}

SecureInputMonitor::~SecureInputMonitor() {
  if (secureInputStateObserver_) secureInputStateObserver_->cancel();
  if (errorLogTask_) errorLogTask_->cancel();
  activationObserver_.reset();
}

void SecureInputMonitor::observeSecureInputState() {
  Dispatch::preconditionMainThread("The Secure Input monitor");
  // Ends with the sequence, or when the monitor is released.
  secureInputStateObserver_ = MainActor::startTask(
      [weak = weak_from_this()]() -> Async<void> {
        auto states = SecureInputStateNotifications().makeAsyncIterator();
        while (true) {
          auto next = co_await states.next();
          if (!next) break;
          if (auto self = weak.lock()) self->secureInputStateChanged(*next);
        }
      },
      "Secure Input State Observer", TaskPriority::low);
}

void SecureInputMonitor::observeActivations() {
  Dispatch::preconditionMainThread("The Secure Input monitor");
  // The service calls on a thread of its own: each change hops to the main
  // actor, where the monitor (held weakly) still has to be alive.
  activationObserver_ = AppKit::NSWorkspace::shared().observeFrontmostApplication(
      [weak = weak_from_this()](const std::optional<AppKit::NSRunningApplication>& application) {
        boost::asio::post(MainActor::executor(), [weak, application] {
          auto self = weak.lock();
          if (!self) return;
          auto previous = std::exchange(self->frontmost_, application);
          // The observation tells the current application first: only a
          // later change is an activation or a deactivation.
          if (!std::exchange(self->knowsFrontmost_, true)) return;
          if (previous && (!application || previous->processIdentifier != application->processIdentifier)) {
            self->applicationDeactivated(*previous);
          }
          if (application && (!previous || previous->processIdentifier != application->processIdentifier)) {
            self->applicationActivated(*application);
          }
        });
      });
}

void SecureInputMonitor::secureInputStateChanged(bool active) {
  Dispatch::preconditionMainThread("The Secure Input monitor");
  Log::logger::debug(Log::Domains::App(), "Secure Input state changed", nullptr, false,
                     [active](Log::MessageEvent& event) { event.metadata().set("Active", active); });
  if (!active) {
    clearSession();
    return;
  }
  captureSecureInputOwnerIfNeeded();
}

void SecureInputMonitor::captureSecureInputOwnerIfNeeded() {
  Dispatch::preconditionMainThread("The Secure Input monitor");
  if (session_) return;
  auto pid = dependencies_.typingFocusProcessID();
  if (!pid) return;
  auto application = AppKit::NSWorkspace::shared().runningApplication(*pid);
  if (!application) return;
  if (application->processIdentifier == AppKit::NSRunningApplication::current().processIdentifier) return;
  if (application->activationPolicy != AppKit::NSApplicationActivationPolicy::regular) return;
  if (!application->bundleIdentifier || application->bundleIdentifier->empty()) return;
  session_ = Session{*application, *application->bundleIdentifier, application->processIdentifier, false};
  Log::logger::debug(
      Log::Domains::App(), "Captured Secure Input owner app", nullptr, false,
      [bundleId = session_->bundleId](Log::MessageEvent& event) { event.metadata().set("Bundle ID", bundleId); });
}

void SecureInputMonitor::applicationActivated(const AppKit::NSRunningApplication& application) {
  Dispatch::preconditionMainThread("The Secure Input monitor");
  if (!session_ || session_->didLogError) return;
  if (!application.bundleIdentifier || *application.bundleIdentifier == session_->bundleId) return;
  scheduleErrorLog();
}

void SecureInputMonitor::applicationDeactivated(const AppKit::NSRunningApplication& application) {
  Dispatch::preconditionMainThread("The Secure Input monitor");
  if (!session_ || session_->didLogError) return;
  if (application.processIdentifier != session_->processId) return;
  scheduleErrorLog();
}

void SecureInputMonitor::scheduleErrorLog() {
  Dispatch::preconditionMainThread("The Secure Input monitor");
  if (errorLogTask_) errorLogTask_->cancel();
  // Ends after the delay or at its cancellation (a newer check, Secure
  // Input going off, the session cleared, the monitor released).
  errorLogTask_ = MainActor::startTask(
      [weak = weak_from_this(), clock = dependencies_.clock]() -> Async<void> {
        try {
          co_await clock->sleep(kErrorLogDelay);
        } catch (const Foundation::CancellationError&) {
          co_return;
        }
        if (CurrentTask::isCancelled()) co_return;
        if (auto self = weak.lock()) self->logSecureInputErrorIfNeeded();
      },
      "Secure Input Error Log", TaskPriority::low);
}

void SecureInputMonitor::logSecureInputErrorIfNeeded() {
  Dispatch::preconditionMainThread("The Secure Input monitor");
  if (!session_) return;
  if (!dependencies_.isSecureInputEnabled()) {
    clearSession();
    return;
  }
  if (session_->didLogError) return;
  const auto bundleId = session_->bundleId;
  if (AppKit::NSWorkspace::shared().isTerminated(session_->app)) {
    Log::logger::warning(Log::Domains::App(), "Secure Input remained active after owner app terminated", nullptr, false,
                         [&bundleId](Log::MessageEvent& event) {
                           event.metadata().set("Bundle ID", bundleId);
                           event.tags().set("owner_app", bundleId);
                         });
    clearSession();
    return;
  }
  session_->didLogError = true;
  const auto processId = session_->processId;
  std::optional<std::string> frontmost;
  if (auto application = AppKit::NSWorkspace::shared().frontmostApplication())
    frontmost = application->bundleIdentifier;
  Log::logger::warning(Log::Domains::App(), "Secure Input remained active after owner app lost focus", nullptr, false,
                       [&bundleId, processId, &frontmost](Log::MessageEvent& event) {
                         event.metadata().set("Bundle ID", bundleId);
                         event.metadata().set("Process ID", static_cast<std::int64_t>(processId));
                         event.metadata().set("Frontmost Bundle ID",
                                              frontmost ? std::optional<Log::MetadataValue>(*frontmost) : std::nullopt);
                         event.tags().set("owner_app", bundleId);
                         event.tags().set("frontmost_app", frontmost);
                       });
}

void SecureInputMonitor::clearSession() {
  Dispatch::preconditionMainThread("The Secure Input monitor");
  if (errorLogTask_) errorLogTask_->cancel();
  errorLogTask_.reset();
  session_.reset();
}

}  // namespace tolvane
