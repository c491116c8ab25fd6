#include "Foundation/NSTask.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "DescriptorMonitor.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/POSIXError.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration): not declared by <unistd.h> without _GNU_SOURCE

namespace Foundation {

namespace {

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

// The descriptor the child gets for a stream: a pipe's reading end for its
// input, its writing end for an output; -1 to inherit.
int childDescriptor(const NSTask::StandardStream& stream, bool input) {
  if (const auto* pipe = std::get_if<std::shared_ptr<NSPipe>>(&stream)) {
    return (input ? (*pipe)->fileHandleForReading() : (*pipe)->fileHandleForWriting())->fileDescriptor();
  }
  if (const auto* handle = std::get_if<std::shared_ptr<NSFileHandle>>(&stream)) return (*handle)->fileDescriptor();
  return -1;
}

// Closes the parent's copy of the end a pipe gave the child, so that the
// other end sees the end of the stream once the child (and whatever it
// started) has closed it.
void closeChildEnd(const NSTask::StandardStream& stream, bool input) {
  if (const auto* pipe = std::get_if<std::shared_ptr<NSPipe>>(&stream)) {
    try {
      (input ? (*pipe)->fileHandleForReading() : (*pipe)->fileHandleForWriting())->close();
    } catch (const Error&) {
      // The descriptor is gone either way; nothing depends on the close.
    }
  }
}

}  // namespace

std::shared_ptr<NSTask> NSTask::make() { return std::shared_ptr<NSTask>(new NSTask()); }

NSTask::~NSTask() {
  if (pidfd_ >= 0) (void)::close(pidfd_);
}

std::optional<URL> NSTask::executableURL() const {
  std::lock_guard lock(mutex_);
  return executableURL_;
}
void NSTask::setExecutableURL(std::optional<URL> url) {
  std::lock_guard lock(mutex_);
  executableURL_ = std::move(url);
}
std::vector<std::string> NSTask::arguments() const {
  std::lock_guard lock(mutex_);
  return arguments_;
}
void NSTask::setArguments(std::vector<std::string> arguments) {
  std::lock_guard lock(mutex_);
  arguments_ = std::move(arguments);
}
std::optional<URL> NSTask::currentDirectoryURL() const {
  std::lock_guard lock(mutex_);
  return currentDirectoryURL_;
}
void NSTask::setCurrentDirectoryURL(std::optional<URL> url) {
  std::lock_guard lock(mutex_);
  currentDirectoryURL_ = std::move(url);
}
std::optional<std::map<std::string, std::string>> NSTask::environment() const {
  std::lock_guard lock(mutex_);
  return environment_;
}
void NSTask::setEnvironment(std::optional<std::map<std::string, std::string>> environment) {
  std::lock_guard lock(mutex_);
  environment_ = std::move(environment);
}
NSTask::QualityOfService NSTask::qualityOfService() const {
  std::lock_guard lock(mutex_);
  return qos_;
}
void NSTask::setQualityOfService(QualityOfService qos) {
  std::lock_guard lock(mutex_);
  qos_ = qos;
}
void NSTask::setStandardInput(StandardStream stream) {
  std::lock_guard lock(mutex_);
  standardInput_ = std::move(stream);
}
void NSTask::setStandardOutput(StandardStream stream) {
  std::lock_guard lock(mutex_);
  standardOutput_ = std::move(stream);
}
void NSTask::setStandardError(StandardStream stream) {
  std::lock_guard lock(mutex_);
  standardError_ = std::move(stream);
}
NSTask::TerminationHandler NSTask::terminationHandler() const {
  std::lock_guard lock(mutex_);
  return terminationHandler_;
}
void NSTask::setTerminationHandler(TerminationHandler handler) {
  std::lock_guard lock(mutex_);
  terminationHandler_ = std::move(handler);
}

void NSTask::launch() {
  std::unique_lock lock(mutex_);
  precondition(!launched_, "task already launched");
  precondition(executableURL_.has_value(), "must provide launch path");
  std::string path = executableURL_->path();

  std::vector<std::string> storage;
  storage.push_back(path);
  storage.insert(storage.end(), arguments_.begin(), arguments_.end());
  std::vector<char*> argv;
  for (auto& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> environmentStorage;
  std::vector<char*> envp;
  char** environment = environ;
  if (environment_) {
    for (const auto& [name, value] : *environment_) environmentStorage.push_back(name + "=" + value);
    for (auto& entry : environmentStorage) envp.push_back(entry.data());
    envp.push_back(nullptr);
    environment = envp.data();
  }

  FileActions actions;
  const std::array<std::pair<const StandardStream*, bool>, 3> streams{
      {{&standardInput_, true}, {&standardOutput_, false}, {&standardError_, false}}};
  for (int target = 0; target < 3; ++target) {
    const auto& [stream, input] = streams[static_cast<std::size_t>(target)];
    int descriptor = childDescriptor(*stream, input);
    if (descriptor < 0) continue;
    // dup2 clears close-on-exec on the copy, so only the standard streams
    // reach the child.
    posix_spawn_file_actions_adddup2(actions.get(), descriptor, target);
  }
  std::string directory;
  if (currentDirectoryURL_) {
    directory = currentDirectoryURL_->path();
    posix_spawn_file_actions_addchdir_np(actions.get(), directory.c_str());
  }

  // The child starts with no blocked signals and default dispositions, so a
  // SIGTERM or SIGPIPE this process ignores still reaches the tool.
  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);

  pid_t pid = 0;
  int error = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environment);
  if (error != 0) throwPOSIXError(error);
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    int openError = errno;
    // Unwatchable: end the child rather than leave it unaccounted for.
    (void)::kill(pid, SIGKILL);
    siginfo_t info{};
    (void)::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    throwPOSIXError(openError);
  }
  launched_ = true;
  running_ = true;
  pid_ = pid;
  pidfd_ = pidfd;
  self_ = shared_from_this();
  for (const auto& [stream, input] : streams) closeChildEnd(*stream, input);
  std::weak_ptr<NSTask> weak = weak_from_this();
  registration_ = detail::DescriptorMonitor::shared().add(pidfd, [weak] {
    if (auto task = weak.lock()) task->childEnded();
  });
}

void NSTask::childEnded() {
  TerminationHandler handler;
  std::shared_ptr<NSTask> self;
  std::uint64_t registration = 0;
  int pidfd = -1;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    siginfo_t info{};
    // The pidfd turned readable: the child has ended, so this does not wait.
    // The id is still the child's: nothing else reaps it.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED) != 0) return;
    if (info.si_code == CLD_EXITED) {
      terminationStatus_ = info.si_status;
      terminationReason_ = TerminationReason::exit;
    } else {
      terminationStatus_ = info.si_status;
      terminationReason_ = TerminationReason::uncaughtSignal;
    }
    running_ = false;
    registration = std::exchange(registration_, 0);
    pidfd = std::exchange(pidfd_, -1);
    handler = terminationHandler_;
    self = std::move(self_);
  }
  // Unregistered before it is closed: the monitor unregisters by number, and
  // once closed the number may already be another child's pidfd.
  detail::DescriptorMonitor::shared().remove(registration);
  (void)::close(pidfd);
  if (handler) handler(self);
}

void NSTask::terminate() {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  (void)::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0);
}

bool NSTask::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}
std::int32_t NSTask::processIdentifier() const {
  std::lock_guard lock(mutex_);
  return pid_;
}
std::int32_t NSTask::terminationStatus() const {
  std::lock_guard lock(mutex_);
  return terminationStatus_;
}
NSTask::TerminationReason NSTask::terminationReason() const {
  std::lock_guard lock(mutex_);
  return terminationReason_;
}

}  // namespace Foundation
