#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence+ForEach.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

namespace {

// The frontmost application as a stream: the current one first, then each
// change; absent values are dropped. The stream owns the observation,
// which ends with it.
AsyncStream<AppKit::NSRunningApplication> frontmostApplications(const AppKit::NSWorkspace& workspace) {
  auto made = AsyncStream<AppKit::NSRunningApplication>::makeStream();
  auto stream = std::move(made.first);
  auto continuation = made.second;
  std::shared_ptr<AppKit::NSRunningApplicationObservation> observation =
      workspace.observeFrontmostApplication([continuation](const std::optional<AppKit::NSRunningApplication>& app) {
        if (app) continuation.yield(*app);
      });
  continuation.setOnTermination([observation](auto) {
    if (observation) observation->invalidate();
  });
  return stream;
}

// Runs `body` on the main actor and waits for it.
// (Lambdas are named before they reach a `co_await`: g++ 12 destroys a
// temporary one there twice.)
template <class F>
Async<void> onMainActorForHistory(F body) {
  auto operation = [body = std::move(body)]() mutable -> Async<void> {
    body();
    co_return;
  };
  auto task = MainActor::startTask(std::move(operation));
  co_await task.value();
}

bool isFloatingPanel(const std::shared_ptr<AppKit::NSWindow>& window) {
  auto panel = std::dynamic_pointer_cast<AppKit::NSPanel>(window);
  return panel && panel->isFloatingPanel();
}

bool sameApplication(const AppKit::NSRunningApplication& lhs, const AppKit::NSRunningApplication& rhs) {
  return lhs.processIdentifier == rhs.processIdentifier;
}

}  // namespace

FrontmostEntityHistory::FrontmostEntityHistory(std::size_t capacity, AppKit::NSWorkspace workspace)
    : capacity_(capacity), workspace_(std::move(workspace)) {}

std::shared_ptr<FrontmostEntityHistory> FrontmostEntityHistory::make(std::ptrdiff_t capacity,
                                                                     AppKit::NSWorkspace workspace) {
  if (capacity < 1) Foundation::fatalError("A frontmost entity history keeps at least one entity");
  // The constructor is protected; a local type reaches it for make_shared.
  struct Made final : FrontmostEntityHistory {
    Made(std::size_t capacity, AppKit::NSWorkspace workspace)
        : FrontmostEntityHistory(capacity, std::move(workspace)) {}
  };
  std::shared_ptr<FrontmostEntityHistory> history =
      std::make_shared<Made>(static_cast<std::size_t>(capacity), std::move(workspace));
  history->start();
  return history;
}

void FrontmostEntityHistory::start() {
  std::weak_ptr<FrontmostEntityHistory> weak = weak_from_this();
  frontmostApplicationObserver_.setProjectedValue(
      forEach(frontmostApplications(workspace_), [weak](AppKit::NSRunningApplication application) -> Async<void> {
        auto handle = [weak, application = std::move(application)] {
          if (auto history = weak.lock()) history->applicationBecameFrontmost(application);
        };
        co_await onMainActorForHistory(std::move(handle));
      }));
  const auto& center = Foundation::NotificationCenter::defaultCenter();
  windowDidBecomeKeyObserver_.setProjectedValue(
      forEach(notifications(center, {std::string(AppKit::NSWindowDidBecomeKeyNotification)}),
              [weak](Foundation::Notification notification) -> Async<void> {
                auto handle = [weak, notification = std::move(notification)] {
                  if (auto history = weak.lock()) history->windowBecameKey(notification);
                };
                co_await onMainActorForHistory(std::move(handle));
              }));
  windowDidResignKeyObserver_.setProjectedValue(
      forEach(notifications(center, {std::string(AppKit::NSWindowDidResignKeyNotification)}),
              [weak](Foundation::Notification notification) -> Async<void> {
                auto handle = [weak, notification = std::move(notification)] {
                  if (auto history = weak.lock()) history->windowResignedKey(notification);
                };
                co_await onMainActorForHistory(std::move(handle));
              }));
}

void FrontmostEntityHistory::append(Entity entity) {
  while (entities_.size() >= capacity_) entities_.pop_front();
  entities_.push_back(std::move(entity));
}

void FrontmostEntityHistory::applicationBecameFrontmost(const AppKit::NSRunningApplication& application) {
  MainActor::preconditionIsolated();
  if (sameApplication(application, AppKit::NSRunningApplication::current())) return;
  // No check against the newest entry: each change is one entry.
  append(Entity{application, {}});
}

void FrontmostEntityHistory::windowBecameKey(const Foundation::Notification& notification) {
  MainActor::preconditionIsolated();
  auto window = notification.objectAs<AppKit::NSWindow>();
  if (!window) return;
  if (!entities_.empty() && entities_.back().windowObject() == window) return;
  append(Entity{AppKit::NSRunningApplication::current(), window});
}

void FrontmostEntityHistory::windowResignedKey(const Foundation::Notification& notification) {
  MainActor::preconditionIsolated();
  auto window = notification.objectAs<AppKit::NSWindow>();
  if (!window || !isFloatingPanel(window)) return;
  if (AppKit::NSApplication::shared()->keyWindow()) return;
  auto frontmost = workspace_.frontmostApplication();
  if (!frontmost) return;
  if (!entities_.empty() && sameApplication(entities_.back().app, *frontmost)) return;
  append(Entity{*frontmost, {}});
}

}  // namespace tolvane

namespace tolvane::NSWorkspace {

namespace {

// Never destroyed: a pool thread may read it while the process exits.
std::atomic<std::shared_ptr<FrontmostEntityHistory>>& slot() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<FrontmostEntityHistory>>> history;
  return *history;
}

// The first entity, newest first, of the entries but the `skipNewest`
// newest, that `accept` takes.
template <class Accept>
std::optional<Entity> newest(std::size_t skipNewest, Accept accept) {
  auto history = slot().load();
  if (!history) return std::nullopt;
  const auto& entities = history->entities();
  if (entities.size() <= skipNewest) return std::nullopt;
  for (auto it = entities.rbegin() + static_cast<std::ptrdiff_t>(skipNewest); it != entities.rend(); ++it) {
    if (accept(*it)) return *it;
  }
  return std::nullopt;
}

// The main actor's check for the queries: the main thread passes also
// outside the main loop (a program's start, a test's body); anywhere else
// stops the process with the main actor's message.
void checkHistoryMainActor() {
  if (!MainActor::isMainThread()) MainActor::preconditionIsolated();
}

bool notAFloatingPanel(const Entity& entity) {
  auto window = entity.windowObject();
  return !window || !isFloatingPanel(window);
}

}  // namespace

std::shared_ptr<FrontmostEntityHistory> frontmostEntityHistory() { return slot().load(); }

void setFrontmostEntityHistory(std::shared_ptr<FrontmostEntityHistory> history) { slot().store(std::move(history)); }

std::optional<Entity> lastFrontmostEntity(const std::function<bool(const Entity&)>& predicate) {
  return newest(0, predicate);
}

std::optional<Entity> lastFrontmostEntity(const std::vector<std::shared_ptr<AppKit::NSWindow>>& windows) {
  return newest(0, [&windows](const Entity& entity) {
    auto window = entity.windowObject();
    if (!window) return true;
    return std::none_of(windows.begin(), windows.end(),
                        [&window](const std::shared_ptr<AppKit::NSWindow>& excluded) { return excluded == window; });
  });
}

std::optional<Entity> frontmostEntityExcludingFloatingPanels() {
  checkHistoryMainActor();
  return newest(0, notAFloatingPanel);
}

std::optional<Entity> previousFrontmostEntityExcludingFloatingPanels() {
  checkHistoryMainActor();
  return newest(1, notAFloatingPanel);
}

}  // namespace tolvane::NSWorkspace
