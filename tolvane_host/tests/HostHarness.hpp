// Drives the library through its C interface the way an application would:
// callback tables backed by a small handle map of recording handlers, a
// blocking driver for futures, and helpers to build and read codings.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Codec.hpp"
#include "tolvane_host/tolvane_host.h"

namespace host_testing {

using Bytes = std::vector<std::uint8_t>;

// Bound for every wait on an event; reached only when the test has failed.
inline constexpr std::chrono::seconds kEventBound{60};

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Makes a library buffer holding the given bytes.
TolvaneHostBuffer buffer(const Bytes& bytes);
inline TolvaneHostBuffer buffer(std::string_view text) { return buffer(bytesOf(text)); }
// Takes a buffer's bytes and frees it.
Bytes take(TolvaneHostBuffer buffer);

// What an event handler received, with a wait for the next change.
struct Recording {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::int32_t, std::string>> logs;        // level tag, message
  std::vector<std::pair<std::string, std::string>> performance;  // line, time stamp or "-"
  int failures = 0;
  std::vector<std::string> requests;  // method names
  std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> notifications;
  int freed = 0;
  int foreignFuturesFreed = 0;

  // Waits until the predicate holds (under the lock); false when the bound passes.
  bool waitUntil(const std::function<bool()>& predicate);
  void notify(const std::function<void()>& change);
};

// An application event handler. Its request answers come from `answer`
// (status code and payload: the reply's JSON, a RequestError coding or a
// message); by default every method is MethodNotImplemented.
struct TestEventHandler {
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
  std::function<std::pair<std::int8_t, Bytes>(const std::string& method, std::int32_t destination, const Bytes& data)>
      answer;
};

// Registers the tables (once) and returns a new odd handle for the handler.
std::uint64_t lowerEventHandler(std::shared_ptr<TestEventHandler> handler);
std::uint64_t lowerLogHandler(std::shared_ptr<Recording> recording);
// Number of application handles the library still holds.
std::size_t liveApplicationHandles();

// The result of a future driven to its end.
struct FutureResult {
  std::int8_t code = 0;
  Bytes value;
  Bytes error;
};
FutureResult awaitBuffer(TolvaneHostFuture future);
FutureResult awaitVoid(TolvaneHostFuture future);
// How often each continuation handle was called (to check "exactly once").
std::map<std::uint64_t, int> continuationCalls();

// Codings.
Bytes tagCoding(std::int32_t tag);
Bytes textCoding(std::string_view text);
Bytes methodNotImplemented(std::string_view method, std::int32_t destination);

}  // namespace host_testing
