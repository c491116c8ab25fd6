/*
 * Starts a Node process as the page host and carries text frames to and from it over a socket
 * pair. Spawning comes first, then the channel is opened on this process's end, with handlers that
 * move each event to the main queue before the link is touched. Whether the process still lives is
 * judged twice, by a locked flag that the channel's end clears and by the pidfd. Destruction
 * closes the channel, kills the process and reaps it, in that order.
 */
#include "PageHostLink.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "SimulatedDesktop/WorldChannel.hpp"

namespace SimulatedDesktop {

namespace {

// The first number after stdin, stdout and stderr, so closing from 4 upwards leaves the child
// those three and the channel.
constexpr int kChannelFd = 3;

// A pidfd keeps naming the same process even after its pid is reused. On failure it is -1, which
// the users of `pidfd_` test for.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

std::filesystem::path PageHostLink::nodeExecutable() { return TOLVANE_NODE_EXECUTABLE; }

std::filesystem::path PageHostLink::scriptPath() {
  // A variable that is set but empty counts as not set.
  if (const char* overridden = std::getenv("TOLVANE_PAGE_HOST"); overridden != nullptr && *overridden != '\0') {
    return overridden;
  }
  return TOLVANE_PAGE_HOST_SCRIPT;
}

std::shared_ptr<PageHostLink> PageHostLink::start(const std::filesystem::path& node,
                                                  const std::filesystem::path& script) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::runtime_error(std::string("page host: socketpair failed: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's end becomes descriptor 3 (dup2 clears close-on-exec);
  // nothing else of this process reaches the page host.
  posix_spawn_file_actions_adddup2(&actions, ends[1], kChannelFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kChannelFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // With group 0 the child leads a new process group, so a Ctrl-C in the terminal, sent to the
  // foreground group, does not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  // `posix_spawn` takes mutable `char*` arrays, so these strings must stay alive and unchanged
  // until it returns.
  std::string nodeText = node.string();
  std::string scriptText = script.string();
  std::string channelArgument = "--channel-fd=" + std::to_string(kChannelFd);
  std::vector<char*> arguments = {nodeText.data(), scriptText.data(), channelArgument.data(), nullptr};
  const char* path = std::getenv("PATH");
  std::string pathEntry = std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
  std::vector<char*> environment = {pathEntry.data(), nullptr};

  pid_t pid = -1;
  int status = ::posix_spawn(&pid, nodeText.c_str(), &actions, &attributes, arguments.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[1]);
  // `posix_spawn` returns the error number instead of setting `errno`, hence `strerror(status)`
  // below.
  if (status != 0) {
    ::close(ends[0]);
    throw std::runtime_error(std::string("page host: could not start node: ") + std::strerror(status));
  }
  auto link = std::shared_ptr<PageHostLink>(new PageHostLink());
  link->pid_ = pid;
  link->pidfd_ = openPidfd(pid);
  link->running_ = true;
  link->channel_ = WorldChannel::adopt(ends[0]);
  // The link owns the channel and the channel keeps these handlers; a strong pointer in them would
  // be a cycle and the destructor would never run.
  std::weak_ptr<PageHostLink> weak = link;
  link->channel_->start(
      [weak](std::string frame) {
        Dispatch::DispatchQueue::main().async([weak, frame = std::move(frame)] {
          auto self = weak.lock();
          if (self && self->onFrame_) self->onFrame_(frame);
        });
      },
      [weak](std::string /*reason*/) {
        Dispatch::DispatchQueue::main().async([weak] {
          if (auto self = weak.lock()) self->ended();
        });
      });
  return link;
}

PageHostLink::~PageHostLink() {
  if (channel_) channel_->close();
  if (pidfd_ >= 0) {
    ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    ::close(pidfd_);
  }
  // Reaped so that no zombie outlives the link; it was just killed.
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

void PageHostLink::setHandlers(FrameHandler onFrame, EndHandler onEnd) {
  onFrame_ = std::move(onFrame);
  onEnd_ = std::move(onEnd);
}

void PageHostLink::send(std::string frame) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
  }
  channel_->send(std::move(frame));
}

bool PageHostLink::isRunning() const {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
  }
  // The end may not have been heard yet (its notice went to a main loop
  // that is gone): a process that exited is not running.
  if (pidfd_ < 0) return true;
  pollfd watch{pidfd_, POLLIN, 0};
  // A pidfd becomes readable when its process exits, so 0 ready descriptors with a zero timeout
  // means it still runs.
  return ::poll(&watch, 1, 0) == 0;
}

void PageHostLink::kill() {
  if (pidfd_ >= 0) ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
}

void PageHostLink::ended() {
  {
    std::lock_guard lock(mutex_);
    // The flag lets `onEnd_` run once only. The lock is released before that call, because the
    // handler may call `isRunning()` or `send()`, which take the same non-recursive mutex.
    if (!running_) return;
    running_ = false;
  }
  if (onEnd_) onEnd_();
}

}  // namespace SimulatedDesktop
