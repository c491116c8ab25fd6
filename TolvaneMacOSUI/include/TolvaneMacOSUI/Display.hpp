#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "TolvaneMacOSUtils/Keyboard/SymbolicHotkey.hpp"

namespace tolvane::MacOSUI {

// The window server's view of the desktops ("spaces"): the displays, their
// spaces, the space each shows, the space of a window and the screen of a
// space, read through the private spaces calls on the main connection; and
// moving the active desktop by steps, with the system's animation (the
// space-left and space-right hot keys) or without it (synthetic dock-swipe
// events). The reads run on the main actor (checked at every element); the
// moves run on the caller's thread.
struct Display {
  // The window server's space types, by its numbers.
  enum class SpaceType : std::int32_t { user = 0, system = 2, fullscreen = 4 };

  struct Space {
    // The window server's 64-bit space id.
    std::int64_t id = 0;
    SpaceType type = SpaceType::user;
    bool operator==(const Space&) const = default;

    // The one space that holds the window; none for no answer or zero or
    // several spaces.
    static std::optional<Space> forWindow(std::uint32_t windowID);
    // The id alone of `forWindow`'s space, for callers that need no type
    // (one question to the window server fewer).
    static std::optional<std::int64_t> idForWindow(std::uint32_t windowID);
    // The space with its type from the window server.
    static Space withID(std::int64_t id);
    // The active space.
    static Space current();
    // The active space's id alone.
    static std::int64_t currentID();
    bool isActive() const;
    // The display that owns the space, and the screen that shows it.
    std::optional<Display> display() const;
    std::shared_ptr<AppKit::NSScreen> screen() const;
  };

  // A display UUID text, or "Main".
  std::string identifier;
  Space currentSpace;
  std::vector<Space> spaces;
  bool operator==(const Display&) const = default;

  // Every display that parses, in the window server's order.
  static std::vector<Display> all();
  // The display whose current space is the active one.
  static std::optional<Display> current();
  std::vector<Space> userSpaces() const;

  // What the moves need of their surroundings; the defaults are the
  // system's. Tests replace parts.
  struct MoveEnvironment {
    // Performs a symbolic hot key; throws when it fails.
    std::function<void(const SymbolicHotkey&)> performHotkey;
    // The host's absolute time (nanoseconds of the suspending clock).
    std::function<std::uint64_t()> machAbsoluteTime;
    // The user's natural-scrolling setting ("com.apple.swipescrolldirection").
    std::function<bool()> naturalScrolling;
    // Whether the platform is at least macOS 27 (the gesture-record form).
    std::function<bool()> isAtLeast27;
    // The event calls a step uses; each may give nothing, as the system's may.
    std::function<ApplicationServices::CGEventRef()> createEvent;
    std::function<std::optional<std::vector<std::uint8_t>>(const ApplicationServices::CGEventRef&)> serialise;
    std::function<ApplicationServices::CGEventRef(std::span<const std::uint8_t>)> rebuild;
    // Posts to the session event tap.
    std::function<void(const ApplicationServices::CGEventRef&)> post;
  };
  static MoveEnvironment systemMoveEnvironment();

  // Moves the active desktop by `steps` (right for positive): without
  // animation by the swipes, else by the hot keys, one per step; a failed
  // hot key is logged ("Cannot move space to the right"/"… left") and the
  // next step follows. The display it is called on plays no part.
  void setCurrentSpace(std::int64_t steps, bool animated,
                       const MoveEnvironment& environment = systemMoveEnvironment()) const;
  // One synthetic swipe per step; a step whose events cannot be made,
  // serialised or rebuilt performs the hot key instead (logged "Cannot move
  // space without animation" when that fails too).
  void setCurrentSpaceWithoutAnimation(std::int64_t steps,
                                       const MoveEnvironment& environment = systemMoveEnvironment()) const;
};

// A space type from the window server's raw value: 0, 2 and 4 only.
std::optional<Display::SpaceType> spaceTypeFromRawValue(std::int64_t rawValue);

// The swipe gesture record appended to a dock-swipe event (68 bytes, or 96
// with the second block; little-endian), for a phase, an optional velocity
// and the progress.
std::vector<std::uint8_t> swipeGestureRecord(std::uint64_t machTime, std::int64_t phase, std::optional<double> velocity,
                                             double progress);
// Signed 16.16 fixed point: truncated toward zero, saturated at the 32-bit
// range, and ±1 (never 0) for a value that is not zero.
std::int32_t fixedPoint1616(double value);
// Appends one extension record (16-bit big-endian payload length, 16-bit
// big-endian key masked to 14 bits, payload); false when the payload does
// not fit 16 bits.
bool appendExtensionRecord(std::vector<std::uint8_t>& data, std::uint16_t key, std::span<const std::uint8_t> payload);

}  // namespace tolvane::MacOSUI
