#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneKit/Concurrency/AnyTask.hpp"
#include "TolvaneKit/Values/Single.hpp"

namespace tolvane {

// The last few places that had the focus: other applications that became
// frontmost and this program's own windows that became key, oldest first,
// at most `capacity` of them. Made shared (`make`), which starts its three
// observations: the workspace's frontmost application (the current one
// first) and the default notification centre's window did-become-key and
// did-resign-key notifications. Each is consumed in a task of its own that
// hops to the main actor for every element and holds the history weakly;
// releasing the history cancels them. The entries change on the main actor
// only, and are read there.
class FrontmostEntityHistory : public std::enable_shared_from_this<FrontmostEntityHistory> {
 public:
  // One focus change: the application, and this program's window when one
  // of them became key (held weakly: it reads as absent once the window is
  // gone).
  struct Entity {
    AppKit::NSRunningApplication app;
    std::weak_ptr<AppKit::NSWindow> window;

    // The window, or nothing (an application entry, or a window gone).
    std::shared_ptr<AppKit::NSWindow> windowObject() const { return window.lock(); }
  };

  // Makes a history of `capacity` entries (at least 1: a smaller one stops
  // the process) over `workspace` and starts observing.
  static std::shared_ptr<FrontmostEntityHistory> make(std::ptrdiff_t capacity,
                                                      AppKit::NSWorkspace workspace = AppKit::NSWorkspace::shared());

  FrontmostEntityHistory(const FrontmostEntityHistory&) = delete;
  FrontmostEntityHistory& operator=(const FrontmostEntityHistory&) = delete;
  ~FrontmostEntityHistory() = default;

  std::size_t capacity() const { return capacity_; }
  // The entries, oldest first. Main actor.
  const std::deque<Entity>& entities() const { return entities_; }

  // The handlers of the three observations (main actor); the tasks call
  // them, and tests may.
  void applicationBecameFrontmost(const AppKit::NSRunningApplication& application);
  void windowBecameKey(const Foundation::Notification& notification);
  void windowResignedKey(const Foundation::Notification& notification);

 protected:
  FrontmostEntityHistory(std::size_t capacity, AppKit::NSWorkspace workspace);

 private:
  void start();
  void append(Entity entity);

  std::size_t capacity_;
  AppKit::NSWorkspace workspace_;
  std::deque<Entity> entities_;
  Single<AnyTask> frontmostApplicationObserver_;
  Single<AnyTask> windowDidBecomeKeyObserver_;
  Single<AnyTask> windowDidResignKeyObserver_;
};

}  // namespace tolvane

// The queries over the process's installed history; each gives nothing
// when none is installed. They read entries that change on the main actor,
// so they are called there.
namespace tolvane::NSWorkspace {

using Entity = FrontmostEntityHistory::Entity;

// The process-wide slot, shared by every workspace: the installed history
// (held strongly), or nothing. Any thread.
std::shared_ptr<FrontmostEntityHistory> frontmostEntityHistory();
void setFrontmostEntityHistory(std::shared_ptr<FrontmostEntityHistory> history);

// The newest entity for which `predicate` holds.
std::optional<Entity> lastFrontmostEntity(const std::function<bool(const Entity&)>& predicate);
// The newest entity whose window is absent or is none of `windows` (null
// entries match nothing); with an empty list the newest entity.
std::optional<Entity> lastFrontmostEntity(const std::vector<std::shared_ptr<AppKit::NSWindow>>& windows);
// The newest entity whose window is absent or not a floating panel. Checks
// that it runs on the main actor.
std::optional<Entity> frontmostEntityExcludingFloatingPanels();
// The same over every entry but the newest: nothing with fewer than two.
std::optional<Entity> previousFrontmostEntityExcludingFloatingPanels();

}  // namespace tolvane::NSWorkspace
