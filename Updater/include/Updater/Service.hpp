#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "TolvaneKit/Concurrency/Task.hpp"
#include "Updater/Environment.hpp"
#include "XPC/XPCListener.hpp"

namespace tolvane::Updater {

class Work;

// The agent's listener as the service holds it: the program's is an XPC
// listener; tests record.
class AgentListener {
 public:
  virtual ~AgentListener() = default;
  virtual void cancel() = 0;
};

// The updater agent: one client, one job, one process. Made once on the
// main thread; afterwards its state is read and changed only on the main
// actor. The idle time-out (90 s on the suspending clock) counts from its
// creation; a time-out, or the job's end, tears the process down with
// status 0.
class Service final : public std::enable_shared_from_this<Service> {
 public:
  // Makes the listener for the service's session gate (called once).
  using MakeListener = std::function<std::unique_ptr<AgentListener>(::XPC::XPCListener::IncomingSessionHandler)>;

  static constexpr const char* kIdentifier = "com.tolvane-m.macos.updater";

  // Arms the idle time-out, then makes the listener; throws its error.
  static std::shared_ptr<Service> make(std::string identifier, Environment environment,
                                       const MakeListener& makeListener);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& identifier() const { return identifier_; }
  const Environment& environment() const { return environment_; }

  // The session gate. Main actor.
  ::XPC::IncomingSessionRequest::Decision handle(::XPC::IncomingSessionRequest& request);
  // Cancels the job's operation (not awaited) and the listener, then ends
  // the process with `code`. Main actor.
  void tearDown(int code);

  // Whether the service is idle, and its job while it processes one.
  bool isIdle() const { return std::holds_alternative<Idle>(state_); }
  std::shared_ptr<Work> work() const;
  // Whether the idle time-out is armed (for tests).
  bool hasTimeout() const;

  // Sets up the program's log file ("tolvane-updater" in the application's
  // log folder); a failure is logged and the agent goes on.
  static void setUpFileLog();
  // The program's start: logging, the service with its XPC listener on
  // the main queue, the main loop.
  static int main(Environment environment);

 private:
  struct Idle {
    std::optional<Task<void>> timeout;
  };
  struct Processing {
    std::shared_ptr<Work> work;
  };

  Service(std::string identifier, Environment environment);
  void armTimeout();

  std::string identifier_;
  Environment environment_;
  std::unique_ptr<AgentListener> listener_;
  std::variant<Idle, Processing> state_ = Idle{};
};

}  // namespace tolvane::Updater
