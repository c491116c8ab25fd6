#include "TolvaneDesktopApp/Records/IPCClientMetadata+Hotkey.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneKit/Text/String.hpp"

// The hotkey object, as the backend and the pages write it:
//
//   {"locality": "Local" | "Global", "kind": {"type": ..., "shortcut": {...}}}
//
// Kinds and their bodies:
//   "SingleKey"   {"type": "Modifier", "modifier": M} or {"type": "Modifiers", "modifiers": [M, ...]}
//   "DoubleTap"   {"modifier": M}
//   "SingleStep"  {"modifiers": [M, ...], "key": K}
//   "MultiStep"   {"initial": S, "next": [S, ...]} (written only), S = {"modifiers": [M, ...], "key": K}
// Modifier M: {"modifier": "Meta"|"Alt"|"Ctrl"|"Shift"|"Fn", "directionality"?: "left"|"right"}.
// Key K: {"type": "LayoutIndependent", "code": n}, or {"type": "LayoutDependent", "keyType": T} with T
// {"type": "Character", "equivalent": e, "fallbackAscii"?: f} or {"type": "Control", "key": name}.

namespace tolvane {

namespace {

using Hotkey = IPCClientMetadata::Hotkey;
using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;
using Trigger = Keyboard::Modifiers::Trigger;

// The control keys by name, with their virtual key codes. "Insert" and
// "Help" share one key.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 54> kControlKeys{{
    {"Enter", 36},
    {"Backspace", 51},
    {"Delete", 117},
    {"Escape", 53},
    {"Insert", 114},
    {"Help", 114},
    {"Tab", 48},
    {"PageUp", 116},
    {"PageDown", 121},
    {"Home", 115},
    {"End", 119},
    {"ArrowUp", 126},
    {"ArrowDown", 125},
    {"ArrowLeft", 123},
    {"ArrowRight", 124},
    {"Mute", 74},
    {"Numpad0", 82},
    {"Numpad1", 83},
    {"Numpad2", 84},
    {"Numpad3", 85},
    {"Numpad4", 86},
    {"Numpad5", 87},
    {"Numpad6", 88},
    {"Numpad7", 89},
    {"Numpad8", 91},
    {"Numpad9", 92},
    {"NumpadEnter", 76},
    {"NumpadClear", 71},
    {"NumpadEqual", 81},
    {"NumpadDivide", 75},
    {"NumpadMultiply", 67},
    {"NumpadSubtract", 78},
    {"NumpadAdd", 69},
    {"NumpadDecimal", 65},
    {"F1", 122},
    {"F2", 120},
    {"F3", 99},
    {"F4", 118},
    {"F5", 96},
    {"F6", 97},
    {"F7", 98},
    {"F8", 100},
    {"F9", 101},
    {"F10", 109},
    {"F11", 103},
    {"F12", 111},
    {"F13", 105},
    {"F14", 107},
    {"F15", 113},
    {"F16", 106},
    {"F17", 64},
    {"F18", 79},
    {"F19", 80},
    {"F20", 90},
}};

// Built once on first use (a function-local static: safe under concurrent
// first use) and read-only afterwards.
const std::unordered_map<std::string_view, std::uint16_t>& controlKeyCodesByName() {
  static const Foundation::NoDestructor<std::unordered_map<std::string_view, std::uint16_t>> table(kControlKeys.begin(),
                                                                                                   kControlKeys.end());
  return *table;
}

std::optional<std::uint16_t> controlKeyCode(std::string_view name) {
  const auto& table = controlKeyCodesByName();
  auto found = table.find(name);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

// --- Decoding ---------------------------------------------------------------

// The decoded key object.
struct IndependentKey {
  std::uint16_t code;
};
struct DependentCharacter {
  std::string equivalent;
  std::optional<std::string> fallbackASCII;
};
struct DependentControl {
  std::string equivalent;
  std::uint16_t code;
};
using DecodedKey = std::variant<IndependentKey, DependentCharacter, DependentControl>;

[[noreturn]] void corrupted(CodingKeyRef key, const KeyedDecodingContainer& container, std::string text) {
  throw dataCorruptedError(key, container, std::move(text));
}

// A text of one character whose first code point is an ASCII letter is
// lower-cased ("K" becomes "k"); any other text stays as it is.
std::string normalizedEquivalent(std::string text) {
  auto parts = characters(text);
  if (parts.size() != 1) return text;
  auto first = static_cast<unsigned char>(text.front());
  bool asciiLetter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  return asciiLetter ? lowercased(text) : text;
}

Modifiers decodeModifier(KeyedDecodingContainer& object) {
  std::string name = lowercased(object.decode<std::string>("modifier"));
  auto sided = [&](Modifiers (*family)(Trigger)) {
    Trigger side = Trigger::any;
    if (auto directionality = object.decodeIfPresent<std::string>("directionality")) {
      std::string lower = lowercased(*directionality);
      if (lower == "left") side = Trigger::left;
      if (lower == "right") side = Trigger::right;
    }
    return family(side);
  };
  if (name == "meta") return sided(&Modifiers::command);
  if (name == "alt") return sided(&Modifiers::option);
  if (name == "ctrl") return sided(&Modifiers::control);
  if (name == "shift") return sided(&Modifiers::shift);
  if (name == "fn") return Modifiers::fn();
  corrupted("modifier", object, "Unsupported modifier key: " + name);
}

Modifiers decodeModifierObjectAt(KeyedDecodingContainer& body, CodingKeyRef key) {
  auto object = body.nestedContainer(key);
  return decodeModifier(object);
}

Modifiers decodeModifierList(KeyedDecodingContainer& body) {
  auto list = body.nestedUnkeyedContainer("modifiers");
  Modifiers set;
  while (!list.isAtEnd()) {
    auto object = list.nestedContainer();
    set |= decodeModifier(object);
  }
  return set;
}

DecodedKey decodeKey(KeyedDecodingContainer& key) {
  std::string type = key.decode<std::string>("type");
  if (type == "LayoutDependent") {
    auto keyType = key.nestedContainer("keyType");
    std::string kind = keyType.decode<std::string>("type");
    if (kind == "Control") {
      std::string name = keyType.decode<std::string>("key");
      if (auto code = controlKeyCode(name)) return DependentControl{std::move(name), *code};
      // A name the table lacks types itself.
      return DependentCharacter{normalizedEquivalent(std::move(name)), std::nullopt};
    }
    if (kind == "Character") {
      std::string equivalent = keyType.decode<std::string>("equivalent");
      auto fallback = keyType.decodeIfPresent<std::string>("fallbackAscii");
      if (fallback) fallback = normalizedEquivalent(std::move(*fallback));
      return DependentCharacter{normalizedEquivalent(std::move(equivalent)), std::move(fallback)};
    }
    corrupted("type", keyType, "Unsupported layout dependent key type: '" + kind + "'");
  }
  if (type == "LayoutIndependent") return IndependentKey{key.decode<std::uint16_t>("code")};
  corrupted("type", key, "Unsupported layout dependency: '" + type + "'");
}

Shortcut singleStep(Modifiers modifiers, const DecodedKey& key) {
  return std::visit(
      [&](const auto& decoded) -> Shortcut {
        using Key = std::decay_t<decltype(decoded)>;
        if constexpr (std::is_same_v<Key, DependentCharacter>) {
          if (modifiers.isEmpty()) return Shortcut::keyEquivalent(decoded.equivalent, decoded.fallbackASCII);
          return Shortcut::keyEquivalent(modifiers, decoded.equivalent, decoded.fallbackASCII);
        } else {
          // A control key counts by its code; its name is dropped.
          if (modifiers.isEmpty()) return Shortcut::keyCode(decoded.code);
          return Shortcut::keyCode(modifiers, decoded.code);
        }
      },
      key);
}

Shortcut decodeKind(KeyedDecodingContainer& kind) {
  std::string type = kind.decode<std::string>("type");
  if (type == "SingleKey") {
    auto body = kind.nestedContainer("shortcut");
    std::string bodyType = body.decode<std::string>("type");
    if (bodyType == "Modifier") return Shortcut::singleTap(decodeModifierObjectAt(body, "modifier"));
    if (bodyType == "Modifiers") return Shortcut::singleTap(decodeModifierList(body));
    if (bodyType == "Key") corrupted("type", body, "Single-tap non-modifier key is currently unsupported");
    corrupted("type", body, "Unsupported single-tap shortcut type: '" + bodyType + "'");
  }
  if (type == "DoubleTap") {
    auto body = kind.nestedContainer("shortcut");
    return Shortcut::doubleTap(decodeModifierObjectAt(body, "modifier"));
  }
  if (type == "SingleStep") {
    auto body = kind.nestedContainer("shortcut");
    Modifiers modifiers = decodeModifierList(body);
    auto key = body.nestedContainer("key");
    return singleStep(modifiers, decodeKey(key));
  }
  if (type == "MultiStep") corrupted("type", kind, "Multi-step shortcut is currently unsupported");
  corrupted("type", kind, "Unsupported shortcut type: '" + type + "'");
}

// --- Encoding ---------------------------------------------------------------

// The modifier objects of a set: the same objects a keyboard event carries
// (one per family present; caps lock has no name on the wire).
std::vector<GeneralEmitKeyboardEventRequestInput::Modifier> modifierList(Modifiers modifiers) {
  return GeneralEmitKeyboardEventRequestInput::Modifier::list(modifiers);
}

template <class Value>
[[noreturn]] void invalid(Value value, std::string description, const KeyedEncodingContainer& container,
                          const char* text) {
  throw EncodingError::invalidValue(std::move(value), std::move(description), {container.codingPath(), text, nullptr});
}

// The name of the control key that an equivalent names: a name of the table,
// or one of five control characters.
std::optional<std::string_view> controlKeyName(std::string_view equivalent) {
  if (controlKeyCode(equivalent)) return equivalent;
  if (equivalent == "\r") return "Enter";
  if (equivalent == "\b") return "Backspace";
  if (equivalent == "\x7F") return "Delete";
  if (equivalent == "\x1B") return "Escape";
  if (equivalent == "\t") return "Tab";
  return std::nullopt;
}

void encodeKeyCode(KeyedEncodingContainer& key, std::uint16_t code) {
  key.encode("LayoutIndependent", "type");
  key.encode(code, "code");
}

void encodeKeyEquivalent(KeyedEncodingContainer& key, const std::string& equivalent,
                         const std::optional<std::string>& fallback) {
  key.encode("LayoutDependent", "type");
  auto keyType = key.nestedContainer("keyType");
  if (auto name = controlKeyName(equivalent)) {
    keyType.encode("Control", "type");
    keyType.encode(*name, "key");
    return;
  }
  keyType.encode("Character", "type");
  keyType.encode(equivalent, "equivalent");
  keyType.encodeIfPresent(fallback, "fallbackAscii");
}

void encodeStep(KeyedEncodingContainer& object, const Shortcut::Step& step) {
  std::visit(
      [&](const auto& payload) {
        object.encode(modifierList(payload.modifiers), "modifiers");
        auto key = object.nestedContainer("key");
        if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, Shortcut::KeyCodeStep>) {
          encodeKeyCode(key, payload.code);
        } else {
          encodeKeyEquivalent(key, payload.equivalent, std::nullopt);
        }
      },
      step);
}

}  // namespace

void encodeHotkeyKind(KeyedEncodingContainer& kind, const Keyboard::Shortcut& shortcut) {
  encodeHotkeyKind(kind, shortcut.kind());
}

void encodeHotkeyKind(KeyedEncodingContainer& kind, const Keyboard::Shortcut::Kind& shortcutKind) {
  std::visit(
      [&](const auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, Shortcut::SingleTapModifiers>) {
          kind.encode("SingleKey", "type");
          auto body = kind.nestedContainer("shortcut");
          auto list = modifierList(payload.modifiers);
          if (list.empty()) {
            invalid(payload.modifiers, payload.modifiers.description(), body,
                    "Single tap shortcut must have at least one modifier");
          }
          if (list.size() == 1) {
            body.encode("Modifier", "type");
            body.encode(list.front(), "modifier");
          } else {
            body.encode("Modifiers", "type");
            body.encode(list, "modifiers");
          }
        } else if constexpr (std::is_same_v<Payload, Shortcut::DoubleTapModifier>) {
          kind.encode("DoubleTap", "type");
          auto body = kind.nestedContainer("shortcut");
          auto list = modifierList(payload.modifiers);
          if (list.size() != 1) {
            invalid(payload.modifiers, payload.modifiers.description(), body,
                    "Double tap shortcut must have exactly one modifier");
          }
          body.encode(list.front(), "modifier");
        } else if constexpr (std::is_same_v<Payload, Shortcut::SingleStepCode>) {
          kind.encode("SingleStep", "type");
          auto body = kind.nestedContainer("shortcut");
          body.encode(modifierList(payload.modifiers.value_or(Modifiers())), "modifiers");
          auto key = body.nestedContainer("key");
          encodeKeyCode(key, payload.code);
        } else if constexpr (std::is_same_v<Payload, Shortcut::SingleStepEquivalent>) {
          kind.encode("SingleStep", "type");
          auto body = kind.nestedContainer("shortcut");
          body.encode(modifierList(payload.modifiers.value_or(Modifiers())), "modifiers");
          auto key = body.nestedContainer("key");
          encodeKeyEquivalent(key, payload.equivalent, payload.fallback);
        } else {
          kind.encode("MultiStep", "type");
          auto body = kind.nestedContainer("shortcut");
          if (payload.steps.empty()) {
            invalid(payload.steps, "[]", body, "Multi-step shortcut must have at least one step");
          }
          auto initial = body.nestedContainer("initial");
          encodeStep(initial, payload.steps.front());
          auto next = body.nestedUnkeyedContainer("next");
          for (std::size_t index = 1; index < payload.steps.size(); ++index) {
            auto object = next.nestedContainer();
            encodeStep(object, payload.steps[index]);
          }
        }
      },
      shortcutKind);
}

void encode(Encoder& encoder, const Hotkey& hotkey) {
  auto object = encoder.container();
  object.encode(hotkey.scope == Keyboard::Scope::global ? "Global" : "Local", "locality");
  auto kind = object.nestedContainer("kind");
  encodeHotkeyKind(kind, hotkey.shortcut);
}

Hotkey decode(Decoder& decoder, Tag<Hotkey>) {
  auto object = decoder.container();
  std::string locality = object.decode<std::string>("locality");
  Hotkey hotkey;
  if (locality == "Local") {
    hotkey.scope = Keyboard::Scope::local;
  } else if (locality == "Global") {
    hotkey.scope = Keyboard::Scope::global;
  } else {
    corrupted("locality", object, "Unsupported locality value: '" + locality + "'");
  }
  auto kind = object.nestedContainer("kind");
  hotkey.shortcut = decodeKind(kind);
  return hotkey;
}

}  // namespace tolvane
