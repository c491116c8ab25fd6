/*
 * Runs one client's job, a restart or an update, from its first message to the tear-down of the
 * service. A message is tried as one request type after another, and an accepted request moves
 * kind_ on from Unspecified and starts a detached task that keeps the Work alive. The task's
 * outcome, a refused message and a disconnection at a step that needs the client lead to one of
 * the two finalize overloads, which cancel the task and the session and then tear the service
 * down. kind_, operation_ and session_ are shared by all these paths without a lock, so the
 * message and cancellation handlers and both finalize overloads require the main actor.
 */
#include "Updater/Work.hpp"

#include <utility>

#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPCRichError+Code.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Service.hpp"

namespace tolvane::Updater {

using Domain = Log::Domains::Updater;

namespace {

// A request of one type, or nothing: a decoding failure only rules the
// type out.
template <class Message>
std::optional<Message> tryDecode(const std::string& payload) {
  // The decoder reports a mismatch by throwing, which becomes an empty result here so that
  // processMessage can go on to the next request type. An exception that is not a
  // Foundation::Error passes through.
  try {
    return XPC::messageDecoder().decode<Message>(payload);
  } catch (const Foundation::Error&) {
    return std::nullopt;
  }
}

// Being [[noreturn]], it may close a switch case in processCancellation without a break. The
// handlers call it inside their own try blocks, so the error ends up in finalize.
[[noreturn]] void raiseJobError(const char* reason,
                                Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  throw CommonError(Domain{}, reason, ErrorSubmission::never, std::nullopt, std::nullopt, nullptr, {},
                    Foundation::Date::now(), location);
}

}  // namespace

// Looks at the alternative held, not at the step inside it: an update at kickstart and one that
// has failed both give "Update".
std::string Work::kindText(const Kind& kind) {
  if (std::holds_alternative<RestartStep>(kind)) return "Restart";
  if (std::holds_alternative<UpdateStep>(kind)) return "Update";
  return "Unspecified";
}

Work::Work(std::shared_ptr<Service> service, std::shared_ptr<AgentSession> session)
    : service_(std::move(service)), session_(std::move(session)) {}

Work::~Work() {
  Log::logger::debug(Domain{}, "Work deinitialized");
  // Both finalize overloads empty operation_ and session_, so these two cancels matter for a Work
  // that is dropped without being finalized.
  if (operation_) operation_->cancel();
  if (session_) session_->cancel("Work has been deinitialized");
}

const Environment& Work::environment() const { return service_->environment(); }

std::optional<Task<void>> Work::takeOperation() {
  // Moving out of a std::optional leaves it engaged with a moved-from value. The reset below is
  // what makes a later check of operation_ come out false.
  auto operation = std::move(operation_);
  operation_.reset();
  return operation;
}

void Work::handleIncomingRequest(const ::XPC::XPCReceivedMessage& message) {
  MainActor::preconditionIsolated();
  Log::logger::info(Domain{}, "LaunchAgent received a message");
  processMessage(message);
}

void Work::processMessage(const ::XPC::XPCReceivedMessage& message) {
  // Crash-report settings are taken in every state.
  if (auto configure = tryDecode<Request::ConfigureSentry>(message.payload())) {
    // This branch stands ahead of the try block and leaves kind_ alone, so a configuration that
    // arrives during a running update does not count as an unexpected message.
    const auto& environment = this->environment();
    if (environment.applySentry) {
      environment.applySentry(configure->configuration, "updater");
    } else {
      configure->configuration.apply("updater");
    }
    return;
  }
  try {
    // A second request while a job runs is not just ignored: the raised error goes to finalize,
    // which cancels the running task and announces a failed step to the client.
    if (std::holds_alternative<RestartStep>(kind_)) raiseJobError("Unexpected message received during restart");
    if (std::holds_alternative<UpdateStep>(kind_)) raiseJobError("Unexpected message received during update");
    if (auto restart = tryDecode<Request::Restart>(message.payload())) {
      Log::logger::debug(Domain{}, "Restart request received!");
      startRestart(std::move(*restart));
      return;
    }
    if (auto update = tryDecode<Request::Update>(message.payload())) {
      Log::logger::debug(Domain{}, "Update request received!");
      // The check comes before startUpdate, so kind_ is still Unspecified. finalize then announces
      // no failed step and only cancels the session with "Failed to process message".
      if (message.expectsReply()) raiseJobError("During bootstrapping messages aren't handled synchronously");
      startUpdate(std::move(*update));
      return;
    }
    raiseJobError("Unrecognized message received");
  } catch (const Foundation::Error& error) {
    finalize(std::optional<std::string>("Failed to process message"), error);
  }
}

void Work::startRestart(Request::Restart request) {
  // Set before the task starts, so that a message handled right afterwards already finds a job in
  // progress and is refused.
  kind_ = RestartStep(RestartStep::Kind::preparation);
  auto self = shared_from_this();
  operation_ = startDetachedTask([self, request = std::move(request)]() -> Async<void> {
    // C++ does not allow co_await inside a catch handler, so the error is kept here and dealt with
    // after the block.
    Foundation::AnyError failure;
    try {
      auto restart = self->performRestart(request.bundleURL, request.backendDirectoryURL);
      co_await std::move(restart);
    } catch (...) {
      failure = Foundation::currentError();
    }
    // The task is detached from the main actor, while finalize insists on it, hence the hop.
    // finalize cancels operation_, which is this very task, but performRestart has ended by then.
    auto end = MainActor::startTask([self, failure]() -> Async<void> {
      if (failure) {
        self->finalize(std::optional<std::string>("Restart failed"), *failure);
      } else {
        self->finalize("Successful restart");
      }
      co_return;
    });
    co_await end.value();
    // Raised again so that the task itself ends as failed and not only the session's report.
    if (failure) failure->raise();
  });
}

void Work::startUpdate(Request::Update request) {
  // performUpdate starts from kickstart and refuses a step such as verifyingArchive with "Invalid
  // update step", so this must be set before the task runs.
  kind_ = UpdateStep(UpdateStep::Kind::kickstart);
  auto self = shared_from_this();
  operation_ = startDetachedTask([self, request = std::move(request)]() -> Async<void> {
    Foundation::AnyError failure;
    try {
      auto update = self->performUpdate(request.bundleURL, request.archiveURL, request.targetURL, request.silent,
                                        request.backendDirectoryURL);
      co_await std::move(update);
    } catch (...) {
      failure = Foundation::currentError();
    }
    // Same hand-over as in startRestart: the outcome is carried to the main actor, finalized there
    // and awaited before the task ends.
    auto end = MainActor::startTask([self, failure]() -> Async<void> {
      if (failure) {
        self->finalize(std::optional<std::string>("Update failed"), *failure);
      } else {
        self->finalize("Successful update");
      }
      co_return;
    });
    co_await end.value();
    if (failure) failure->raise();
  });
}

void Work::handleCancellation(const ::XPC::XPCRichError& error) {
  MainActor::preconditionIsolated();
  Log::logger::info(Domain{}, "LaunchAgent received a cancellation", error.clone(), false,
                    [&](Log::MessageEvent& event) {
                      event.metadata().set("Description", tolvane::XPCRichError::description(error));
                      event.metadata().set("Can Retry", error.canRetry());
                    });
  processCancellation();
}

void Work::processCancellation() {
  // The client is gone already, so the session is dropped first. A finalize reached from here then
  // finds no session and neither sends an announcement nor cancels one.
  session_.reset();
  try {
    if (std::holds_alternative<Unspecified>(kind_)) {
      raiseJobError("Client disconnected before specifying the required work");
    }
    if (const auto* restart = std::get_if<RestartStep>(&kind_)) {
      switch (restart->kind()) {
        case RestartStep::Kind::preparation:
          raiseJobError("Client disconnected before restart command was executed");
        case RestartStep::Kind::awaitingRestart:
          // The task goes on without a client and calls finalize itself when it ends.
          Log::logger::info(Domain{}, "XPCSession removed in the server, but restart continues");
          return;
        case RestartStep::Kind::succceeded:
        case RestartStep::Kind::failed:
          finalize("Client disconnected after successful restart");
          return;
      }
      return;
    }
    // Unspecified and RestartStep have been dealt with above, so the variant holds an UpdateStep
    // and std::get does not throw.
    const auto& step = std::get<UpdateStep>(kind_);
    switch (step.kind()) {
      // These two are the unfinished steps that outlive the client. At mountingDiskImage, for
      // instance, the default branch raises and the job is aborted.
      case UpdateStep::Kind::shuttingDownApp:
      case UpdateStep::Kind::replacingApplicationBundle:
        Log::logger::info(Domain{}, "XPCSession removed in the Server, but update continues");
        return;
      case UpdateStep::Kind::finishedSuccessfully:
      case UpdateStep::Kind::failed:
        finalize("Client disconnected after successful update");
        return;
      default:
        raiseJobError("Client disconnected in the middle of the update process");
    }
  } catch (const Foundation::Error& error) {
    finalize(std::optional<std::string>("Failed to process cancellation"), error);
  }
}

void Work::finalize(const std::string& success) {
  MainActor::preconditionIsolated();
  auto self = shared_from_this();  // the tear-down releases the service's hold
  Log::logger::info(Domain{}, "Work process finished successfuly", nullptr, false, [&](Log::MessageEvent& event) {
    event.metadata().set("Kind", kindText(kind_));
    event.metadata().set("Message", success);
  });
  // The operation is taken out of the member before it is cancelled, so a repeated finalize finds
  // nothing left to cancel.
  if (auto operation = takeOperation()) operation->cancel();
  if (auto session = std::move(session_)) {
    session_.reset();
    session->cancel(success);
  }
  service_->tearDown(0);
}

void Work::finalize(const std::optional<std::string>& failure, const Foundation::Error& error) {
  MainActor::preconditionIsolated();
  auto self = shared_from_this();
  Log::logger::warning(Domain{}, "Work process was aborted", error.clone(), false, [&](Log::MessageEvent& event) {
    event.metadata().set("Kind", kindText(kind_));
    if (failure) event.metadata().set("Message", *failure);
  });
  if (auto operation = takeOperation()) operation->cancel();
  auto reason = error.localizedDescription();
  if (std::holds_alternative<RestartStep>(kind_)) {
    // One step value serves twice: it is sent to the client and then stored in kind_. An
    // Unspecified job has no step, so it skips both branches and announces nothing.
    auto step = RestartStep::failed(reason);
    if (session_) {
      try {
        // The announcement has to go out before the session is cancelled further down.
        session_->send(XPC::messageEncoder().encode(Announcement::Restart(step)));
      } catch (const Foundation::Error&) {
        // The session is cancelled all the same.
      }
    }
    kind_ = step;
  } else if (std::holds_alternative<UpdateStep>(kind_)) {
    auto step = UpdateStep::failed(reason);
    if (session_) {
      try {
        session_->send(XPC::messageEncoder().encode(Announcement::Update(step)));
      } catch (const Foundation::Error&) {
        // The session is cancelled all the same.
      }
    }
    kind_ = step;
  }
  if (auto session = std::move(session_)) {
    session_.reset();
    // The session gets the short text if there is one, otherwise the error's own description.
    // After a failed update it is cancelled with "Update failed", while the announced step carries
    // the detailed reason.
    session->cancel(failure && !failure->empty() ? *failure : reason);
  }
  service_->tearDown(0);
}

}  // namespace tolvane::Updater
