#include "Updater/Service.hpp"

#include <chrono>
#include <utility>

#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtilsUpdater/Updater+Steps.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Work.hpp"

namespace tolvane::Updater {

using Domain = Log::Domains::Updater;

namespace {

constexpr std::chrono::seconds kIdleTimeout{90};
constexpr std::chrono::seconds kIdleTimeoutTolerance{2};

// The steps of an update at which another client is turned away: all
// before the relaunch.
bool isBeforeRelaunch(const UpdateStep& step) {
  return static_cast<int>(step.kind()) < static_cast<int>(UpdateStep::Kind::restartingApplication);
}

}  // namespace

Service::Service(std::string identifier, Environment environment)
    : identifier_(std::move(identifier)), environment_(std::move(environment)) {}

Service::~Service() {
  // A time-out still armed must not outlive the service it holds weakly.
  if (auto* idle = std::get_if<Idle>(&state_); idle && idle->timeout) idle->timeout->cancel();
  Log::logger::info(Domain{}, "LaunchAgent has been deinitialized");
}

std::shared_ptr<Service> Service::make(std::string identifier, Environment environment,
                                       const MakeListener& makeListener) {
  std::shared_ptr<Service> service(new Service(std::move(identifier), std::move(environment)));
  // The time-out counts from here, before the listener exists.
  service->armTimeout();
  std::weak_ptr<Service> weak = service;
  try {
    service->listener_ =
        makeListener([weak](::XPC::IncomingSessionRequest& request) -> ::XPC::IncomingSessionRequest::Decision {
          auto self = weak.lock();
          if (!self) return request.reject("LaunchAgent has been deinitialized");
          MainActor::preconditionIsolated();
          return self->handle(request);
        });
  } catch (...) {
    if (auto* idle = std::get_if<Idle>(&service->state_); idle && idle->timeout) idle->timeout->cancel();
    throw;
  }
  return service;
}

void Service::armTimeout() {
  std::weak_ptr<Service> weak = weak_from_this();
  auto clock = environment_.clock;
  auto timeout = startDetachedTask([weak, clock]() -> Async<void> {
    co_await clock->sleep(kIdleTimeout, Duration(kIdleTimeoutTolerance));
    Log::logger::info(Domain{}, "LaunchAgent timed out");
    if (weak.expired()) co_return;
    // The state is read again on the main actor: a session accepted while
    // the sleep ended has cancelled nothing that this task still sees.
    auto tearDown = MainActor::startTask([weak]() -> Async<void> {
      auto self = weak.lock();
      if (self && self->isIdle()) self->tearDown(0);
      co_return;
    });
    co_await tearDown.value();
  });
  state_ = Idle{std::move(timeout)};
}

bool Service::hasTimeout() const {
  const auto* idle = std::get_if<Idle>(&state_);
  return idle != nullptr && idle->timeout.has_value();
}

std::shared_ptr<Work> Service::work() const {
  if (const auto* processing = std::get_if<Processing>(&state_)) return processing->work;
  return nullptr;
}

::XPC::IncomingSessionRequest::Decision Service::handle(::XPC::IncomingSessionRequest& request) {
  Log::logger::info(Domain{}, "LaunchAgent received a session request");
  auto wrap = [this](const ::XPC::XPCSession& session) {
    return environment_.wrapSession ? environment_.wrapSession(session) : agentSession(session);
  };
  if (auto* idle = std::get_if<Idle>(&state_)) {
    Log::logger::debug(Domain{}, "Session request accepted! LaunchAgent was idle");
    // The time-out goes once the session is there: a client that vanished
    // while it was being accepted leaves the agent idle, still timed.
    auto timeout = idle->timeout;
    auto self = shared_from_this();
    auto decision =
        request.accept([self, wrap](const ::XPC::XPCSession& session) -> std::shared_ptr<::XPC::XPCPeerHandler> {
          MainActor::preconditionIsolated();
          auto work = std::make_shared<Work>(self, wrap(session));
          self->state_ = Processing{work};
          return work;
        });
    if (timeout) timeout->cancel();
    return decision;
  }
  auto work = std::get<Processing>(state_).work;
  const auto& kind = work->kind();
  if (std::holds_alternative<Work::Unspecified>(kind)) {
    Log::logger::warning(Domain{},
                         "Session request rejected! The request occurred when a client is already bootstraping");
    return request.reject("Another client is currently connected");
  }
  if (std::holds_alternative<RestartStep>(kind)) {
    Log::logger::warning(
        Domain{}, "Session request rejected! The request occurred while a client is already performing a restart");
    return request.reject("Another client is currently restarting the application");
  }
  const auto& step = std::get<UpdateStep>(kind);
  Log::logger::debug(Domain{}, "Session was requested during an update process");
  if (isBeforeRelaunch(step)) {
    Log::logger::warning(Domain{},
                         "Session request rejected! The request occurred during an invalid state of the update process",
                         nullptr, false, [&](Log::MessageEvent& event) {
                           event.metadata().set("Stage", step.stage());
                           event.metadata().set("Step", step);
                         });
    return request.reject("Another client is currently updating the application");
  }
  if (step.kind() == UpdateStep::Kind::restartingApplication) {
    Log::logger::info(Domain{},
                      "Session request accepted! Client is requesting the update connection after restarting");
    return request.accept([work, wrap](const ::XPC::XPCSession& session) -> std::shared_ptr<::XPC::XPCPeerHandler> {
      MainActor::preconditionIsolated();
      work->replaceSession(wrap(session));
      return work;
    });
  }
  Log::logger::info(Domain{}, "Session request rejected! Update has already finished");
  return request.reject("Update process has already complete");
}

void Service::tearDown(int code) {
  Log::logger::info(Domain{}, "Tearing down LaunchAgent");
  if (auto* processing = std::get_if<Processing>(&state_)) {
    auto work = processing->work;
    state_ = Idle{};
    if (auto operation = work->takeOperation()) operation->cancel();
  }
  if (listener_) listener_->cancel();
  if (environment_.exit) environment_.exit(code);
}

}  // namespace tolvane::Updater
