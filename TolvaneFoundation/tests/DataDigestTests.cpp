/*
 * Compares the Base64URL, SHA-256 and MD5 helpers for Data with fixed expected results, empty
 * input included.
 */
#include <gtest/gtest.h>

#include "TolvaneFoundation/Data+Digest.hpp"

using namespace Foundation;

namespace {

TEST(DataDigestTest, Base64URLUsesTheSafeAlphabetWithoutPadding) {
  struct Case {
    Data data;
    const char* text;
  };
  // The bytes FB FF BF split into the six-bit groups 62, 63, 62, 63, which hits both characters
  // that differ from plain Base64. One byte gives two characters and no padding.
  const Case cases[] = {
      {Data{0xFB, 0xFF, 0xBF}, "-_-_"},
      {Data{0x00}, "AA"},
      {Data{0x00, 0x01}, "AAE"},
      {Data{}, ""},
      {Data::fromString("any carnal pleas"), "YW55IGNhcm5hbCBwbGVhcw"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64URLEncoded(c.data), c.text) << c.text;
}

TEST(DataDigestTest, SHA256IsLowercaseHexadecimal) {
  EXPECT_EQ(sha256(Data{}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256(Data::fromString("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room for the padding and length in one 64-byte block, so a second is
  // hashed.
  EXPECT_EQ(sha256(Data::fromString("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(DataDigestTest, MD5GivesItsSixteenBytes) {
  EXPECT_EQ(md5Data(Data{}),
            (Data{0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e}));
  EXPECT_EQ(md5Data(Data::fromString("abc")),
            (Data{0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72}));
}

}  // namespace
