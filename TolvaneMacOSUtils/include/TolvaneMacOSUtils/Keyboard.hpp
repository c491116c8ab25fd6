#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"

namespace tolvane {

// The system's model of the keyboard. Its nested types are declared here
// and defined in their own headers: `Modifiers` (CGKeyCode+KeyboardModifiers.hpp),
// `Shortcut` (Shortcut.hpp), `AnyStandardKey` and the look-ups across the
// key families of `Keys` (Keys.hpp).
//
// The keyboard layout itself (a layout's two-way map between key codes and
// the texts they type) comes with the keyboard-layout mapping; until then
// `Keyboard` has no instances.
class Keyboard {
 public:
  class Modifiers;
  class Shortcut;
  class AnyStandardKey;
  class UnrecognizedKeyError;
  class Interceptor;

  // Which key events a monitor sees: those of the own application (local)
  // or those of the whole system (global).
  enum class Scope : std::uint8_t { local, global };

  // Returns the key of the first family, in the order given, that accepts
  // the text (its representations compared by canonical equivalence);
  // throws `UnrecognizedKeyError` when none does (also with no family).
  template <class... Families>
  static AnyStandardKey standardKey(std::string_view representation);
  // The same for a virtual key code; a code outside 0 to 65535 is accepted
  // by no family.
  template <class... Families, class Code>
  static AnyStandardKey standardKeyWithCode(Code code);

  Keyboard() = delete;
};

// The error of a key look-up across families that no family accepts. It
// has no fields.
class Keyboard::UnrecognizedKeyError final : public Foundation::ErrorBase<Keyboard::UnrecognizedKeyError> {
 public:
  std::string typeName() const override { return "TolvaneMacOSUtils.Keyboard.UnrecognizedKeyError"; }
};

}  // namespace tolvane
