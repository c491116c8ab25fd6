#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"

namespace tolvane::keyboard_detail {

// One modifier token of the glyph text and the position after it.
struct ModifierToken {
  Keyboard::Modifiers bits;
  std::size_t next = 0;
};

// Reads the modifier token that starts at `index` of a text split into
// characters: a family glyph (⌘ ⌥ ⌃ ⇧) with up to two side marks (a second
// mark equal to the first is consumed and adds nothing; a third is not part
// of the token), "⇪", or "f" followed by "n". Nothing when no token starts
// there.
std::optional<ModifierToken> readModifierToken(const std::vector<std::string_view>& characters, std::size_t index);

// Whether a token adds something to the bits gathered so far: it does not
// when it is a subset of them.
inline bool addsSomething(Keyboard::Modifiers token, Keyboard::Modifiers gathered) { return !token.isSubset(gathered); }

}  // namespace tolvane::keyboard_detail
