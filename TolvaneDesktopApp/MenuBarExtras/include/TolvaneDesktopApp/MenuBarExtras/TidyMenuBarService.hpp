#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/NSObject.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The guard of a status item's saved position: while it lives, a removal of
// the default `key` (the status bar deletes it with its item) writes the
// old value back. Any other change is left alone. Main actor.
class StatusItemPositionObserver {
 public:
  StatusItemPositionObserver(std::shared_ptr<Foundation::NSUserDefaults> defaults, std::string key);
  ~StatusItemPositionObserver();
  StatusItemPositionObserver(const StatusItemPositionObserver&) = delete;
  StatusItemPositionObserver& operator=(const StatusItemPositionObserver&) = delete;

 private:
  std::shared_ptr<Foundation::NSKeyValueObservation> observation_;
};

// The tidy menu bar separator: a small status item the user Command-drags
// to a place of their choice; everything to its left (the separator
// included) is pushed out of the menu bar (length 10000) whenever the
// pointer is not over the menu bar's band right of one third of the screen
// and left of the separator, and comes back (length 20) as soon as it is.
// One exists while the feature is on; releasing it switches it off (its
// monitors go, its item leaves the menu bar). Main actor only.
class TidyMenuBarService : public std::enable_shared_from_this<TidyMenuBarService> {
 public:
  static constexpr std::string_view kAutosaveName = "tolvaneTidy";
  static constexpr std::string_view kPreferredPositionKey = "NSStatusItem Preferred Position tolvaneTidy";
  static constexpr std::string_view kToolTip =
      "Hold \u2318 and drag this item. When not hovering the menu bar, everything to the item's left (including the "
      "item itself) will be hidden.";
  static constexpr double kRevealedLength = 20;
  static constexpr double kCollapsedLength = 10000;
  // The band's height when the application has no main menu.
  static constexpr double kDefaultMenuBarHeight = 22;
  static constexpr double kRightMargin = 30;
  static constexpr std::chrono::seconds kCollapseDelay{2};

  struct Environment {
    // The clock of the collapse's wait (the continuous clock when none).
    std::shared_ptr<const Clock> clock;
  };

  // Installs the two mouse-moved monitors (this application's and the
  // others') and makes the first visibility decision. `onDisabledByUser` is
  // called once the user has dragged the separator out of the menu bar.
  static std::shared_ptr<TidyMenuBarService> make(std::function<void()> onDisabledByUser, Environment environment = {});
  // Removes the global and then the local monitor and cancels the pending
  // collapse; the separator leaves the menu bar with the service.
  ~TidyMenuBarService();
  TidyMenuBarService(const TidyMenuBarService&) = delete;
  TidyMenuBarService& operator=(const TidyMenuBarService&) = delete;

  // Undoes what the service did to the menu bar, without taking the
  // separator's removal for the user's: logs "Cleanup tidy menu bar for
  // termination", drops the visibility observation and the position guard,
  // cancels the pending collapse and removes the separator from the status
  // bar when it was made (the status bar then deletes its saved position).
  // The monitors stay until the service is released.
  void cleanupForTermination();
  // Writes `value` (read earlier from the position key) back to the
  // standard defaults and synchronises them; nothing for nothing.
  static void writePreferredPosition(const std::optional<CoreFoundation::PropertyList>& value);
  // The current value of the position key in the standard defaults.
  static std::optional<CoreFoundation::PropertyList> preferredPosition();

  // Whether the menu bar's items are to show now: the pointer on a screen,
  // in its menu bar band, the separator placed in a window, and Command held
  // (`modifiers`) or the pointer between one third of the screen's width
  // and 30 points left of the separator's right edge. Makes the separator
  // when there is none yet.
  bool shouldRevealItems(AppKit::NSEvent::ModifierFlags modifiers);
  // Reveals at once (cancelling a pending collapse) or schedules a collapse
  // 2 s from now, replacing any pending one.
  void updateVisibility(AppKit::NSEvent::ModifierFlags modifiers);

  // The separator when it was made; none before.
  std::shared_ptr<AppKit::NSStatusItem> statusItemIfMade() const { return statusItem_; }
  // Whether a collapse is pending.
  bool isCollapsePending() const { return debounceTask_.has_value(); }

 private:
  TidyMenuBarService(std::function<void()> onDisabledByUser, Environment environment);
  // The separator, made by `makeStatusItem` on first use.
  const std::shared_ptr<AppKit::NSStatusItem>& statusItem();
  void makeStatusItem();
  void scheduleCollapse();
  // A mouse movement either monitor saw: a decision in a main-actor task.
  void mouseMoved(const AppKit::NSEvent& event);

  std::shared_ptr<AppKit::NSStatusItem> statusItem_;
  bool statusItemWasCreated_ = false;
  std::shared_ptr<AppKit::NSApplication::EventMonitor> localMonitor_;
  std::shared_ptr<AppKit::NSApplication::EventMonitor> globalMonitor_;
  std::shared_ptr<Foundation::NSKeyValueObservation> visibilitySubscription_;
  std::unique_ptr<StatusItemPositionObserver> statusItemSubscription_;
  std::optional<Task<void>> debounceTask_;
  // The modifier keys of the latest mouse movement (none at the start).
  AppKit::NSEvent::ModifierFlags lastModifiers_{0};
  std::function<void()> onDisabledByUser_;
  Environment environment_;
};

}  // namespace tolvane
