#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane::NSWindow {

// The screen on which the launcher is shown. Raw texts: "mouse-screen",
// "active-screen", "primary-screen". The UI kit owns this type; it lives
// here until the kit exists.
enum class PresentationMode : std::uint8_t { screenContainingMouse, screenWithActiveWindow, primaryScreen };
std::string_view rawValue(PresentationMode mode);
std::optional<PresentationMode> fromRawValue(Tag<PresentationMode>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<PresentationMode>) {
  return {"TolvaneMacOSUI", "NSWindow.PresentationMode"};
}

}  // namespace tolvane::NSWindow
