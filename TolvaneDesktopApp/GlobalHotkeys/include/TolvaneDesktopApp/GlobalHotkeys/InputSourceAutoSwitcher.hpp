#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tolvane {

// Enforces one keyboard input source while the launcher's main window is
// shown: the window's appearance selects the target and remembers what was
// current, its disappearance gives that back, unless the user picked
// another source meanwhile. Main actor only (checked at each entry), all
// synchronous; the main window owns at most one, and dropping it restores
// nothing. Logs and throws in the "macos-utils" domain.
class InputSourceAutoSwitcher {
 public:
  // What the window reports: about to be shown, became key, resigned key
  // (or a show was abandoned).
  enum class WindowEvent : std::uint8_t { appear, becomeKey, disappear };

  // A switcher for the enabled input source `target`. Throws a
  // `CommonError` ("Unable to find input source") for an empty identifier,
  // before any listing, or one that names no enabled source; passes a
  // failed listing on.
  explicit InputSourceAutoSwitcher(std::string target);
  InputSourceAutoSwitcher(const InputSourceAutoSwitcher&) = delete;
  InputSourceAutoSwitcher& operator=(const InputSourceAutoSwitcher&) = delete;

  const std::string& targetId() const { return targetId_; }

  // Reports one window event (`switch(to:)`): notices a change the user
  // made since the switch, then switches to the target or back. Throws
  // only a failed listing; every other failure is logged.
  void switchTo(WindowEvent event);
  // Selects the target now, remembering the current source, unless the
  // target is current already. Throws only a failed listing.
  void switchToTarget();

  // "idle", "userOverride" or "switched(to: <identifier>)", for tests.
  std::string stateDescriptionForTesting() const;

 private:
  // Turns a switch the user undid into `userOverride`.
  void checkOverride();
  void switchBack(const std::string& previous);

  // Nothing to return to.
  struct Idle {};
  // The switcher had switched, but the current source is no longer the
  // target: nothing will be restored.
  struct UserOverride {};
  // The target was selected; `previous` was current just before.
  struct Switched {
    std::string previous;
  };

  std::string targetId_;
  std::variant<Idle, UserOverride, Switched> state_;
};

}  // namespace tolvane
