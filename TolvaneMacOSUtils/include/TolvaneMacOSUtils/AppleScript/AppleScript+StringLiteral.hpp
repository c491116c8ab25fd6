#pragma once

#include <string>
#include <string_view>

namespace tolvane::AppleScript {

// `text` as one AppleScript string literal, double quotes included: every
// backslash and double quote is escaped, and line feeds, carriage returns
// and tabs are written as "\n", "\r" and "\t", so the literal stays on one
// line of the script (a script run through `osascript` travels as one
// argument per line). Every text that a script puts between double quotes
// goes through here: outside text never ends the literal early.
//
// The other line breaks at which a child-process run splits a script
// (vertical tab, form feed, U+0085, U+2028, U+2029) have no escape in a
// literal: a text holding one is refused with `Error::invalidText` rather
// than split, so one literal is always one literal, whichever runner runs
// the script.
std::string stringLiteral(std::string_view text);

}  // namespace tolvane::AppleScript
