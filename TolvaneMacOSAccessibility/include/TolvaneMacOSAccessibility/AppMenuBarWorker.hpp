#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/WorkspaceService.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneMacOSAccessibility/Worker.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"

namespace tolvane::MacOSAccessibility {

// Other applications' menu bars: read into snapshots (one per process,
// kept in a cache), pressed by a path of titles, and kept warm while the
// menu-bar owner is observed. Main actor; owned by the session's router.
class AppMenuBarWorker final : public Worker {
 public:
  class Error : public Foundation::ErrorBase<Error> {
   public:
    enum class Kind { accessibilityPermissionMissing, accessibilityElementNotFound };
    explicit Error(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    std::string typeName() const override { return "TolvaneMacOSAccessibility.AppMenuBarWorker.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }
    std::string debugDescription() const override;

   private:
    Kind kind_;
  };

  // The raw shortcut attributes of an item.
  struct MenuItemShortcut {
    std::optional<std::string> character;
    std::optional<std::string> glyph;
    std::optional<std::int64_t> keyCode;
    std::optional<std::uint32_t> modifiersMask;
    bool operator==(const MenuItemShortcut&) const = default;
  };
  // An item's identity: its path and shortcut. `description()` is the
  // item's id in a snapshot: the titles, then the shortcut's text, joined
  // by U+001F.
  struct MenuItemIdentifier {
    std::vector<std::string> path;
    std::optional<MenuItemShortcut> shortcut;
    bool operator==(const MenuItemIdentifier&) const = default;
    std::string description() const;
  };

  using MenuBar = XPC::Accessibility::Response::AppMenuBar;
  struct Snapshot {
    std::optional<MenuBar> menuBar;  // nothing: invalidated
  };
  struct Cache {
    std::map<pid_t, Snapshot> snapshotPerPid;
  };

  // Plays the system alert sound; called once for each press that fails.
  using Beep = std::function<void()>;

  // `beep` by default plays the shared application's beep on the main actor.
  explicit AppMenuBarWorker(Beep beep = {});
  ~AppMenuBarWorker() override;

  // The menu bar of `pid`, from a usable cached snapshot when `useCache`.
  MenuBar menuBar(pid_t pid, bool useCache);
  // Walks the menu bar of `pid` (menus, then items down to depth 2).
  MenuBar fetchMenuBar(pid_t pid) const;
  // Presses the item at `path` in the menu-bar owner's menus; a failing
  // press beeps instead of throwing. The owner's snapshot is invalidated.
  void pressMenuItem(const std::vector<std::string>& path);
  AXUIElement menuItemElement(const std::vector<std::string>& path, pid_t pid) const;
  // Keeps the cache warm as the menu-bar owner changes and purges the
  // entries of applications that end. Calling it again replaces both.
  void startObservingMenuBar();

  const Cache& cache() const { return cache_->value; }

 private:
  struct SharedCache {
    Cache value;
  };
  static void ownerChanged(const std::shared_ptr<SharedCache>& cache, const AppKit::NSRunningApplication& owner);

  Beep beep_;
  std::unique_ptr<AppKit::NSRunningApplicationObservation> menuBarOwningApplicationObserver_;
  std::unique_ptr<AppKit::NSRunningApplicationObservation> applicationTerminationObserver_;
  // Shared with the observers' main-actor tasks, which hold it weakly.
  std::shared_ptr<SharedCache> cache_;
};

}  // namespace tolvane::MacOSAccessibility
