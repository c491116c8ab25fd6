#pragma once

// A helper program as a process, for the tests that spawn one: a
// bundle-shaped folder holding it as a bundled service, and one spawned
// helper with the client's end of a socket pair at descriptor 3 and its
// standard error read through a pipe. Waits are bounded only to keep a
// broken test from hanging.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "XPC/XPCSession.hpp"

extern char** environ;

namespace SimulatedDesktop::testing {

namespace fs = std::filesystem;
constexpr auto kHelperBound = std::chrono::seconds(60);

// A bundle-shaped folder whose main program is this test executable and
// whose service `name` ("<name>.xpc", bundle identifier `identifier`) is the
// built helper `program` (both hard links, so the helper's peer check
// compares the very files).
class ServiceBundle {
 public:
  ServiceBundle(const std::string& name, const std::string& identifier, const fs::path& program)
      : folder_(name + "-bundle") {
    auto contents = folder_.path() / "Tolvane.app" / "Contents";
    auto service = contents / "XPCServices" / (name + ".xpc") / "Contents";
    fs::create_directories(contents / "MacOS");
    fs::create_directories(service / "MacOS");
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), contents / "MacOS" / "Tolvane");
    helper_ = service / "MacOS" / name;
    fs::create_hard_link(program, helper_);
    // The service's bundle, named as the client names it.
    std::ofstream(service / "Info.plist")
        << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)" << identifier
        << "</string><key>CFBundleExecutable</key><string>" << name << "</string></dict></plist>";
    std::ofstream(contents / "Info.plist") << R"(<?xml version="1.0"?><plist version="1.0"><dict></dict></plist>)";
  }
  const fs::path& helper() const { return helper_; }
  fs::path bundle() const { return folder_.path() / "Tolvane.app"; }

 private:
  tolvane::testing::TemporaryFolder folder_;
  fs::path helper_;
};

// One spawned helper: its pid, its pidfd, the client's socket end and its
// standard error.
class HelperProgram {
 public:
  // `environment` is added to this process's own.
  explicit HelperProgram(const fs::path& program, const std::vector<std::string>& environment = {}) {
    int ends[2];
    int errors[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
      throw std::runtime_error("no socket pair");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    std::string path = program.string();
    std::vector<char*> argv{path.data(), nullptr};
    std::vector<std::string> variables(environment);
    std::vector<char*> envp;
    for (char** each = environ; *each != nullptr; ++each) envp.push_back(*each);
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    int failed = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    ::close(errors[1]);
    if (failed != 0) throw std::runtime_error("spawn failed");
    client_ = ends[0];
    errors_ = errors[0];
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~HelperProgram() {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (client_ >= 0) ::close(client_);
    ::close(errors_);
    ::close(pidfd_);
  }

  // Takes over the client's socket end as a session; `handler` (when
  // given) receives the helper's own messages.
  ::XPC::XPCSession session(::XPC::XPCSession::IncomingMessageHandler handler = nullptr) {
    auto session = ::XPC::XPCSession::peer(std::exchange(client_, -1));
    if (handler) session.setIncomingMessageHandler(std::move(handler));
    session.activate();
    return session;
  }

  // Reads standard error until a line holds `text`; false at its end.
  bool waitForLine(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + kHelperBound;
    while (true) {
      for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        lines_.push_back(line);
        if (line.find(text) != std::string::npos) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{errors_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      auto got = ::read(errors_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Waits for the exit; its status, or nothing when it is still running at
  // the bound.
  std::optional<int> exitStatus() {
    pollfd ended{pidfd_, POLLIN, 0};
    if (::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(kHelperBound).count())) <= 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Whether the process still runs, without waiting.
  bool running() {
    pollfd ended{pidfd_, POLLIN, 0};
    return ::poll(&ended, 1, 0) == 0;
  }
  const std::vector<std::string>& lines() const { return lines_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int client_ = -1;
  int errors_ = -1;
  bool exited_ = false;
  std::string buffer_;
  std::vector<std::string> lines_;
};

}  // namespace SimulatedDesktop::testing
