#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "AppKit/NSEvent.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

namespace tolvane::ApplicationObservers {

// Takes Command-Escape out of the system's event stream while the
// launcher's main window is key and the system's game overlay shortcut
// (symbolic hotkey 260) is on, and hands the key press to the application
// itself, so that its key window receives it. Shared by the main actor,
// which refreshes the state, and the keyboard interceptor's tap thread,
// which asks for a verdict on every key-down (the interceptor's closure
// holds it). The verdict never waits on the main actor.
class CommandEscapeEventHandler {
 public:
  // What the tap thread needs to know of the main actor's world.
  struct State {
    // Whether the launcher's main window was key at the last refresh.
    bool isMainWindowKey = false;
    // The running Dock's process, at the last refresh.
    std::optional<std::int32_t> dockPID;
    friend bool operator==(const State&, const State&) = default;
  };

  // What the verdict asks of the system; each called on the tap thread,
  // only for Command-Escape while the main window is key.
  struct Environment {
    // Whether the game overlay shortcut is enabled
    // (`SymbolicHotkey::gameOverlay.isEnabled()` when empty).
    std::function<bool()> isGameOverlayShortcutEnabled;
    // The owner of the first on-screen window without desktop elements,
    // front to back; none without a list, a window or an owner (the window
    // server's list when empty).
    std::function<std::optional<std::int32_t>()> frontmostOnScreenWindowOwner;
    // Hands the key press to the application's own event dispatch, on the
    // main actor (the shared application's when empty).
    std::function<void(const AppKit::NSEvent& event)> sendEvent;
  };

  static constexpr std::uint16_t kEscapeKeyCode = 53;

  CommandEscapeEventHandler(State state, Environment environment);

  // Main actor: stores a refreshed state.
  void setState(State state);
  State state() const;

  // Tap thread: `drop` for Command-Escape with the main window key, the
  // shortcut on and the Dock not owning the frontmost on-screen window,
  // after starting the main-actor task that re-delivers it; `passthrough`
  // for everything else.
  Keyboard::Interceptor::EventModification handle(const ApplicationServices::CGEventRef& event);

  // Whether `flags`, without the device-dependent low 16 bits, are exactly
  // Command.
  static bool isCommandOnly(ApplicationServices::CGEventFlags flags);
  // The application event of a key-down; none for any other event.
  static std::optional<AppKit::NSEvent> applicationEvent(const ApplicationServices::CGEvent& event);

 private:
  // Held only to copy or store the two fields.
  mutable std::mutex mutex_;
  State state_;
  const Environment environment_;
};

}  // namespace tolvane::ApplicationObservers
