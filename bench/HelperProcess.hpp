#pragma once

// The real accessibility helper on the shared desktop, as the benchmarks
// that measure requests through it start it: a bundle-shaped folder holds
// hard links of this program (the application) and of the built helper (its
// bundled service), so the helper's peer check compares the very files; the
// helper is spawned with its end of a socket pair and the desktop's socket
// in its environment, and the world the program serves admits it.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "XPC/XPCSession.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace tolvane::bench {

// A bundle-shaped folder: this program as the application, the built
// helper as its bundled service; removed at the end.
class HelperBundle {
 public:
  HelperBundle() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "tolvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    auto contents = root_ / "Tolvane.app" / "Contents";
    auto service = contents / "XPCServices" / "accessibility.xpc" / "Contents";
    fs::create_directories(contents / "MacOS");
    fs::create_directories(service / "MacOS");
    std::error_code error;
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), contents / "MacOS" / "Tolvane", error);
    helper_ = service / "MacOS" / "accessibility";
    if (!error) fs::create_hard_link(TOLVANE_ACCESSIBILITY_PROGRAM, helper_, error);
    if (error) helper_.clear();
    std::ofstream(service / "Info.plist")
        << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)"
        << tolvane::XPC::serviceName("accessibility").rawValue()
        << "</string><key>CFBundleExecutable</key><string>accessibility</string></dict></plist>";
    std::ofstream(contents / "Info.plist") << R"(<?xml version="1.0"?><plist version="1.0"><dict></dict></plist>)";
  }
  ~HelperBundle() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  HelperBundle(const HelperBundle&) = delete;
  HelperBundle& operator=(const HelperBundle&) = delete;
  // Empty when the folder could not be made (the links need one file system).
  const std::filesystem::path& helper() const { return helper_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path helper_;
};

// The helper process serving `link`'s world through a listener of its
// own, with the application's session to it. The session's cancellation
// ends the helper, which the destructor then reaps.
class HelperProcess {
 public:
  // Nothing when the bundle, the socket pair or the spawn failed.
  static std::unique_ptr<HelperProcess> start(const std::shared_ptr<SimulatedDesktop::LocalWorldLink>& link) {
    auto made = std::unique_ptr<HelperProcess>(new HelperProcess());  // NOLINT: private constructor
    if (made->bundle_.helper().empty()) return nullptr;
    made->listener_ = std::make_unique<SimulatedDesktop::WorldListener>(
        (made->bundle_.root() / "world.sock").string(),
        std::vector<std::filesystem::path>{made->bundle_.helper().parent_path()}, link, [](const std::string&) {});
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    std::vector<std::string> variables;
    for (char** each = environ; *each != nullptr; ++each) variables.emplace_back(*each);
    variables.push_back(std::string(SimulatedDesktop::kSimulatedDesktopVariable) + "=" + made->listener_->socketPath());
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    std::string path = made->bundle_.helper().string();
    std::vector<char*> argv{path.data(), nullptr};
    pid_t pid = 0;
    int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (failed != 0) {
      ::close(ends[0]);
      return nullptr;
    }
    made->pid_ = pid;
    made->session_.emplace(::XPC::XPCSession::peer(ends[0]));
    made->session_->activate();
    return made;
  }

  ~HelperProcess() {
    // The helper ends with its session.
    if (session_) session_->cancel("done");
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  ::XPC::XPCSession& session() { return *session_; }

 private:
  HelperProcess() = default;

  HelperBundle bundle_;
  std::unique_ptr<SimulatedDesktop::WorldListener> listener_;
  std::optional<::XPC::XPCSession> session_;
  pid_t pid_ = 0;
};

}  // namespace tolvane::bench
