/*
 * Turns bytes into Base64 text and back, using the alphabet with "+" and "/"; decoding accepts
 * only whole groups of four, with padding at the very end.
 */
#include "Foundation/Data.hpp"

#include <array>

namespace Foundation {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its 6-bit value, or -1 outside the alphabet, which is how spaces and line
// breaks get refused.
constexpr std::array<std::int8_t, 256> makeDecodingTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kDecodingTable = makeDecodingTable();

}  // namespace

std::string Data::base64EncodedString() const {
  std::string out;
  // Rounds up to whole groups: 4 bytes take (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes_.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes_.size(); i += 3) {
    std::uint32_t n = (bytes_[i] << 16) | (bytes_[i + 1] << 8) | bytes_[i + 2];
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  // One or two bytes remain: the single byte 4D becomes "TQ==", and two bytes give three digits
  // and one "=".
  if (std::size_t rest = bytes_.size() - i; rest > 0) {
    std::uint32_t n = bytes_[i] << 16;
    if (rest == 2) n |= bytes_[i + 1] << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<Data> Data::fromBase64(std::string_view text) {
  // Empty text passes and gives empty data.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int padding = 0;
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        ++padding;
        n <<= 6;
        continue;
      }
      // A digit after padding, as in "TQ=A", is refused.
      if (padding > 0) return std::nullopt;
      auto digit = kDecodingTable[static_cast<unsigned char>(c)];
      if (digit < 0) return std::nullopt;
      n = (n << 6) | static_cast<std::uint32_t>(digit);
    }
    // Each "=" shifted in six zero bits, so the bytes sit at the same places in every group;
    // "TQ==" yields only 4D.
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return Data(std::move(out));
}

}  // namespace Foundation
