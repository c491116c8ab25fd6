#include "TolvaneDesktopApp/BackendHost/Shell.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <cstdlib>
#include <vector>

#include "Dispatch/SharedThreadPool.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Text/UTF8.hpp"
#include "TolvaneLog/Trace.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): the child inherits it as it is.

namespace tolvane {

ShellEnvironment parseShellEnvironment(std::string_view output) {
  ShellEnvironment environment;
  std::size_t lineStart = 0;
  while (lineStart <= output.size()) {
    auto lineEnd = output.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = output.size();
    auto line = output.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (line.empty()) continue;
    // One split at "=", empty pieces dropped without using the split up.
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    for (std::size_t index = 0; index < line.size() && pieces.empty(); ++index) {
      if (line[index] != '=') continue;
      if (index > pieceStart) pieces.push_back(line.substr(pieceStart, index - pieceStart));
      pieceStart = index + 1;
    }
    if (pieceStart < line.size()) pieces.push_back(line.substr(pieceStart));
    if (pieces.size() != 2) continue;
    environment.insert_or_assign(std::string(pieces[0]), std::string(pieces[1]));
  }
  return environment;
}

namespace {

// One run of a login shell: its output pipe, its pidfd and the bound, all
// on one strand of the shared pool. It ends when the shell has been reaped
// and either its output has ended or the run was cut short (bound, output
// limit); the process group is killed when it is cut short, so nothing of
// it outlives the run. Holds itself through its pending operations.
class LoginShellRun : public std::enable_shared_from_this<LoginShellRun> {
 public:
  using Result = std::optional<std::string>;

  LoginShellRun(int output, int pidfd, pid_t pid, std::size_t limit, Continuation<Result> continuation)
      : strand_(boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor())),
        output_(strand_, output),
        process_(strand_, pidfd),
        timer_(strand_),
        pid_(pid),
        limit_(limit),
        continuation_(std::move(continuation)) {}

  void start(std::chrono::milliseconds bound) {
    boost::asio::dispatch(strand_, [self = shared_from_this(), bound] {
      self->timer_.expires_after(bound);
      self->timer_.async_wait([self](boost::system::error_code error) {
        if (!error) self->cutShort();
      });
      self->read();
      self->process_.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                [self](boost::system::error_code error) {
                                  // Aborted only when the run has finished and closed it.
                                  if (error != boost::asio::error::operation_aborted) self->exited();
                                });
    });
  }

 private:
  void read() {
    output_.async_read_some(boost::asio::buffer(chunk_),
                            [self = shared_from_this()](boost::system::error_code error, std::size_t count) {
                              self->collected_.append(self->chunk_.data(), count);
                              if (self->collected_.size() > self->limit_) return self->cutShort();
                              if (error) {
                                self->outputEnded_ = true;
                                return self->finishIfDone();
                              }
                              self->read();
                            });
  }

  // The bound passed or the output grew too large: the whole process group
  // goes, and the output is no longer waited for (something that escaped
  // the group may still hold the pipe). The shell is not reaped before the
  // run finishes, so its id still names its group here.
  void cutShort() {
    if (finished_ || cutShort_) return;
    cutShort_ = true;
    ::kill(-pid_, SIGKILL);
    boost::system::error_code ignored;
    output_.close(ignored);
    finishIfDone();
  }

  void exited() {
    exited_ = true;
    finishIfDone();
  }

  // Reaps the shell (by its id, which nothing else reaps) once it has ended
  // and its output has ended or the run was cut short, and hands on the
  // outcome.
  void finishIfDone() {
    if (finished_ || !exited_ || !(outputEnded_ || cutShort_)) return;
    finished_ = true;
    siginfo_t info{};
    bool exitedCleanly = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED) == 0 && info.si_code == CLD_EXITED &&
                         info.si_status == 0;
    timer_.cancel();
    boost::system::error_code ignored;
    output_.close(ignored);
    process_.close(ignored);
    if (cutShort_ || !exitedCleanly) return continuation_.resume(Result());
    continuation_.resume(Result(utf8::replacingInvalid(collected_)));
  }

  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
  boost::asio::posix::stream_descriptor output_;
  boost::asio::posix::stream_descriptor process_;
  boost::asio::steady_timer timer_;
  pid_t pid_;
  std::size_t limit_;
  Continuation<Result> continuation_;
  std::array<char, 16384> chunk_{};
  std::string collected_;
  bool outputEnded_ = false;
  bool exited_ = false;
  bool cutShort_ = false;
  bool finished_ = false;
};

// Closes a descriptor when it goes out of scope unless released.
struct OwnedDescriptor {
  int fd = -1;
  ~OwnedDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Spawns the shell; returns its id and the read end of its output, or
// nothing when it cannot start.
std::optional<std::pair<pid_t, int>> spawnLoginShell(const std::string& shell) {
  std::array<int, 2> pipe{};
  if (::pipe2(pipe.data(), O_CLOEXEC) != 0) return std::nullopt;
  OwnedDescriptor readEnd{pipe[0]};
  OwnedDescriptor writeEnd{pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // A group of its own, so that the bound can end everything it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string login = "-l";
  std::string command = "-c";
  std::string printenv = "/usr/bin/printenv";
  std::string program = shell;
  std::array<char*, 5> arguments{program.data(), login.data(), command.data(), printenv.data(), nullptr};
  pid_t pid = 0;
  int status = ::posix_spawn(&pid, shell.c_str(), &actions, &attributes, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) return std::nullopt;
  return std::pair{pid, readEnd.release()};
}

}  // namespace

Async<std::optional<std::string>> runLoginShell(std::string shell, std::chrono::milliseconds bound,
                                                std::size_t outputLimit) {
  auto spawned = spawnLoginShell(shell);
  if (!spawned) co_return std::nullopt;
  // Named values, not a structured binding: the continuation's body below
  // captures the process id.
  pid_t pid = spawned->first;
  OwnedDescriptor outputEnd{spawned->second};
  OwnedDescriptor pidfd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  if (pidfd.fd < 0) {
    // Without a pidfd the shell cannot be watched: it goes at once.
    ::kill(-pid, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    co_return std::nullopt;
  }
  co_return co_await withCheckedContinuation<std::optional<std::string>>(
      "runLoginShell", [&](Continuation<std::optional<std::string>> continuation) {
        auto run = std::make_shared<LoginShellRun>(outputEnd.release(), pidfd.release(), pid, outputLimit,
                                                   std::move(continuation));
        run->start(bound);
      });
}

std::shared_ptr<ShellActor> ShellActor::make() { return make(Configuration{}); }

std::shared_ptr<ShellActor> ShellActor::make(Configuration configuration) {
  return std::shared_ptr<ShellActor>(new ShellActor(std::move(configuration)));
}

const std::shared_ptr<ShellActor>& ShellActor::shared() {
  static const std::shared_ptr<ShellActor> shared = make();
  return shared;
}

ShellActor::ShellActor(Configuration configuration) : configuration_(std::move(configuration)) {
  if (!configuration_.shell) {
    configuration_.shell = [] {
      const char* shell = std::getenv("SHELL");  // NOLINT(concurrency-mt-unsafe): read only, nothing here sets it.
      return std::string(shell != nullptr && *shell != '\0' ? shell : "/bin/zsh");
    };
  }
}

// Not a coroutine itself: the operation goes to the actor as it is (g++ 12
// destroys a lambda passed to a coroutine inside an awaited expression
// twice).
Async<ShellEnvironment> ShellActor::cachedEnvironment() {
  return actor_.isolated([self = shared_from_this()]() -> Async<ShellEnvironment> {
    if (const auto* ready = std::get_if<Ready>(&self->cache_)) co_return ready->environment;
    if (std::holds_alternative<Empty>(self->cache_)) {
      // The capture is the cache's own task on the actor, not the caller's
      // child: a cancelled caller leaves it running for the others.
      self->capturesStarted_.fetch_add(1);
      self->cache_ = Pending{startDetachedTask([self]() { return self->shellEnvironment(); },
                                               TaskOptions{std::nullopt, std::nullopt, self->actor_.executor()})};
    }
    auto task = std::get<Pending>(self->cache_).task;
    self->waitingCallers_.fetch_add(1);
    auto environment = co_await task.value();
    self->waitingCallers_.fetch_sub(1);
    co_return environment;
  });
}

Async<ShellEnvironment> ShellActor::shellEnvironment() {
  actor_.preconditionIsolated();
  auto span = Log::logger::beginTrace(Log::Domains::App{}, "Shell environment", Trace::currentAbsoluteTime(),
                                      "shell-environment", Trace::Exclusivity::exclusive(), false);
  auto output = co_await runLoginShell(configuration_.shell(), configuration_.bound);
  actor_.preconditionIsolated();
  if (!output) {
    // Failed: the next call captures again.
    cache_ = Empty{};
    std::move(span).end(Trace::Status::error);
    co_return ShellEnvironment{};
  }
  auto environment = parseShellEnvironment(*output);
  cache_ = Ready{environment};
  std::move(span).end(Trace::Status::ok);
  co_return environment;
}

}  // namespace tolvane
