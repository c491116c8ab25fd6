#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneDesktopApp/Records/ApplicationsGetAllRunningHandler+RunningApplication.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::NSWorkspace {

// The user-visible running applications: one record per running
// application that is not prohibited from the user interface and has a
// bundle, kept current on its own serial queue
// ("com.tolvane.running-applications", utility), and a sequence that
// delivers the whole list again at every launch, end, hide and unhide.
//
// The records live behind a mutex; every change and every yield runs on
// the queue, in the order the changes were told, inside the mutex, so a
// snapshot taken on any other thread matches one delivered list. The map
// is filled once at creation; afterwards it changes only through live
// iterators, each of which installs its own observers (on the main actor)
// and removes them when its consumer is cancelled. Shared ownership:
// observers and queued work hold the model weakly.
class RunningApplications : public std::enable_shared_from_this<RunningApplications> {
 public:
  using Record = ApplicationsGetAllRunningHandler::RunningApplication;
  using List = std::vector<Record>;
  static constexpr std::string_view kQueueLabel = "com.tolvane.running-applications";

  // The process's model over the installed workspace, made on first use
  // with low priority. Never destroyed (queued work and observers may still
  // reach it while the process exits).
  static std::shared_ptr<RunningApplications> shared();
  // Lets the next `shared()` make a new model (each test has its own world).
  static void resetSharedForTesting();

  // Makes a model over `workspace` and schedules the initial fill: the
  // applications running now, recorded on the queue.
  static std::shared_ptr<RunningApplications> make(std::optional<TaskPriority> priority, AppKit::NSWorkspace workspace);

  RunningApplications(const RunningApplications&) = delete;
  RunningApplications& operator=(const RunningApplications&) = delete;

  const std::optional<TaskPriority>& priority() const { return priority_; }
  const Dispatch::DispatchQueue& queue() const { return queue_; }

  // A copy of every record, in the map's order, taken under the lock.
  List runningApplications() const;

  // Returns a new, independent sequence of lists: nothing until the first
  // change after its observers are in place (a task on the main actor
  // installs them, so changes right after this returns can be missed),
  // then the whole list at each change. It never ends by itself; when its
  // consumer is cancelled (or drops it) its observers are removed.
  AsyncStream<List> makeAsyncIterator();

  // The record of a running application; nothing for one whose activation
  // policy is prohibited or that has no bundle. Reads the live hidden
  // state from `workspace`.
  static std::optional<Record> record(const AppKit::NSRunningApplication& application,
                                      const AppKit::NSWorkspace& workspace);

 private:
  RunningApplications(std::optional<TaskPriority> priority, AppKit::NSWorkspace workspace);

  struct Observers;
  static void installObservers(const std::weak_ptr<RunningApplications>& weak, AsyncStream<List>::Continuation sink);
  // The work items; each runs on the queue.
  void fill(const std::vector<AppKit::NSRunningApplication>& applications);
  void changeVisibility(const AppKit::NSRunningApplication& application, bool hidden,
                        const AsyncStream<List>::Continuation& sink);
  void changeRunning(const AppKit::NSWorkspaceRunningApplicationsChange& change,
                     const AsyncStream<List>::Continuation& sink);
  List listLocked() const;

  std::optional<TaskPriority> priority_;
  AppKit::NSWorkspace workspace_;
  Dispatch::DispatchQueue queue_;
  mutable std::mutex mutex_;
  // By process id: a running application is one object per process.
  std::map<pid_t, Record> records_;
};

}  // namespace tolvane::NSWorkspace
