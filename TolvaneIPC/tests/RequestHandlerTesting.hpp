#pragma once

#include <string>

#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace tolvane::testing {

// Runs one registry entry as a task on the shared pool and returns its
// result, or rethrows its failure.
inline RequestHandlerResult callEntry(RequestHandlerEntry entry, std::string data, IPCComponent source,
                                      RequestOptions options = {}) {
  return runBlocking([entry, data, source, options]() -> Async<RequestHandlerResult> {
    co_return co_await entry(data, source, options);
  });
}

// The failure of one entry call; a call that succeeds fails the test.
inline RequestHandlerError entryFailure(RequestHandlerEntry entry, std::string data, IPCComponent source,
                                        RequestOptions options = {}) {
  try {
    (void)callEntry(entry, data, source, options);
  } catch (const RequestHandlerError& error) {
    return error;
  }
  ADD_FAILURE() << "the call with " << data << " succeeded";
  return RequestHandlerError(RequestHandlerErrorReason::failedToProcess());
}

// The reply bytes of a result, as a router writes them: the encoded value,
// or none when the handler replies with nothing.
inline std::optional<std::string> replyBytes(const RequestHandlerResult& result) {
  if (!result) return std::nullopt;
  return JSON::encoder().encodeRef(result->ref());
}

}  // namespace tolvane::testing
