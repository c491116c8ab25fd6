/*
 * Spawns the backend with one end of a socket pair at kChannelFd, then signals, reaps and records
 * it in a PID file. spawnBackend makes the child leader of a new process group, so its pid doubles
 * as the group id that signalGroup and killStaleBackend use. The caller owns the pidfd and channel
 * descriptor it gets back, and reap must come after the last signalGroup. A PID file left by an
 * earlier run lets killStaleBackend find that process again.
 */
#include "BackendProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace tolvane_host {

namespace {

[[noreturn]] void throwErrno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// An entry is passed on as one C string, "key=value". A key "A=B" with value "c" would read back
// as A holding "B=c", and a NUL would cut the entry short.
bool validEnvironmentEntry(const std::string& key, const std::string& value) {
  return !key.empty() && key.find('=') == std::string::npos && key.find('\0') == std::string::npos &&
         value.find('\0') == std::string::npos;
}

}  // namespace

SpawnedBackend spawnBackend(const BackendConfig& config) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throwErrno(errno, "socketpair");
  int parentEnd = fds[0];
  int childEnd = fds[1];
  if (childEnd == kChannelFd) {
    // dup2 onto itself would keep close-on-exec set; move it out of the way.
    int moved = fcntl(childEnd, F_DUPFD_CLOEXEC, 10);
    close(childEnd);
    if (moved < 0) {
      close(parentEnd);
      throwErrno(errno, "fcntl");
    }
    childEnd = moved;
  }

  // The child runs these actions in the order added. The dup2 must precede the close-from, which
  // would otherwise close childEnd before it is copied. The copy at kChannelFd has no
  // close-on-exec flag, so it survives the exec.
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), childEnd, kChannelFd);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), kChannelFd + 1);

  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGCHLD})
    sigaddset(&defaults, signal);
  // Blocked and ignored signals are inherited across exec, so the mask is emptied and the listed
  // signals go back to their defaults. Process group 0 means a new group whose id is the child's
  // pid.
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(attributes.get(), 0);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);

  // Arguments name the script and the channel; secrets travel in the channel only.
  std::string channelArgument = "--channel-fd=" + std::to_string(kChannelFd);
  std::vector<std::string> arguments{config.executablePath, config.scriptPath, channelArgument};
  std::vector<char*> argv;
  // argv points into the strings of arguments, so that vector must stay unchanged until the spawn.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (const auto& [key, value] : config.envVars) {
    // Invalid entries are dropped silently; the spawn goes ahead without them.
    if (validEnvironmentEntry(key, value)) environment.push_back(key + "=" + value);
  }
  std::vector<char*> envp;
  // Pointers are taken only once environment is complete, because its growth could move the
  // strings.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int error =
      posix_spawn(&pid, config.executablePath.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  // Closed on success too: while the parent held this end, reading parentEnd would not report end
  // of file after the backend exits.
  close(childEnd);
  if (error != 0) {
    close(parentEnd);
    throwErrno(error, "posix_spawn");
  }
  // Through syscall: the C library header lacks C linkage for C++.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // Saved first, since kill and waitpid may overwrite errno. The child is then ended and reaped
    // so that no process or zombie outlives the exception.
    int openError = errno;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(parentEnd);
    throwErrno(openError, "pidfd_open");
  }
  return SpawnedBackend{pid, pidfd, parentEnd};
}

void signalGroup(pid_t pid, int signal) {
  // The check matters because killpg with 0 would signal the caller's own group.
  if (pid > 0) killpg(pid, signal);
}

// Blocks until the process ends. Exit status 2 gives code 2 and signal 0; death by SIGKILL gives
// no code and signal 9. If waitpid fails, there is no code and signal is 0.
ExitStatus reap(pid_t pid) {
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  ExitStatus exit;
  if (result == pid) {
    if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  }
  return exit;
}

void writePidFile(const std::string& path, pid_t pid) {
  if (path.empty()) return;
  std::filesystem::path file(path);
  std::error_code ec;
  if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), ec)) {
    std::filesystem::create_directories(file.parent_path(), ec);
    ::chmod(file.parent_path().c_str(), 0700);
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throwErrno(errno, "open PID file");
  std::string text = std::to_string(pid) + "\n";
  ssize_t written = ::write(fd, text.data(), text.size());
  int writeError = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(text.size())) throwErrno(writeError, "write PID file");
}

namespace {

std::optional<pid_t> readPidFile(const std::string& path) {
  std::ifstream in(path);
  long value = 0;
  // A missing or non-numeric file fails the extraction. Values of 1 and below are refused because
  // kill treats 0 and negatives as groups, and 1 is init.
  if (!(in >> value) || value <= 1 || value > INT32_MAX) return std::nullopt;
  return static_cast<pid_t>(value);
}

// The kernel ends each argument with a NUL, so "node\0app.js\0" yields two entries. A process that
// is gone yields none, so it never matches a script.
std::vector<std::string> commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(in, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

}  // namespace

void removePidFile(const std::string& path, pid_t pid) {
  if (path.empty()) return;
  // Only our own: a later backend may have written it already.
  if (readPidFile(path) == pid) ::unlink(path.c_str());
}

std::optional<pid_t> killStaleBackend(const BackendConfig& config) {
  if (config.pidFilePath.empty()) return std::nullopt;
  auto pid = readPidFile(config.pidFilePath);
  if (!pid) return std::nullopt;
  // A reused pid of an unrelated process must survive: check what it runs.
  auto arguments = commandLine(*pid);
  // Index 1 is where spawnBackend puts the script path.
  bool runsScript = arguments.size() >= 2 && arguments[1] == config.scriptPath;
  std::optional<pid_t> killed;
  if (runsScript) {
    // Only a group leader's pid is also a group id; otherwise just the one process is killed.
    if (getpgid(*pid) == *pid) {
      killpg(*pid, SIGKILL);
    } else {
      kill(*pid, SIGKILL);
    }
    killed = pid;
  }
  ::unlink(config.pidFilePath.c_str());
  return killed;
}

}  // namespace tolvane_host
