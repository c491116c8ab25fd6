#pragma once

#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The Spotlight gesture's interception and the Dock's gesture preferences
// (`SpotlightGestureInterceptor`, `SpotlightGesture`), as far as settings
// harmonisation undoes a replacement of the gesture. The system handlers
// subsystem implements it; until then a placeholder stands in.
class SpotlightGestureInterface {
 public:
  SpotlightGestureInterface() = default;
  SpotlightGestureInterface(const SpotlightGestureInterface&) = delete;
  SpotlightGestureInterface& operator=(const SpotlightGestureInterface&) = delete;
  virtual ~SpotlightGestureInterface() = default;

  // Main actor. Stops intercepting the Spotlight gesture on the shared
  // interceptor (made on first use); throws when it cannot.
  virtual void unhookInterceptor() = 0;
  // Sets the Dock's preferences for the Spotlight gesture and the
  // show-desktop gesture to the given values where they differ and
  // synchronises them; returns whether anything changed. Throws.
  virtual bool setDockGesturePreferences(bool spotlight, bool desktop) = 0;
  // Restarts the Dock so that changed gesture preferences take effect;
  // throws when the restart cannot be started or does not succeed.
  virtual Async<void> restartDock() = 0;
};

}  // namespace tolvane
