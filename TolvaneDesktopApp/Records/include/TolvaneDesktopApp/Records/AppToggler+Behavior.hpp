#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane::AppToggler {

// How an application hotkey toggles its application. Raw texts: "toggle",
// "activateMainAndKeyWindow", "activate". The application toggler owns
// this type; it lives here until the toggler exists.
enum class Behavior : std::uint8_t { toggleVisibility, activateMainAndKeyWindow, activateAllWindows };
std::string_view rawValue(Behavior behavior);
std::optional<Behavior> fromRawValue(Tag<Behavior>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<Behavior>) { return {"TolvaneDesktopApp", "AppToggler.Behavior"}; }

}  // namespace tolvane::AppToggler
