#include "TolvaneDesktopApp/ApplicationObservers/NSWorkspace+RunningApplications.hpp"

#include <any>
#include <atomic>
#include <string>
#include <utility>

#include "Foundation/NSObject.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::NSWorkspace {

namespace {

using AppKit::NSRunningApplication;

// The shared model; swapped whole so that readers on other threads see one
// model or the next. Never destroyed.
std::atomic<std::shared_ptr<RunningApplications>>& sharedModel() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<RunningApplications>>> model;
  return *model;
}
// Serialises the making of the shared model, so that two first uses make one.
std::mutex& sharedModelMutex() {
  static std::mutex mutex;  // trivially destructible
  return mutex;
}

// The running application a hide or unhide notification names, if any.
std::optional<NSRunningApplication> notifiedApplication(const Foundation::Notification& notification) {
  const auto& info = notification.userInfo();
  auto entry = info.find(std::string(AppKit::NSWorkspaceApplicationKey));
  if (entry == info.end()) return std::nullopt;
  const auto* application = std::any_cast<NSRunningApplication>(&entry->second);
  if (!application) return std::nullopt;
  return *application;
}

}  // namespace

// What one iterator installed: the two notification registrations and the
// key-value observation, removed together when its consumer is cancelled.
struct RunningApplications::Observers {
  std::shared_ptr<Foundation::NotificationCenter> center;
  std::optional<Foundation::NotificationCenter::ObserverToken> didHide;
  std::optional<Foundation::NotificationCenter::ObserverToken> didUnhide;
  std::unique_ptr<AppKit::NSRunningApplicationObservation> runningApplications;

  void remove() {
    if (didHide) center->removeObserver(*didHide);
    if (didUnhide) center->removeObserver(*didUnhide);
    if (runningApplications) runningApplications->invalidate();
  }
};

std::shared_ptr<RunningApplications> RunningApplications::shared() {
  if (auto model = sharedModel().load()) return model;
  std::lock_guard lock(sharedModelMutex());
  if (auto model = sharedModel().load()) return model;
  auto model = make(TaskPriority::low, AppKit::NSWorkspace::shared());
  sharedModel().store(model);
  return model;
}

void RunningApplications::resetSharedForTesting() {
  std::lock_guard lock(sharedModelMutex());
  sharedModel().store(nullptr);
}

RunningApplications::RunningApplications(std::optional<TaskPriority> priority, AppKit::NSWorkspace workspace)
    : priority_(priority),
      workspace_(std::move(workspace)),
      queue_(std::string(kQueueLabel), Dispatch::DispatchQoS::utility, Dispatch::DispatchQueue::Attributes::serial(),
             Dispatch::DispatchQueue::AutoreleaseFrequency::inherit) {}

std::shared_ptr<RunningApplications> RunningApplications::make(std::optional<TaskPriority> priority,
                                                               AppKit::NSWorkspace workspace) {
  std::shared_ptr<RunningApplications> model(new RunningApplications(priority, std::move(workspace)));
  // The applications of this moment, recorded on the queue.
  auto running = model->workspace_.runningApplications();
  model->queue_.async([weak = std::weak_ptr(model), running = std::move(running)] {
    if (auto alive = weak.lock()) alive->fill(running);
  });
  return model;
}

std::optional<RunningApplications::Record> RunningApplications::record(const NSRunningApplication& application,
                                                                       const AppKit::NSWorkspace& workspace) {
  if (application.activationPolicy == AppKit::NSApplicationActivationPolicy::prohibited) return std::nullopt;
  if (!application.bundleURL) return std::nullopt;
  return Record{std::string(trimmingTrailingSlash(application.bundleURL->path())), workspace.isHidden(application),
                application.bundleIdentifier, application.localizedName};
}

RunningApplications::List RunningApplications::runningApplications() const {
  std::lock_guard lock(mutex_);
  return listLocked();
}

RunningApplications::List RunningApplications::listLocked() const {
  List list;
  list.reserve(records_.size());
  for (const auto& [pid, record] : records_) list.push_back(record);
  return list;
}

void RunningApplications::fill(const std::vector<NSRunningApplication>& applications) {
  queue_.preconditionOnQueue();
  std::map<pid_t, Record> made;
  for (const auto& application : applications) {
    if (auto one = record(application, workspace_)) made.emplace(application.processIdentifier, std::move(*one));
  }
  std::lock_guard lock(mutex_);
  // Records already there (an iterator's launch may have come first) stay.
  records_.merge(made);
}

void RunningApplications::changeVisibility(const NSRunningApplication& application, bool hidden,
                                           const AsyncStream<List>::Continuation& sink) {
  queue_.preconditionOnQueue();
  std::lock_guard lock(mutex_);
  if (auto found = records_.find(application.processIdentifier); found != records_.end()) {
    found->second.hidden = hidden;
  }
  // The list goes out even when the application has no record.
  sink.yield(listLocked());
}

void RunningApplications::changeRunning(const AppKit::NSWorkspaceRunningApplicationsChange& change,
                                        const AsyncStream<List>::Continuation& sink) {
  queue_.preconditionOnQueue();
  switch (change.kind) {
    case Foundation::NSKeyValueChange::removal: {
      std::lock_guard lock(mutex_);
      bool removed = false;
      for (const auto& application : change.oldValue.value_or(std::vector<NSRunningApplication>{})) {
        removed = records_.erase(application.processIdentifier) > 0 || removed;
      }
      if (removed) sink.yield(listLocked());
      return;
    }
    case Foundation::NSKeyValueChange::insertion: {
      // Made before the lock is taken: only this queue changes the map, so
      // the order of the changes is kept, and readers wait only for the copy.
      std::vector<std::pair<pid_t, Record>> made;
      for (const auto& application : change.newValue.value_or(std::vector<NSRunningApplication>{})) {
        if (auto one = record(application, workspace_))
          made.emplace_back(application.processIdentifier, std::move(*one));
      }
      std::lock_guard lock(mutex_);
      for (auto& [pid, one] : made) records_.insert_or_assign(pid, std::move(one));
      if (!made.empty()) sink.yield(listLocked());
      return;
    }
    case Foundation::NSKeyValueChange::setting:
    case Foundation::NSKeyValueChange::replacement:
      return;
  }
}

AsyncStream<RunningApplications::List> RunningApplications::makeAsyncIterator() {
  auto [stream, sink] = AsyncStream<List>::makeStream(AsyncStreamBufferingPolicy::unbounded());
  // Not awaited: the observers are in place once the main actor has run it.
  // It ends by itself after installing them.
  MainActor::startTask([weak = weak_from_this(), sink = sink]() -> Async<void> {
    installObservers(weak, sink);
    co_return;
  });
  return stream;
}

void RunningApplications::installObservers(const std::weak_ptr<RunningApplications>& weak,
                                           AsyncStream<List>::Continuation sink) {
  auto model = weak.lock();
  if (!model) return;
  auto workspace = model->workspace_;
  auto observers = std::make_shared<Observers>();
  observers->center = workspace.notificationCenter();
  auto visibility = [weak, sink](bool hidden) {
    return [weak, sink, hidden](const Foundation::Notification& notification) {
      auto alive = weak.lock();
      if (!alive) return;
      auto application = notifiedApplication(notification);
      if (!application) return;
      alive->queue_.async([weak, sink, hidden, application = std::move(*application)] {
        if (auto model = weak.lock()) model->changeVisibility(application, hidden, sink);
      });
    };
  };
  observers->didHide = observers->center->addObserver(
      Foundation::Notification::Name(AppKit::NSWorkspaceDidHideApplicationNotification), nullptr, visibility(true));
  observers->didUnhide = observers->center->addObserver(
      Foundation::Notification::Name(AppKit::NSWorkspaceDidUnhideApplicationNotification), nullptr, visibility(false));
  observers->runningApplications = workspace.observeRunningApplications(
      Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionOld,
      [weak, sink](const AppKit::NSWorkspaceRunningApplicationsChange& change) {
        auto alive = weak.lock();
        if (!alive) return;
        alive->queue_.async([weak, sink, change] {
          if (auto model = weak.lock()) model->changeRunning(change, sink);
        });
      });
  // Only a cancelled consumer takes the observers away; the stream never
  // finishes by itself. The handler holds them (and through them the
  // sink): the cycle ends when the handler runs.
  sink.setOnTermination([observers](AsyncStreamTermination reason) {
    if (reason == AsyncStreamTermination::cancelled) observers->remove();
  });
}

}  // namespace tolvane::NSWorkspace
