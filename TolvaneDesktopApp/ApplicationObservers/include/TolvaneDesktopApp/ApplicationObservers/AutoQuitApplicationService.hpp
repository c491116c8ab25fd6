#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/AutoQuitApplicationServiceInterface.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The automatic quitting of idle applications: an application with a rule
// counts down its interval from its deactivation or hiding, stops counting
// when it is launched, activated, unhidden or terminated, and when the
// countdown ends every running instance of it is asked to quit (never
// forced), unless it is frontmost, the microphone or camera is in use (the
// control centre's "com.apple.menuextra.audiovideo" item: a full new
// interval), or Spotify or Music plays in it (the same).
//
// Main actor: every member is called there, the two observers and every
// countdown run there. The application object owns the one service of the
// process; countdowns hold it weakly, the observers (which run for the
// process's life) weakly too.
class AutoQuitApplicationService final : public AutoQuitApplicationServiceInterface,
                                         public std::enable_shared_from_this<AutoQuitApplicationService> {
 public:
  struct Environment {
    // The continuous clock (it counts the computer's sleep).
    std::shared_ptr<const Clock> clock = continuousClock();
    // The installed workspace when empty.
    std::function<AppKit::NSWorkspace()> workspace;
    // Runs an AppleScript in a child process and returns its output
    // (`AppleScript::runAsSubprocess` when empty).
    std::function<Async<std::string>(std::string)> runScript;
  };

  static std::shared_ptr<AutoQuitApplicationService> make(Environment environment);
  // With the system's parts.
  static std::shared_ptr<AutoQuitApplicationService> make();
  ~AutoQuitApplicationService() override;

  void start() override;
  void update(std::vector<Rule> rules) override;

  // (Re)starts the countdown of `bundleId` (stripped of "-setapp" by the
  // caller) when it has a rule and may be quit.
  void scheduleAutoQuit(const std::string& bundleId);
  // Stops the countdown of `bundleId`; nothing (and no log) without one.
  void cancelAutoQuit(const std::string& bundleId);

  const std::map<std::string, double>& intervalsByBundleId() const { return intervalsByBundleId_; }
  bool isStarted() const { return isStarted_; }
  bool isScheduled(const std::string& bundleId) const { return scheduledQuits_.contains(bundleId); }
  std::size_t scheduledCount() const { return scheduledQuits_.size(); }

  // The rules as intervals in seconds: "-setapp" stripped; an empty
  // identifier, an interval below one minute, "com.apple.finder" and
  // identifiers containing "tolvane" dropped; a later rule replacing an
  // earlier one.
  static std::map<std::string, double> normalize(const std::vector<Rule>& rules);
  // `bundleId` without one trailing "-setapp".
  static std::string strippingSetapp(std::string_view bundleId);
  // The four-line player state script for the player named `name`.
  static std::string playerStateScript(std::string_view name);
  // The countdown's length: `seconds` as a clock duration, saturated so
  // that `from` plus it stays a valid instant.
  static Duration countdownDuration(double seconds, ClockInstant from);

 private:
  explicit AutoQuitApplicationService(Environment environment);

  AppKit::NSWorkspace workspace() const;
  void scheduleAutoQuitForRunningApplications();
  static Async<void> countdown(std::weak_ptr<AutoQuitApplicationService> weak, std::string bundleId, double interval,
                               std::shared_ptr<const Clock> clock);
  Async<void> finishCountdown(std::string bundleId, double interval);
  bool isAudioOrVideoRecordingActive() const;
  Async<bool> isMusicPlaying(std::string bundleId) const;

  Environment environment_;
  std::map<std::string, double> intervalsByBundleId_;
  std::map<std::string, Task<void>> scheduledQuits_;
  std::vector<Task<void>> observerTasks_;
  bool isStarted_ = false;
};

}  // namespace tolvane
