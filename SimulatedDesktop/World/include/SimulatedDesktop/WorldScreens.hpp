#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "AppKit/WindowServerConnection.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/Geometry.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane::detail {
class Sleeper;
}

namespace SimulatedDesktop {

class World;

// When the window server tells an application that one of its windows
// started or stopped showing: at once, after a delay (the state it tells
// is the one at that moment), or never.
struct OcclusionPolicy {
  enum class Kind : std::uint8_t { immediate, delay, never };
  Kind kind = Kind::immediate;
  tolvane::Duration delay{0};
  bool operator==(const OcclusionPolicy&) const = default;
};

// What a simulated application takes when something is dropped on its
// windows: the pasteboard types it reads and the folder it wants promised
// files in (empty: it takes none).
struct DropTarget {
  std::vector<std::string> types;
  std::string promiseFolder;
  bool operator==(const DropTarget&) const = default;
};

// One haptic feedback an application performed.
struct HapticRecord {
  pid_t pid = 0;
  std::int64_t pattern = 0;
  std::int64_t performanceTime = 0;
  bool operator==(const HapticRecord&) const = default;
};

// The world's screens as applications see them, the pointer and what the
// window server tells applications about their windows: the mouse location
// (in the world's coordinates: origin at the top left of the first screen,
// y downwards, as window frames are), the pointer's controls (move, click,
// drag: every event of a gesture is queued for the application before any
// is handled), the screens-changed event, the occlusion notifications after
// the policy's delay, and the haptics recorder. Part of the `World`, on its
// queue (checked); reached through `World::screenState`.
class WorldScreens {
 public:
  explicit WorldScreens(World& world);
  ~WorldScreens();
  WorldScreens(const WorldScreens&) = delete;
  WorldScreens& operator=(const WorldScreens&) = delete;

  // The screens in the framework's coordinates (origin at the bottom left
  // of the first screen, y upwards), the first the primary one.
  std::vector<AppKit::ScreenInfo> screenInfos() const;
  // Converts between the world's flipped coordinates and the framework's,
  // by the first screen's height (the same rule both ways).
  Foundation::CGRect flipped(const Foundation::CGRect& rect) const;
  Foundation::CGPoint flipped(Foundation::CGPoint point) const;

  // --- The pointer ---------------------------------------------------------

  Foundation::CGPoint mouseLocation() const { return mouse_; }
  // Moves the pointer (a mouse-moved event for the window under it).
  void move(Foundation::CGPoint location);
  // The user moves the pointer to `location` holding `modifiers` (an
  // `NSEvent::ModifierFlags` raw value, beside the keys held): a mouse-moved
  // event for the window under it, and one for the other applications'
  // global monitors of mouse movements (screen coordinates, in no window).
  void movePointer(Foundation::CGPoint location, std::uint64_t modifiers);
  // A click at `location`: the mouse moves there, then a button press and
  // release reach the application of the front-most shown window there, as
  // its input events, and the global event monitors of every other
  // connected application that watch their types (at the location in the
  // framework's screen coordinates, in no window). False when no connected
  // application's window is there. `clickCount` is the number of the click
  // in a row.
  bool click(Foundation::CGPoint location, std::int64_t clickCount = 1, bool rightButton = false);
  // A drag with the left button from `from` to `to` in `steps` moves (at
  // least one): press at `from`, the drags, release at `to`, all for the
  // window under `from`, all queued at once. False as for `click`.
  bool drag(Foundation::CGPoint from, Foundation::CGPoint to, int steps = 1);
  // The window server's hit test: the front-most shown, not transparent
  // window whose frame holds `location` (the world's coordinates) among
  // those below window
  // `below` (0, or a window not in the list: all of them), whoever owns it.
  std::optional<WindowNumber> windowNumberAt(Foundation::CGPoint location, std::int64_t below) const;
  // A user's live resize of a window (a drag of its edge): its application
  // is told the resize began, each of `frames` (the world's coordinates) in
  // turn, and its end, all queued at once. False when the window is not
  // shown or its application is not connected.
  bool liveResize(WindowNumber window, const std::vector<Foundation::CGRect>& frames);
  // Moves the pointer as an application's cursor warp does: no event.
  void warp(pid_t pid, Foundation::CGPoint location);
  // A left mouse-down or -up that passed the event stream's taps: the
  // pointer moves to its location (the world's coordinates) and the window
  // there gets it as an input event, a press taking the keyboard focus for
  // that window's application, as a click of the hand does.
  void postedMouseEvent(pid_t poster, const ApplicationServices::CGEvent& event);

  // --- Screens -------------------------------------------------------------

  // Tells every connected application the screens changed (the world
  // calls it when a screen comes, goes or changes).
  void screensChanged();

  // --- Occlusion -------------------------------------------------------------

  void setOcclusionPolicy(OcclusionPolicy policy);
  const OcclusionPolicy& occlusionPolicy() const { return policy_; }
  // The world calls it after every change of the window list: windows of
  // connected applications whose showing changed are told now, after the
  // policy's delay, or never.
  void windowListChanged();
  // What each window's application was told last (absent: nothing yet,
  // which the framework reads as not visible).
  std::optional<bool> notifiedVisibility(WindowNumber window) const;

  // --- Dragging sessions -------------------------------------------------------

  // Declares what the windows of `pid` take when something is dropped.
  void setDropTarget(pid_t pid, DropTarget target);
  // An application's dragging session began: the pointer's next `drag`
  // carries it instead of sending the gesture to a window. A session begun
  // while another is carried replaces it (that one is never released).
  bool beginDraggingSession(pid_t pid, const AppKit::BeginDraggingSession& session);
  // The application ended its session (its operation and the promises it
  // asked for, journaled by count).
  bool endDraggingSession(pid_t pid, const AppKit::EndDraggingSession& session);
  // Whether a dragging session is being carried.
  bool isCarryingDraggingSession() const { return carried_.has_value(); }

  // --- Haptics -----------------------------------------------------------------

  void recordHaptic(HapticRecord record);
  const std::vector<HapticRecord>& haptics() const { return haptics_; }

 private:
  // The front-most shown window whose frame holds the point.
  std::optional<Window> windowAt(Foundation::CGPoint location) const;
  // A press on a window of `owner` takes the keyboard focus for it.
  void pressTakesKeyFocus(pid_t owner);
  AppKit::NSEvent mouseEvent(AppKit::NSEvent::EventType type, const Window& window, Foundation::CGPoint location,
                             std::int64_t clickCount) const;
  // Tells the applications the windows whose showing differs from what they
  // were told (only those in `windows` when given).
  void notifyOcclusion(const std::optional<std::set<WindowNumber>>& windows);
  // Releases the carried session at `location`: its application learns
  // whether the window there takes one of its types, and where promised
  // files go.
  void releaseDraggingSession(Foundation::CGPoint location);

  struct CarriedSession {
    pid_t pid = 0;
    AppKit::BeginDraggingSession session;
  };

  World& world_;
  // Everything below: on the world's queue.
  Foundation::CGPoint mouse_;
  OcclusionPolicy policy_;
  std::map<WindowNumber, bool> notified_;
  // Windows with a delayed notification on its way.
  std::set<WindowNumber> scheduled_;
  std::vector<std::weak_ptr<tolvane::detail::Sleeper>> timers_;
  std::vector<HapticRecord> haptics_;
  std::map<pid_t, DropTarget> dropTargets_;
  std::optional<CarriedSession> carried_;
};

}  // namespace SimulatedDesktop
