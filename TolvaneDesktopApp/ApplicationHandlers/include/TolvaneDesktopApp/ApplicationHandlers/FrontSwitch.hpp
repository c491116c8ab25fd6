#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::ApplicationHandlers {

// What bringing a source application to the front remembers, so the
// program can take its own window back afterwards.
struct FrontSwitch {
  // Whether the program was active with a key window that is not a
  // floating panel: only then is anything undone.
  bool shouldRestore = false;
  // Held weakly: the undo runs after the request and must not keep a
  // closed window alive.
  std::weak_ptr<AppKit::NSWindow> ownKeyWindow;
  std::optional<std::int32_t> savedLevel;
};

// The floating level our key window keeps while the source is in front.
inline constexpr std::int32_t kFrontSwitchLevel = 3;

// Raises our key window to the floating level (only when the switch will
// be undone) and activates `application` with no options, without waiting.
// Main actor.
FrontSwitch bringToFront(const AppKit::NSRunningApplication& application);

// Activates the program again (1 s, tolerance 0.1 s) and gives the key
// window its level back; ends quietly when the activation fails. Main
// actor; run only inside the task `undoFrontSwitch` starts.
Async<void> restoreAfterFrontSwitch(FrontSwitch frontSwitch);

// Starts the undo as a main-actor task nobody waits for, when the switch
// says so; does nothing otherwise (the source stays in front).
void undoFrontSwitch(const FrontSwitch& frontSwitch);

}  // namespace tolvane::ApplicationHandlers
