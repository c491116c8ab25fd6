#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSEvent.hpp"
#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/EventService.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace SimulatedDesktop {

class World;

// Where an event enters: at a tap location (the stream), or straight to
// one process (posted to its pid). Exactly one is set.
struct KeyEntry {
  std::optional<ApplicationServices::CGEventTapLocation> location;
  std::optional<pid_t> pid;
};

// One tap as the routing sees it.
struct TapFacts {
  ApplicationServices::EventTapID id = 0;
  pid_t pid = 0;
  ApplicationServices::CGEventTapLocation location = ApplicationServices::kCGHIDEventTap;
  ApplicationServices::CGEventTapPlacement placement = ApplicationServices::kCGHeadInsertEventTap;
  bool listenOnly = false;
  ApplicationServices::CGEventMask mask = 0;
  bool enabled = true;
  // The order of creation (1 up).
  std::uint64_t order = 0;
  bool operator==(const TapFacts&) const = default;
};

// What the routing needs of the world.
struct KeyRoutingFacts {
  std::vector<TapFacts> taps;
  std::optional<pid_t> frontmost;
  // Processes of the system whose application layer is connected: they get
  // their events as application events (monitors, menus, key window).
  std::set<pid_t> applications;
  // The event types each connected process's global monitors watch.
  std::map<pid_t, ApplicationServices::CGEventMask> globalMonitors;
  // A process whose non-activating panel is its key window: it takes the
  // keys in place of the frontmost application (`WorldKeyFocus`).
  std::optional<pid_t> panelFocus;
};

// Who gets an event after the taps and the hot keys.
enum class KeyDestination : std::uint8_t {
  // No process (nothing frontmost).
  none,
  // A process of the system: its local monitors, menu key equivalents and
  // key window.
  application,
  // A simulated application: its focused element.
  focusedElement,
};

// The road of one event.
struct KeyRoute {
  // The taps that see it, in order.
  std::vector<ApplicationServices::EventTapID> taps;
  // Whether the hot keys may take it (not for an event posted to a pid).
  bool hotKeys = false;
  std::optional<pid_t> target;
  KeyDestination destination = KeyDestination::none;
  // Other processes whose global monitors see it, in pid order.
  std::vector<pid_t> globalMonitors;
  bool operator==(const KeyRoute&) const = default;
};

// The key routing rule, in one place: taps in order (those at or after the
// entry's location that are enabled and watch the type; by location, then
// head-inserted taps newest first, then tail-appended ones oldest first),
// then the hot keys, then the target (the pid posted to, else the process
// whose non-activating panel is key, else the frontmost application): a
// process of the system gets it as an
// application event, a simulated one at its focused element; then the
// global monitors of every other connected process that watches the type.
// An event posted to a pid passes no tap and no hot key.
KeyRoute routeKeyEvent(const KeyRoutingFacts& facts, ApplicationServices::CGEventType type, const KeyEntry& entry);

// One posted event, as the recorder keeps it.
struct PostedEvent {
  pid_t poster = 0;
  KeyEntry entry;
  ApplicationServices::CGEvent event;
};

// Returns the journal's name of an event type ("keyDown", "tapDisabledByTimeout", …).
std::string_view eventTypeName(ApplicationServices::CGEventType type);

// The world's keyboard and event system: taps per process, one key event
// in flight at a time until its verdict, the tap time-out, held keys,
// posting and its recorder, and the controls a user's hands are. Part of
// the world: on its queue only (checked by the world's members that reach
// it). Key codes and characters never reach the journal: it keeps kinds
// and counts.
class WorldKeyboard {
 public:
  // Consumes a key event when it returns true (the Carbon hot keys).
  using HotKeyStage = std::function<bool(World& world, const ApplicationServices::CGEvent& event)>;
  // The text a key types with the flags; nothing when it types none. The
  // world's input sources (the selected layout) when none is set.
  using KeyTextProvider = std::function<std::optional<std::string>(ApplicationServices::CGKeyCode key,
                                                                   ApplicationServices::CGEventFlags flags)>;
  // Told of each posted event, after it is recorded.
  using PostHook = std::function<void(World& world, const PostedEvent& posted)>;

  static constexpr tolvane::Duration kDefaultTapTimeout = std::chrono::seconds(1);
  // How long a stroke's key stays down for an application that does not
  // say it has handled the key-down (one that hangs, or has gone).
  static constexpr tolvane::Duration kStrokeHandlingLimit = std::chrono::seconds(5);

  explicit WorldKeyboard(World& world);
  // Cancels the waits still pending on the clock, which would otherwise
  // hold them (and the clock's state) for as long as it lives.
  ~WorldKeyboard();
  WorldKeyboard(const WorldKeyboard&) = delete;
  WorldKeyboard& operator=(const WorldKeyboard&) = delete;

  // --- Hooks -------------------------------------------------------------------
  void setHotKeyStage(HotKeyStage stage) { hotKeyStage_ = std::move(stage); }
  void setKeyTextProvider(KeyTextProvider provider) { keyText_ = std::move(provider); }
  void addPostHook(PostHook hook) { postHooks_.push_back(std::move(hook)); }
  // The text of one stroke on its own: through the provider, else the
  // selected layout's with no dead key before it.
  std::optional<std::string> keyText(ApplicationServices::CGKeyCode key, ApplicationServices::CGEventFlags flags) const;

  // --- Taps --------------------------------------------------------------------

  // Makes a tap of `pid`; nothing for a process without the accessibility
  // trust. `deliver` is called on the world's queue.
  std::optional<ApplicationServices::EventTapID> createTap(
      pid_t pid, ApplicationServices::CGEventTapLocation location, ApplicationServices::CGEventTapPlacement placement,
      ApplicationServices::CGEventTapOptions options, ApplicationServices::CGEventMask mask,
      std::function<void(ApplicationServices::EventTapDelivery)> deliver);
  // Enables or disables a tap; an enable the controls fail leaves it off.
  void enableTap(ApplicationServices::EventTapID tap, bool enable);
  bool isTapEnabled(ApplicationServices::EventTapID tap) const;
  void releaseTap(ApplicationServices::EventTapID tap);
  // A tap's verdict on the event in flight; a verdict for another event, or
  // one that came after the time-out, changes nothing.
  void answerTap(ApplicationServices::EventTapID tap, std::uint64_t sequence,
                 std::optional<ApplicationServices::CGEvent> verdict);
  std::vector<TapFacts> taps() const;
  // The key events entered and not yet through the routing.
  std::size_t eventsInFlight() const { return queue_.size() + (inFlight_ ? 1 : 0); }

  // --- Posting and key state ---------------------------------------------------

  void post(pid_t poster, ApplicationServices::CGEventTapLocation location, const ApplicationServices::CGEvent& event);
  void postToPid(pid_t poster, pid_t target, const ApplicationServices::CGEvent& event);
  const std::vector<PostedEvent>& postedEvents() const { return posted_; }
  // Whether the key is held. The simulation has one keyboard: both state
  // tables read the same held keys (pressed by the controls or posted).
  bool keyState(ApplicationServices::CGEventSourceStateID state, ApplicationServices::CGKeyCode key) const;
  // The flags the held modifier keys make.
  ApplicationServices::CGEventFlags heldFlags() const;

  // Sets which event types the global monitors of `pid` watch (its
  // application layer tells the world).
  void setGlobalMonitorMask(pid_t pid, ApplicationServices::CGEventMask mask);
  // The applications whose global monitors watch events of `type` (the
  // event type's number), but for `except` (the application the event is
  // for), in ascending order.
  std::vector<pid_t> globalMonitorsWatching(std::uint32_t type, std::optional<pid_t> except) const;
  // The application layer of `pid` (its window-server connection
  // `connection`) has handled the oldest key event delivered to it that it
  // had not handled yet; a stroke waiting for that key-down goes on.
  void keyEventHandled(pid_t pid, std::uint64_t connection);

  // --- Controls (a user's hands, the event system's faults) ------------------

  // The controls act in the order they are called: while a stroke waits
  // for its key-down to be handled, later controls wait behind it.

  // A stroke: the modifier keys go down, the key goes down and, once the
  // key-down's road has ended (handled by the application it reached, or
  // taken, deleted or typed elsewhere), up; the modifiers come up (in
  // reverse). Until then the key is held, as a finger keeps it down while
  // the application reads the key state.
  void press(ApplicationServices::CGKeyCode key, const std::vector<ApplicationServices::CGKeyCode>& modifiers = {});
  // Puts a key down and keeps it held (a modifier key changes the flags).
  void hold(ApplicationServices::CGKeyCode key);
  // Lets a held key up; nothing when it is not held.
  void release(ApplicationServices::CGKeyCode key);
  // Another key-down of a held key with the autorepeat field set.
  void repeat(ApplicationServices::CGKeyCode key);
  // Types text key by key through the key-text provider (with shift where
  // the text needs it); false, typing nothing, when a character has no key.
  bool type(std::string_view text);
  // Enters a system-defined event at the hardware's entry.
  void pressSystemDefined(ApplicationServices::CGSystemDefinedData data);

  void setTapTimeout(tolvane::Duration timeout) { tapTimeout_ = timeout; }
  // The verdicts of `pid`'s taps reach the world only `delay` of virtual
  // time after they are given; past the tap time-out the tap is disabled.
  void delayVerdicts(pid_t pid, tolvane::Duration delay);
  // Disables every tap of `pid` as the user's input does, with the
  // "disabled by user input" notification.
  void disableTapsByUserInput(pid_t pid);
  // The next `count` enables of `pid`'s taps fail: the tap stays disabled.
  void failNextEnables(pid_t pid, int count);

 private:
  struct Tap {
    TapFacts facts;
    std::function<void(ApplicationServices::EventTapDelivery)> deliver;
  };
  struct Pending {
    ApplicationServices::CGEvent event;
    KeyEntry entry;
    pid_t poster = 0;
    // The stroke this is the key-down of (0: none).
    std::uint64_t stroke = 0;
  };
  // A stroke whose key is down: the keys to let up, in order, once its
  // key-down is handled; while it is delivered to an application, the
  // connection and the count of its key events that it must have handled.
  struct Stroke {
    std::uint64_t id = 0;
    std::vector<ApplicationServices::CGKeyCode> releases;
    std::optional<pid_t> awaitedPid;
    std::uint64_t awaitedConnection = 0;
    std::uint64_t awaitedCount = 0;
    std::weak_ptr<tolvane::detail::Sleeper> limit;
  };
  // The key events delivered to one application connection and handled there.
  struct KeyDeliveries {
    std::uint64_t connection = 0;
    std::uint64_t delivered = 0;
    std::uint64_t handled = 0;
  };
  struct InFlight {
    Pending key;
    std::vector<ApplicationServices::EventTapID> taps;
    std::size_t nextTap = 0;
    std::optional<ApplicationServices::EventTapID> awaiting;
    std::uint64_t sequence = 0;
    // The awaited tap's time-out, ended once its verdict is in.
    std::weak_ptr<tolvane::detail::Sleeper> timeout;
  };

  KeyRoutingFacts facts() const;
  Tap* findTap(ApplicationServices::EventTapID tap);
  const Tap* findTap(ApplicationServices::EventTapID tap) const;
  void enter(Pending pending);
  void noteHeld(const ApplicationServices::CGEvent& event);
  void pump();
  // Ends the time-out of the event in flight's awaited tap.
  void endTimeout();
  // Hands the event in flight to its next tap, or finishes its road.
  void advance();
  void applyVerdict(std::uint64_t sequence, std::optional<ApplicationServices::CGEvent> verdict);
  void timeOut(std::uint64_t sequence);
  // Lets the event in flight pass a tap that no longer answers.
  void skipAwaited(ApplicationServices::EventTapID tap);
  void finish(const Pending& key);
  void notify(Tap& tap, ApplicationServices::CGEventType type);
  AppKit::NSEvent applicationEvent(const ApplicationServices::CGEvent& event) const;
  void typeIntoFocusedElement(pid_t pid, const ApplicationServices::CGEvent& event);
  // Runs a control now, or after the waiting stroke and the controls
  // queued behind it.
  void control(std::function<void()> action);
  void runControls();
  void holdKey(ApplicationServices::CGKeyCode key, std::uint64_t stroke = 0);
  void releaseKey(ApplicationServices::CGKeyCode key);
  // The key-down of stroke `stroke` has ended its road; `application`: it
  // was delivered to that application layer, which is to handle it first.
  void strokeKeyDownEnded(std::uint64_t stroke, std::optional<pid_t> application);
  // Lets the stroke's keys up and runs the controls that waited for it.
  void endStroke(std::uint64_t stroke);
  // The application's focused element, when it has one.
  std::optional<ApplicationServices::AXUIElementRef> focusedElement(pid_t pid);
  // Whether a key-down is the paste command (⌘V, no other modifier).
  bool isPasteKey(const ApplicationServices::CGEvent& event) const;
  bool isCopyKey(const ApplicationServices::CGEvent& event) const;
  // The text a stroke types into a field: through the provider, else the
  // selected layout's, a dead key carried to the next stroke.
  std::optional<std::string> typedText(ApplicationServices::CGKeyCode key, ApplicationServices::CGEventFlags flags);
  std::weak_ptr<tolvane::detail::Sleeper> after(tolvane::Duration delay, std::function<void(World&)> work);
  ApplicationServices::CGEvent hardwareEvent(ApplicationServices::CGEventType type,
                                             ApplicationServices::CGKeyCode key) const;

  World& world_;
  HotKeyStage hotKeyStage_;
  KeyTextProvider keyText_;
  std::vector<PostHook> postHooks_;
  std::vector<Tap> taps_;  // creation order
  ApplicationServices::EventTapID nextTap_ = 1;
  std::map<pid_t, int> failingEnables_;
  std::map<pid_t, tolvane::Duration> verdictDelays_;
  tolvane::Duration tapTimeout_ = kDefaultTapTimeout;
  std::deque<Pending> queue_;
  std::optional<InFlight> inFlight_;
  // The waits begun by `after`; a finished one is gone from the clock.
  std::vector<std::weak_ptr<tolvane::detail::Sleeper>> timers_;
  std::uint64_t nextSequence_ = 1;
  std::set<ApplicationServices::CGKeyCode> held_;
  std::vector<PostedEvent> posted_;
  std::map<pid_t, ApplicationServices::CGEventMask> globalMonitors_;
  std::optional<Stroke> stroke_;
  std::uint64_t nextStroke_ = 1;
  std::deque<std::function<void()>> controls_;
  bool runningControls_ = false;
  std::map<pid_t, KeyDeliveries> keyDeliveries_;
};

}  // namespace SimulatedDesktop
