#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/NSWorkspace+RunningApplications.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layout.hpp"

namespace tolvane {

// The application object's observers of the pages' application state: the
// running applications ("Applications Observer": the list debounced by one
// second on the continuous clock, with the Dock's process indicators), the
// frontmost application ("Frontmost App Observer": not our own), the
// menu-bar owner ("Menu Bar Owning App Observer": ours too), and the
// keyboard layout loop (a change of the selected or ASCII-capable keyboard
// goes to every open page, in `FrontendIdentifier` order).
//
// Main actor only; owned by the application object for the process's life.
// Tasks hold it weakly; its end (a test's) cancels them.
class ApplicationStateObservers : public std::enable_shared_from_this<ApplicationStateObservers> {
 public:
  // A keyboard as the loop compares it: unique id, bundle id, name.
  using KeyboardKey = std::tuple<std::string, std::string, std::string>;
  using KeyboardPair = std::pair<KeyboardKey, KeyboardKey>;

  struct Environment {
    std::shared_ptr<const Clock> clock = continuousClock();
    // The installed workspace when empty.
    std::function<AppKit::NSWorkspace()> workspace;
    // The running applications' lists (the shared model's when empty).
    std::function<AsyncStream<NSWorkspace::RunningApplications::List>()> runningApplications;
    // The Dock's "show-process-indicators" (absent: true) when empty.
    std::function<bool()> showIndicators;
    // This process (its own pid when 0).
    pid_t ownProcess = 0;
    // The keyboard pair, its change events, the selection sent and whether
    // a page's window is open (the keyboard machinery and the window
    // controller when empty).
    std::function<KeyboardPair()> keyboardPair;
    std::function<AsyncStream<std::monostate>()> keyboardSelections;
    std::function<Keyboard::Layout::Selection()> layoutSelection;
    std::function<bool(FrontendIdentifier)> isPageOpen;
    // The requests (the typed dispatch when empty).
    std::function<Async<void>(GeneralRunningApplicationsUpdateRequestInput)> runningApplicationsUpdate;
    std::function<Async<void>(GeneralFrontmostAppUpdateRequestInput)> frontmostAppUpdate;
    std::function<Async<void>(GeneralMenuBarOwningAppUpdateRequestInput)> menuBarOwningAppUpdate;
    std::function<Async<void>(FrontendIdentifier, Keyboard::Layout::Selection)> updateKeyboardLayoutSelection;
  };

  static constexpr Duration kRunningApplicationsDebounce = std::chrono::seconds(1);

  static std::shared_ptr<ApplicationStateObservers> make(Environment environment);
  // With the system's parts.
  static std::shared_ptr<ApplicationStateObservers> make();
  ~ApplicationStateObservers();
  ApplicationStateObservers(const ApplicationStateObservers&) = delete;
  ApplicationStateObservers& operator=(const ApplicationStateObservers&) = delete;

  void setUpApplicationsObserver();
  void setUpFrontmostAppObserver();
  void setUpMenuBarOwningAppObserver();
  // Runs the keyboard-layout loop until its stream ends.
  Async<void> setUpKeyboardLayoutObserver();

  const std::optional<Task<void>>& runningApplicationsObserver() const { return runningApplicationsObserver_; }
  const std::optional<Task<void>>& frontmostAppObserver() const { return frontmostAppObserver_; }
  const std::optional<Task<void>>& menuBarOwningAppObserver() const { return menuBarOwningAppObserver_; }

 private:
  explicit ApplicationStateObservers(Environment environment);
  AppKit::NSWorkspace workspace() const;
  // An unbounded stream of the workspace's frontmost application (or menu
  // bar owner), the current one first.
  AsyncStream<std::optional<AppKit::NSRunningApplication>> applications(bool menuBarOwner) const;

  Environment environment_;
  std::optional<Task<void>> runningApplicationsObserver_;
  std::optional<Task<void>> frontmostAppObserver_;
  std::optional<Task<void>> menuBarOwningAppObserver_;
};

}  // namespace tolvane
