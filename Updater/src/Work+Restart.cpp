// The restart procedure and its building blocks that the update reuses:
// the bundle check, the shutdown of the observed instances and the launch.
#include <chrono>
#include <string>
#include <utility>

#include "CoreServices/LaunchServices.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/FileManager.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"
#include "Updater/ContentType.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Work.hpp"

namespace tolvane::Updater {

using Domain = Log::Domains::Updater;

namespace {

// Restarts an application bundle: it checks the bundle, ends the running instances found by its
// bundle identifier, sweeps up leftover processes and opens the bundle again. The identifier
// returned by the check feeds a termination observer, and that observer drives the shutdown, which
// escalates from waiting to asking to forcing. Progress is announced through the main actor, where
// the current step is stored and sent to the session if there is one. Failures leave as thrown
// errors, so a later stage runs only when the one before it succeeded.
constexpr int kLaunchAttempts = 3;
constexpr const char* kSilentRestartArgument = "--silent-restart";

// Packs a reason, optional help text and the causing error into one CommonError. The location is a
// parameter that is handed on, not taken in the body, so the error does not point at this helper.
[[noreturn]] void raiseRestartError(Log::Message reason, std::optional<Log::Message> help = std::nullopt,
                                    Foundation::AnyError underlying = nullptr,
                                    Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  throw CommonError(Domain{}, std::move(reason), ErrorSubmission::never, std::move(help), std::nullopt,
                    std::move(underlying), {}, Foundation::Date::now(), location);
}

// "<pid>: <bundle path>" of each instance still running, joined by ", ".
std::string instancesDescription(const NSRunningApplication::TerminationObserver& observer) {
  std::string text;
  for (const auto& application : observer.runningApplications()) {
    // The separator goes before each entry but the first, so two instances give, for example,
    // "512: /Applications/A.app, 640: unknown path".
    if (!text.empty()) text += ", ";
    text += std::to_string(application.processIdentifier) + ": " +
            (application.bundleURL ? application.bundleURL->path() : std::string("unknown path"));
  }
  return text;
}

// Waits for the observed instances to end under a limit; whether the limit
// passed first. Other errors (a cancellation) are thrown.
Async<bool> awaitTermination(const NSRunningApplication::TerminationObserver& observer, Duration limit,
                             Duration tolerance, std::shared_ptr<const Clock> clock) {
  const auto* watched = &observer;  // outlives the wait: the caller holds it across this await
  bool timedOut = false;
  try {
    auto waiting = withTaskTimeout(limit, tolerance, std::move(clock), [watched]() -> Async<void> {
      auto ended = watched->waitForTermination();
      co_await std::move(ended);
    });
    co_await std::move(waiting);
  } catch (const TimeoutError&) {
    // Only the time limit is turned into a result; any other error leaves through the co_await.
    timedOut = true;
  }
  co_return timedOut;
}

}  // namespace

// Returns the identifier by which performRestart finds the running instances. Each check throws
// with the bundle's location as help, so a returned value means that the content type is an
// application, the bundle opened and it has an identifier.
std::string Work::verifyBundle(const Foundation::URL& bundleURL) {
  Log::logger::info(Domain{}, "Verifying target bundle…");
  auto help = Log::Message("Bundle URL: " + bundleLocation(bundleURL));
  auto type = contentType(bundleURL);
  if (!type || !type->conforms(UniformTypeIdentifiers::UTType::application())) {
    raiseRestartError("Bundle doesn't represent an application.", help);
  }
  auto bundle = Foundation::Bundle::at(bundleURL.path());
  if (!bundle) raiseRestartError("App Bundle URL is invalid.", help);
  auto identifier = bundle->bundleIdentifier();
  if (!identifier) raiseRestartError("Couldn't retrieve bundle identifier.", help);
  return *identifier;
}

// Must run on the main actor, and throws instead of announcing once the operation is cancelled.
// kind_ is set before sending, so the step is recorded even when there is no session.
void Work::announceRestartStep(const RestartStep& step) {
  MainActor::preconditionIsolated();
  if (operation_ && operation_->isCancelled()) throw Foundation::CancellationError();
  kind_ = step;
  if (session_) session_->send(XPC::messageEncoder().encode(Announcement::Restart(step)));
}

// Lets code running elsewhere announce a step on the main actor. The check here covers the calling
// task's cancellation, the one inside announceRestartStep that of the stored operation. The
// closure holds a shared pointer, so the object lives until the announcement is done.
Async<void> Work::announceRestartStepOnMainActor(RestartStep step) {
  CurrentTask::checkCancellation();
  auto self = shared_from_this();
  auto announcing = MainActor::startTask([self, step]() -> Async<void> {
    self->announceRestartStep(step);
    co_return;
  });
  co_await announcing.value();
}

Async<void> Work::performRestart(Foundation::URL bundleURL, std::optional<Foundation::URL> backendDirectory) {
  Log::logger::info(Domain{}, "Start restart process", nullptr, false, [&](Log::MessageEvent& event) {
    event.metadata().set("Bundle", bundleURL);
    if (backendDirectory) event.metadata().set("Backend directory", *backendDirectory);
  });
  // Comes first, since a throw here leaves the running instances untouched.
  auto identifier = verifyBundle(bundleURL);
  // Created before the step is announced, so an instance that quits in response already has an
  // observer.
  auto observer = NSRunningApplication::terminationObserver(identifier, environment().resolvedWorkspace());
  auto awaiting = announceRestartStepOnMainActor(RestartStep::Kind::awaitingRestart);
  co_await std::move(awaiting);
  std::vector<Foundation::URL> additional;
  if (backendDirectory) additional.push_back(*backendDirectory);
  auto shutdown = shutdownApp(*observer, {bundleURL}, std::move(additional));
  co_await std::move(shutdown);
  auto launch = launchApp(bundleURL, false);
  co_await std::move(launch);
  // Reached only when launchApp returned without throwing, that is, when one attempt to open the
  // bundle gave no error.
  auto succeeded = announceRestartStepOnMainActor(RestartStep::Kind::succceeded);
  co_await std::move(succeeded);
}

// Ends the observed instances first, then hands both lists, joined, to the leftover sweep. The
// sweep also runs when no observed instance was left to end, but not when the shutdown throws. The
// observer is a reference, so the caller must keep it alive until this coroutine finishes.
Async<void> Work::shutdownApp(const NSRunningApplication::TerminationObserver& observer,
                              std::vector<Foundation::URL> directories,
                              std::vector<Foundation::URL> additionalDirectories) {
  auto waiting = shutdownObservedApp(observer);
  co_await std::move(waiting);
  directories.insert(directories.end(), additionalDirectories.begin(), additionalDirectories.end());
  auto sweep = terminateLeftoverProcesses(std::move(directories));
  co_await std::move(sweep);
}

// Escalates in three stages that wait on the same observer: up to 1 second for the instances to
// quit by themselves, 5 more after a polite request and 6 more after a forced one. That is about
// 12 seconds at worst, plus the timer tolerances. It returns at the first stage that sees them
// end.
Async<void> Work::shutdownObservedApp(const NSRunningApplication::TerminationObserver& observer) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  if (observer.isTerminated()) {
    Log::logger::debug(Domain{}, "Observed instances are already terminated");
    co_return;
  }
  Log::logger::info(Domain{}, "Shutting down observed instances…", nullptr, false, [&](Log::MessageEvent& event) {
    event.metadata().set("Instances", instancesDescription(observer));
  });
  Log::logger::debug(Domain{}, "Awaiting observed instances self-termination…");
  auto clock = environment().clock;
  auto workspace = environment().resolvedWorkspace();
  auto first = awaitTermination(observer, seconds(1), milliseconds(300), clock);
  if (!co_await std::move(first)) co_return;
  Log::logger::info(Domain{},
                    "Observed instances didn't self-terminate in the allocated time, submitting a polite termination "
                    "request…");
  // The list is read again for each round of requests, so they go only to instances still reported
  // as running. The result of terminate is ignored, because the wait that follows decides whether
  // it worked.
  for (const auto& application : observer.runningApplications()) (void)workspace.terminate(application, false);
  auto second = awaitTermination(observer, seconds(5), seconds(1), clock);
  if (!co_await std::move(second)) co_return;
  Log::logger::info(Domain{}, "Observed instances couldn't be normally terminated, force terminating…");
  for (const auto& application : observer.runningApplications()) (void)workspace.terminate(application, true);
  // Unlike the earlier waits, this one keeps whatever error ends it, the time limit included, as
  // the underlying error of the one raised below.
  Foundation::AnyError last;
  try {
    auto third = withTaskTimeout(seconds(6), Duration(seconds(1)), clock, [watched = &observer]() -> Async<void> {
      auto ended = watched->waitForTermination();
      co_await std::move(ended);
    });
    co_await std::move(third);
  } catch (...) {
    last = Foundation::currentError();
  }
  if (last) raiseRestartError("Unable to force terminate the main app", std::nullopt, last);
}

Async<void> Work::launchApp(Foundation::URL bundleURL, bool silent) {
  Log::logger::info(Domain{}, "Restarting target bundle…", nullptr, false,
                    [&](Log::MessageEvent& event) { event.metadata().set("Bundle", bundleURL); });
  // Registration comes before opening. Two known status codes get a message of their own, and any
  // other non-zero one is reported by its number.
  auto status = environment().registerApplication(bundleURL);
  if (status == CoreServices::kLSNoRegistrationInfoErr) {
    raiseRestartError("App doesn't contain info required for registration");
  }
  if (status == CoreServices::kLSDataErr) raiseRestartError("App property list is malformed");
  if (status != 0) {
    raiseRestartError("Failed to register app with unknown error", Log::Message("Code: " + std::to_string(status)));
  }
  std::vector<std::string> arguments;
  if (silent) arguments.emplace_back(kSilentRestartArgument);
  for (int attempt = 1;; ++attempt) {
    auto opening = environment().open(bundleURL, arguments);
    auto error = co_await std::move(opening);
    if (!error) co_return;
    // A cancellation is passed on at once; a retry would carry on with work that was called off.
    if (dynamic_cast<const Foundation::CancellationError*>(error.get()) != nullptr) error->raise();
    // The last attempt raises before a delay is computed, so there is no wait after the third
    // failure.
    if (attempt == kLaunchAttempts) {
      raiseRestartError("Unable to launch target bundle after retrying",
                        Log::Message("Attempts: " + std::to_string(kLaunchAttempts)), error);
    }
    // The wait doubles: attempt 1 gives 1 << 0 = 1 second and attempt 2 gives 1 << 1 = 2 seconds.
    auto delay = std::chrono::seconds(1LL << (attempt - 1));
    Log::logger::warning(Domain{}, "Failed to launch target bundle. Retrying…", error, false,
                         [&](Log::MessageEvent& event) {
                           event.metadata().set("Bundle", bundleURL);
                           event.metadata().set("Attempt", static_cast<std::int64_t>(attempt));
                           event.metadata().set("Max Attempts", static_cast<std::int64_t>(kLaunchAttempts));
                           event.metadata().set("Retry Delay", std::to_string(delay.count()) + " seconds");
                         });
    auto sleeping = environment().clock->sleep(delay, Duration(std::chrono::milliseconds(100)));
    co_await std::move(sleeping);
  }
}

}  // namespace tolvane::Updater
