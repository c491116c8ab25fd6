#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

// Where an identifier was made: its 6-bit environment code (raw values 0 to
// 3; 4 to 255 name no case).
enum class SnowflakeEnvironment : std::uint8_t { server = 0, macOS = 1, windows = 2, iOS = 3 };

constexpr std::uint8_t rawValue(SnowflakeEnvironment environment) { return static_cast<std::uint8_t>(environment); }

constexpr std::optional<SnowflakeEnvironment> fromRawValue(Tag<SnowflakeEnvironment>, std::uint8_t raw) {
  if (raw > static_cast<std::uint8_t>(SnowflakeEnvironment::iOS)) return std::nullopt;
  return static_cast<SnowflakeEnvironment>(raw);
}

// The environment of the running programs: macOS.
constexpr SnowflakeEnvironment currentSnowflakeEnvironment() { return SnowflakeEnvironment::macOS; }

constexpr TypeNameDeclaration codingTypeName(Tag<SnowflakeEnvironment>) {
  return {"TolvaneFoundation", "SnowflakeEnvironment"};
}

}  // namespace tolvane
