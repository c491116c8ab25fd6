// Fixtures the updater's tests share: the recorded log, recording sessions
// and listeners, session requests over socket pairs, and a fake process
// table.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>

#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "Updater/Environment.hpp"
#include "Updater/Service.hpp"
#include "Updater/Work.hpp"
#include "XPC/XPCListener.hpp"

namespace tolvane::Updater::testing {

// The log in a known state for one test, its records kept in the ring.
class UpdaterLog {
 public:
  UpdaterLog() { Log::setBufferLogs(Log::BufferSettings{2000}); }

  // The messages of the updater's records (first line: "[updater] text"),
  // with their level.
  std::vector<std::pair<Log::Level, std::string>> records() const {
    std::vector<std::pair<Log::Level, std::string>> found;
    for (auto& entry : Log::gatherBufferedLogs()) {
      if (entry.domain->id() == "updater") found.emplace_back(entry.level, entry.message);
    }
    return found;
  }
  // Whether a record at `level` holds `text`.
  bool has(Log::Level level, const std::string& text) const {
    for (const auto& [recordLevel, message] : records()) {
      if (recordLevel == level && message.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool has(const std::string& text) const {
    for (const auto& record : records()) {
      if (record.second.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The whole message of the first record that holds `text`, or empty.
  std::string find(const std::string& text) const {
    for (const auto& record : records()) {
      if (record.second.find(text) != std::string::npos) return record.second;
    }
    return {};
  }
  std::size_t count(const std::string& text) const {
    std::size_t found = 0;
    for (const auto& record : records()) found += record.second.find(text) != std::string::npos ? 1 : 0;
    return found;
  }

 private:
  tolvane::testing::LoggingScope scope_;
};

// A client session that records what the job sends and how it ends; it
// holds the platform session it stands for, so that the session lives as
// long as the job's hold on it.
class RecordingSession final : public AgentSession {
 public:
  explicit RecordingSession(std::optional<::XPC::XPCSession> session = std::nullopt) : session_(std::move(session)) {}

  void send(std::string payload) override {
    std::lock_guard lock(mutex_);
    if (failSends_) throw ::XPC::XPCRichError::invalid("sending failed");
    sent_.push_back(std::move(payload));
  }
  void cancel(const std::string& reason) override {
    std::optional<::XPC::XPCSession> session;
    {
      std::lock_guard lock(mutex_);
      cancellations_.push_back(reason);
      session = session_;
    }
    if (session) session->cancel(reason);
  }
  // Ends the platform session (a test's tear-down), breaking its hold on
  // the job's handler.
  void endPlatformSession() const {
    std::optional<::XPC::XPCSession> session;
    {
      std::lock_guard lock(mutex_);
      session = session_;
    }
    if (session) session->cancel("test over");
  }

  std::vector<std::string> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<std::string> cancellations() const {
    std::lock_guard lock(mutex_);
    return cancellations_;
  }
  void failSends() {
    std::lock_guard lock(mutex_);
    failSends_ = true;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<::XPC::XPCSession> session_;
  std::vector<std::string> sent_;
  std::vector<std::string> cancellations_;
  bool failSends_ = false;
};

// A listener that records its cancellation.
class RecordingListener final : public AgentListener {
 public:
  explicit RecordingListener(std::shared_ptr<int> cancellations) : cancellations_(std::move(cancellations)) {}
  void cancel() override { ++*cancellations_; }

 private:
  std::shared_ptr<int> cancellations_;
};

// A session request whose session is one end of a socket pair (the other
// end is held by the request's owner until it goes).
class SocketPairRequest {
 public:
  SocketPairRequest() {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
    other_ = ends[1];
    int mine = ends[0];
    auto taken = std::make_shared<bool>(false);
    request_ = std::make_unique<::XPC::IncomingSessionRequest>(
        ::getpid(),
        [mine, taken]() {
          *taken = true;
          return ::XPC::XPCSession::peer(mine, Dispatch::DispatchQueue::main());
        },
        [mine, taken]() {
          if (!*taken) ::close(mine);
          *taken = true;
        });
  }
  ~SocketPairRequest() { ::close(other_); }
  SocketPairRequest(const SocketPairRequest&) = delete;
  SocketPairRequest& operator=(const SocketPairRequest&) = delete;

  ::XPC::IncomingSessionRequest& request() { return *request_; }

 private:
  int other_ = -1;
  std::unique_ptr<::XPC::IncomingSessionRequest> request_;
};

// Runs `body` inside the test's main loop (main-actor code asserts that it
// runs there), at once.
template <class F>
void runOnMain(tolvane::testing::DrivenMainLoop& loop, F body) {
  bool ran = false;
  boost::asio::post(loop.context(), [&] {
    body();
    ran = true;
  });
  while (!ran) loop.poll();
}

// Accepts one client through the service's gate, as the listener would, on
// the main loop; the job it makes is the service's. The client's session is
// wrapped by the environment's `wrapSession`.
inline std::shared_ptr<Work> acceptClient(tolvane::testing::DrivenMainLoop& loop,
                                          const ::XPC::XPCListener::IncomingSessionHandler& gate,
                                          const std::shared_ptr<Service>& service, SocketPairRequest& request) {
  runOnMain(loop, [&] { (void)gate(request.request()); });
  return service->work();
}

// A process table of the test's own.
class FakeProcessTable final : public ProcessTable {
 public:
  struct Process {
    uid_t user = 1000;
    std::string path;
  };

  std::optional<std::vector<pid_t>> processIdentifiers() const override {
    std::lock_guard lock(mutex_);
    if (unreadable_) return std::nullopt;
    std::vector<pid_t> found;
    for (const auto& [pid, process] : processes_) found.push_back(pid);
    return found;
  }
  std::optional<uid_t> userOf(pid_t pid) const override {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second.user;
  }
  std::optional<std::string> executableOf(pid_t pid) const override {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second.path;
  }
  pid_t currentProcess() const override { return self_; }
  uid_t currentUser() const override { return 1000; }
  int kill(pid_t pid, int signal) const override {
    std::lock_guard lock(mutex_);
    signals_.emplace_back(pid, signal);
    if (survivors_.contains(pid) && (survivors_.at(pid) == 0 || signal != survivors_.at(pid))) return 0;
    processes_.erase(pid);
    return 0;
  }

  void add(pid_t pid, std::string path, uid_t user = 1000) {
    std::lock_guard lock(mutex_);
    processes_[pid] = Process{user, std::move(path)};
  }
  // The process ignores every signal (0) or every one but `endsOn`.
  void survive(pid_t pid, int endsOn = 0) {
    std::lock_guard lock(mutex_);
    survivors_[pid] = endsOn;
  }
  void setSelf(pid_t pid) { self_ = pid; }
  void setUnreadable(bool unreadable) {
    std::lock_guard lock(mutex_);
    unreadable_ = unreadable;
  }
  std::vector<std::pair<pid_t, int>> signals() const {
    std::lock_guard lock(mutex_);
    return signals_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::map<pid_t, Process> processes_;
  mutable std::vector<std::pair<pid_t, int>> signals_;
  std::map<pid_t, int> survivors_;
  pid_t self_ = 1;
  bool unreadable_ = false;
};

}  // namespace tolvane::Updater::testing
