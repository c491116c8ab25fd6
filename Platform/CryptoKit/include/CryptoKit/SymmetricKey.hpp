#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace CryptoKit {

// A symmetric key: secret bytes. It has no stream or format operator and
// its destructor wipes the bytes, so a key never reaches a log by accident.
class SymmetricKey {
 public:
  explicit SymmetricKey(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // A key whose bytes are the UTF-8 text `key`; nothing when `key` is not
  // UTF-8.
  static std::optional<SymmetricKey> fromText(std::string_view key);
  ~SymmetricKey();
  SymmetricKey(const SymmetricKey&) = default;
  SymmetricKey& operator=(const SymmetricKey&) = default;
  SymmetricKey(SymmetricKey&&) = default;
  SymmetricKey& operator=(SymmetricKey&&) = default;

  std::size_t bitCount() const { return bytes_.size() * 8; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  bool operator==(const SymmetricKey&) const = default;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace CryptoKit
