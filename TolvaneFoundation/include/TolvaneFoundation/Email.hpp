#pragma once

#include <array>
#include <string_view>

// E-mail addresses: example addresses and a syntax check.
namespace tolvane::Email {

// The example addresses that `random()` draws from.
inline constexpr std::array<std::string_view, 9> kExamples = {
    "alice@example.com", "bob@example.org",   "carol@example.net", "dave@example.com", "erin@example.org",
    "frank@example.net", "grace@example.com", "heidi@example.org", "ivan@example.net",
};

// Returns one of `kExamples`, drawn uniformly with the system's random
// generator.
std::string_view random();

// Returns whether `text` as a whole matches
// "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64}"; the empty text does
// not.
bool isValid(std::string_view text);

}  // namespace tolvane::Email
