/*
 * Simulates the screens, pointer, drag and drop, window occlusion and haptics of a desktop by
 * turning calls into journal records and events for applications. A pointer gesture finds its
 * window by location and reaches the owner only while that application is connected. Locations are
 * kept with y downwards and flipped where an event or a screen description needs y upwards. The
 * pointer position, the carried dragging session and the visibility last told for each window link
 * one call to the next. Delayed occlusion notices return through the world's queue before they
 * touch that state.
 */
#include "SimulatedDesktop/WorldScreens.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldKeyFocus.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// A coordinate as the journal writes it: whole points, unless the value is
// not a whole number a long long can hold (then as it is).
std::string coordinate(double value) {
  // The cast drops any fraction toward zero, so 12.9 is written as 12. The finite check and the
  // bound keep the value inside the range of long long, outside which the cast would be undefined.
  if (std::isfinite(value) && std::fabs(value) < 9.0e15) return std::to_string(static_cast<long long>(value));
  return std::to_string(value);
}

std::string point(Foundation::CGPoint location) { return coordinate(location.x) + "," + coordinate(location.y); }

// Whether the point lies in a frame of the world's flipped coordinates
// (left and top edges inside).
bool screenHolds(const Foundation::CGRect& frame, Foundation::CGPoint location) {
  // Right and bottom edges are excluded so that abutting frames never both hold a point: with x
  // ranges 0 to 100 and 100 to 200, x = 100 lies only in the second.
  return location.x >= Foundation::CGRectGetMinX(frame) && location.x < Foundation::CGRectGetMaxX(frame) &&
         location.y >= Foundation::CGRectGetMinY(frame) && location.y < Foundation::CGRectGetMaxY(frame);
}

}  // namespace

WorldScreens::WorldScreens(World& world) : world_(world) {}

// The timers are weak references: a sleep that is already gone fails to lock and is skipped, and
// one that still exists is cancelled so that it does not outlast this object.
WorldScreens::~WorldScreens() {
  for (const auto& timer : timers_) {
    if (auto sleeper = timer.lock()) sleeper->cancel();
  }
}

// Mirrors a rectangle about the bottom edge of the first screen, which serves both directions:
// applying it twice gives back the standardized rectangle. With a first screen 900 high, y = 100
// and height 200 become y = 900 - 100 - 200 = 600, and 600 becomes 100 again.
Foundation::CGRect WorldScreens::flipped(const Foundation::CGRect& rect) const {
  const auto& screens = World::Access(world_).screens();
  // The first screen alone sets the axis, so its place in the list matters to every conversion.
  // With no screens the height is 0 and y is merely negated.
  double height = screens.empty() ? 0 : Foundation::CGRectGetMaxY(screens.front().frame);
  // Standardizing first makes width and height non-negative; the subtraction below relies on
  // origin.y being the smaller edge.
  auto standard = Foundation::CGRectStandardize(rect);
  return {{standard.origin.x, height - standard.origin.y - standard.size.height}, standard.size};
}

// A point has no height to subtract, unlike a rectangle: on a first screen 900 high, y = 100
// becomes 800.
Foundation::CGPoint WorldScreens::flipped(Foundation::CGPoint location) const {
  const auto& screens = World::Access(world_).screens();
  double height = screens.empty() ? 0 : Foundation::CGRectGetMaxY(screens.front().frame);
  return {location.x, height - location.y};
}

std::vector<AppKit::ScreenInfo> WorldScreens::screenInfos() const {
  std::vector<AppKit::ScreenInfo> infos;
  for (const auto& screen : World::Access(world_).screens()) {
    AppKit::ScreenInfo info{screen.display,        flipped(screen.frame), flipped(screen.visibleFrame),
                            screen.safeAreaInsets, screen.scale,          screen.name,
                            std::nullopt,          std::nullopt,          screen.refreshRate};
    if (screen.cameraHousing) {
      // The top strip, as deep as the safe area's inset, less the housing
      // in its middle (our reading: 200 points wide, at most the width).
      double depth = screen.safeAreaInsets.top;
      // Capping the housing at the screen's width keeps the side areas from getting a negative
      // width; on a screen narrower than the housing both become 0 wide.
      double housing = std::min(kCameraHousingWidth, screen.frame.width());
      double side = (screen.frame.width() - housing) / 2;
      Foundation::CGRect left{screen.frame.origin, {side, depth}};
      // The right area starts past the left one and the housing. On a screen 1512 wide with a
      // housing of 200, each side is (1512 - 200) / 2 = 656 wide and this one begins 856 from the
      // screen's left edge.
      Foundation::CGRect right{{screen.frame.origin.x + side + housing, screen.frame.origin.y}, {side, depth}};
      // Both areas are computed with y downwards, where the top strip starts at the frame's
      // origin, and are flipped only here.
      info.auxiliaryTopLeftArea = flipped(left);
      info.auxiliaryTopRightArea = flipped(right);
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

void WorldScreens::screensChanged() {
  // The descriptions are built once, so each connection is told the same set of screens.
  AppKit::ScreensChanged event{screenInfos()};
  World::Access world(world_);
  for (auto pid : world.connections()) world.deliver(pid, event);
}

// --- The pointer -------------------------------------------------------------------

std::optional<Window> WorldScreens::windowAt(Foundation::CGPoint location) const {
  auto shown = World::Access(world_).shownWindows();
  // The first shown window that holds the point wins, so the order of the window list decides
  // which of two overlapping windows is hit. The shown flags are read by the same index as the
  // list.
  for (std::size_t index = 0; index < World::Access(world_).windows().size(); ++index) {
    if (shown[index] && screenHolds(World::Access(world_).windows()[index].frame, location))
      return World::Access(world_).windows()[index];
  }
  return std::nullopt;
}

AppKit::NSEvent WorldScreens::mouseEvent(AppKit::NSEvent::EventType type, const Window& window,
                                         Foundation::CGPoint location, std::int64_t clickCount) const {
  // The window's own coordinates: origin at its bottom left, y upwards.
  auto frame = Foundation::CGRectStandardize(window.frame);
  // The window's bottom edge is at origin.y + height in downward coordinates, so the distance up
  // from it is the new y. For a frame at (100, 50) sized 400 by 300, the location (150, 80)
  // becomes (50, 270).
  Foundation::CGPoint inWindow{location.x - frame.origin.x, frame.origin.y + frame.size.height - location.y};
  // A press carries the modifier keys the user holds (Option held while a
  // drag begins).
  AppKit::NSEvent::ModifierFlags flags{world_.keyboard().heldFlags().rawValue};
  return AppKit::NSEvent::mouseEvent(type, inWindow, window.number, clickCount, flags);
}

// Tells only the window under the pointer; global monitors are served by movePointer, not here.
// The position and the journal record are updated even when no window is hit.
void WorldScreens::move(Foundation::CGPoint location) {
  mouse_ = location;
  World::Access(world_).record(0, journal::kPointerMoved, {{"location", point(location)}});
  if (auto window = windowAt(location)) {
    World::Access(world_).deliver(window->owner, AppKit::InputEventReceived{mouseEvent(
                                                     AppKit::NSEvent::EventType::mouseMoved, *window, location, 0)});
  }
}

void WorldScreens::movePointer(Foundation::CGPoint location, std::uint64_t modifiers) {
  mouse_ = location;
  World::Access(world_).record(0, journal::kPointerMoved, {{"location", point(location)}});
  using Type = AppKit::NSEvent::EventType;
  // The extra modifiers are joined to the keys already held and apply to this one move; the
  // keyboard's own state is not changed.
  AppKit::NSEvent::ModifierFlags flags{world_.keyboard().heldFlags().rawValue | modifiers};
  auto window = windowAt(location);
  std::optional<pid_t> owner;
  if (window) owner = window->owner;
  // A monitor's event belongs to no window, so it carries window number 0 and the flipped desktop
  // location instead of window coordinates.
  auto global = AppKit::NSEvent::mouseEvent(Type::mouseMoved, flipped(location), 0, 0, flags);
  for (auto pid : world_.keyboard().globalMonitorsWatching(static_cast<std::uint32_t>(Type::mouseMoved), owner)) {
    if (World::Access(world_).isConnected(pid)) World::Access(world_).deliver(pid, AppKit::GlobalEventReceived{global});
  }
  // Monitors have been served by now, so a move over empty desktop or over a disconnected
  // application's window still reaches them.
  if (!window || !World::Access(world_).isConnected(window->owner)) return;
  auto event = mouseEvent(Type::mouseMoved, *window, location, 0);
  // mouseEvent fills in only the held keys, so the flags are replaced here to include the extra
  // modifiers for the window as well.
  event.modifierFlags = flags;
  World::Access(world_).deliver(window->owner, AppKit::InputEventReceived{event});
}

void WorldScreens::pressTakesKeyFocus(pid_t owner) {
  // A press on another application's window takes the keys from a
  // non-activating panel, though it does not activate that application.
  world_.keyFocus().takenBy(owner);
}

// Returns whether a connected application received the click. The pointer position, the journal
// record, any change of key focus and the monitors' events happen even when the result is false.
bool WorldScreens::click(Foundation::CGPoint location, std::int64_t clickCount, bool rightButton) {
  mouse_ = location;
  auto window = windowAt(location);
  World::Access(world_).record(window ? window->owner : 0, journal::kPointerClick,
                               {{"location", point(location)}, {"clickCount", std::to_string(clickCount)}});
  // Key focus moves before any event is delivered, and does so whether or not the owner is
  // connected.
  if (window) pressTakesKeyFocus(window->owner);
  using Type = AppKit::NSEvent::EventType;
  // Other applications' global monitors watch the press and the release.
  std::optional<pid_t> owner;
  if (window) owner = window->owner;
  for (auto type : {rightButton ? Type::rightMouseDown : Type::leftMouseDown,
                    rightButton ? Type::rightMouseUp : Type::leftMouseUp}) {
    auto event = AppKit::NSEvent::mouseEvent(type, flipped(location), 0, clickCount);
    for (auto pid : world_.keyboard().globalMonitorsWatching(static_cast<std::uint32_t>(type), owner)) {
      if (World::Access(world_).isConnected(pid))
        World::Access(world_).deliver(pid, AppKit::GlobalEventReceived{event});
    }
  }
  if (!window || !World::Access(world_).isConnected(window->owner)) return false;
  // Both events are queued before the application handles either.
  World::Access(world_).deliver(
      window->owner, AppKit::InputEventReceived{mouseEvent(rightButton ? Type::rightMouseDown : Type::leftMouseDown,
                                                           *window, location, clickCount)});
  World::Access(world_).deliver(
      window->owner, AppKit::InputEventReceived{mouseEvent(rightButton ? Type::rightMouseUp : Type::leftMouseUp,
                                                           *window, location, clickCount)});
  return true;
}

bool WorldScreens::drag(Foundation::CGPoint from, Foundation::CGPoint to, int steps) {
  // At least one step is needed, since the count divides the distance below; 0 or a negative count
  // becomes 1, and the journal shows the corrected number.
  steps = std::max(1, steps);
  // The window is looked up at the start of the gesture, so it keeps receiving events even when
  // the path leaves its frame.
  auto window = windowAt(from);
  World::Access(world_).record(window ? window->owner : 0, journal::kPointerDrag,
                               {{"from", point(from)}, {"to", point(to)}, {"steps", std::to_string(steps)}});
  mouse_ = to;
  // While a dragging session is carried, the gesture moves it and its
  // release drops it: no window sees the pointer's events.
  if (carried_) {
    // This path returns before the key focus step below, and true means only that the session was
    // released, not that a target accepted it.
    releaseDraggingSession(to);
    return true;
  }
  if (window) pressTakesKeyFocus(window->owner);
  if (!window || !World::Access(world_).isConnected(window->owner)) return false;
  using Type = AppKit::NSEvent::EventType;
  // The window under the press gets the whole gesture, queued at once.
  World::Access(world_).deliver(window->owner,
                                AppKit::InputEventReceived{mouseEvent(Type::leftMouseDown, *window, from, 1)});
  // Each dragged event carries its step's deltas (y downwards, as the
  // world's coordinates) and the uptime of the gesture.
  double uptime = std::chrono::duration<double>(world_.clocks().suspending->now().sinceOrigin).count();
  Foundation::CGPoint previous = from;
  // Counting from 1 to steps gives the last event a fraction of 1, which puts it at the end point.
  // From (0, 0) to (100, 50) in 4 steps, the first event is at (25, 12.5) with deltas 25 and 12.5.
  for (int step = 1; step <= steps; ++step) {
    double fraction = static_cast<double>(step) / steps;
    Foundation::CGPoint at{from.x + (to.x - from.x) * fraction, from.y + (to.y - from.y) * fraction};
    auto event = mouseEvent(Type::leftMouseDragged, *window, at, 1);
    event.deltaX = at.x - previous.x;
    event.deltaY = at.y - previous.y;
    event.timestamp = uptime;
    previous = at;
    World::Access(world_).deliver(window->owner, AppKit::InputEventReceived{event});
  }
  World::Access(world_).deliver(window->owner,
                                AppKit::InputEventReceived{mouseEvent(Type::leftMouseUp, *window, to, 1)});
  return true;
}

void WorldScreens::setDropTarget(pid_t pid, DropTarget target) {
  World::Access(world_).checkOnQueue();
  // A second call for the same application replaces its earlier drop target.
  dropTargets_.insert_or_assign(pid, std::move(target));
}

bool WorldScreens::beginDraggingSession(pid_t pid, const AppKit::BeginDraggingSession& session) {
  // Promises are counted among the items, so a session of 2 items may hold 0 to 2 promises;
  // anything else is refused before the journal or the carried session changes.
  if (session.items < 0 || session.promises < 0 || session.promises > session.items) return false;
  World::Access(world_).record(
      pid, journal::kDraggingSessionBegan,
      {{"items", std::to_string(session.items)}, {"promises", std::to_string(session.promises)}});
  // There is one slot for a carried session, so beginning another replaces the one before it. The
  // next drag releases whatever is held here.
  carried_ = CarriedSession{pid, session};
  return true;
}

bool WorldScreens::endDraggingSession(pid_t pid, const AppKit::EndDraggingSession& session) {
  if (session.promisesAsked < 0) return false;
  World::Access(world_).record(
      pid, journal::kDraggingSessionEnded,
      {{"operation", std::to_string(session.operation)}, {"promisesAsked", std::to_string(session.promisesAsked)}});
  // Both the application and the session must match, so a late end for an older session leaves a
  // newer one carried. After a release the slot is already empty, and the end is just journaled.
  if (carried_ && carried_->pid == pid && carried_->session.session == session.session) carried_.reset();
  return true;
}

void WorldScreens::releaseDraggingSession(Foundation::CGPoint location) {
  // The caller must have checked that a session is carried, because the optional is dereferenced
  // unconditionally. It is emptied at once, so one session is released only once.
  auto carried = std::move(*carried_);
  carried_.reset();
  auto window = windowAt(location);
  // The release starts out as not accepted and without a promise folder; these stand unless a
  // registered target takes one of the types.
  AppKit::DraggingSessionReleased released{carried.session.session, flipped(location), false, {}};
  pid_t target = window ? window->owner : 0;
  // The application that began the drag does not count as its own target, even when it has
  // registered one.
  if (auto found = dropTargets_.find(target); found != dropTargets_.end() && target != carried.pid) {
    const auto& takes = found->second.types;
    // A single shared type is enough: a session offering types A and B is accepted by a target
    // that takes B and C.
    released.accepted = std::any_of(carried.session.types.begin(), carried.session.types.end(), [&](const auto& type) {
      return std::find(takes.begin(), takes.end(), type) != takes.end();
    });
    if (released.accepted) released.promiseFolder = found->second.promiseFolder;
  }
  World::Access(world_).record(carried.pid, journal::kDraggingSessionReleased,
                               {{"location", point(location)},
                                {"target", std::to_string(target)},
                                {"accepted", released.accepted ? "true" : "false"}});
  // The outcome goes to the application that began the drag, while the target is only named in the
  // journal.
  if (World::Access(world_).isConnected(carried.pid)) World::Access(world_).deliver(carried.pid, released);
}

std::optional<WindowNumber> WorldScreens::windowNumberAt(Foundation::CGPoint location, std::int64_t below) const {
  auto shown = World::Access(world_).shownWindows();
  const auto& windows = World::Access(world_).windows();
  std::size_t start = 0;
  for (std::size_t index = 0; below != 0 && index < windows.size(); ++index) {
    // The search begins just after the named window: with numbers 7, 4, 9 in the list and below =
    // 7, it starts at 4. With below = 0, or a number that is not listed, it covers the whole list.
    if (static_cast<std::int64_t>(windows[index].number) == below) start = index + 1;
  }
  for (std::size_t index = start; index < windows.size(); ++index) {
    // A transparent window lets the point through to the one behind.
    if (shown[index] && windows[index].alpha > 0 && screenHolds(windows[index].frame, location)) {
      return windows[index].number;
    }
  }
  return std::nullopt;
}

// Plays one user resize as a bracketed series: a start without a frame, one event for each frame,
// then an end without a frame. Two frames make four events, and an empty list still sends the
// start and the end.
bool WorldScreens::liveResize(WindowNumber window, const std::vector<Foundation::CGRect>& frames) {
  auto shown = World::Access(world_).shownWindows();
  const auto& windows = World::Access(world_).windows();
  for (std::size_t index = 0; index < windows.size(); ++index) {
    if (windows[index].number != window) continue;
    pid_t owner = windows[index].owner;
    World::Access(world_).record(owner, journal::kLiveResize,
                                 {{"window", std::to_string(window)}, {"frames", std::to_string(frames.size())}});
    // The attempt is journaled before this check, so a hidden window or a disconnected owner
    // leaves a record although nothing is delivered. An unknown window number leaves none.
    if (!shown[index] || !World::Access(world_).isConnected(owner)) return false;
    World::Access(world_).deliver(owner, AppKit::WindowLiveResize{window, true, std::nullopt});
    for (const auto& frame : frames)
      World::Access(world_).deliver(owner, AppKit::WindowLiveResize{window, true, flipped(frame)});
    World::Access(world_).deliver(owner, AppKit::WindowLiveResize{window, false, std::nullopt});
    return true;
  }
  return false;
}

// Moves the stored position and journals it, but sends no moved event to windows or monitors.
void WorldScreens::warp(pid_t pid, Foundation::CGPoint location) {
  mouse_ = location;
  World::Access(world_).record(pid, journal::kCursorWarped, {{"location", point(location)}});
}

void WorldScreens::postedMouseEvent(pid_t poster, const ApplicationServices::CGEvent& event) {
  namespace AS = ApplicationServices;
  // Just two outcomes are told apart: any type other than a left press is journaled and delivered
  // as a left release.
  bool down = event.type() == AS::kCGEventLeftMouseDown;
  auto location = event.location();
  mouse_ = location;
  auto window = windowAt(location);
  bool reaches = window && World::Access(world_).isConnected(window->owner);
  World::Access(world_).record(poster, journal::kPostedMouseEventRouted,
                               {{"location", point(location)},
                                {"type", down ? "leftMouseDown" : "leftMouseUp"},
                                {"window", reaches ? std::to_string(window->number) : "none"}});
  // Only a press shifts key focus, and it does so even if the owner is not connected and the event
  // goes no further.
  if (window && down) pressTakesKeyFocus(window->owner);
  if (!reaches) return;
  using Type = AppKit::NSEvent::EventType;
  World::Access(world_).deliver(
      window->owner,
      AppKit::InputEventReceived{mouseEvent(down ? Type::leftMouseDown : Type::leftMouseUp, *window, location, 1)});
}

// --- Occlusion ----------------------------------------------------------------------

void WorldScreens::setOcclusionPolicy(OcclusionPolicy policy) {
  // The new policy is first consulted at the next window list change. A delayed notice that is
  // already waiting still fires under its old delay.
  policy_ = policy;
  World::Access(world_).record(0, journal::kSetOcclusionPolicy);
}

// An empty result means no state has been noted for the window. False may also be a starting state
// that was noted without sending anything.
std::optional<bool> WorldScreens::notifiedVisibility(WindowNumber window) const {
  auto found = notified_.find(window);
  if (found == notified_.end()) return std::nullopt;
  return found->second;
}

// Must run after the window list or a window's showing changes; it compares the present state with
// notified_ and either tells applications now, schedules a later notice or, under the never
// policy, only forgets closed windows.
void WorldScreens::windowListChanged() {
  // Forget the windows that are gone.
  std::erase_if(notified_, [this](const auto& entry) {
    return std::none_of(World::Access(world_).windows().begin(), World::Access(world_).windows().end(),
                        [&entry](const Window& window) { return window.number == entry.first; });
  });
  switch (policy_.kind) {
    case OcclusionPolicy::Kind::never:
      return;
    case OcclusionPolicy::Kind::immediate:
      notifyOcclusion(std::nullopt);
      return;
    case OcclusionPolicy::Kind::delay:
      break;
  }
  // Each window whose showing changed gets one notification after the
  // delay, telling the state of that moment.
  auto shown = World::Access(world_).shownWindows();
  std::set<WindowNumber> changed;
  for (std::size_t index = 0; index < World::Access(world_).windows().size(); ++index) {
    const auto& window = World::Access(world_).windows()[index];
    // A window with a notice pending is skipped, so several changes within one delay share a
    // single wait.
    if (!World::Access(world_).isConnected(window.owner) || scheduled_.contains(window.number)) continue;
    auto told = notified_.find(window.number);
    // A window that has not been told anything counts as not visible, so a new hidden window
    // schedules nothing while a new shown one does.
    bool before = told != notified_.end() && told->second;
    if (before != shown[index]) changed.insert(window.number);
  }
  if (changed.empty()) return;
  scheduled_.insert(changed.begin(), changed.end());
  const auto& clock = world_.clocks().continuous;
  auto sleeper = std::make_shared<tolvane::detail::Sleeper>();
  // The completion holds the world weakly, so a pending wait does not keep the world alive.
  std::weak_ptr<World> weak = world_.weak_from_this();
  sleeper->setCompletion([weak, changed](tolvane::SleepOutcome) {
    auto world = weak.lock();
    if (!world) return;
    // The completion moves to the world's queue before touching the shared state. Each number
    // leaves scheduled_ first, so a later change can schedule the window again.
    world->queue().async([world, changed] {
      auto& screens = world->screenState();
      for (auto number : changed) screens.scheduled_.erase(number);
      // Showing is read afresh here: a window hidden and shown again within the delay matches what
      // was last told, and nothing is sent.
      screens.notifyOcclusion(changed);
    });
  });
  // Expired references are dropped before a new one is added, which keeps the list from growing
  // with each notice.
  std::erase_if(timers_, [](const auto& timer) { return timer.expired(); });
  timers_.push_back(sleeper);
  tolvane::detail::startSleep(clock, clock->now() + policy_.delay, std::nullopt, sleeper, world_.queue().executor());
}

// With a set, only those windows are considered; without one, the whole list is.
void WorldScreens::notifyOcclusion(const std::optional<std::set<WindowNumber>>& windows) {
  auto shown = World::Access(world_).shownWindows();
  for (std::size_t index = 0; index < World::Access(world_).windows().size(); ++index) {
    const auto& window = World::Access(world_).windows()[index];
    if (windows && !windows->contains(window.number)) continue;
    // A disconnected owner's window is passed over without noting its state, so the difference
    // remains to be told if the owner is connected at a later call.
    if (!World::Access(world_).isConnected(window.owner)) continue;
    auto told = notified_.find(window.number);
    bool before = told != notified_.end() && told->second;
    if (told != notified_.end() && before == shown[index]) continue;
    if (told == notified_.end() && !shown[index]) {
      // The framework starts from "not visible": nothing to tell.
      notified_.emplace(window.number, false);
      continue;
    }
    // The state is stored as it is told, and later calls compare against it to avoid repeating a
    // notice.
    notified_[window.number] = shown[index];
    World::Access(world_).record(
        window.owner, journal::kOcclusionChanged,
        {{"window", std::to_string(window.number)}, {"visible", shown[index] ? "true" : "false"}});
    World::Access(world_).deliver(window.owner,
                                  AppKit::WindowOcclusionChanged{window.number, static_cast<bool>(shown[index])});
  }
}

// --- Haptics -------------------------------------------------------------------------

void WorldScreens::recordHaptic(HapticRecord record) {
  // The feedback goes both to the journal and to the list of haptic records, which keeps repeated
  // patterns as separate entries.
  World::Access(world_).record(record.pid, journal::kHapticFeedback, {{"pattern", std::to_string(record.pattern)}});
  haptics_.push_back(record);
}

}  // namespace SimulatedDesktop
