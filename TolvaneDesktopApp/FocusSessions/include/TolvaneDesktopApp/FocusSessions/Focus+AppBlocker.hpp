#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusAppOverlay.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// Keeps the applications a session blocks out of the way: quits the
// running ones at the start, covers or quits one that comes to the front,
// lets the user snooze one, and reopens the quit ones at the end. Main
// actor only.
class Focus::AppBlocker : public std::enable_shared_from_this<Focus::AppBlocker> {
 public:
  // An application launched this long ago or less is quit, not covered.
  static constexpr double kRecentLaunchSeconds = 5;

  explicit AppBlocker(std::weak_ptr<Focus> focus);
  ~AppBlocker();

  // The application's own identifier and the six system ones.
  static std::set<std::string> neverBlockedBundleIdentifiers(const std::string& ownBundleIdentifier);

  void startMonitoring();
  void terminateBlockedRunningApps(const SessionInput& session);
  // Whether `app` is blocked now; `lifecycle` none means no session.
  bool shouldBlock(const std::optional<AppKit::NSRunningApplication>& app, const Lifecycle& lifecycle) const;
  void handleBlockedApplication(const AppKit::NSRunningApplication& app, const SessionInput& session);
  FocusAppOverlayPanel& overlay(const AppKit::NSRunningApplication& app);
  void snooze(const std::string& bundleIdentifier, double duration);
  void reset(bool animated);
  void restoreTerminatedApps();
  // The overlay update's part: hides and drops the overlay.
  void hideOverlay(bool animated);

  bool isMonitoring() const { return monitoring_ != nullptr; }
  const std::set<std::string>& snoozedBundleIdentifiers() const { return snoozedBundleIdentifiers_; }
  std::size_t snoozeTaskCount() const { return snoozeTasks_.size(); }
  const std::map<std::string, Foundation::URL>& terminatedAppURLs() const { return terminatedAppURLs_; }
  const std::shared_ptr<FocusAppOverlayPanel>& appOverlay() const { return appOverlay_; }

 private:
  // Steps 2 to 6 of the rule: everything but the session and phase.
  bool blocks(const AppKit::NSRunningApplication& app, const SessionInput& session) const;
  void remember(const AppKit::NSRunningApplication& app);

  std::weak_ptr<Focus> focus_;
  std::shared_ptr<FocusAppOverlayPanel> appOverlay_;
  std::map<std::string, Task<void>> snoozeTasks_;
  std::set<std::string> snoozedBundleIdentifiers_;
  FocusRegistration monitoring_;
  std::map<std::string, Foundation::URL> terminatedAppURLs_;
};

}  // namespace tolvane
