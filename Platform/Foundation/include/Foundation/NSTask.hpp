#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/NSPipe.hpp"
#include "Foundation/URL.hpp"

namespace Foundation {

// A child process, as the platform's process class describes one: configured
// first (executable, arguments, working folder, environment, standard
// streams, termination handler), then launched once. Launching uses
// `posix_spawn` with an argument vector (never a shell) and watches the
// child through a pidfd on the platform's descriptor thread, where the
// termination handler runs. Owned through `shared_ptr`; a launched task
// stays alive until its child has ended. Safe from any thread.
class NSTask : public std::enable_shared_from_this<NSTask> {
 public:
  // How a child ended: by exiting or by a signal it did not handle.
  enum class TerminationReason : std::int64_t { exit = 1, uncaughtSignal = 2 };
  // Recorded and handed on; Linux has no quality-of-service classes, so it
  // does not change how the child is scheduled.
  enum class QualityOfService : std::uint8_t { userInteractive, userInitiated, default_, utility, background };
  // A standard stream: inherited (nothing), a pipe (the child gets the end
  // it needs; the parent's copy is closed at launch) or an open file.
  using StandardStream = std::variant<std::monostate, std::shared_ptr<NSPipe>, std::shared_ptr<NSFileHandle>>;
  using TerminationHandler = std::function<void(const std::shared_ptr<NSTask>&)>;

  static std::shared_ptr<NSTask> make();
  ~NSTask();
  NSTask(const NSTask&) = delete;
  NSTask& operator=(const NSTask&) = delete;

  std::optional<URL> executableURL() const;
  void setExecutableURL(std::optional<URL> url);
  std::vector<std::string> arguments() const;
  void setArguments(std::vector<std::string> arguments);
  std::optional<URL> currentDirectoryURL() const;
  void setCurrentDirectoryURL(std::optional<URL> url);
  // Nothing gives the child this process's environment; a dictionary is the
  // child's whole environment.
  std::optional<std::map<std::string, std::string>> environment() const;
  void setEnvironment(std::optional<std::map<std::string, std::string>> environment);
  QualityOfService qualityOfService() const;
  void setQualityOfService(QualityOfService qos);
  void setStandardInput(StandardStream stream);
  void setStandardOutput(StandardStream stream);
  void setStandardError(StandardStream stream);

  TerminationHandler terminationHandler() const;
  // Sets the handler called once, on the descriptor thread, after the child
  // has ended (the status is readable by then).
  void setTerminationHandler(TerminationHandler handler);

  // Starts the child. Throws the POSIX error of the failed start (a missing
  // executable gives `ENOENT`); a task launches once (a second launch is a
  // programming fault).
  void launch();
  // Asks the child to end (SIGTERM) while it runs; does nothing otherwise.
  void terminate();

  bool isRunning() const;
  // The child's process id; 0 before the launch.
  std::int32_t processIdentifier() const;
  // The exit status, or the number of the signal that ended the child; 0
  // while it runs.
  std::int32_t terminationStatus() const;
  TerminationReason terminationReason() const;

 private:
  NSTask() = default;
  void childEnded();

  mutable std::mutex mutex_;
  std::optional<URL> executableURL_;
  std::vector<std::string> arguments_;
  std::optional<URL> currentDirectoryURL_;
  std::optional<std::map<std::string, std::string>> environment_;
  QualityOfService qos_ = QualityOfService::default_;
  StandardStream standardInput_;
  StandardStream standardOutput_;
  StandardStream standardError_;
  TerminationHandler terminationHandler_;
  bool launched_ = false;
  bool running_ = false;
  std::int32_t pid_ = 0;
  int pidfd_ = -1;
  std::uint64_t registration_ = 0;
  std::int32_t terminationStatus_ = 0;
  TerminationReason terminationReason_ = TerminationReason::exit;
  // Keeps the task alive while its child runs.
  std::shared_ptr<NSTask> self_;
};

}  // namespace Foundation
