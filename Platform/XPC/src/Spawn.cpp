/*
 * Finds the executable of a service bundled with the program and starts it as a child process
 * joined to the caller by a Unix socket pair. The lookup yields a path and the spawning step takes
 * one; the two share no state. The caller receives its end of the pair as a plain descriptor along
 * with the pid, and has to close it. A failure to find or start the service is thrown, after the
 * descriptors opened so far are closed.
 */
#include "Spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/Bundle.hpp"
#include "XPC/XPCListener.hpp"
#include "XPC/XPCRichError.hpp"

extern char** environ;

namespace XPC::detail {

namespace {

[[noreturn]] void refuse(const std::string& reason) { throw XPCRichError::invalid(reason); }

// Accepts "Tool" but not "../Tool". The zero byte is refused because a path passed on as a C
// string would end there and name a different file.
bool safeComponent(const std::string& text) {
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
         text.find('\\') == std::string::npos && text.find('\0') == std::string::npos;
}

// Reaps a spawned service once it has exited; the wait on its pidfd keeps
// this object alive until then.
struct Reaper {
  pid_t pid;
  boost::asio::posix::stream_descriptor pidfd;
};

void reapWhenExited(pid_t pid) {
  // Through syscall: the C library header lacks C linkage for C++.
  int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (descriptor < 0) return;  // too old a kernel: the process stays a zombie until we exit
  auto reaper = std::make_shared<Reaper>(
      Reaper{pid, boost::asio::posix::stream_descriptor(Dispatch::sharedThreadPool().get_executor(), descriptor)});
  // The handler's copy of the pointer keeps the pidfd open after this function returns. The pidfd
  // turns readable when the child exits, so WNOHANG can collect it without holding up a pool
  // thread.
  reaper->pidfd.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                           [reaper](boost::system::error_code) { waitpid(reaper->pid, nullptr, WNOHANG); });
}

}  // namespace

std::string serviceExecutable(const std::string& serviceName, const std::optional<std::string>& bundlePath) {
  std::optional<std::string> root = bundlePath;
  if (!root) {
    const auto& main = Foundation::Bundle::main();
    if (!main) refuse("The program lies in no bundle, so it has no service " + serviceName);
    root = main->bundlePath();
  }
  std::filesystem::path folder = std::filesystem::path(*root) / "Contents" / "XPCServices";
  std::error_code error;
  // With the error code, a folder that is missing or cannot be opened gives an empty loop, not a
  // filesystem exception, and ends in the refusal below.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".xpc" || !entry.is_directory(error)) continue;
    auto bundle = Foundation::Bundle::at(entry.path().string());
    if (!bundle || bundle->bundleIdentifier() != serviceName) continue;
    auto executable = bundle->stringForInfoDictionaryKey("CFBundleExecutable");
    // The name comes from a file: it must stay one component inside the bundle.
    if (!executable || !safeComponent(*executable)) refuse("The service " + serviceName + " names no executable");
    return (entry.path() / "Contents" / "MacOS" / *executable).string();
  }
  refuse("No service " + serviceName + " in " + folder.string());
}

SpawnedService spawnService(const std::string& executable) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    refuse(std::string("socketpair failed: ") + std::strerror(errno));
  }
  int ours = ends[0];
  int theirs = ends[1];
  if (theirs == kServiceConnectionDescriptor) {
    // dup2 onto itself would keep close-on-exec set; move it out of the way.
    int moved = fcntl(theirs, F_DUPFD_CLOEXEC, 10);
    // Kept before close, which may overwrite errno.
    int saved = errno;
    close(theirs);
    if (moved < 0) {
      close(ours);
      refuse(std::string("fcntl failed: ") + std::strerror(saved));
    }
    theirs = moved;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The child runs these actions in the order added: the copy must be made before the next action
  // closes the higher descriptors, which may include the original. The copy has no close-on-exec
  // flag, so it survives the exec.
  posix_spawn_file_actions_adddup2(&actions, theirs, kServiceConnectionDescriptor);
  posix_spawn_file_actions_addclosefrom_np(&actions, kServiceConnectionDescriptor + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Blocked and ignored signals carry over an exec. The empty mask and the default actions keep
  // the service from inheriting this process's choices, such as an ignored SIGPIPE.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::string program = executable;
  std::vector<char*> argv{program.data(), nullptr};
  pid_t pid = -1;
  int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While this process held the child's end too, reading from ours would not report end of file
  // when the service exits.
  close(theirs);
  if (error != 0) {
    close(ours);
    refuse("Could not start " + executable + ": " + std::strerror(error));
  }
  reapWhenExited(pid);
  return SpawnedService{pid, ours};
}

}  // namespace XPC::detail
