#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSResponder.hpp"
#include "Foundation/Geometry.hpp"

// Key events a program makes itself and hands to a responder, as the UI
// tests type: the platform's event factory and the release of a key.
namespace AppKit {

// The platform's `NSEvent.keyEvent(with:location:modifierFlags:timestamp:
// windowNumber:context:characters:charactersIgnoringModifiers:isARepeat:
// keyCode:)` (no graphics context): nothing for a type that is not a key
// event's (key down, key up, flags changed) or for characters that are not
// UTF-8, of which the platform makes no event.
std::optional<NSEvent> keyEvent(NSEvent::EventType type, Foundation::CGPoint location, NSEvent::ModifierFlags flags,
                                double timestamp, std::int64_t windowNumber, std::string characters,
                                std::string charactersIgnoringModifiers, bool isARepeat, std::uint16_t keyCode);

// A responder that takes the release of a key (the platform's `keyUp:`).
class NSKeyUpResponding {
 public:
  virtual ~NSKeyUpResponding() = default;
  virtual void keyUp(const NSEvent& event) = 0;
};

// The platform's `keyUp:` sent to `responder`: taken by the first responder
// of the chain from it that takes releases (at most 256 steps), else lost at
// the chain's end, as the platform's default passes it on.
void sendKeyUp(NSResponder& responder, const NSEvent& event);

}  // namespace AppKit
