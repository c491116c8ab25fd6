/*
 * Builds key events from checked parts and passes key-up events along the responder chain.
 * keyEvent answers nullopt unless the type is a key type and both strings are well-formed UTF-8.
 * sendKeyUp hands the event to the first responder that implements NSKeyUpResponding and stops
 * there.
 */
#include "AppKit/NSEvent+KeyEvent.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace AppKit {

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool keyEventIsUTF8(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) {
      ++index;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t point = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms, which is why the
    // later overlong check skips length 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07U;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end is refused
    // without reading past the text.
    if (index + length > text.size()) return false;
    for (std::size_t next = 1; next < length; ++next) {
      const auto byte = static_cast<unsigned char>(text[index + next]);
      if ((byte & 0xC0U) != 0x80U) return false;
      // Each continuation byte adds six bits: 0xC3 0xA9 starts at 3 and becomes 3 * 64 + 0x29 =
      // 0xE9.
      point = (point << 6U) | (byte & 0x3FU);
    }
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
    index += length;
  }
  return true;
}

}  // namespace

std::optional<NSEvent> keyEvent(NSEvent::EventType type, Foundation::CGPoint location, NSEvent::ModifierFlags flags,
                                double timestamp, std::int64_t windowNumber, std::string characters,
                                std::string charactersIgnoringModifiers, bool isARepeat, std::uint16_t keyCode) {
  using Type = NSEvent::EventType;
  if (type != Type::keyDown && type != Type::keyUp && type != Type::flagsChanged) return std::nullopt;
  if (!keyEventIsUTF8(characters) || !keyEventIsUTF8(charactersIgnoringModifiers)) return std::nullopt;
  NSEvent event;
  event.type = type;
  event.locationInWindow = location;
  event.modifierFlags = flags;
  event.timestamp = timestamp;
  event.windowNumber = windowNumber;
  event.characters = std::move(characters);
  event.charactersIgnoringModifiers = std::move(charactersIgnoringModifiers);
  event.isARepeat = isARepeat;
  event.keyCode = keyCode;
  return event;
}

void sendKeyUp(NSResponder& responder, const NSEvent& event) {
  // Bounds the walk, so a chain that loops back on itself still ends; an event nobody takes is
  // dropped.
  constexpr int kLongestChain = 256;
  if (auto* taker = dynamic_cast<NSKeyUpResponding*>(&responder)) return taker->keyUp(event);
  auto next = responder.nextResponder();
  for (int step = 0; next && step < kLongestChain; ++step) {
    if (auto* taker = dynamic_cast<NSKeyUpResponding*>(next.get())) return taker->keyUp(event);
    next = next->nextResponder();
  }
}

}  // namespace AppKit
