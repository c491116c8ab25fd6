#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace tolvane::testing {

// A request's answer as the requester sees it: the reply's JSON ("<none>"
// without data) or the error's message.
struct AppHandlerReply {
  std::optional<std::string> json;
  std::optional<std::string> error;
};

// The simulated desktop with a way to send one request through a handler
// table, as the backend or a page would.
class AppHandlerFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // Starts the request on the shared pool.
  Task<RequestHandlerResult> start(const RequestHandlerTable& table, const std::string& method,
                                   std::string data = "null", IPCComponent source = IPCComponent::backend()) {
    auto entry = table.at(method);
    return startTask([entry, data = std::move(data), source]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, source, RequestOptions{});
    });
  }
  // Runs the desktop until the request answers (at most `limit` of virtual
  // time) and returns the answer.
  AppHandlerReply await(const Task<RequestHandlerResult>& task, Duration limit = std::chrono::seconds(5)) {
    try {
      auto result = runUntilDone(task, limit);
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  AppHandlerReply send(const RequestHandlerTable& table, const std::string& method, std::string data = "null",
                       IPCComponent source = IPCComponent::backend()) {
    return await(start(table, method, std::move(data), source));
  }
};

}  // namespace tolvane::testing
