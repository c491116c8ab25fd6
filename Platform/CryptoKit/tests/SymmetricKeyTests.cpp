/*
 * Checks that key text is kept byte for byte and that ill-formed UTF-8 is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "CryptoKit/SymmetricKey.hpp"

namespace {

using CryptoKit::SymmetricKey;

TEST(SymmetricKeyTest, TakesTheUTF8BytesOfTheText) {
  auto key = SymmetricKey::fromText("k\xC3\xA9y");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->bytes(), (std::vector<std::uint8_t>{'k', 0xC3, 0xA9, 'y'}));
  // Three characters, but four bytes: 4 * 8 = 32 bits.
  EXPECT_EQ(key->bitCount(), 32u);
  auto empty = SymmetricKey::fromText("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->bitCount(), 0u);
}

TEST(SymmetricKeyTest, RefusesTextThatIsNotUTF8) {
  // In order: an invalid byte, a truncated sequence, an overlong form and an encoded surrogate.
  for (std::string text :
       {std::string("\xFF"), std::string("a\xC3"), std::string("\xE0\x9F\xBF"), std::string("\xED\xA0\x80")}) {
    EXPECT_FALSE(SymmetricKey::fromText(text)) << text.size();
  }
}

}  // namespace
