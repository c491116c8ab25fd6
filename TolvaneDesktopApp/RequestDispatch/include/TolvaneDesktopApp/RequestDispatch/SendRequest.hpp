#pragma once

#include <memory>
#include <string>
#include <utility>

#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendSend.hpp"
#include "TolvaneDesktopApp/RequestDispatch/CallerIsolation.hpp"
#include "TolvaneDesktopApp/RequestDispatch/PageRequestForwarding.hpp"
#include "TolvaneDesktopApp/RequestDispatch/PerformanceLogger.hpp"
#include "TolvaneIPC/IPCComponent.hpp"

namespace tolvane {

// Carries one request to where it goes. A page request is forwarded at
// once, on the executor it was called on, whether or not the backend exists.
// A backend request waits for the backend handle (no time limit; the wait is
// not ended by the caller's cancellation), in the order in which requests
// began waiting, then moves to the caller's isolation and sends. Errors pass
// unchanged; nothing is logged here.
template <class Output, class Input>
Async<Output> routeRequest(std::shared_ptr<ApplicationContext> context, CallerIsolation isolation, Input input,
                           IPCComponent destination, std::string method) {
  if (auto page = destination.frontendIdentifier()) {
    auto forwarding = forwardRequestToFrontend<Output>(context->webViewDispatcher(), isolation, std::move(method),
                                                       std::move(input), *page);
    co_return co_await std::move(forwarding);
  }
  auto waiting = context->backend().value();
  auto backend = co_await std::move(waiting);
  auto send = [backend = std::move(backend), isolation, method = std::move(method),
               input = std::move(input)]() mutable -> Async<Output> {
    auto sending = sendToBackend<Output>(std::move(backend), isolation, std::move(method), std::move(input));
    co_return co_await std::move(sending);
  };
  co_return co_await onIsolation(isolation, std::move(send));
}

// Sends one typed request of the application to `destination` and returns
// its reply decoded as `Output` (with `Output` void: returns once the
// destination has answered). Methods without arguments pass an absent
// optional, sent as null.
//
// When the context has a performance logger (read once, here), the request
// is timed from before routing (so a wait for the backend counts) and one
// "host" line is written, "ipc.request <destination>.<method> took 1.23ms"
// or "failed in"; without one, no clock is read and no label is built. The
// result or error is the route's, unchanged: an `IPCError`, or a
// cancellation error when the backend handle goes away while the request
// waits for it. `isolation` is the caller's actor, or none; the caller
// resumes on its own executor. The context is held until the request ends.
template <class Output, class Input>
Async<Output> sendRequest(std::shared_ptr<ApplicationContext> context, CallerIsolation isolation,
                          IPCComponent destination, std::string method, Input input) {
  auto logger = context->performanceLogger();
  auto destinationText = logger ? destination.rawValue() : std::string();
  auto methodText = logger ? method : std::string();
  auto route = [context = std::move(context), isolation, input = std::move(input), destination,
                method = std::move(method)]() mutable -> Async<Output> {
    auto routing =
        routeRequest<Output>(std::move(context), isolation, std::move(input), destination, std::move(method));
    co_return co_await std::move(routing);
  };
  auto timed = runTimedRequest(std::move(logger), std::move(destinationText), std::move(methodText), std::move(route));
  co_return co_await std::move(timed);
}

}  // namespace tolvane
