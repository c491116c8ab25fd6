/*
 * Quits applications that have a rule once they have been out of use for the rule's interval.
 * Workspace notifications drive it: losing the front or being hidden starts a countdown, and being
 * used again or terminating cancels it. Each countdown is a task in scheduledQuits_, keyed like
 * intervalsByBundleId_ by the bundle identifier without its Setapp suffix, so every lookup has to
 * strip the identifier first. When a countdown ends, finishCountdown looks at the system again and
 * then drops the quit, puts it off by a full interval or asks the application to terminate. The
 * maps are changed on the main actor.
 */
#include "TolvaneDesktopApp/ApplicationObservers/AutoQuitApplicationService.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "AppKit/NSWorkspace+Termination.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"

namespace tolvane {
namespace {

constexpr std::string_view kSetappSuffix = "-setapp";
constexpr std::string_view kFinder = "com.apple.finder";
constexpr std::string_view kControlCenter = "com.apple.controlcenter";
constexpr std::string_view kAudioVideoMenuExtra = "com.apple.menuextra.audiovideo";
constexpr std::string_view kSpotify = "com.spotify.client";
constexpr std::string_view kMusic = "com.apple.Music";

// Finder and every identifier containing "tolvane" are excluded, whatever the rules say. The match
// is case sensitive and may be anywhere in the identifier.
bool mayBeQuit(const std::string& bundleId) {
  return bundleId != kFinder && bundleId.find("tolvane") == std::string::npos;
}

// The stripped bundle identifier of the application a workspace
// notification names; nothing without one.
std::optional<std::string> notifiedBundleId(const Foundation::Notification& notification) {
  auto found = notification.userInfo().find(std::string(AppKit::NSWorkspaceApplicationKey));
  if (found == notification.userInfo().end()) return std::nullopt;
  // The pointer form of any_cast gives null for a value of another type instead of throwing, so an
  // unexpected payload just yields no identifier.
  const auto* application = std::any_cast<AppKit::NSRunningApplication>(&found->second);
  if (application == nullptr || !application->bundleIdentifier) return std::nullopt;
  return AutoQuitApplicationService::strippingSetapp(*application->bundleIdentifier);
}

}  // namespace

std::shared_ptr<AutoQuitApplicationService> AutoQuitApplicationService::make() { return make(Environment{}); }

std::shared_ptr<AutoQuitApplicationService> AutoQuitApplicationService::make(Environment environment) {
  return std::shared_ptr<AutoQuitApplicationService>(new AutoQuitApplicationService(std::move(environment)));
}

AutoQuitApplicationService::AutoQuitApplicationService(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.clock) environment_.clock = continuousClock();
}

AutoQuitApplicationService::~AutoQuitApplicationService() {
  // The process's service lives as long as the process; a test's ends its
  // tasks here.
  for (const auto& task : observerTasks_) task.cancel();
  for (const auto& [bundleId, task] : scheduledQuits_) task.cancel();
}

// Lets one rule and one countdown serve both builds of an application: "com.example.app-setapp"
// and "com.example.app" both give "com.example.app". One suffix is removed at most, and a bare
// "-setapp" becomes empty, which normalize drops.
std::string AutoQuitApplicationService::strippingSetapp(std::string_view bundleId) {
  if (bundleId.size() >= kSetappSuffix.size() &&
      bundleId.substr(bundleId.size() - kSetappSuffix.size()) == kSetappSuffix) {
    bundleId.remove_suffix(kSetappSuffix.size());
  }
  return std::string(bundleId);
}

// Turns rules in minutes into seconds per stripped identifier. Of several valid rules for one
// identifier the last wins: 5 minutes for "com.example.app" followed by 10 for
// "com.example.app-setapp" leaves a single entry of 600 seconds.
std::map<std::string, double> AutoQuitApplicationService::normalize(const std::vector<Rule>& rules) {
  std::map<std::string, double> intervals;
  for (const auto& rule : rules) {
    auto bundleId = strippingSetapp(rule.bundleId);
    // A skipped rule leaves the map alone, so an interval of 0 after a valid rule of 5 minutes
    // does not remove that rule's 300 seconds.
    if (bundleId.empty() || rule.intervalMinutes < 1 || !mayBeQuit(bundleId)) continue;
    // Exact in a double: every `long` times 60 is far below 2^53 only up to
    // about 1.5e14 minutes; beyond, the nearest double is as good an interval.
    intervals.insert_or_assign(std::move(bundleId), static_cast<double>(rule.intervalMinutes) * 60.0);
  }
  return intervals;
}

// The name goes into the script text unchanged, so it must contain no quote or backslash.
// isMusicPlaying passes one of two fixed names.
std::string AutoQuitApplicationService::playerStateScript(std::string_view name) {
  return "tell application \"" + std::string(name) +
         "\"\n  set playerState to player state\n  return playerState as string\nend tell";
}

// Limits the wait so that adding it to the given instant cannot exceed the largest Duration, since
// countdown computes its deadline by that sum.
Duration AutoQuitApplicationService::countdownDuration(double seconds, ClockInstant from) {
  const auto room = Duration::max() - from.sinceOrigin;
  // Written as a negated comparison so that NaN gives zero as well as negative values do.
  if (!(seconds > 0)) return Duration::zero();
  // A rule of 5 minutes arrives as 300 seconds and becomes 3e11 nanoseconds.
  const double nanoseconds = seconds * 1e9;
  // Compared as doubles before any conversion: a longer wait than the clock
  // can name waits until its last instant.
  if (!std::isfinite(nanoseconds) || nanoseconds >= static_cast<double>(room.count())) return room;
  return Duration(static_cast<Duration::rep>(nanoseconds));
}

AppKit::NSWorkspace AutoQuitApplicationService::workspace() const {
  return environment_.workspace ? environment_.workspace() : AppKit::NSWorkspace::shared();
}

void AutoQuitApplicationService::start() {
  MainActor::preconditionIsolated();
  // A second call would register the observers twice, so it returns here.
  if (isStarted_) return;
  isStarted_ = true;
  Log::logger::info(Log::Domains::App{}, "Starting auto quit service");
  auto center = workspace().notificationCenter();
  std::weak_ptr<AutoQuitApplicationService> weak = weak_from_this();
  // The first three mean that the application is in use again, the last that there is nothing left
  // to quit. Each of them ends its countdown.
  auto stopping =
      notifications(center, {Foundation::Notification::Name(AppKit::NSWorkspaceDidLaunchApplicationNotification),
                             Foundation::Notification::Name(AppKit::NSWorkspaceDidActivateApplicationNotification),
                             Foundation::Notification::Name(AppKit::NSWorkspaceDidUnhideApplicationNotification),
                             Foundation::Notification::Name(AppKit::NSWorkspaceDidTerminateApplicationNotification)});
  // Each of these starts the interval afresh: an application that is deactivated and hidden a
  // minute later is counted from the hiding.
  auto starting =
      notifications(center, {Foundation::Notification::Name(AppKit::NSWorkspaceDidDeactivateApplicationNotification),
                             Foundation::Notification::Name(AppKit::NSWorkspaceDidHideApplicationNotification)});
  // Both run for the process's life; only the end of a test's service
  // cancels them.
  observerTasks_.push_back(MainActor::startTask([weak, stopping]() -> Async<void> {
    while (auto notification = co_await stopping.next()) {
      auto self = weak.lock();
      if (!self) continue;
      if (auto bundleId = notifiedBundleId(*notification)) self->cancelAutoQuit(*bundleId);
    }
  }));
  observerTasks_.push_back(MainActor::startTask([weak, starting]() -> Async<void> {
    while (auto notification = co_await starting.next()) {
      auto self = weak.lock();
      if (!self) continue;
      if (auto bundleId = notifiedBundleId(*notification)) self->scheduleAutoQuit(*bundleId);
    }
  }));
  // Applications already in the background will send no deactivation, so their countdowns begin
  // now. The frontmost one may get a countdown too; finishCountdown drops it if the application is
  // still in front.
  scheduleAutoQuitForRunningApplications();
}

void AutoQuitApplicationService::update(std::vector<Rule> rules) {
  MainActor::preconditionIsolated();
  auto intervals = normalize(rules);
  // Equal rules leave running countdowns untouched. Any difference restarts them for all running
  // applications with a rule once the service is started, even where an application's own interval
  // stayed the same.
  if (intervals == intervalsByBundleId_) return;
  // The identifiers are copied out first because cancelAutoQuit erases from scheduledQuits_, which
  // would invalidate the iterator of a loop over it.
  std::vector<std::string> removed;
  for (const auto& [bundleId, task] : scheduledQuits_) {
    if (!intervals.contains(bundleId)) removed.push_back(bundleId);
  }
  for (const auto& bundleId : removed) cancelAutoQuit(bundleId);
  // The new rules must be in place before rescheduling, as scheduleAutoQuit reads its interval
  // from them. Before start() they are just stored.
  intervalsByBundleId_ = std::move(intervals);
  if (isStarted_) scheduleAutoQuitForRunningApplications();
}

void AutoQuitApplicationService::scheduleAutoQuitForRunningApplications() {
  if (intervalsByBundleId_.empty()) return;
  for (const auto& application : workspace().runningApplications()) {
    if (!application.bundleIdentifier) continue;
    auto bundleId = strippingSetapp(*application.bundleIdentifier);
    // Two running instances with the same stripped identifier schedule twice; the second call
    // replaces the first, so one countdown remains.
    if (intervalsByBundleId_.contains(bundleId)) scheduleAutoQuit(bundleId);
  }
}

void AutoQuitApplicationService::scheduleAutoQuit(const std::string& bundleId) {
  MainActor::preconditionIsolated();
  auto found = intervalsByBundleId_.find(bundleId);
  // Notifications arrive for applications without a rule as well, and those end here.
  if (found == intervalsByBundleId_.end()) return;
  if (!mayBeQuit(bundleId)) return;
  const double interval = found->second;
  // Cancelling before the new entry is stored keeps one live countdown per identifier. When
  // finishCountdown puts a quit off, the task cancelled here is the one it is running in, which is
  // why it returns right after the call.
  cancelAutoQuit(bundleId);
  // The task holds a weak pointer and its own copies of the interval and the clock, so a long
  // sleep does not keep the service alive.
  scheduledQuits_.insert_or_assign(bundleId, MainActor::startTask([weak = weak_from_this(), bundleId, interval,
                                                                   clock = environment_.clock]() -> Async<void> {
                                     auto task = countdown(weak, bundleId, interval, clock);
                                     co_await std::move(task);
                                   }));
  Log::logger::info(Log::Domains::App{}, "Scheduled auto quit for application", nullptr, false,
                    [&bundleId, interval](Log::MessageEvent& event) {
                      event.metadata().set("BundleId", bundleId);
                      event.metadata().set("IntervalSeconds", interval);
                    });
}

// The identifier is still used for the log after the entry is erased, so callers must not pass a
// reference to the map's own key.
void AutoQuitApplicationService::cancelAutoQuit(const std::string& bundleId) {
  MainActor::preconditionIsolated();
  auto found = scheduledQuits_.find(bundleId);
  if (found == scheduledQuits_.end()) return;
  auto task = std::move(found->second);
  scheduledQuits_.erase(found);
  task.cancel();
  Log::logger::info(Log::Domains::App{}, "Cancelled auto quit for application", nullptr, false,
                    [&bundleId](Log::MessageEvent& event) { event.metadata().set("BundleId", bundleId); });
}

// Does its waiting without the service and takes a strong pointer only when the time is up. That
// pointer then keeps the service alive until finishCountdown is done.
Async<void> AutoQuitApplicationService::countdown(std::weak_ptr<AutoQuitApplicationService> weak, std::string bundleId,
                                                  double interval, std::shared_ptr<const Clock> clock) {
  const auto now = clock->now();
  try {
    auto sleep = clock->sleep(now + countdownDuration(interval, now), std::nullopt);
    co_await std::move(sleep);
  } catch (const Foundation::CancellationError&) {
    co_return;
  }
  // The sleep can end normally just before the task is cancelled. Without this check an
  // application activated at that moment could still be quit.
  if (CurrentTask::isCancelled()) co_return;
  auto self = weak.lock();
  if (!self) co_return;
  auto finish = self->finishCountdown(std::move(bundleId), interval);
  co_await std::move(finish);
}

Async<void> AutoQuitApplicationService::finishCountdown(std::string bundleId, double interval) {
  auto space = workspace();
  // An application in front is in use, so the quit is dropped rather than put off; its next
  // deactivation schedules a new one.
  if (auto frontmost = space.frontmostApplication();
      frontmost && frontmost->bundleIdentifier && strippingSetapp(*frontmost->bundleIdentifier) == bundleId) {
    scheduledQuits_.erase(bundleId);
    co_return;
  }
  // Gathers every running instance under the stripped identifier, so the plain and the Setapp
  // build are quit together.
  std::vector<AppKit::NSRunningApplication> instances;
  for (const auto& application : space.runningApplications()) {
    if (application.bundleIdentifier && strippingSetapp(*application.bundleIdentifier) == bundleId) {
      instances.push_back(application);
    }
  }
  if (instances.empty()) {
    scheduledQuits_.erase(bundleId);
    co_return;
  }
  bool recording = false;
  try {
    recording = isAudioOrVideoRecordingActive();
  } catch (const Foundation::Error&) {
    // A failing read counts as no recording.
  }
  if (recording) {
    Log::logger::debug(Log::Domains::App{}, "Audio or Video recording is active, deferring auto quit", nullptr, false,
                       [&bundleId](Log::MessageEvent& event) { event.metadata().set("BundleId", bundleId); });
    // Putting off means a complete new interval: with a 5 minute rule the next check comes 300
    // seconds later. The new task has replaced this one in the map, so its entry must not be
    // erased here.
    scheduleAutoQuit(bundleId);
    co_return;
  }
  if (bundleId == kSpotify || bundleId == kMusic) {
    bool playing = false;
    try {
      auto check = isMusicPlaying(bundleId);
      playing = co_await std::move(check);
    } catch (const Foundation::CancellationError&) {
      // The entry is left alone on cancellation: cancelAutoQuit has already removed it, and one
      // found under this identifier now would belong to a newer countdown.
      co_return;
    } catch (const Foundation::Error&) {
      // A failing script counts as no music.
    }
    // While the script ran, the application may have been activated and this countdown cancelled,
    // even if the script itself finished normally.
    if (CurrentTask::isCancelled()) co_return;
    if (playing) {
      Log::logger::debug(Log::Domains::App{}, "Music is playing, deferring auto quit", nullptr, false,
                         [&bundleId](Log::MessageEvent& event) { event.metadata().set("BundleId", bundleId); });
      scheduleAutoQuit(bundleId);
      co_return;
    }
  }
  // The entry goes before the quit requests, so the termination notice that follows finds no
  // countdown to cancel.
  scheduledQuits_.erase(bundleId);
  for (const auto& application : instances) {
    Log::logger::debug(Log::Domains::App{}, "Auto quit application", nullptr, false,
                       [&application, &bundleId, interval](Log::MessageEvent& event) {
                         // Logs the instance's own identifier, suffix included, and falls back to
                         // the stripped one.
                         event.metadata().set("BundleId", application.bundleIdentifier.value_or(bundleId));
                         event.metadata().set("IntervalSeconds", interval);
                       });
    // A normal quit request; one the application refuses is not repeated.
    space.terminate(application, false);
  }
}

// Takes the audio and video item among Control Center's menu bar extras as the sign of a
// recording, and reads it through the accessibility interface. Without a running Control Center,
// its extras or their children the answer is no.
bool AutoQuitApplicationService::isAudioOrVideoRecordingActive() const {
  auto centres = workspace().runningApplicationsWithBundleIdentifier(kControlCenter);
  if (centres.empty()) return false;
  auto element = AXUIElement::application(centres.front().processIdentifier);
  auto extras = element.attribute(AXUIElement::Attribute<void>::menuBarExtras());
  if (!extras) return false;
  auto children = extras->attribute(AXUIElement::Attribute<void>::childElements());
  if (!children) return false;
  for (const auto& child : *children) {
    std::optional<std::string> identifier;
    try {
      identifier = child.attribute(AXUIElement::Attribute<void>::identifier());
    } catch (const Foundation::Error&) {
      // An item whose identifier cannot be read is passed over so that the others are still
      // examined. Errors from the reads before the loop go to finishCountdown, which counts them
      // as no recording.
      continue;
    }
    if (identifier && *identifier == kAudioVideoMenuExtra) return true;
  }
  return false;
}

Async<bool> AutoQuitApplicationService::isMusicPlaying(std::string bundleId) const {
  // Asked first because an AppleScript "tell" would launch a player that is not running.
  if (workspace().runningApplicationsWithBundleIdentifier(bundleId).empty()) co_return false;
  // The script is made from this fixed table only.
  std::string_view player;
  if (bundleId == kSpotify) {
    player = "Spotify";
  } else if (bundleId == kMusic) {
    player = "Music";
  } else {
    co_return false;
  }
  auto script = playerStateScript(player);
  std::string output;
  // The constructor sets no default for runScript, so the choice between it and the subprocess is
  // made here.
  if (environment_.runScript) {
    auto run = environment_.runScript(std::move(script));
    output = co_await std::move(run);
  } else {
    auto run = AppleScript::runAsSubprocess(std::move(script));
    output = co_await std::move(run);
  }
  // Script output usually ends with a newline, so it is trimmed before the exact comparison:
  // "playing\n" counts as playing, "paused" and empty output do not.
  co_return trimmingWhitespacesAndNewlines(output) == "playing";
}

}  // namespace tolvane
