#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"

namespace tolvane::HyperKey {

// Whether the Hyper key may start in this process, and the record of who
// runs it that every edition of the application sees: one JSON file per
// successful start in "<base>/HyperKey/pid". Static members only, main
// actor. The folder is made private (0700), its files are written whole
// (0600), and nothing in it is followed through a link or read unless it
// is a small regular file.
class Environment {
 public:
  // A running application as the checks see it.
  struct RunningApplication {
    pid_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<Foundation::Date> launchDate;
  };

  // Where the running applications come from (the workspace by default;
  // tests hand in a table). Main actor.
  struct Processes {
    // The running application of a process, or nothing.
    std::function<std::optional<RunningApplication>(pid_t)> application;
    // The running applications with a bundle identifier.
    std::function<std::vector<RunningApplication>(std::string_view)> applications;
    // This process's application.
    std::function<RunningApplication()> current;
  };

  struct ConflictingApplication {
    enum class Severity : std::uint8_t { blocking, warning };
    std::string bundleIdentifier;
    std::optional<std::string> appName;
    std::int32_t processIdentifier = 0;
    Severity severity = Severity::blocking;
    friend bool operator==(const ConflictingApplication&, const ConflictingApplication&) = default;
  };

  // Why the Hyper key may not start, with the text the application shows.
  class CannotStartError final : public Foundation::ErrorBase<CannotStartError> {
   public:
    enum class Case : std::uint8_t { hyperKeyAlreadyRunning, conflictingAppRunning };
    static CannotStartError hyperKeyAlreadyRunning(std::optional<std::string> processName,
                                                   std::int32_t processIdentifier) {
      return CannotStartError(Case::hyperKeyAlreadyRunning, std::move(processName), processIdentifier);
    }
    static CannotStartError conflictingAppRunning(std::optional<std::string> appName) {
      return CannotStartError(Case::conflictingAppRunning, std::move(appName), 0);
    }
    Case errorCase() const { return case_; }
    const std::optional<std::string>& name() const { return name_; }
    std::int32_t processIdentifier() const { return processIdentifier_; }
    std::string typeName() const override { return "TolvaneHyperKey.HyperKey.Environment.CannotStartError"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }
    std::optional<std::string> errorDescription() const override;

   private:
    CannotStartError(Case errorCase, std::optional<std::string> name, std::int32_t processIdentifier)
        : case_(errorCase), name_(std::move(name)), processIdentifier_(processIdentifier) {}
    Case case_;
    std::optional<std::string> name_;
    std::int32_t processIdentifier_;
  };

  // The bundle identifier of the gesture and keyboard tool that offers a
  // Hyper key of its own but does not stop ours (listed as a warning).
  static constexpr std::string_view kBetterTouchToolBundleIdentifier = "com.hegenberg.BetterTouchTool";
  // The largest record read; a larger file is stale.
  static constexpr std::size_t kMaximumRecordSize = std::size_t{64} * 1024;

  Environment() = delete;

  // The folder the record folder lives in; none means no records at all.
  static void setPidfileBaseDirectory(std::optional<std::filesystem::path> base);
  static const std::optional<std::filesystem::path>& pidfileBaseDirectory();
  // Replaces the source of running applications (nothing: the workspace).
  static void setProcessesForTesting(std::optional<Processes> processes);

  // Throws `CannotStartError` when a blocking application runs or another
  // live process holds a record.
  static void checkCanStart();
  // Writes this process's record; throws file errors.
  static void writePidfile();
  // Removes this process's records; throws file errors.
  static void removePidfile();
  // The applications of the table that run, in table order.
  static std::vector<ConflictingApplication> conflictingApplications();
  // The other live processes that hold records.
  static std::vector<ConflictingApplication> otherHyperKeyProcesses();

  // "blocking" or "warning".
  static std::string_view rawValue(ConflictingApplication::Severity severity);
};

}  // namespace tolvane::HyperKey
