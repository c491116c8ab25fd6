#pragma once

#include <sys/types.h>

#include <map>
#include <optional>

#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

class World;

// A process's key window as it told the world (`AppKit::SetKeyWindow`).
struct KeyWindowRecord {
  WindowNumber window = 0;
  bool nonactivatingPanel = false;
  bool operator==(const KeyWindowRecord&) const = default;
};

// The keyboard focus as the key windows of processes move it. Each process
// of the system tells the world its key window; keys go to the frontmost
// application, except while a process's key window is a non-activating
// panel: that process takes the keys and the frontmost application stays
// frontmost. Activating another application, pressing the pointer on
// another application's window, or another process's panel becoming key
// takes the focus back from the panel: its process hears
// `KeyFocusRevoked` (journaled "keyFocusRevoked" with "to", the process
// that took it), and its key window resigns. A part of the world
// (`World::keyFocus()`, made at first use), on its queue only (checked by
// the world's accessor).
class WorldKeyFocus {
 public:
  explicit WorldKeyFocus(World& world) : world_(world) {}
  WorldKeyFocus(const WorldKeyFocus&) = delete;
  WorldKeyFocus& operator=(const WorldKeyFocus&) = delete;

  // Process `pid` tells its key window (nothing: it has none), journaled
  // "setKeyWindow". A non-activating panel takes the focus (from another
  // process's panel too); any other window, or none, gives up a focus the
  // process held by a panel, and a window of the frontmost application
  // takes the focus from another process's panel.
  void setKeyWindow(pid_t pid, std::optional<WindowNumber> window, bool nonactivatingPanel);
  // The key window `pid` told last; nothing when it has none.
  std::optional<KeyWindowRecord> keyWindow(pid_t pid) const;

  // The process whose non-activating panel holds the keyboard focus: its
  // application runs, shows and is connected, and the panel is ordered in.
  std::optional<pid_t> panelFocus() const;
  // The process that key events reach: the panel's, else the frontmost
  // application.
  std::optional<pid_t> keyFocus() const;

  // `pid` takes the keyboard focus (it was activated, or its window was
  // pressed): a panel of another process loses it, and that process is
  // told.
  void takenBy(pid_t pid);

 private:
  World& world_;
  std::map<pid_t, KeyWindowRecord> keyWindows_;
  // The process whose panel took the focus last, until it is taken back;
  // `panelFocus` says whether it still holds it.
  std::optional<pid_t> panelHolder_;
};

}  // namespace SimulatedDesktop
