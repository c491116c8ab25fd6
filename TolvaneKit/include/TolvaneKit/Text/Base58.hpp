#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The base58 alphabet (digits without 0, letters without I, O and l); a
// character's digit value is its position.
inline constexpr std::string_view kBase58Alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

namespace base58_detail {
constexpr std::array<std::int8_t, 256> makeTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kBase58Alphabet.size(); ++i) {
    table[static_cast<unsigned char>(kBase58Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
// Built at compile time: a process-wide constant without any start-up work.
inline constexpr auto kTable = makeTable();
}  // namespace base58_detail

// Returns the base58 text of an unsigned integer, most significant digit
// first; zero gives the empty text.
template <std::unsigned_integral U>
std::string base58(U value) {
  char digits[64];
  std::size_t count = 0;
  while (value > 0) {
    digits[count++] = kBase58Alphabet[static_cast<std::size_t>(value % 58)];
    value /= 58;
  }
  std::string text;
  text.reserve(count);
  while (count > 0) text.push_back(digits[--count]);
  return text;
}

// Returns the value that base58 bytes spell, or nothing for a byte outside
// the alphabet or a value too large for U. The empty input gives zero.
template <std::unsigned_integral U, class Bytes>
std::optional<U> fromBase58Bytes(const Bytes& bytes) {
  U value = 0;
  for (auto byte : bytes) {
    auto digit = base58_detail::kTable[static_cast<unsigned char>(byte)];
    if (digit < 0) return std::nullopt;
    U product;
    if (__builtin_mul_overflow(value, U{58}, &product)) return std::nullopt;
    if (__builtin_add_overflow(product, static_cast<U>(digit), &value)) return std::nullopt;
  }
  return value;
}

// Returns the value that a base58 text spells (its UTF-8 bytes), or nothing.
template <std::unsigned_integral U>
std::optional<U> fromBase58(std::string_view text) {
  return fromBase58Bytes<U>(text);
}

}  // namespace tolvane
