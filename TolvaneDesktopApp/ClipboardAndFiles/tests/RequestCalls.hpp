#pragma once

// Calling handlers through a request table, as the IPC core does, for the
// fixtures of this module's tests.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::testing {

// A request's reply: its JSON ("<none>" without output) or its error text.
struct RequestReply {
  std::optional<std::string> json;
  std::optional<std::string> error;
};

// Starts the handler of `method` in `table` from `source`, on the caller's
// executor.
inline Task<RequestHandlerResult> startRequest(const RequestHandlerTable& table, std::string_view method,
                                               std::string data, IPCComponent source) {
  auto entry = table.at(std::string(method));
  return startTask([entry, data = std::move(data), source]() -> Async<RequestHandlerResult> {
    auto result = co_await entry(data, source, RequestOptions{});
    co_return result;
  });
}

// The JSON of a handler's result.
inline RequestReply requestReplyOf(const RequestHandlerResult& result) {
  if (!result) return {"<none>", std::nullopt};
  return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
}

}  // namespace tolvane::testing
