#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/NSTask.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/TolvaneError.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

// Running command-line tools as child processes: the platform's process
// class extended with one asynchronous run that collects both output
// streams, and archive extraction through it.
namespace tolvane::NSTask {

// What a tool that exited with status 0 wrote.
struct Outcome {
  Foundation::Data stdoutData;
  Foundation::Data stderrData;

  Outcome() = default;
  Outcome(Foundation::Data out, Foundation::Data err) : stdoutData(std::move(out)), stderrData(std::move(err)) {}

  // The buffers as UTF-8 text, each ill-formed piece replaced by U+FFFD;
  // nothing trimmed.
  std::string stdout() const;
  std::string stderr() const;

  bool operator==(const Outcome&) const = default;
};

// Where a run failed.
struct NonZeroTermination {
  std::int32_t status;
  // The platform's termination reason: 1 an exit, 2 an uncaught signal.
  std::int64_t reason;
  bool operator==(const NonZeroTermination&) const = default;
};
struct UnableToStart {
  bool operator==(const UnableToStart&) const = default;
};
struct StandardOutputFailed {
  bool operator==(const StandardOutputFailed&) const = default;
};
struct StandardErrorFailed {
  bool operator==(const StandardErrorFailed&) const = default;
};
using Stage = std::variant<NonZeroTermination, UnableToStart, StandardOutputFailed, StandardErrorFailed>;

// The error of a failed run: the stage, what the tool had written by then
// and, for a start or a stream that failed, the platform's error. Immutable
// once built.
class Error final : public StoredError<Error> {
 public:
  Error(Stage stage, Foundation::Data stdoutData, Foundation::Data stderrData,
        Foundation::AnyError underlying = nullptr, Foundation::Date timestamp = Foundation::Date::now(),
        Log::SourceCodeLocation location = Log::SourceCodeLocation::current());

  const Stage& stage() const { return stage_; }
  const Foundation::Data& stdout() const { return stdout_; }
  const Foundation::Data& stderr() const { return stderr_; }
  // The (status, reason) pair of a non-zero termination; nothing otherwise.
  std::optional<std::pair<std::int32_t, std::int64_t>> termination() const;

  std::string typeName() const override { return "TolvaneMacOSUtils.NSTask.Error"; }
  const Log::Domain& domain() const override { return domain_; }

  // Adds "Termination status" and "Termination reason" for a non-zero
  // termination, also when redacting.
  void appendReportRows(CoreFoundation::PropertyList::Dictionary& report, bool redact) const override;

 private:
  Log::Domains::DesktopUtils domain_;
  Stage stage_;
  Foundation::Data stdout_;
  Foundation::Data stderr_;
};

// The fixed failure reason of a stage.
std::string_view failureReasonText(const Stage& stage);

// The platform's quality of service for a task priority: below medium
// utility, high and above user-interactive, default in between.
Foundation::NSTask::QualityOfService qualityOfService(TaskPriority priority);

// Runs `executable` with `arguments` (an argument vector: no shell is
// involved) and returns what it wrote once it exited with status 0, both
// streams drained as they fill. No current directory leaves the child in
// this process's; an empty environment gives the child this process's
// environment, any other is its whole environment. Its standard input is
// this process's. Throws `Error` for a failed start, a failed stream or a
// non-zero status, and the cancellation error when the calling task is
// cancelled (already cancelled: nothing starts; during the run: one SIGTERM,
// and the call ends once the child and both streams have ended). There is
// no time limit: a run lasts as long as the tool.
Async<Outcome> run(Foundation::URL executable, std::vector<std::string> arguments,
                   std::optional<Foundation::URL> currentDirectory = std::nullopt,
                   std::map<std::string, std::string> environment = {}, TaskPriority priority = TaskPriority::medium);

// Extracts `archive` into `destination` with "/usr/bin/tar -xvf <archive>
// -C <destination>" (GNU tar's defaults: absolute names lose their leading
// "/"), at the calling task's priority. Nothing is checked first; the
// tool's listing ends up in the outcome.
Async<Outcome> untar(Foundation::URL archive, Foundation::URL destination);

}  // namespace tolvane::NSTask
