#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::NSRunningApplication {

// Follows a set of running applications, found by bundle identifier, until
// every one of them has terminated, and lets any number of tasks wait for
// that moment. It learns of terminations through the workspace's
// observation of each application's "terminated" property
// (`AppKit::NSWorkspace::observeTerminated`), which may report from any
// thread.
//
// Its state (the applications not yet seen terminated, the suspended
// waiters and the registrations) is one record behind a mutex held only to
// move values in or out; waiters are resumed and registrations removed
// after it is released. The state is shared with the change handlers
// (weakly) and with waiting tasks, so the observer may be destroyed while
// either still runs: its destruction ends every registration and resumes
// every waiter with a cancellation error. Owned by whoever made it.
//
// Applications are told apart by process id, as the workspace reports them.
class TerminationObserver {
 public:
  ~TerminationObserver();
  TerminationObserver(const TerminationObserver&) = delete;
  TerminationObserver& operator=(const TerminationObserver&) = delete;

  // The observed applications not yet seen terminated, by process id.
  std::vector<AppKit::NSRunningApplication> runningApplications() const;
  // Whether every observed application has terminated.
  bool isTerminated() const;
  // Returns when every observed application has terminated (at once when
  // none is left). Fails only with `Foundation::CancellationError`: when
  // the calling task is cancelled, or the observer is destroyed first.
  Async<void> waitForTermination() const;

  // How many tasks are suspended in `waitForTermination` (for tests).
  std::size_t waiterCountForTesting() const;
  // Runs `hook` in `waitForTermination` after the first look at the set
  // and before the waiter is stored (for tests of what may happen between).
  void setBeforeStoringWaiterForTesting(std::function<void()> hook);

  struct State;

 private:
  friend std::unique_ptr<TerminationObserver> terminationObserver(std::vector<std::string>, AppKit::NSWorkspace);
  explicit TerminationObserver(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

// Makes an observer of the running applications with these bundle
// identifiers (each looked up once), through `workspace`. Applications that
// have already terminated are not observed, also when they end while the
// observer is being made.
std::unique_ptr<TerminationObserver> terminationObserver(std::vector<std::string> bundleIDs,
                                                         AppKit::NSWorkspace workspace);
std::unique_ptr<TerminationObserver> terminationObserver(std::vector<std::string> bundleIDs);
// A braced list of identifiers (`terminationObserver({"com.example.app"})`)
// is a list of bundle identifiers, also with one element: without these,
// the call would be ambiguous with the one-identifier forms (and two
// literals would even fit the string's iterator-pair constructor).
std::unique_ptr<TerminationObserver> terminationObserver(std::initializer_list<std::string> bundleIDs,
                                                         AppKit::NSWorkspace workspace);
std::unique_ptr<TerminationObserver> terminationObserver(std::initializer_list<std::string> bundleIDs);
std::unique_ptr<TerminationObserver> terminationObserver(std::string bundleID, AppKit::NSWorkspace workspace);
std::unique_ptr<TerminationObserver> terminationObserver(std::string bundleID);

}  // namespace tolvane::NSRunningApplication
