/*
 * Checks identifiers wrapped around a 64-bit integer: their Base58 text, ordering, hashing, and
 * their JSON form as a number or a string. The sample types supply the raw value and its
 * conversions, and a shared base adds the text, comparison and coding operations. The coding tests
 * choose a strategy through the user info of the encoder or decoder. The last test uses a small
 * epoch type to check helpers that measure seconds between instants and from a reference time.
 */
#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKit/Text/Base58.hpp"
#include "TolvaneKit/Values/Snowflake.hpp"

namespace flakes {

// An identifier that refuses raw values with the top bit set.
struct TestFlake : tolvane::SnowflakeProtocol<TestFlake> {
  std::uint64_t raw = 0;

  std::uint64_t rawValue() const { return raw; }
  static std::optional<TestFlake> fromRawValue(std::uint64_t value) {
    // The shift leaves just the top bit: 2^63 gives 1 and is refused, while 2^63 - 1 gives 0 and
    // is accepted.
    if (value >> 63) return std::nullopt;
    return unsafe(value);
  }
  // Skips the range check, so the caller answers for the value. fromRawValue() comes here after
  // its own check.
  static TestFlake unsafe(std::uint64_t value) {
    TestFlake flake;
    flake.raw = value;
    return flake;
  }
};
// An unqualified call with a Tag<TestFlake> finds this function by argument-dependent lookup,
// because template arguments add their namespaces to the search. TestFlake is also the name
// expected in the decoding messages below.
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<TestFlake>) {
  return {"TolvaneKitTests", "TestFlake"};
}

// An identifier that takes every raw value.
struct OpenFlake : tolvane::SnowflakeProtocol<OpenFlake> {
  std::uint64_t raw = 0;
  std::uint64_t rawValue() const { return raw; }
  // Accepts the upper half of the range as well, so one text can be valid for this type and
  // refused by TestFlake.
  static std::optional<OpenFlake> fromRawValue(std::uint64_t value) { return unsafe(value); }
  static OpenFlake unsafe(std::uint64_t value) {
    OpenFlake flake;
    flake.raw = value;
    return flake;
  }
};

struct Holder {
  TestFlake id;
};
// Boost.Describe makes the member visible to reflection, and id is the JSON key the tests expect.
// The macro has to stand in the same namespace as Holder.
BOOST_DESCRIBE_STRUCT(Holder, (), (id))

// An epoch whose reference time is the date 100 seconds after 2001.
struct ShiftedEpoch {
  using Instant = Foundation::Date;
  // A fixed time keeps the result repeatable: 1100 on the date scale is 1000 seconds after this
  // epoch's reference time at 100.
  static Foundation::Date now() { return Foundation::Date::fromTimeIntervalSinceReferenceDate(1100); }
  static Foundation::Date makeInstant(double seconds) {
    return Foundation::Date::fromTimeIntervalSinceReferenceDate(100 + seconds);
  }
  // The inverse of makeInstant(): one adds the offset of 100 and the other takes it off, so
  // makeInstant(10) lies at 110 and reads back as 10. The two offsets must change together.
  static double secondsFromReferenceTime(Foundation::Date instant) {
    return instant.timeIntervalSinceReferenceDate() - 100;
  }
};

}  // namespace flakes

// Has to be declared before std::unordered_set<TestFlake> is first used, and outside flakes
// because it specialises a template of std.
template <>
struct std::hash<flakes::TestFlake> : tolvane::SnowflakeHash<flakes::TestFlake> {};

namespace {

using flakes::TestFlake;
using tolvane::DecodingError;
using tolvane::JSONDecoder;
using tolvane::JSONEncoder;
using tolvane::SnowflakeDecodingStrategy;
using tolvane::SnowflakeEncodingStrategy;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Base58Tests, TextOfUnsignedIntegers) {
  struct Case {
    std::uint64_t value;
    std::string text;
  };
  // Zero is written as empty text. The digit for zero is 1, so 57 is the last single digit, z, and
  // 58 carries over to 21. 3363 is 57 * 58 + 57 and gives zz.
  for (const auto& c :
       std::vector<Case>{{0, ""}, {1, "2"}, {57, "z"}, {58, "21"}, {3363, "zz"}, {kMax, "jpXCZedGfVQ"}}) {
    EXPECT_EQ(tolvane::base58(c.value), c.text);
    EXPECT_EQ(tolvane::fromBase58<std::uint64_t>(c.text), c.value) << c.text;
  }
  // 255 is 4 * 58 + 23, which the digits 5 and Q stand for.
  EXPECT_EQ(tolvane::base58(static_cast<std::uint8_t>(255)), "5Q");
}

TEST(Base58Tests, ReadingText) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  for (const auto& c : std::vector<Case>{{"", 0},
                                         {"1", 0},
                                         {"11z", 57},
                                         {"0", std::nullopt},
                                         {"2I", std::nullopt},
                                         {"O", std::nullopt},
                                         {"l2", std::nullopt},
                                         {"jpXCZedGfVR", std::nullopt},
                                         {"211111111111", std::nullopt},
                                         {"1jpXCZedGfVQ", kMax}}) {
    EXPECT_EQ(tolvane::fromBase58<std::uint64_t>(c.text), c.value) << c.text;
  }
  EXPECT_EQ(tolvane::fromBase58<std::uint8_t>("5Q"), 255);
  // 5R is 4 * 58 + 24 = 256, one more than eight bits can hold.
  EXPECT_EQ(tolvane::fromBase58<std::uint8_t>("5R"), std::nullopt);
  std::vector<std::uint8_t> bytes{'2', '1'};
  EXPECT_EQ(tolvane::fromBase58Bytes<std::uint32_t>(bytes), 58u);
}

TEST(SnowflakeTests, TextOrderingAndHashing) {
  EXPECT_EQ(TestFlake::unsafe(0).description(), "");
  // Empty text is a valid identifier with the raw value 0, which matches the description() of zero
  // above.
  EXPECT_EQ(TestFlake::fromString("")->rawValue(), 0u);
  EXPECT_EQ(TestFlake::fromString("21")->rawValue(), 58u);
  EXPECT_FALSE(TestFlake::fromString("0"));
  // Base58 of a value the type refuses.
  EXPECT_FALSE(TestFlake::fromString(tolvane::base58(std::uint64_t{1} << 63)));
  // The same text is accepted here, so the refusal above comes from TestFlake::fromRawValue() and
  // not from reading the Base58.
  EXPECT_TRUE(flakes::OpenFlake::fromString(tolvane::base58(std::uint64_t{1} << 63)));

  // With the top bit set, a signed comparison would see a negative number and place top below one.
  auto top = flakes::OpenFlake::unsafe(std::uint64_t{1} << 63);
  auto one = flakes::OpenFlake::unsafe(1);
  EXPECT_GT(top, one);
  EXPECT_LT(one, top);
  EXPECT_EQ(one, flakes::OpenFlake::unsafe(1));
  std::unordered_set<TestFlake> set{TestFlake::unsafe(5), TestFlake::unsafe(5)};
  EXPECT_EQ(set.size(), 1u);
}

TEST(SnowflakeTests, EncodingFollowsTheStrategy) {
  flakes::Holder holder{TestFlake::unsafe(58)};
  JSONEncoder encoder;
  EXPECT_EQ(encoder.encode(holder), R"({"id":58})");
  encoder.setUserInfo({{tolvane::CodingUserInfoKeys::snowflakeEncodingStrategy(), SnowflakeEncodingStrategy::string}});
  EXPECT_EQ(encoder.encode(holder), R"({"id":"21"})");
  // The key is right but the entry holds a std::string, not the strategy enum, so it is passed
  // over and the number form is used as when nothing is set.
  encoder.setUserInfo({{tolvane::CodingUserInfoKeys::snowflakeEncodingStrategy(), std::string("string")}});
  EXPECT_EQ(encoder.encode(holder), R"({"id":58})");
  encoder.setUserInfo({{tolvane::CodingUserInfoKeys::snowflakeEncodingStrategy(), SnowflakeEncodingStrategy::number}});
  EXPECT_EQ(encoder.encode(holder), R"({"id":58})");
}

// One row of the decoding table. When raw is set, decoding must give that value; when it is
// absent, decoding must fail with this kind and description.
struct DecodeCase {
  const char* name;
  // Absent means that no entry is put into the user info, which is a case of its own beside the
  // two named strategies.
  std::optional<SnowflakeDecodingStrategy> strategy;
  std::string json;
  std::optional<std::uint64_t> raw;  // the result, or a failure:
  DecodingError::Kind kind = DecodingError::Kind::dataCorrupted;
  std::string description;
};

TEST(SnowflakeTests, DecodingFollowsTheStrategy) {
  using Kind = DecodingError::Kind;
  const std::string neither = "The decoded Snowflake identifier was neither a unsigned integer nor a string value.";
  // Without a strategy either a number or a string will do; with one, the other form is a type
  // mismatch. 9223372036854775808 is 2^63, the smallest value TestFlake refuses: without a
  // strategy it ends in the general message, and under the number strategy in the overflow
  // message. Rows that expect success leave kind and description empty, because they are not
  // looked at.
  std::vector<DecodeCase> cases = {
      {"number", std::nullopt, "123", 123, {}, {}},
      {"text", std::nullopt, "\"2\"", 1, {}, {}},
      {"null", std::nullopt, "null", std::nullopt, Kind::valueNotFound,
       "Cannot get value of type UInt64 -- found null value instead"},
      {"boolean", std::nullopt, "true", std::nullopt, Kind::dataCorrupted, neither},
      {"refused number", std::nullopt, "9223372036854775808", std::nullopt, Kind::dataCorrupted, neither},
      {"bad text, no strategy", std::nullopt, "\"0\"", std::nullopt, Kind::dataCorrupted,
       "The decoded identifier couldn't be transformed into a valid TestFlake value"},
      {"string strategy, number", SnowflakeDecodingStrategy::string, "5", std::nullopt, Kind::typeMismatch,
       "Expected to decode String but found number instead."},
      {"string strategy, bad text", SnowflakeDecodingStrategy::string, "\"I\"", std::nullopt, Kind::dataCorrupted,
       "The decoded identifier couldn't be transformed into a valid TestFlake value"},
      {"string strategy, text", SnowflakeDecodingStrategy::string, "\"z\"", 57, {}, {}},
      {"number strategy, text", SnowflakeDecodingStrategy::number, "\"2\"", std::nullopt, Kind::typeMismatch,
       "Expected to decode UInt64 but found a string instead."},
      {"number strategy, refused", SnowflakeDecodingStrategy::number, "9223372036854775808", std::nullopt,
       Kind::dataCorrupted, "The decoded identifier overflows the TestFlake raw value"},
      {"number strategy, number", SnowflakeDecodingStrategy::number, "7", 7, {}, {}},
  };
  for (const auto& c : cases) {
    JSONDecoder decoder;
    if (c.strategy) decoder.setUserInfo({{tolvane::CodingUserInfoKeys::snowflakeDecodingStrategy(), *c.strategy}});
    // Placing the value under a key gives the error a coding path to report, which is checked
    // below.
    std::string json = R"({"id":)" + c.json + "}";
    try {
      auto holder = decoder.decode<flakes::Holder>(json);
      // In a row that expects a failure raw is empty, so ASSERT has to leave the test before the
      // next line dereferences it.
      ASSERT_TRUE(c.raw) << c.name;
      EXPECT_EQ(holder.id.rawValue(), *c.raw) << c.name;
    } catch (const DecodingError& error) {
      // Adds the error's own text to the message, so that an unexpected failure shows its cause.
      ASSERT_FALSE(c.raw) << c.name << ": " << error.debugDescription();
      EXPECT_EQ(error.kind(), c.kind) << c.name;
      EXPECT_EQ(error.contextDescription(), c.description) << c.name;
      EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "id") << c.name;
      EXPECT_EQ(error.context().underlyingError, nullptr) << c.name;
    }
  }
}

TEST(SnowflakeTests, AnEntryOfAnotherTypeIsNoStrategy) {
  JSONDecoder decoder;
  // A plain 1 is an integer and not the enum, so the decoder acts as if no strategy were set and
  // still reads the text "2" as 1.
  decoder.setUserInfo({{tolvane::CodingUserInfoKeys::snowflakeDecodingStrategy(), 1}});
  EXPECT_EQ(decoder.decode<TestFlake>("\"2\"").rawValue(), 1u);
  EXPECT_EQ(tolvane::CodingUserInfoKeys::snowflakeDecodingStrategy().rawValue, "SnowflakeDecodingStrategy");
  EXPECT_EQ(tolvane::CodingUserInfoKeys::snowflakeEncodingStrategy().rawValue, "SnowflakeEncodingStrategy");
}

TEST(EpochTests, DefaultsComeFromTheRequiredMembers) {
  using Epoch = flakes::ShiftedEpoch;
  EXPECT_EQ(tolvane::epochSecondsFromReferenceTime<Epoch>(), 1000);
  auto early = Epoch::makeInstant(10);
  auto late = Epoch::makeInstant(25);
  EXPECT_EQ(tolvane::epochSeconds<Epoch>(early, late), 15);
  // The result runs from the first argument to the second, so the order sets the sign: 25 - 10 is
  // 15 and 10 - 25 is -15.
  EXPECT_EQ(tolvane::epochSeconds<Epoch>(late, early), -15);
}

}  // namespace
