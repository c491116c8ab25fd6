/*
 * Carries keyboard events, and posted mouse clicks, from their entry through the event taps to an
 * application or a focused element. Events wait in queue_. pump puts one at a time in flight,
 * advance offers it to its taps and stops at one that must answer, and a verdict, a time-out or
 * the loss of that tap moves it on until finish delivers it. The keys a test presses are controls
 * in a second queue, which stands still while a stroke waits for its key-down to be dealt with.
 * Timed work comes back on the world's queue and checks its sequence or stroke number first.
 */
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldHIDSystem.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <utility>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/CGEventSourceFlags.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldKeyFocus.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace AS = ApplicationServices;

namespace {

// The modifier keys and the flags each holds down (the platform layer's
// table).
using ModifierKey = AS::ModifierKeyFlags;
constexpr const auto& kModifierKeys = AS::kModifierKeyFlags;

const ModifierKey* modifierKey(AS::CGKeyCode key) {
  const auto* found = std::find_if(kModifierKeys.begin(), kModifierKeys.end(),
                                   [key](const ModifierKey& modifier) { return modifier.key == key; });
  return found == kModifierKeys.end() ? nullptr : found;
}

bool isKeyType(AS::CGEventType type) {
  return type == AS::kCGEventKeyDown || type == AS::kCGEventKeyUp || type == AS::kCGEventFlagsChanged;
}

// Whether the event is a mouse event that entered the stream (one posted to
// a process goes to that process, as any event does).
bool isPostedMouseEvent(AS::CGEventType type, const KeyEntry& entry) {
  return entry.location && (type == AS::kCGEventLeftMouseDown || type == AS::kCGEventLeftMouseUp);
}

AS::CGKeyCode keyCodeOf(const AS::CGEvent& event) {
  return static_cast<AS::CGKeyCode>(event.getIntegerValueField(AS::kCGKeyboardEventKeycode));
}

std::map<std::string, std::string> typeField(AS::CGEventType type) {
  return {{"type", std::string(eventTypeName(type))}};
}

// Splits UTF-8 text into its code points' byte sequences (a malformed byte
// stands alone).
std::vector<std::string> codePoints(std::string_view text) {
  std::vector<std::string> result;
  std::size_t index = 0;
  while (index < text.size()) {
    auto lead = static_cast<unsigned char>(text[index]);
    // The lead byte's high bits give the length: 0xC3 shifted right by 5 is 0x6, so two bytes;
    // 0xE2 shifted right by 4 is 0xE, so three.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 1;
    // A sequence cut off by the end of the text takes what is left. The length stays at least 1,
    // so the loop ends.
    length = std::min(length, text.size() - index);
    result.emplace_back(text.substr(index, length));
    index += length;
  }
  return result;
}

}  // namespace

std::string_view eventTypeName(AS::CGEventType type) {
  switch (type) {
    case AS::kCGEventKeyDown:
      return "keyDown";
    case AS::kCGEventKeyUp:
      return "keyUp";
    case AS::kCGEventFlagsChanged:
      return "flagsChanged";
    case AS::kCGEventSystemDefined:
      return "systemDefined";
    case AS::kCGEventTapDisabledByTimeout:
      return "tapDisabledByTimeout";
    case AS::kCGEventTapDisabledByUserInput:
      return "tapDisabledByUserInput";
    case AS::kCGEventNull:
      return "null";
    case AS::kCGEventLeftMouseDown:
      return "leftMouseDown";
    case AS::kCGEventLeftMouseUp:
      return "leftMouseUp";
  }
  return "other";
}

// Depends on its arguments alone. It is asked twice for an event: pump uses only the taps, and
// finish uses the rest with facts gathered anew, so a change of focus while a tap was deciding
// still counts.
KeyRoute routeKeyEvent(const KeyRoutingFacts& facts, AS::CGEventType type, const KeyEntry& entry) {
  KeyRoute route;
  auto bit = AS::CGEventMaskBit(type);
  if (entry.location) {
    std::vector<TapFacts> taps;
    // A tap sees events that enter at its own location or at an earlier one: an event posted at
    // the session location passes by the HID taps.
    std::copy_if(facts.taps.begin(), facts.taps.end(), std::back_inserter(taps), [&](const TapFacts& tap) {
      return tap.enabled && tap.location >= *entry.location && (tap.mask & bit) != 0;
    });
    // Location comes first, then head before tail. At one location, head taps 1 and 4 and tail
    // taps 2 and 3 are asked in the order 4, 1, 2, 3.
    std::sort(taps.begin(), taps.end(), [](const TapFacts& a, const TapFacts& b) {
      if (a.location != b.location) return a.location < b.location;
      if (a.placement != b.placement) return a.placement == AS::kCGHeadInsertEventTap;
      // Head-inserted: the newest first; tail-appended: the oldest first.
      return a.placement == AS::kCGHeadInsertEventTap ? a.order > b.order : a.order < b.order;
    });
    for (const auto& tap : taps) route.taps.push_back(tap.id);
    route.hotKeys = true;
    route.target = facts.panelFocus ? facts.panelFocus : facts.frontmost;
  } else {
    // An event posted to a process skips the taps and the hot keys and goes to that process
    // whatever has the focus.
    route.target = entry.pid;
  }
  if (route.target) {
    // A process connected to the window server gets the event itself. For one without a
    // connection, the key is typed through accessibility.
    route.destination =
        facts.applications.count(*route.target) > 0 ? KeyDestination::application : KeyDestination::focusedElement;
  }
  for (const auto& [pid, mask] : facts.globalMonitors) {
    // A global monitor is not told of events that go to its own process. With no target, each
    // connected process whose mask fits is told.
    if (pid != route.target && (mask & bit) != 0 && facts.applications.count(pid) > 0) {
      route.globalMonitors.push_back(pid);
    }
  }
  return route;
}

WorldKeyboard::WorldKeyboard(World& world) : world_(world) {}

// The const lookup, for looking at a key without typing it: filling in an event, matching a
// shortcut, finding the key for a character. A keyText_ function, when set, replaces the input
// sources here and in typedText.
std::optional<std::string> WorldKeyboard::keyText(AS::CGKeyCode key, AS::CGEventFlags flags) const {
  if (keyText_) return keyText_(key, flags);
  return std::as_const(world_).inputSources().keyTextAlone(key, flags.rawValue);
}

// For a key-down that really types into an element. It goes through the non-const input sources,
// unlike keyText, so it is not used for mere comparisons.
std::optional<std::string> WorldKeyboard::typedText(AS::CGKeyCode key, AS::CGEventFlags flags) {
  if (keyText_) return keyText_(key, flags);
  return world_.inputSources().keyText(key, flags.rawValue);
}

// --- Taps ----------------------------------------------------------------------

std::optional<AS::EventTapID> WorldKeyboard::createTap(pid_t pid, AS::CGEventTapLocation location,
                                                       AS::CGEventTapPlacement placement, AS::CGEventTapOptions options,
                                                       AS::CGEventMask mask,
                                                       std::function<void(AS::EventTapDelivery)> deliver) {
  if (!world_.isTrusted(pid)) {
    World::Access(world_).record(pid, journal::kEventTapRefused);
    return std::nullopt;
  }
  auto id = nextTap_++;
  // A new tap starts enabled. Its id is also its order, as ids only grow, and routeKeyEvent sorts
  // by that.
  TapFacts facts{id, pid, location, placement, options == AS::kCGEventTapOptionListenOnly, mask, true, id};
  taps_.push_back(Tap{facts, std::move(deliver)});
  World::Access(world_).record(pid, journal::kEventTapCreated, {{"tap", std::to_string(id)}});
  return id;
}

WorldKeyboard::Tap* WorldKeyboard::findTap(AS::EventTapID tap) {
  auto found = std::find_if(taps_.begin(), taps_.end(), [tap](const Tap& known) { return known.facts.id == tap; });
  return found == taps_.end() ? nullptr : &*found;
}

const WorldKeyboard::Tap* WorldKeyboard::findTap(AS::EventTapID tap) const {
  auto found = std::find_if(taps_.begin(), taps_.end(), [tap](const Tap& known) { return known.facts.id == tap; });
  return found == taps_.end() ? nullptr : &*found;
}

void WorldKeyboard::enableTap(AS::EventTapID id, bool enable) {
  auto* tap = findTap(id);
  if (!tap) return;
  if (enable) {
    // Tested before the check for no change, so enabling a tap that is already enabled uses up a
    // failure too. After failNextEnables(pid, 2), two enabling calls fail and the third takes
    // effect. Disabling uses up none.
    auto failing = failingEnables_.find(tap->facts.pid);
    if (failing != failingEnables_.end() && failing->second > 0) {
      --failing->second;
      World::Access(world_).record(tap->facts.pid, journal::kEventTapEnableFailed, {{"tap", std::to_string(id)}});
      return;
    }
  }
  if (tap->facts.enabled == enable) return;
  tap->facts.enabled = enable;
  World::Access(world_).record(tap->facts.pid, enable ? journal::kEventTapEnabled : journal::kEventTapDisabled,
                               {{"tap", std::to_string(id)}});
  // The event in flight may be waiting for this very tap, and would otherwise stand still until
  // the time-out.
  if (!enable) skipAwaited(id);
}

bool WorldKeyboard::isTapEnabled(AS::EventTapID id) const {
  const auto* tap = findTap(id);
  return tap && tap->facts.enabled;
}

void WorldKeyboard::releaseTap(AS::EventTapID id) {
  auto found = std::find_if(taps_.begin(), taps_.end(), [id](const Tap& known) { return known.facts.id == id; });
  if (found == taps_.end()) return;
  World::Access(world_).record(found->facts.pid, journal::kEventTapReleased, {{"tap", std::to_string(id)}});
  // Erased before the event moves on, so advance no longer finds the tap. The journal line above
  // needs its pid and so comes first.
  taps_.erase(found);
  skipAwaited(id);
}

std::vector<TapFacts> WorldKeyboard::taps() const {
  std::vector<TapFacts> result;
  for (const auto& tap : taps_) result.push_back(tap.facts);
  return result;
}

void WorldKeyboard::answerTap(AS::EventTapID id, std::uint64_t sequence, std::optional<AS::CGEvent> verdict) {
  // The tap and the sequence must both match, so an answer meant for an earlier event cannot
  // decide this one.
  if (!inFlight_ || inFlight_->awaiting != id || inFlight_->sequence != sequence) return;
  const auto* tap = findTap(id);
  auto delay = tap ? verdictDelays_.find(tap->facts.pid) : verdictDelays_.end();
  if (delay != verdictDelays_.end() && delay->second > tolvane::Duration{0}) {
    // The tap stays awaited during the delay and its time-out keeps running. A delay longer than
    // tapTimeout_ therefore ends in the time-out, and applyVerdict then drops the verdict.
    after(delay->second,
          [sequence, verdict = std::move(verdict)](World& world) { world.keyboard().applyVerdict(sequence, verdict); });
    return;
  }
  applyVerdict(sequence, std::move(verdict));
}

void WorldKeyboard::applyVerdict(std::uint64_t sequence, std::optional<AS::CGEvent> verdict) {
  // A verdict that comes after the time-out, or for an event gone by, is
  // ignored, as the event system ignores a late answer.
  if (!inFlight_ || !inFlight_->awaiting || inFlight_->sequence != sequence) return;
  inFlight_->awaiting.reset();
  endTimeout();
  if (!verdict) {
    World::Access(world_).record(inFlight_->key.poster, journal::kKeyEventDeleted,
                                 typeField(inFlight_->key.event.type()));
    // The tap deleted the event. The slot is emptied before the stroke ends, because the stroke's
    // key releases enter the queue at once and pump needs the slot free. The stroke's number must
    // be saved first.
    auto stroke = inFlight_->key.stroke;
    inFlight_.reset();
    strokeKeyDownEnded(stroke, std::nullopt);
    pump();
    return;
  }
  // The tap's event, changed or not, replaces the one in flight, so later taps and finish see the
  // new one.
  inFlight_->key.event = std::move(*verdict);
  advance();
  // If advance stopped at a further tap, this does nothing. If the event is finished, the next in
  // the queue starts.
  pump();
}

void WorldKeyboard::timeOut(std::uint64_t sequence) {
  if (!inFlight_ || !inFlight_->awaiting || inFlight_->sequence != sequence) return;
  auto id = *inFlight_->awaiting;
  // Cleared before the tap is notified, so that an answer or a disabling made from within its
  // callback finds nothing awaited and cannot move the event a second time.
  inFlight_->awaiting.reset();
  if (auto* tap = findTap(id)) {
    tap->facts.enabled = false;
    World::Access(world_).record(tap->facts.pid, journal::kEventTapTimedOut, {{"tap", std::to_string(id)}});
    notify(*tap, AS::kCGEventTapDisabledByTimeout);
  }
  // The event goes on unchanged to the taps after the one that timed out.
  advance();
  pump();
}

// Sends the event on, unchanged, when the tap it waits for is gone or disabled. For another tap it
// does nothing, so callers need not check.
void WorldKeyboard::skipAwaited(AS::EventTapID id) {
  if (!inFlight_ || inFlight_->awaiting != id) return;
  inFlight_->awaiting.reset();
  endTimeout();
  advance();
  pump();
}

// Needs an event in flight, which both callers have checked.
void WorldKeyboard::endTimeout() {
  // A verdict in time leaves its time-out nothing to do: ended now, it
  // neither waits on the clock nor wakes the world's queue a second later.
  if (auto timeout = std::exchange(inFlight_->timeout, {}).lock()) timeout->cancel();
}

void WorldKeyboard::notify(Tap& tap, AS::CGEventType type) {
  AS::CGEvent event;
  event.setType(type);
  // Sequence 0, as for listeners: the notice expects no answer.
  if (tap.deliver) tap.deliver(AS::EventTapDelivery{0, event});
}

// --- The road of an event ----------------------------------------------------------

KeyRoutingFacts WorldKeyboard::facts() const {
  // A snapshot made anew at each call. Disabled taps are in it as well, and routeKeyEvent leaves
  // them out.
  KeyRoutingFacts facts;
  for (const auto& tap : taps_) facts.taps.push_back(tap.facts);
  facts.frontmost = world_.frontmost();
  for (auto pid : World::Access(world_).connections()) facts.applications.insert(pid);
  facts.globalMonitors = globalMonitors_;
  facts.panelFocus = std::as_const(world_).keyFocus().panelFocus();
  return facts;
}

// Keeps held_, which keyState and heldFlags read. It runs as the event enters, ahead of the taps,
// so a key counts as down even if a tap later deletes its event.
void WorldKeyboard::noteHeld(const AS::CGEvent& event) {
  auto key = keyCodeOf(event);
  switch (event.type()) {
    case AS::kCGEventKeyDown:
      held_.insert(key);
      break;
    case AS::kCGEventKeyUp:
      held_.erase(key);
      break;
    case AS::kCGEventFlagsChanged:
      // One event type serves for a modifier going down and up, so the flags must tell which. The
      // mask drops the low 16 device-dependent bits: 0x20002 becomes 0x20000. A key outside the
      // modifier table changes nothing.
      if (const auto* modifier = modifierKey(key)) {
        // The key is down while its device-independent bit is in the flags.
        auto independent = modifier->flags & 0xFFFF0000ULL;
        if ((event.flags().rawValue & independent) != 0) {
          held_.insert(key);
        } else {
          held_.erase(key);
        }
      }
      break;
    default:
      break;
  }
}

void WorldKeyboard::enter(Pending pending) {
  noteHeld(pending.event);
  queue_.push_back(std::move(pending));
  pump();
}

// Keeps events in order, one in flight at a time. A call from within a tap's callback finds the
// slot taken and leaves its event queued for the loop already running.
void WorldKeyboard::pump() {
  while (!inFlight_ && !queue_.empty()) {
    InFlight flight;
    flight.key = std::move(queue_.front());
    queue_.pop_front();
    // The taps are fixed here. One created while the event is on its way does not see it.
    flight.taps = routeKeyEvent(facts(), flight.key.event.type(), flight.key.entry).taps;
    inFlight_ = std::move(flight);
    advance();
  }
}

// Returns either with a tap awaited or with the event finished and the slot empty. The loop looks
// at inFlight_ afresh each round because a tap's callback may have changed it.
void WorldKeyboard::advance() {
  while (inFlight_ && !inFlight_->awaiting) {
    if (inFlight_->nextTap >= inFlight_->taps.size()) {
      // Moved out and the slot emptied first, as finish can end a stroke, whose releases enter and
      // are pumped from within that call.
      auto key = std::move(inFlight_->key);
      inFlight_.reset();
      finish(key);
      return;
    }
    auto id = inFlight_->taps[inFlight_->nextTap++];
    auto* tap = findTap(id);
    auto bit = AS::CGEventMaskBit(inFlight_->key.event.type());
    // The list dates from when the event was taken up. Since then a tap may have been released or
    // disabled, or an earlier tap may have changed the event to a type outside this one's mask.
    if (!tap || !tap->facts.enabled || (tap->facts.mask & bit) == 0) continue;
    auto sequence = nextSequence_++;
    if (tap->facts.listenOnly) {
      // A listener is told and not waited for.
      if (tap->deliver) tap->deliver(AS::EventTapDelivery{0, inFlight_->key.event});
      continue;
    }
    // All three are set before the delivery, so a tap that answers from within the call is already
    // awaited. A tap without a deliver function is waited for as well, until its time-out.
    inFlight_->awaiting = id;
    inFlight_->sequence = sequence;
    inFlight_->timeout = after(tapTimeout_, [sequence](World& world) { world.keyboard().timeOut(sequence); });
    if (tap->deliver) tap->deliver(AS::EventTapDelivery{sequence, inFlight_->key.event});
  }
}

void WorldKeyboard::finish(const Pending& key) {
  const auto& event = key.event;
  if (isPostedMouseEvent(event.type(), key.entry)) {
    // Past the taps, a mouse event goes where the pointer is, not to the
    // keys' target.
    world_.screenState().postedMouseEvent(key.poster, event);
    return;
  }
  // Asked again because focus, connections and monitors may have changed while taps held the
  // event.
  auto route = routeKeyEvent(facts(), event.type(), key.entry);
  // An event a hot key takes reaches neither the target nor the global monitors. Its stroke ends
  // at once, with no application to wait for.
  if (route.hotKeys && isKeyType(event.type()) && hotKeyStage_ && hotKeyStage_(world_, event)) {
    World::Access(world_).record(key.poster, journal::kKeyEventTakenByHotKey, typeField(event.type()));
    strokeKeyDownEnded(key.stroke, std::nullopt);
    return;
  }
  if (event.type() == AS::kCGEventSystemDefined) World::Access(world_).record(key.poster, journal::kSystemDefinedEvent);
  // The application layer that is to handle the event, for a key event.
  std::optional<pid_t> handling;
  if (route.target) {
    if (route.destination == KeyDestination::application) {
      if (World::Access(world_).deliver(*route.target, AppKit::InputEventReceived{applicationEvent(event)}) &&
          isKeyType(event.type())) {
        handling = route.target;
        // Deliveries are counted per connection. A process that connects again starts from zero:
        // after three events on its old connection, the first on the new one makes delivered 1,
        // and late reports from the old one no longer match.
        auto connection = world_.applicationLayer().connectionOf(*route.target).value_or(0);
        auto& deliveries = keyDeliveries_[*route.target];
        if (deliveries.connection != connection) deliveries = KeyDeliveries{connection, 0, 0};
        ++deliveries.delivered;
      }
    } else if (event.type() == AS::kCGEventKeyDown) {
      // Only the key-down types. The key-up and modifier changes have no effect on a process
      // without a connection.
      typeIntoFocusedElement(*route.target, event);
    }
  }
  for (auto pid : route.globalMonitors)
    World::Access(world_).deliver(pid, AppKit::GlobalEventReceived{applicationEvent(event)});
  auto fields = typeField(event.type());
  fields["globalMonitors"] = std::to_string(route.globalMonitors.size());
  // An event with no target is journaled under process 0.
  World::Access(world_).record(route.target.value_or(0), journal::kKeyEventRouted, std::move(fields));
  // Comes after the delivery is counted, as it compares that count with what the application has
  // handled.
  strokeKeyDownEnded(key.stroke, handling);
}

AppKit::NSEvent WorldKeyboard::applicationEvent(const AS::CGEvent& event) const {
  AppKit::NSEvent result;
  // The cast relies on both enumerations numbering the event types alike.
  result.type = static_cast<AppKit::NSEvent::EventType>(event.type());
  result.modifierFlags = AppKit::NSEvent::ModifierFlags{event.flags().rawValue};
  // World uptime, as mouse events carry it.
  result.timestamp = std::chrono::duration<double>(world_.clocks().suspending->now().sinceOrigin).count();
  if (isKeyType(event.type())) {
    // A key event has no window: its location is the posted one, in screen
    // coordinates, by which a poster's marked keys can be told apart.
    result.locationInWindow = event.location();
    result.keyCode = keyCodeOf(event);
    if (event.type() != AS::kCGEventFlagsChanged) {
      // Both texts come from the lookup that types nothing, and a key without text gives an empty
      // string. The second ignores the flags altogether, shift included.
      result.characters = keyText(result.keyCode, event.flags()).value_or("");
      result.charactersIgnoringModifiers = keyText(result.keyCode, AS::CGEventFlags{}).value_or("");
      result.isARepeat = event.getIntegerValueField(AS::kCGKeyboardEventAutorepeat) != 0;
    }
  }
  return result;
}

namespace {

// The editing key a key-down is to a text field, if it is one: Backspace
// (51), Left (123) and Right (124) without command or control, ⌘A (0).
std::optional<WorldAccessibility::TextFieldEdit> textFieldEdit(AS::CGKeyCode key, AS::CGEventFlags flags) {
  using Edit = WorldAccessibility::TextFieldEdit;
  auto command = (flags.rawValue & AS::CGEventFlags::maskCommand().rawValue) != 0;
  auto control = (flags.rawValue & AS::CGEventFlags::maskControl().rawValue) != 0;
  // Tested before the next line, which turns away whatever else has command or control down.
  if (command && !control && key == 0) return Edit::selectAll;
  if (command || control) return std::nullopt;
  if (key == 51) return Edit::deleteBackward;
  if (key == 123) return Edit::moveLeft;
  if (key == 124) return Edit::moveRight;
  return std::nullopt;
}

}  // namespace

// Asks the process's application element for its focused element. An error and a missing value
// both give none, and callers then do nothing.
std::optional<AS::AXUIElementRef> WorldKeyboard::focusedElement(pid_t pid) {
  auto focused =
      world_.accessibility().copyAttributeValue({pid, AS::AXUIElementRef::kApplicationElement}, ax::kFocusedUIElement);
  if (focused.error != AS::kAXErrorSuccess || !focused.value) return std::nullopt;
  return AS::elementFromObject(*focused.value);
}

bool WorldKeyboard::isPasteKey(const AS::CGEvent& event) const {
  constexpr std::uint64_t kOtherModifiers = AS::CGEventFlags::maskControl().rawValue |
                                            AS::CGEventFlags::maskAlternate().rawValue |
                                            AS::CGEventFlags::maskShift().rawValue;
  auto flags = event.flags().rawValue;
  // Command must be down without control, option or shift. Caps Lock is not looked at, so it does
  // not matter.
  if ((flags & AS::CGEventFlags::maskCommand().rawValue) == 0 || (flags & kOtherModifiers) != 0) return false;
  // The paste command's key: V of the ANSI layout, or the key that types
  // "v" in the selected one.
  constexpr AS::CGKeyCode kANSIV = 9;
  auto key = keyCodeOf(event);
  // The fixed code keeps the shortcut working where the key types something else: in the Russian
  // layout key 9 types "м" and still pastes. The text is looked up without flags, so the held
  // command key cannot alter it.
  return key == kANSIV || keyText(key, AS::CGEventFlags{}) == "v";
}

// Follows the rule of isPasteKey. typeIntoFocusedElement asks about paste first, so a key that
// fits both pastes.
bool WorldKeyboard::isCopyKey(const AS::CGEvent& event) const {
  constexpr std::uint64_t kOtherModifiers = AS::CGEventFlags::maskControl().rawValue |
                                            AS::CGEventFlags::maskAlternate().rawValue |
                                            AS::CGEventFlags::maskShift().rawValue;
  auto flags = event.flags().rawValue;
  if ((flags & AS::CGEventFlags::maskCommand().rawValue) == 0 || (flags & kOtherModifiers) != 0) return false;
  // The copy command's key: C of the ANSI layout, or the key that types
  // "c" in the selected one.
  constexpr AS::CGKeyCode kANSIC = 8;
  auto key = keyCodeOf(event);
  return key == kANSIC || keyText(key, AS::CGEventFlags{}) == "c";
}

// The order matters: shortcuts, then editing keys, then other command and control keys are
// dropped, and only what is left is typed.
void WorldKeyboard::typeIntoFocusedElement(pid_t pid, const AS::CGEvent& event) {
  if (isPasteKey(event)) {
    if (auto element = focusedElement(pid)) world_.pasteboard().paste(pid, *element);
    return;
  }
  if (isCopyKey(event)) {
    if (auto element = focusedElement(pid)) world_.pasteboard().copy(pid, *element);
    return;
  }
  // Backspace, the arrows and select-all edit the field instead of typing.
  if (auto edit = textFieldEdit(keyCodeOf(event), event.flags())) {
    world_.accessibility().editFocusedTextField(pid, *edit);
    return;
  }
  // Command and control keys are commands, not text.
  if (event.flags().rawValue & (AS::CGEventFlags::maskCommand().rawValue | AS::CGEventFlags::maskControl().rawValue)) {
    return;
  }
  // Looked up before the element, so the key passes through the input sources even when nothing
  // has the focus.
  auto text = typedText(keyCodeOf(event), event.flags());
  if (!text || text->empty()) return;
  auto& accessibility = world_.accessibility();
  auto element = focusedElement(pid);
  if (!element) return;
  if (accessibility.setAttributeValue(*element, ax::kSelectedText, *text) == AS::kAXErrorSuccess) {
    // The length is in UTF-8 bytes: "é" counts as 2. A refused change is not journaled.
    World::Access(world_).record(pid, journal::kKeyTyped, {{"length", std::to_string(text->size())}});
  }
}

// Runs work on the world's queue after the delay, and the result lets the caller cancel the wait.
// Once the wait has elapsed and the work is queued, cancelling no longer stops it, which is why
// timeOut and endStroke check their number again.
std::weak_ptr<tolvane::detail::Sleeper> WorldKeyboard::after(tolvane::Duration delay,
                                                             std::function<void(World&)> work) {
  const auto& clock = world_.clocks().continuous;
  auto sleeper = std::make_shared<tolvane::detail::Sleeper>();
  // Held weakly, so a pending wait does not keep the world alive.
  std::weak_ptr<World> weak = world_.weak_from_this();
  // The wait ends on the clock's thread (the test's, under virtual time);
  // the work runs on the world's queue, if the world is still there.
  sleeper->setCompletion([weak, work = std::move(work)](tolvane::SleepOutcome outcome) {
    // An ended wait (a verdict in time, a stroke over, the keyboard gone)
    // has nothing left to run.
    if (outcome != tolvane::SleepOutcome::elapsed) return;
    auto world = weak.lock();
    if (!world) return;
    world->queue().async([world, work] { work(*world); });
  });
  // Ended waits are dropped whenever a new one starts, so the list does not grow with each event.
  std::erase_if(timers_, [](const auto& timer) { return timer.expired(); });
  timers_.push_back(sleeper);
  tolvane::detail::startSleep(clock, clock->now() + delay, std::nullopt, sleeper, world_.queue().executor());
  return sleeper;
}

// Ends the waits still pending, whose work would otherwise call on a keyboard that is gone.
WorldKeyboard::~WorldKeyboard() {
  for (const auto& timer : timers_) {
    if (auto sleeper = timer.lock()) sleeper->cancel();
  }
}

// --- Posting and key state -------------------------------------------------------

void WorldKeyboard::post(pid_t poster, AS::CGEventTapLocation location, const AS::CGEvent& event) {
  KeyEntry entry{location, std::nullopt};
  PostedEvent posted{poster, entry, event};
  // Recorded, and the hooks run, before the event enters. An event that a hook posts thus gets on
  // the road ahead of this one.
  posted_.push_back(posted);
  World::Access(world_).record(poster, journal::kEventPosted, typeField(event.type()));
  // A copy: a hook may post again, which grows the recorder.
  for (const auto& hook : postHooks_) hook(world_, posted);
  enter(Pending{event, entry, poster});
}

void WorldKeyboard::postToPid(pid_t poster, pid_t target, const AS::CGEvent& event) {
  // With no location, routeKeyEvent gives the event no taps and no hot keys. The rest goes as in
  // post.
  KeyEntry entry{std::nullopt, target};
  PostedEvent posted{poster, entry, event};
  posted_.push_back(posted);
  World::Access(world_).record(poster, journal::kEventPostedToProcess, typeField(event.type()));
  // A copy: a hook may post again, which grows the recorder.
  for (const auto& hook : postHooks_) hook(world_, posted);
  enter(Pending{event, entry, poster});
}

bool WorldKeyboard::keyState(AS::CGEventSourceStateID /*state*/, AS::CGKeyCode key) const {
  // There is one set of held keys, so each source state gets the same answer.
  return held_.count(key) > 0;
}

// Joins the flags of the held modifiers, device-dependent bits included. With both shift keys
// down, releasing one leaves the shared shift bit set by the other.
AS::CGEventFlags WorldKeyboard::heldFlags() const {
  std::uint64_t flags = 0;
  for (auto key : held_) {
    if (const auto* modifier = modifierKey(key)) flags |= modifier->flags;
  }
  return AS::CGEventFlags{flags};
}

void WorldKeyboard::setGlobalMonitorMask(pid_t pid, AS::CGEventMask mask) {
  // An empty mask removes the entry, so the map holds only processes that watch something.
  if (mask == 0) {
    globalMonitors_.erase(pid);
  } else {
    globalMonitors_[pid] = mask;
  }
}

std::vector<pid_t> WorldKeyboard::globalMonitorsWatching(std::uint32_t type, std::optional<pid_t> except) const {
  std::vector<pid_t> watching;
  // The mask has 64 bits, and shifting by 64 or more would be undefined.
  if (type >= 64) return watching;
  for (const auto& [pid, mask] : globalMonitors_) {
    if (pid != except && (mask & (AS::CGEventMask{1} << type)) != 0) watching.push_back(pid);
  }
  return watching;
}

void WorldKeyboard::keyEventHandled(pid_t pid, std::uint64_t connection) {
  auto found = keyDeliveries_.find(pid);
  // A word from a connection gone by, or for more events than it was sent,
  // counts for nothing.
  if (found == keyDeliveries_.end() || found->second.connection != connection ||
      found->second.handled >= found->second.delivered) {
    return;
  }
  auto handled = ++found->second.handled;
  // Reports are counted, not matched to events. If 3 events are handled and the stroke's key-down
  // is the 5th delivered, awaitedCount is 5, and the second further report ends the stroke.
  if (stroke_ && stroke_->awaitedPid == pid && stroke_->awaitedConnection == connection &&
      handled >= stroke_->awaitedCount) {
    endStroke(stroke_->id);
  }
}

// --- Strokes ---------------------------------------------------------------------------

void WorldKeyboard::strokeKeyDownEnded(std::uint64_t stroke, std::optional<pid_t> application) {
  // Stroke 0 means no stroke. The number also keeps an event of an earlier stroke from ending the
  // present one.
  if (stroke == 0 || !stroke_ || stroke_->id != stroke) return;
  if (application) {
    const auto& deliveries = keyDeliveries_[*application];
    // An application that reported the event during its delivery has already caught up, and the
    // stroke ends at once.
    if (deliveries.handled < deliveries.delivered) {
      // The key stays down until the application has read the key-down,
      // as it does on the platform, where a finger is slower than the
      // event; an application that never says so gets its key-up later.
      stroke_->awaitedPid = *application;
      stroke_->awaitedConnection = deliveries.connection;
      stroke_->awaitedCount = deliveries.delivered;
      stroke_->limit = after(kStrokeHandlingLimit, [stroke](World& world) { world.keyboard().endStroke(stroke); });
      return;
    }
  }
  endStroke(stroke);
}

void WorldKeyboard::endStroke(std::uint64_t stroke) {
  if (!stroke_ || stroke_->id != stroke) return;
  // Moved out and cleared before the keys go up: the releases start events of their own, which
  // must find no stroke open, and runControls goes on only without one.
  auto ending = std::move(*stroke_);
  stroke_.reset();
  if (auto limit = ending.limit.lock()) limit->cancel();
  // The keys go up in the order press stored them, the key itself before its modifiers.
  for (auto key : ending.releases) releaseKey(key);
  runControls();
}

// The action may run after this returns, when a stroke is open or another control is running. Its
// captures must therefore outlive the call.
void WorldKeyboard::control(std::function<void()> action) {
  controls_.push_back(std::move(action));
  runControls();
}

void WorldKeyboard::runControls() {
  // One loop at a time: a control that ends a stroke at once, or calls
  // another control, leaves the rest to the loop already running.
  if (runningControls_) return;
  runningControls_ = true;
  // The stroke is looked at again after each control, since press may leave one open. endStroke
  // then calls here again for the rest.
  while (!stroke_ && !controls_.empty()) {
    // Taken off the queue before it runs, because it may add controls itself.
    auto next = std::move(controls_.front());
    controls_.pop_front();
    next();
  }
  runningControls_ = false;
}

// --- Controls --------------------------------------------------------------------------

AS::CGEvent WorldKeyboard::hardwareEvent(AS::CGEventType type, AS::CGKeyCode key) const {
  AS::CGEvent event;
  event.setType(type);
  event.setIntegerValueField(AS::kCGKeyboardEventKeycode, key);
  // The flags come from held_, so callers update it first: a modifier's press then carries its own
  // flag and its release does not, which is how noteHeld tells them apart.
  event.setFlags(heldFlags());
  event.setSourceStateID(AS::kCGEventSourceStateHIDSystemState);
  return event;
}

void WorldKeyboard::holdKey(AS::CGKeyCode physicalKey, std::uint64_t stroke) {
  // The keyboard's own remapping table turns the key into what the event
  // system sees (Caps Lock as F20 while the Hyper key runs).
  world_.hidSystem().reportKey(physicalKey, true);
  auto key = world_.hidSystem().mappedKey(physicalKey);
  // Inserted before the event is built, so that a modifier's own flag is in it.
  held_.insert(key);
  auto type = modifierKey(key) ? AS::kCGEventFlagsChanged : AS::kCGEventKeyDown;
  enter(Pending{hardwareEvent(type, key), {AS::kCGHIDEventTap, std::nullopt}, 0, stroke});
}

void WorldKeyboard::releaseKey(AS::CGKeyCode physicalKey) {
  auto key = world_.hidSystem().mappedKey(physicalKey);
  // A key that is not held sends nothing, so a second release gives no second key-up.
  if (held_.erase(key) == 0) return;
  world_.hidSystem().reportKey(physicalKey, false);
  auto type = modifierKey(key) ? AS::kCGEventFlagsChanged : AS::kCGEventKeyUp;
  enter(Pending{hardwareEvent(type, key), {AS::kCGHIDEventTap, std::nullopt}, 0});
}

void WorldKeyboard::hold(AS::CGKeyCode key) {
  control([this, key] { holdKey(key); });
}

void WorldKeyboard::release(AS::CGKeyCode key) {
  control([this, key] { releaseKey(key); });
}

void WorldKeyboard::repeat(AS::CGKeyCode physicalKey) {
  control([this, physicalKey] {
    auto key = world_.hidSystem().mappedKey(physicalKey);
    // Only a held key repeats, and modifiers do not.
    if (held_.count(key) == 0 || modifierKey(key)) return;
    auto event = hardwareEvent(AS::kCGEventKeyDown, key);
    event.setIntegerValueField(AS::kCGKeyboardEventAutorepeat, 1);
    enter(Pending{event, {AS::kCGHIDEventTap, std::nullopt}, 0});
  });
}

void WorldKeyboard::press(AS::CGKeyCode key, const std::vector<AS::CGKeyCode>& modifiers) {
  control([this, key, modifiers] {
    World::Access(world_).record(0, journal::kKeysPressed, {{"modifiers", std::to_string(modifiers.size())}});
    for (auto modifier : modifiers) holdKey(modifier);
    Stroke stroke;
    stroke.id = nextStroke_++;
    stroke.releases.push_back(key);
    // Modifiers are released in reverse: for key 9 with modifiers 55 and 56, the presses are 55,
    // 56, 9 and the releases 9, 56, 55.
    stroke.releases.insert(stroke.releases.end(), modifiers.rbegin(), modifiers.rend());
    auto id = stroke.id;
    // The stroke must be open before the key goes down, because the key-down may reach its end
    // within holdKey, and strokeKeyDownEnded has to find the stroke then.
    stroke_ = std::move(stroke);
    holdKey(key, id);
  });
}

// True means that each character has a key and the typing is queued, not that it has been done.
bool WorldKeyboard::type(std::string_view text) {
  constexpr AS::CGKeyCode kShift = 56;
  // Every character's key first, so a text with an untypable character
  // types nothing.
  std::vector<std::pair<AS::CGKeyCode, bool>> strokes;
  for (const auto& character : codePoints(text)) {
    std::optional<std::pair<AS::CGKeyCode, bool>> found;
    // Unshifted keys are tried first, from the lowest code up. In the U.S. layout "1" is therefore
    // key 18, not the keypad's 83.
    for (int shifted = 0; shifted < 2 && !found; ++shifted) {
      AS::CGEventFlags flags = shifted ? AS::CGEventFlags{0x20000 | 0x2} : AS::CGEventFlags{};
      for (AS::CGKeyCode key = 0; key < 128 && !found; ++key) {
        if (modifierKey(key)) continue;
        if (keyText(key, flags) == character) found = std::pair{key, shifted == 1};
      }
    }
    if (!found) return false;
    strokes.push_back(*found);
  }
  control([this, strokes = std::move(strokes)] {
    World::Access(world_).record(0, journal::kTextTyped, {{"keys", std::to_string(strokes.size())}});
    // No stroke is opened, so each key goes up without waiting for the application to handle it.
    // In the U.S. layout "aB" is 0 down, 0 up, 56 down, 11 down, 11 up, 56 up.
    for (auto [key, shifted] : strokes) {
      if (shifted) holdKey(kShift);
      holdKey(key);
      releaseKey(key);
      if (shifted) releaseKey(kShift);
    }
  });
  return true;
}

void WorldKeyboard::pressSystemDefined(AS::CGSystemDefinedData data) {
  control([this, data] {
    AS::CGEvent event;
    event.setType(AS::kCGEventSystemDefined);
    event.setSystemDefinedData(data);
    // Enters at the HID location like a hardware key, so taps can see it, but it changes no held
    // key.
    enter(Pending{event, {AS::kCGHIDEventTap, std::nullopt}, 0});
  });
}

// Replaces an earlier delay. Zero turns the delay off, as answerTap waits only for positive ones.
void WorldKeyboard::delayVerdicts(pid_t pid, tolvane::Duration delay) { verdictDelays_[pid] = delay; }

void WorldKeyboard::disableTapsByUserInput(pid_t pid) {
  for (auto& tap : taps_) {
    if (tap.facts.pid != pid || !tap.facts.enabled) continue;
    tap.facts.enabled = false;
    World::Access(world_).record(pid, journal::kEventTapDisabledByUserInput, {{"tap", std::to_string(tap.facts.id)}});
    notify(tap, AS::kCGEventTapDisabledByUserInput);
  }
  // Done after the loop, so the event does not move on to another tap of this process that is
  // still to be disabled. If the notice made the tap enable itself again, the event goes on
  // waiting for it.
  if (inFlight_ && inFlight_->awaiting) {
    if (const auto* tap = findTap(*inFlight_->awaiting); tap && !tap->facts.enabled) skipAwaited(tap->facts.id);
  }
}

// Replaces what is left of an earlier count. A negative count is taken as 0.
void WorldKeyboard::failNextEnables(pid_t pid, int count) { failingEnables_[pid] = std::max(count, 0); }

}  // namespace SimulatedDesktop
