#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "TolvaneFoundation/JSONCoder+Snowflake.hpp"
#include "TolvaneFoundation/Snowflake.hpp"

using namespace tolvane;
using AppleSnowflake = Snowflake<Epoch::Apple>;
using UnixSnowflake = Snowflake<Epoch::Unix>;

namespace {

Foundation::Date appleSeconds(double seconds) { return Foundation::Date::fromTimeIntervalSinceReferenceDate(seconds); }

struct MakeCase {
  double seconds;
  SnowflakeEnvironment environment;
  std::uint16_t sequence;
  std::optional<std::uint64_t> raw;
};

class SnowflakeMakeTest : public ::testing::TestWithParam<MakeCase> {};

TEST_P(SnowflakeMakeTest, PacksMillisecondsEnvironmentAndSequence) {
  const auto& c = GetParam();
  auto made = AppleSnowflake::make(appleSeconds(c.seconds), c.environment, c.sequence);
  ASSERT_EQ(made.has_value(), c.raw.has_value());
  if (made) {
    EXPECT_EQ(made->rawValue(), *c.raw);
  }
}

constexpr double kLastMillisecond = static_cast<double>((std::uint64_t{1} << 41) - 1) / 1000.0;

INSTANTIATE_TEST_SUITE_P(
    Table, SnowflakeMakeTest,
    ::testing::Values(MakeCase{0, SnowflakeEnvironment::server, 0, 0},
                      MakeCase{1.5, SnowflakeEnvironment::macOS, 0x1234, 6291526196},
                      // Truncated, not rounded.
                      MakeCase{0.0019, SnowflakeEnvironment::server, 0, std::uint64_t{1} << 22},
                      MakeCase{-0.0009, SnowflakeEnvironment::server, 7, 7},
                      MakeCase{kLastMillisecond, SnowflakeEnvironment::iOS, 0xFFFF, 0x7FFFFFFFFFC3FFFF},
                      MakeCase{static_cast<double>(std::uint64_t{1} << 41) / 1000.0, SnowflakeEnvironment::iOS, 0,
                               std::nullopt},
                      MakeCase{-0.001, SnowflakeEnvironment::server, 0, std::nullopt},
                      MakeCase{std::numeric_limits<double>::infinity(), SnowflakeEnvironment::server, 0, std::nullopt},
                      MakeCase{std::nan(""), SnowflakeEnvironment::server, 0, std::nullopt}));

TEST(SnowflakeTest, ReadsItsPartsBack) {
  auto id = AppleSnowflake::make(appleSeconds(1.5), SnowflakeEnvironment::macOS, 0x1234);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->instant(), appleSeconds(1.5));
  EXPECT_EQ(id->environment(), SnowflakeEnvironment::macOS);
  EXPECT_EQ(id->sequence(), 0x1234);
  auto truncated = AppleSnowflake::make(appleSeconds(0.0019), SnowflakeEnvironment::server, 0);
  EXPECT_EQ(truncated->instant(), appleSeconds(0.001));
  // Codes 4 to 63 come only from raw values; they name no environment.
  EXPECT_EQ(AppleSnowflake::unsafe(std::uint64_t{4} << 16).environment(), std::nullopt);
}

TEST(SnowflakeTest, TheTwoEpochsDifferBy978307200000Milliseconds) {
  auto instant = appleSeconds(12.5);
  auto apple = AppleSnowflake::make(instant, SnowflakeEnvironment::server, 0);
  auto unix = UnixSnowflake::make(instant, SnowflakeEnvironment::server, 0);
  ASSERT_TRUE(apple && unix);
  EXPECT_EQ((unix->rawValue() >> 22) - (apple->rawValue() >> 22), 978307200000u);
  EXPECT_EQ(unix->instant(), instant);
}

TEST(SnowflakeTest, RawValuesWithTheTopBitAreRefused) {
  EXPECT_FALSE(AppleSnowflake::fromRawValue(0x8000000000000000));
  EXPECT_EQ(AppleSnowflake::fromRawValue(0x7FFFFFFFFFFFFFFF)->rawValue(), 0x7FFFFFFFFFFFFFFFu);
  EXPECT_EQ(AppleSnowflake::unsafe(0x8000000000000000).rawValue(), 0x8000000000000000u);
}

TEST(SnowflakeTest, MadeFromNowIsTimeOrderedAndCurrent) {
  auto before = Epoch::Apple::now();
  AppleSnowflake first(currentSnowflakeEnvironment(), 9);
  AppleSnowflake second(currentSnowflakeEnvironment(), 0);
  EXPECT_EQ(first.environment(), SnowflakeEnvironment::macOS);
  EXPECT_GE(first.instant().timeIntervalSince(before), -0.001);
  EXPECT_LE(first.rawValue() >> 22, second.rawValue() >> 22);
  std::unordered_set<AppleSnowflake> set{first, first};
  EXPECT_EQ(set.size(), 1u);
}

TEST(SnowflakeEnvironmentTest, RawValues) {
  EXPECT_EQ(fromRawValue(Tag<SnowflakeEnvironment>{}, 3), SnowflakeEnvironment::iOS);
  EXPECT_EQ(fromRawValue(Tag<SnowflakeEnvironment>{}, 4), std::nullopt);
  EXPECT_EQ(rawValue(SnowflakeEnvironment::windows), 2);
}

TEST(SnowflakeTest, LogMetadataIsTheBase58TextRedactedOrNot) {
  auto id = AppleSnowflake::fromRawValue(6291526196);
  EXPECT_EQ(id->serializeForLogMetadata(true), CoreFoundation::PropertyList(id->description()));
  EXPECT_EQ(id->serializeForLogMetadata(false), CoreFoundation::PropertyList(id->description()));
  EXPECT_EQ(AppleSnowflake::fromString(id->description()), id);
}

TEST(SnowflakeCoderPropertyTest, StoreAndRemoveTheStrategy) {
  JSONEncoder encoder;
  EXPECT_EQ(snowflakeEncodingStrategy(encoder), std::nullopt);
  setSnowflakeEncodingStrategy(encoder, SnowflakeEncodingStrategy::string);
  EXPECT_EQ(snowflakeEncodingStrategy(encoder), SnowflakeEncodingStrategy::string);
  auto id = AppleSnowflake::unsafe(58);
  EXPECT_EQ(encoder.encode(id), "\"21\"");
  setSnowflakeEncodingStrategy(encoder, std::nullopt);
  EXPECT_FALSE(encoder.userInfo().contains(CodingUserInfoKeys::snowflakeEncodingStrategy()));
  EXPECT_EQ(encoder.encode(id), "58");
  // A value of another type under the key reads as no strategy.
  encoder.setUserInfo({{CodingUserInfoKeys::snowflakeEncodingStrategy(), std::any(std::string("string"))}});
  EXPECT_EQ(snowflakeEncodingStrategy(encoder), std::nullopt);

  JSONDecoder decoder;
  EXPECT_EQ(snowflakeDecodingStrategy(decoder), std::nullopt);
  setSnowflakeDecodingStrategy(decoder, SnowflakeDecodingStrategy::string);
  EXPECT_EQ(decoder.decode<AppleSnowflake>("\"21\""), id);
  EXPECT_THROW((void)decoder.decode<AppleSnowflake>("58"), DecodingError);
  setSnowflakeDecodingStrategy(decoder, std::nullopt);
  EXPECT_FALSE(decoder.userInfo().contains(CodingUserInfoKeys::snowflakeDecodingStrategy()));
}

}  // namespace
