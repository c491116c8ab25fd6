#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

// A byte buffer with value semantics, distinct from an array of bytes so that
// coders can treat it as data (Base64 in JSON, data in property lists).
class Data {
 public:
  Data() = default;
  Data(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}
  explicit Data(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Data(const void* bytes, std::size_t count)
      : bytes_(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count) {}
  // Returns the UTF-8 bytes of a text.
  static Data fromString(std::string_view text) { return Data(text.data(), text.size()); }

  // Returns the bytes that a Base64 text spells, or nothing when the text is
  // not strict Base64 (padding required, no other characters).
  static std::optional<Data> fromBase64(std::string_view text);
  std::string base64EncodedString() const;

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }
  std::uint8_t operator[](std::size_t index) const { return bytes_[index]; }
  void append(const Data& other) { bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end()); }
  void append(const void* bytes, std::size_t count) {
    auto* first = static_cast<const std::uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), first, first + count);
  }
  // Returns the bytes as a text, unchecked.
  std::string toString() const { return std::string(bytes_.begin(), bytes_.end()); }

  bool operator==(const Data&) const = default;
  auto operator<=>(const Data&) const = default;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace Foundation

template <>
struct std::hash<Foundation::Data> {
  std::size_t operator()(const Foundation::Data& data) const noexcept {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  }
};
