/*
 * Builds keys from validated text and wipes their bytes on destruction.
 */
#include "CryptoKit/SymmetricKey.hpp"

#include <openssl/crypto.h>
#include <unicode/utf8.h>

namespace CryptoKit {

std::optional<SymmetricKey> SymmetricKey::fromText(std::string_view key) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  auto length = static_cast<std::int64_t>(key.size());
  for (std::int64_t index = 0; index < length;) {
    UChar32 character = 0;
    // Advances index past one whole character and yields a negative value for an ill-formed
    // sequence.
    U8_NEXT(bytes, index, length, character);
    if (character < 0) return std::nullopt;
  }
  return SymmetricKey(std::vector<std::uint8_t>(bytes, bytes + key.size()));
}

SymmetricKey::~SymmetricKey() {
  // Unlike a plain memset, this call is not optimised away before the memory is freed.
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

}  // namespace CryptoKit
