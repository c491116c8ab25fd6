#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane::MainWindow {

// The launcher window's size mode. Raw texts: "expanded" (regular),
// "compact". The window subsystem owns this type; it lives here until that
// subsystem exists.
enum class DisplayMode : std::uint8_t { regular, compact };
std::string_view rawValue(DisplayMode mode);
std::optional<DisplayMode> fromRawValue(Tag<DisplayMode>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<DisplayMode>) {
  return {"TolvaneDesktopApp", "MainWindow.DisplayMode"};
}

}  // namespace tolvane::MainWindow
