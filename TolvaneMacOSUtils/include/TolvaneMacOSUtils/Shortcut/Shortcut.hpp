#pragma once

#include <sys/types.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"

namespace AppKit {
struct NSRunningApplication;
}  // namespace AppKit

namespace tolvane {

class Encoder;
class Decoder;

namespace Keys {
enum class ISO : std::uint8_t;
enum class JIS : std::uint8_t;
}  // namespace Keys

// The integer types a key code may be given in: every integer type but the
// Boolean and the character types.
template <class T>
concept KeyCodeInteger =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
    !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

// A keyboard shortcut of one of five kinds: a tap of modifiers alone, a
// double tap of one modifier, one key by its virtual key code, one key by
// the text it types (with an optional fallback for the ASCII-capable
// layout), or several key presses one after the other. An immutable value:
// equal and hashed structurally, texts by canonical equivalence. Its glyph
// text (`description`) is also its serialised form.
//
// Every value the factories or the parser give holds these rules: a single
// tap has modifiers; a double tap has exactly one family; a single-step key
// code is at most 255 and its modifiers, when present, are not empty; an
// equivalent is not empty, its fallback differs from it; a multistep
// shortcut has at least two steps, the first with modifiers.
class Keyboard::Shortcut {
 public:
  struct SingleTapModifiers {
    Modifiers modifiers;
    bool operator==(const SingleTapModifiers&) const = default;
  };
  struct DoubleTapModifier {
    Modifiers modifiers;
    bool operator==(const DoubleTapModifier&) const = default;
  };
  struct SingleStepCode {
    std::uint16_t code = 0;
    // Absent is not the same as present and empty.
    std::optional<Modifiers> modifiers;
    bool operator==(const SingleStepCode&) const = default;
  };
  struct SingleStepEquivalent {
    std::string equivalent;
    // A second equivalent, tried on the ASCII-capable layout when the first
    // cannot be typed; never part of the text form.
    std::optional<std::string> fallback;
    std::optional<Modifiers> modifiers;
    bool operator==(const SingleStepEquivalent& other) const;
  };

  // One press of a multistep shortcut; its modifier set may be empty.
  struct KeyCodeStep {
    std::uint16_t code = 0;
    Modifiers modifiers;
    bool operator==(const KeyCodeStep&) const = default;
  };
  struct KeyEquivalentStep {
    std::string equivalent;
    Modifiers modifiers;
    bool operator==(const KeyEquivalentStep& other) const;
  };
  using Step = std::variant<KeyCodeStep, KeyEquivalentStep>;

  struct Multistep {
    std::vector<Step> steps;
    bool operator==(const Multistep&) const = default;
  };

  using Kind = std::variant<SingleTapModifiers, DoubleTapModifier, SingleStepCode, SingleStepEquivalent, Multistep>;

  // The subscribers that make shortcuts fire, one class per kind, and the
  // double-tap decision (Shortcut+Subscribers.hpp,
  // Shortcut+DoubleTapStateMachine.hpp).
  class DoubleTapStateMachine;
  class DoubleTapSubscriber;
  class SingleTapSubscriber;
  class KeyEquivalentSubscriber;
  class KeyCodeSubscriber;
  class MultistepSubscriber;
  // Posting a shortcut as synthetic key events, and its error
  // (Shortcut+Virtualization.hpp).
  struct Virtualization;

  // The key code 0 without modifiers: a valid placeholder for records that
  // are made first and filled in afterwards (decoding does so).
  Shortcut() : kind_(SingleStepCode{0, std::nullopt}) {}

  // The factories check their arguments in the order listed and throw a
  // `CommonError` of the module's domain with the first failure's text.

  // "Single tap keyboard shortcut must specify at least one keyboard modifier key"
  static Shortcut singleTap(Modifiers modifiers);
  // "Double tap keyboard shortcut must specify a single keyboard modifier key"
  static Shortcut doubleTap(Modifiers modifiers);
  // "Single step keyboard shortcut must specify at least one keyboard
  // modifier", then "Virtual key code is out of range" (0 to 255).
  template <KeyCodeInteger Code>
  static Shortcut keyCode(Modifiers modifiers, Code code) {
    requireModifiers(modifiers);
    return Shortcut(SingleStepCode{checkedCode(code), modifiers});
  }
  // "Virtual key code is out of range"; no modifiers.
  template <KeyCodeInteger Code>
  static Shortcut keyCode(Code code) {
    return Shortcut(SingleStepCode{checkedCode(code), std::nullopt});
  }
  // "Single step keyboard shortcut must specify a non-empty key equivalent";
  // no modifiers. A fallback that is empty or equal to the equivalent is
  // dropped.
  static Shortcut keyEquivalent(std::string equivalent, std::optional<std::string> fallback = std::nullopt);
  // The modifier check first, then the equivalent's.
  static Shortcut keyEquivalent(Modifiers modifiers, std::string equivalent,
                                std::optional<std::string> fallback = std::nullopt);
  // "Multi-step keyboard shortcut must contain at least one step", then
  // "Multi-step keyboard shortcut's 1st step must specify at least one
  // modifier". One step gives the single-step shortcut of that step (with its
  // checks); more are checked for empty equivalents ("Multi-step keyboard
  // shortcut must not contain a step with an empty key equivalent").
  static Shortcut multistep(std::vector<Step> steps);
  // Parses the glyph text, by whole characters (see Shortcut.cpp for the
  // grammar and its messages).
  static Shortcut parse(std::string_view text);

  // The single-step key-code shortcut of a standard key of the ANSI families
  // (Keys.hpp), of `Keys::ISO` or of `Keys::JIS`. The modifiers must not be
  // empty: an empty set stops the process (a programming error).
  template <class Key>
  static Shortcut ansi(Modifiers modifiers, Key key);
  static Shortcut iso(Modifiers modifiers, Keys::ISO key);
  static Shortcut jis(Modifiers modifiers, Keys::JIS key);

  // One client's hold on a shortcut, its error, and the protocol of the
  // objects that serve one shortcut each (Shortcut+Subscription.hpp).
  class Subscription;
  class Subscriber;
  // The process-wide registry of subscribers and its pause requests
  // (Shortcut+Registry.hpp).
  class Registry;
  class PauseRequest;
  using Event = ShortcutEvent;

  // --- Observation (Shortcut+Observation.cpp) ---
  // Subscribes this shortcut in `scope` through the shared registry, with
  // `handler` called on the main actor for each firing. Throws
  // `Subscription::Error`. The subscription lasts while it is held or until
  // it is cancelled. Main actor.
  std::shared_ptr<Subscription> subscribe(Scope scope, ShortcutHandler handler) const;
  // The same as an unbounded stream that owns its subscription: ending the
  // stream cancels it. Throws `Subscription::Error` (no stream then).
  AsyncStream<Event> events(Scope scope) const;
  // Whether a key event is this shortcut under the registry's keyboard
  // pair. Main actor.
  bool matches(const ApplicationServices::CGEvent& event) const;
  // Whether a key event is this shortcut under `keyboards`; reads only its
  // arguments, so any thread (the event tap's included).
  bool matches(const ApplicationServices::CGEvent& event, const Pair& keyboards) const;
  // Whether the registered shortcuts are paused; any thread.
  static bool areShortcutsPaused();

  const Kind& kind() const { return kind_; }

  // Posts the shortcut as synthetic key events (Shortcut+Virtualization.cpp):
  // to the process `pid`, or without one into the event stream at
  // `tapLocation` (the annotated session's entry when none is given); made
  // on `source` (a new one when none is given); each stamped with
  // `location` when one is given. Throws `Virtualization::Error`, having
  // posted nothing. Main thread for a key equivalent or a location.
  void virtualize(std::optional<pid_t> pid = std::nullopt, ApplicationServices::CGEventSourceRef source = nullptr,
                  std::optional<ApplicationServices::CGEventTapLocation> tapLocation = std::nullopt,
                  std::optional<Foundation::CGPoint> location = std::nullopt) const;
  // The same with the application's process, or none.
  void virtualize(const std::optional<AppKit::NSRunningApplication>& application,
                  ApplicationServices::CGEventSourceRef source = nullptr,
                  std::optional<ApplicationServices::CGEventTapLocation> tapLocation = std::nullopt,
                  std::optional<Foundation::CGPoint> location = std::nullopt) const;

  // The glyph text: see Shortcut.cpp.
  std::string description() const;
  // Every modifier set reduced to its family bits (side marks dropped).
  Shortcut normalized() const;
  // Whether some modifier set names a side.
  bool isSelective() const;

  bool operator==(const Shortcut&) const = default;

 private:
  explicit Shortcut(Kind kind) : kind_(std::move(kind)) {}
  static void requireModifiers(Modifiers modifiers);
  // The single-step shortcut of a standard key's code; empty modifiers stop
  // the process.
  static Shortcut standardKeyShortcut(Modifiers modifiers, std::uint16_t code);
  [[noreturn]] static void throwCodeOutOfRange();
  template <KeyCodeInteger Code>
  static std::uint16_t checkedCode(Code code) {
    if (std::cmp_less(code, 0) || std::cmp_greater(code, 255)) throwCodeOutOfRange();
    return static_cast<std::uint16_t>(code);
  }

  Kind kind_;
};

// The shortcut is coded as one string, its glyph text; decoding parses it,
// and a parse failure is a data-corrupted error carrying the parser's text.
void encode(Encoder& encoder, const Keyboard::Shortcut& shortcut);
Keyboard::Shortcut decode(Decoder& decoder, Tag<Keyboard::Shortcut>);
constexpr TypeNameDeclaration codingTypeName(Tag<Keyboard::Shortcut>) {
  return {"TolvaneMacOSUtils", "Keyboard.Shortcut"};
}

// A hash consistent with shortcut equality: the case, then the payload fields
// in order (an optional adds a presence flag first, a step list its count);
// texts by their canonical composition.
std::size_t hashValue(const Keyboard::Shortcut& shortcut);

}  // namespace tolvane

template <>
struct std::hash<tolvane::Keyboard::Shortcut> {
  std::size_t operator()(const tolvane::Keyboard::Shortcut& shortcut) const { return tolvane::hashValue(shortcut); }
};
