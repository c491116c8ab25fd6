#include "TolvaneMacOSUtils/Shortcut/Shortcut+Virtualization.hpp"

#include <type_traits>
#include <utility>

#include "AppKit/NSRunningApplication.hpp"
#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"

namespace tolvane {

namespace AS = ApplicationServices;

using Virtualization = Keyboard::Shortcut::Virtualization;
using VirtualizationError = Virtualization::Error;

namespace {

// The auxiliary-control subtype of a system-defined event, and the state
// bits of its first data word (key down 0xA, key up 0xB, in the second byte).
constexpr std::int16_t kAuxiliaryControlButtons = 8;
constexpr std::int64_t kMediaKeyDown = 0xA00;
constexpr std::int64_t kMediaKeyUp = 0xB00;

// Makes one key event of `code` on `source`; a failure raises the case of
// its direction with the flags the event was to carry.
AS::CGEventRef makeKeyEvent(const Virtualization::EventFactory& factory, const AS::CGEventSourceRef& source,
                            AS::CGKeyCode code, bool keyDown, std::optional<AS::CGEventFlags> carried) {
  auto event = factory.createKeyboardEvent ? factory.createKeyboardEvent(source, code, keyDown) : nullptr;
  if (!event) {
    if (keyDown) throw VirtualizationError(VirtualizationError::KeyPressEventCreationFailed{code, carried});
    throw VirtualizationError(VirtualizationError::KeyReleaseEventCreationFailed{code, carried});
  }
  if (carried) AS::CGEventSetFlags(event, *carried);
  return event;
}

AS::CGKeyCode keyCodeOfEntry(Keyboard::Modifiers entry) {
  auto code = modifierKeyCode(entry);
  // Every entry of a split names one family, which has a key.
  if (!code) Foundation::fatalError("A single modifier without a key code");
  return *code;
}

// Each modifier key goes down in turn, adding to the flags, then up in
// reverse, taking its bits (the family's too) away. With both keys of a
// family held, the first key-up takes the family bit and the side bit left
// over makes no flag.
std::vector<AS::CGEventRef> singleTapEvents(Keyboard::Modifiers modifiers, const AS::CGEventSourceRef& source,
                                            const Virtualization::EventFactory& factory) {
  auto entries = modifiers.individualModifiers();
  if (entries.empty()) throw VirtualizationError(VirtualizationError::NoEventsGenerated{});
  std::vector<AS::CGEventRef> events;
  Keyboard::Modifiers held;
  for (auto entry : entries) {
    held |= entry;
    events.push_back(makeKeyEvent(factory, source, keyCodeOfEntry(entry), true, eventFlags(held)));
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    held.subtract(*it);
    events.push_back(makeKeyEvent(factory, source, keyCodeOfEntry(*it), false, eventFlags(held)));
  }
  return events;
}

std::vector<AS::CGEventRef> doubleTapEvents(Keyboard::Modifiers modifiers, const AS::CGEventSourceRef& source,
                                            const Virtualization::EventFactory& factory) {
  auto code = modifierKeyCode(modifiers);
  if (!code) throw VirtualizationError(VirtualizationError::NoEventsGenerated{});
  // No flags on these events; a failure reports flags 0.
  auto make = [&](bool keyDown) {
    auto event = factory.createKeyboardEvent ? factory.createKeyboardEvent(source, *code, keyDown) : nullptr;
    if (event) return event;
    if (keyDown) throw VirtualizationError(VirtualizationError::KeyPressEventCreationFailed{*code, AS::CGEventFlags{}});
    throw VirtualizationError(VirtualizationError::KeyReleaseEventCreationFailed{*code, AS::CGEventFlags{}});
  };
  return {make(true), make(false), make(true), make(false)};
}

std::vector<AS::CGEventRef> strokeEvents(AS::CGKeyCode code, std::optional<Keyboard::Modifiers> modifiers,
                                         const AS::CGEventSourceRef& source,
                                         const Virtualization::EventFactory& factory) {
  // Without a modifier set the events keep the flags they were made with.
  std::optional<AS::CGEventFlags> flags;
  if (modifiers) flags = eventFlags(*modifiers);
  return {makeKeyEvent(factory, source, code, true, flags), makeKeyEvent(factory, source, code, false, flags)};
}

// The first key code of the text in the keyboard's map; nothing when the
// keyboard is missing or no key types it.
std::optional<AS::CGKeyCode> firstKeyCode(const std::shared_ptr<const Keyboard>& keyboard,
                                          const std::string& equivalent) {
  if (!keyboard) return std::nullopt;
  auto codes = keyboard->keyCodes(equivalent);
  if (codes.empty()) return std::nullopt;
  return codes[0];
}

// The selected layout first; the fallback only ever in the ASCII-capable
// one; then the equivalent in the ASCII-capable one.
AS::CGKeyCode equivalentKeyCode(const Keyboard::Shortcut::SingleStepEquivalent& shortcut,
                                const Virtualization::Keyboards& keyboards) {
  auto pair = keyboards ? keyboards() : Keyboard::Pair{};
  if (auto code = firstKeyCode(pair.selected, shortcut.equivalent)) return *code;
  if (shortcut.fallback) {
    if (auto code = firstKeyCode(pair.ascii, *shortcut.fallback)) return *code;
  }
  if (auto code = firstKeyCode(pair.ascii, shortcut.equivalent)) return *code;
  throw VirtualizationError(VirtualizationError::UnsupportedKeyEquivalent{shortcut.equivalent, pair.selected});
}

bool isTap(const Keyboard::Shortcut& shortcut) {
  return std::holds_alternative<Keyboard::Shortcut::SingleTapModifiers>(shortcut.kind()) ||
         std::holds_alternative<Keyboard::Shortcut::DoubleTapModifier>(shortcut.kind());
}

}  // namespace

bool VirtualizationError::UnsupportedKeyEquivalent::operator==(const UnsupportedKeyEquivalent& other) const {
  if (keyEquivalent != other.keyEquivalent) return false;
  if (!keyboard || !other.keyboard) return keyboard == other.keyboard;
  return *keyboard == *other.keyboard;
}

Virtualization::EventFactory Virtualization::EventFactory::platform() {
  return {
      [](AS::CGEventSourceStateID state) { return AS::CGEventSourceCreate(state); },
      [](const AS::CGEventSourceRef& source, AS::CGKeyCode key, bool keyDown) {
        return AS::CGEventCreateKeyboardEvent(source, key, keyDown);
      },
      [](AS::CGSystemDefinedData data, AS::CGEventFlags flags) { return AS::CGEventCreateSystemDefined(data, flags); }};
}

std::vector<AS::CGEventRef> Virtualization::events(const Shortcut& shortcut, const AS::CGEventSourceRef& source,
                                                   const Keyboards& keyboards, const EventFactory& factory) {
  return std::visit(
      [&](const auto& kind) -> std::vector<AS::CGEventRef> {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, SingleTapModifiers>) {
          return singleTapEvents(kind.modifiers, source, factory);
        } else if constexpr (std::is_same_v<Kind, DoubleTapModifier>) {
          return doubleTapEvents(kind.modifiers, source, factory);
        } else if constexpr (std::is_same_v<Kind, SingleStepCode>) {
          return strokeEvents(kind.code, kind.modifiers, source, factory);
        } else if constexpr (std::is_same_v<Kind, SingleStepEquivalent>) {
          return strokeEvents(equivalentKeyCode(kind, keyboards), kind.modifiers, source, factory);
        } else {
          throw Error(Error::UnsupportedShortcut{shortcut});
        }
      },
      shortcut.kind());
}

void Virtualization::post(const Shortcut& shortcut, const Target& target, const Keyboards& keyboards,
                          const EventFactory& factory) {
  // Never prompts: a caller that wants the prompt asks for it itself.
  if (!AS::AXIsProcessTrustedWithOptions({{AS::kAXTrustedCheckOptionPrompt, false}})) {
    throw Error(Error::AccessibilityPermissionsNotGranted{});
  }
  if (std::holds_alternative<Multistep>(shortcut.kind())) throw Error(Error::UnsupportedShortcut{shortcut});
  auto source = target.source;
  if (!source) {
    auto state = isTap(shortcut) ? AS::kCGEventSourceStateHIDSystemState : AS::kCGEventSourceStateCombinedSessionState;
    source = factory.createSource ? factory.createSource(state) : nullptr;
    if (!source) throw Error(Error::EventSourceCreationFailed{});
  }
  // The user's own keys and mouse keep working while the events go in.
  AS::CGEventSourceSetLocalEventsFilterDuringSuppressionState(
      source, AS::kCGEventFilterMaskPermitLocalMouseEvents | AS::kCGEventFilterMaskPermitLocalKeyboardEvents,
      AS::kCGEventSuppressionStateSuppressionInterval);
  auto made = events(shortcut, source, keyboards, factory);
  if (made.empty()) throw Error(Error::NoEventsGenerated{});
  if (target.location) {
    Dispatch::preconditionMainThread("Event stamping");
    for (const auto& event : made) AS::CGEventSetLocation(event, *target.location);
  }
  for (const auto& event : made) {
    if (target.pid) {
      AS::CGEventPostToPid(*target.pid, event);
    } else {
      AS::CGEventPost(target.tapLocation.value_or(AS::kCGAnnotatedSessionEventTap), event);
    }
  }
}

void Virtualization::postMediaKey(Keys::Media key, const EventFactory& factory) {
  auto raw = Keys::rawValue(key);
  // Only the seven keys have a raw value that fits the key-code payload.
  if (!Keys::fromRawValue(Tag<Keys::Media>{}, raw)) Foundation::fatalError("Not a media key");
  auto code = static_cast<std::uint16_t>(raw);
  auto make = [&](std::int64_t state) {
    auto data = AS::CGSystemDefinedData{kAuxiliaryControlButtons, (static_cast<std::int64_t>(raw) << 16) | state, -1};
    return factory.createSystemDefined ? factory.createSystemDefined(data, AS::CGEventFlags{std::uint64_t(state)})
                                       : nullptr;
  };
  auto down = make(kMediaKeyDown);
  if (!down) throw Error(Error::KeyPressEventCreationFailed{code, AS::CGEventFlags{}});
  auto up = make(kMediaKeyUp);
  if (!up) throw Error(Error::KeyReleaseEventCreationFailed{code, AS::CGEventFlags{}});
  AS::CGEventPost(AS::kCGHIDEventTap, down);
  AS::CGEventPost(AS::kCGHIDEventTap, up);
}

bool Virtualization::postKeyCombination(AS::CGKeyCode keyCode, AS::CGEventFlags flags, const EventFactory& factory) {
  if (!factory.createKeyboardEvent) return false;
  auto down = factory.createKeyboardEvent(nullptr, keyCode, true);
  auto up = factory.createKeyboardEvent(nullptr, keyCode, false);
  if (!down || !up) return false;
  AS::CGEventSetFlags(down, flags);
  AS::CGEventSetFlags(up, flags);
  AS::CGEventPost(AS::kCGHIDEventTap, down);
  AS::CGEventPost(AS::kCGHIDEventTap, up);
  return true;
}

void Keyboard::Shortcut::virtualize(std::optional<pid_t> pid, AS::CGEventSourceRef source,
                                    std::optional<AS::CGEventTapLocation> tapLocation,
                                    std::optional<Foundation::CGPoint> location) const {
  Virtualization::post(*this, {pid, std::move(source), tapLocation, location}, [] { return Keyboard::current(); });
}

void Keyboard::Shortcut::virtualize(const std::optional<AppKit::NSRunningApplication>& application,
                                    AS::CGEventSourceRef source, std::optional<AS::CGEventTapLocation> tapLocation,
                                    std::optional<Foundation::CGPoint> location) const {
  std::optional<pid_t> pid;
  if (application) pid = application->processIdentifier;
  virtualize(pid, std::move(source), tapLocation, location);
}

namespace Keys {

void virtualize(Media key) { Virtualization::postMediaKey(key); }

}  // namespace Keys

}  // namespace tolvane
