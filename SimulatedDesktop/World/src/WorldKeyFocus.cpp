/*
 * Works out which process the typed keys go to: the holder of a non-activating panel while that
 * panel can still take them, otherwise the frontmost application. setKeyWindow keeps one key
 * window record per process and the one panel holder. panelFocus checks that holder against the
 * world's present state at each call, so a holder that ends, hides or orders its panel out stops
 * getting keys although panelHolder_ still names it.
 */
#include "SimulatedDesktop/WorldKeyFocus.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "AppKit/WindowServerConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

WorldKeyFocus& World::keyFocus() {
  checkOnQueue();
  if (!keyFocus_) keyFocus_ = std::make_unique<WorldKeyFocus>(*this);
  return *keyFocus_;
}

const WorldKeyFocus& World::keyFocus() const {
  checkOnQueue();
  // Made at first use, also by a reader.
  if (!keyFocus_) keyFocus_ = std::make_unique<WorldKeyFocus>(const_cast<World&>(*this));
  return *keyFocus_;
}

void WorldKeyFocus::setKeyWindow(pid_t pid, std::optional<WindowNumber> window, bool nonactivatingPanel) {
  World::Access world(world_);
  world.record(pid, journal::kSetKeyWindow,
               {{"window", window ? std::to_string(*window) : std::string("none")},
                {"nonactivatingPanel", nonactivatingPanel && window ? "true" : "false"}});
  if (!window) {
    keyWindows_.erase(pid);
    if (panelHolder_ == pid) panelHolder_.reset();
    return;
  }
  keyWindows_.insert_or_assign(pid, KeyWindowRecord{*window, nonactivatingPanel});
  if (nonactivatingPanel) {
    // Must come before the assignment below: takenBy reads the old holder from panelHolder_ to
    // tell it that its keys are gone.
    takenBy(pid);
    panelHolder_ = pid;
    return;
  }
  if (panelHolder_ == pid) {
    // The process's own window took the key from its panel: the keys go
    // back to the frontmost application, as an inactive application's
    // window takes none.
    panelHolder_.reset();
  } else if (world_.frontmost() == pid) {
    // An ordinary key window ends another process's panel focus only when its own process is
    // frontmost. Otherwise just the record above changes.
    takenBy(pid);
  }
}

std::optional<KeyWindowRecord> WorldKeyFocus::keyWindow(pid_t pid) const {
  auto found = keyWindows_.find(pid);
  if (found == keyWindows_.end()) return std::nullopt;
  return found->second;
}

std::optional<pid_t> WorldKeyFocus::panelFocus() const {
  if (!panelHolder_) return std::nullopt;
  World::Access world(world_);
  const auto* app = world.find(*panelHolder_);
  auto record = keyWindow(*panelHolder_);
  if (!app || app->terminated || app->hidden || !record || !record->nonactivatingPanel ||
      !world.isConnected(*panelHolder_)) {
    return std::nullopt;
  }
  const auto& windows = world.windows();
  bool orderedIn = std::any_of(windows.begin(), windows.end(), [&record](const Window& window) {
    return window.number == record->window && window.orderedIn;
  });
  if (!orderedIn) return std::nullopt;
  return panelHolder_;
}

std::optional<pid_t> WorldKeyFocus::keyFocus() const {
  if (auto panel = panelFocus()) return panel;
  return world_.frontmost();
}

// Does nothing when pid already holds the keys, so a process moving from one panel to another gets
// no revocation. The holder is cleared even when nobody can be told.
void WorldKeyFocus::takenBy(pid_t pid) {
  if (!panelHolder_ || *panelHolder_ == pid) return;
  auto holder = *panelHolder_;
  panelHolder_.reset();
  World::Access world(world_);
  // A process that has ended or let go of the window server has nobody to
  // tell.
  const auto* app = world.find(holder);
  if (!app || app->terminated || !world.isConnected(holder)) return;
  world.record(holder, journal::kKeyFocusRevoked, {{"to", std::to_string(pid)}});
  world.deliver(holder, AppKit::KeyFocusRevoked{});
}

}  // namespace SimulatedDesktop
