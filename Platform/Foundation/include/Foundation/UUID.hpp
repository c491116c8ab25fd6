#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// A 128-bit universally unique identifier; its text is upper case
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
class UUID {
 public:
  // Returns a new random (version 4) identifier.
  UUID();
  explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
  // Returns the identifier that a text spells (either case), or nothing.
  static std::optional<UUID> fromString(std::string_view text);

  std::string uuidString() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  bool operator==(const UUID&) const = default;
  auto operator<=>(const UUID&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_;
};

}  // namespace Foundation

template <>
struct std::hash<Foundation::UUID> {
  std::size_t operator()(const Foundation::UUID& uuid) const noexcept {
    std::size_t h = 0;
    for (auto b : uuid.bytes()) h = h * 131 + b;
    return h;
  }
};
