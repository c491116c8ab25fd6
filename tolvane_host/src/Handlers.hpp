// Where the coordinator's events go: an application object behind the
// event-handler table (odd handle) or an event handler implemented inside the
// library (even handle). Also the library's own recording handlers, which
// tests reach through the handler proxies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Runtime.hpp"

namespace tolvane_host {

enum class Destination : std::int32_t { frontend = 1, host = 2 };

std::string levelName(Level level);

// The answer to a request the backend sent: code 0 with the reply's JSON
// bytes, code 1 with a coded RequestError, code 2 with a message.
struct InboundReply {
  std::int8_t code = 0;
  std::vector<std::uint8_t> payload;
};

// One request handed to an event handler and not yet answered.
class InboundCall {
 public:
  virtual ~InboundCall() = default;
  // The answer is no longer needed (the backend went away).
  virtual void cancel() = 0;
};

class EventTarget {
 public:
  using Reply = std::function<void(InboundReply)>;
  virtual ~EventTarget() = default;
  virtual void onBackendLog(Level level, const std::string& message) = 0;
  virtual void onBackendPerformanceLog(const std::string& line, const std::optional<std::string>& timestamp) = 0;
  virtual void onFailure() = 0;
  // Calls reply once, on any thread, unless the call is cancelled first.
  virtual std::shared_ptr<InboundCall> onRequest(const std::string& uuid, const std::string& method,
                                                 Destination destination, const std::vector<std::uint8_t>& data,
                                                 Reply reply) = 0;
  virtual void onNotification(const std::string& method, const std::vector<std::uint8_t>& data,
                              const std::vector<std::string>& destinations) = 0;
};

// Takes over an event-handler handle given to the library.
std::unique_ptr<EventTarget> makeEventTarget(std::uint64_t handle);

// Keeps lines that a test reads back through tolvane_host_testing_record.
class Recorder {
 public:
  void record(std::string line);
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// An event handler implemented inside the library: records every call;
// answers the request "echo" with its data and any other with
// MethodNotImplemented.
class RecordingEventHandler : public LibraryObject, public Recorder {
 public:
  void onBackendLog(Level level, const std::string& message);
  void onBackendPerformanceLog(const std::string& line, const std::optional<std::string>& timestamp);
  void onFailure();
  InboundReply onRequest(const std::string& uuid, const std::string& method, Destination destination,
                         const std::vector<std::uint8_t>& data);
  void onNotification(const std::string& method, const std::vector<std::uint8_t>& data,
                      const std::vector<std::string>& destinations);
};

class RecordingLogHandler : public LibraryObject, public Recorder {
 public:
  void onLog(Level level, const std::string& message);
  void onPanic(const std::string& message);
};

// The coding of RequestError.MethodNotImplemented and RequestError.Other.
std::vector<std::uint8_t> methodNotImplementedCoding(const std::string& method, Destination destination);

}  // namespace tolvane_host
