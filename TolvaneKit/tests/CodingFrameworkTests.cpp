/*
 * Encodes values into property lists through a test coder and decodes them again, checking both
 * the stored form and the errors. The types in namespace widths each exercise one path: described
 * members, hand-written encode and decode functions, super coders, configurations, or misuse of
 * containers. Where a test needs several reads from one container, it builds a DecodingLevel
 * itself instead of calling TestDecoder. The last tests cover CodingIndex, the key type that
 * appears in error paths.
 */
#include <gtest/gtest.h>

#include <limits>

#include "CodingTestCoder.hpp"
#include "TolvaneKit/Coding/CodingIndex.hpp"

namespace widths {

// Holds both long and long long, which are distinct C++ types even where they have the same width,
// so each needs its own way through the coder. The defaulted comparison serves the round-trip
// check.
struct Widths {
  bool flag = false;
  signed char int8 = 0;
  short int16 = 0;
  int int32 = 0;
  long word = 0;
  long long int64 = 0;
  unsigned char uint8 = 0;
  unsigned short uint16 = 0;
  unsigned int uint32 = 0;
  unsigned long uword = 0;
  unsigned long long uint64 = 0;
  float float32 = 0;
  double float64 = 0;
  bool operator==(const Widths&) const = default;
};
// The described names become the dictionary keys. A new member must be added here as well, or it
// is not coded and the round trip loses its value.
BOOST_DESCRIBE_STRUCT(Widths, (),
                      (flag, int8, int16, int32, word, int64, uint8, uint16, uint32, uword, uint64, float32, float64))

// A type that codes its base part through a super coder, as a subclass does.
struct Base {
  std::string name;
};
BOOST_DESCRIBE_STRUCT(Base, (), (name))
struct Derived {
  Base base;
  long level = 0;
};
inline void encode(tolvane::Encoder& encoder, const Derived& value) {
  auto container = encoder.container();
  container.encode(value.level, "level");
  // The base goes through its own encoder, which stores it under the key "super", so its keys
  // cannot collide with those of Derived.
  auto super = container.superEncoder();
  tolvane::coding::encodeValue(super.encoder(), value.base);
}
// The Tag argument picks the overload, since C++ cannot choose a function by its return type.
inline Derived decode(tolvane::Decoder& decoder, tolvane::Tag<Derived>) {
  auto container = decoder.container();
  Derived value;
  value.level = container.decode<long>("level");
  auto super = container.superDecoder();
  value.base = tolvane::coding::decodeValue(super.decoder(), tolvane::Tag<Base>{});
  return value;
}

// Writes a single value, then asks for a keyed container at the same level.
struct Confused {};
inline void encode(tolvane::Encoder& encoder, const Confused&) {
  encoder.singleValueContainer().encode(1L);
  auto container = encoder.container();
  container.encode(2L, "late");
}

// Writes two single values at one level.
struct Twice {};
inline void encode(tolvane::Encoder& encoder, const Twice&) {
  encoder.singleValueContainer().encode(1L);
  encoder.singleValueContainer().encode(2L);
}

// Appends through an unkeyed super encoder.
struct Listed {};
inline void encode(tolvane::Encoder& encoder, const Listed&) {
  auto container = encoder.unkeyedContainer();
  container.encode(1L);
  {
    // The scope ends the super encoder before the next element is appended. Its string takes the
    // second slot, so the array becomes 1, "from super", 3.
    auto super = container.superEncoder();
    super.encoder().singleValueContainer().encode(std::string("from super"));
  }
  container.encode(3L);
}

// Coded with a configuration: a scale applied on the way out and back.
struct Scaled {
  double value = 0;
};
struct Scale {
  double factor;
};
// The same Scale must be used both ways: 2 times 10 is stored as 20, and 20 divided by 10 gives 2
// again. A factor of zero could not be undone.
inline void encode(tolvane::Encoder& encoder, const Scaled& scaled, const Scale& scale) {
  encoder.singleValueContainer().encode(scaled.value * scale.factor);
}
inline Scaled decode(tolvane::Decoder& decoder, tolvane::Tag<Scaled>, const Scale& scale) {
  return {decoder.singleValueContainer().decode<double>() / scale.factor};
}

// Both members may be absent. Needs below holds the same Base without the optional, so an absent
// record is an error there.
struct Holder {
  std::optional<long> maybe;
  std::optional<Base> maybeRecord;
};
BOOST_DESCRIBE_STRUCT(Holder, (), (maybe, maybeRecord))

struct Needs {
  Base record;
};
BOOST_DESCRIBE_STRUCT(Needs, (), (record))

}  // namespace widths

namespace {

using CoreFoundation::Number;
using CoreFoundation::NumberType;
using CoreFoundation::PropertyList;
using testcoder::TestDecoder;
using testcoder::TestEncoder;
using tolvane::DecodingError;
using tolvane::EncodingError;

TEST(CodingFrameworkTests, EveryIntegerWidthKeepsItsStorageType) {
  // The unsigned values lie above the range of the signed type of equal width, such as 200 against
  // 127, so a conversion through that type would show. The two fractions are exact in binary and
  // can be compared with ==.
  widths::Widths value{true,
                       -8,
                       -16,
                       -32,
                       -64,
                       -65,
                       200,
                       60000,
                       4000000000u,
                       std::numeric_limits<unsigned long>::max(),
                       std::numeric_limits<unsigned long long>::max(),
                       0.5f,
                       0.25};
  auto encoded = TestEncoder().encode(value);
  // A reference into encoded, which must therefore stay alive and unchanged while it is used.
  const auto& dictionary = *encoded.get<PropertyList::Dictionary>();
  EXPECT_EQ(dictionary.at("flag"), PropertyList(true));
  struct Case {
    const char* key;
    NumberType type;
  };
  // Unsigned values up to 32 bits are labelled with the next wider signed type, as 200 does not
  // fit in sInt8 but fits in sInt16. A 64-bit unsigned value has no wider type here and is
  // labelled sInt64. The word row relies on a 64-bit long.
  for (const auto& c : std::vector<Case>{{"int8", NumberType::sInt8},
                                         {"int16", NumberType::sInt16},
                                         {"int32", NumberType::sInt32},
                                         {"word", NumberType::sInt64},
                                         {"int64", NumberType::sInt64},
                                         {"uint8", NumberType::sInt16},
                                         {"uint16", NumberType::sInt32},
                                         {"uint32", NumberType::sInt64},
                                         {"uint64", NumberType::sInt64},
                                         {"float32", NumberType::float32},
                                         {"float64", NumberType::float64}}) {
    EXPECT_EQ(dictionary.at(c.key).get<Number>()->type, c.type) << c.key;
  }
  // The label alone would not show whether the value survived. std::get throws unless the number
  // really holds the unsigned alternative, so the maximum is checked without passing through a
  // signed type.
  EXPECT_EQ(std::get<std::uint64_t>(dictionary.at("uint64").get<Number>()->value),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(TestDecoder().decode<widths::Widths>(encoded), value);
}

TEST(CodingFrameworkTests, SuperCodersUseTheSuperKey) {
  widths::Derived value{{"base name"}, 3};
  auto encoded = TestEncoder().encode(value);
  PropertyList expected(
      PropertyList::Dictionary{{"level", PropertyList(Number::int64(3))},
                               {"super", PropertyList(PropertyList::Dictionary{{"name", PropertyList("base name")}})}});
  EXPECT_EQ(encoded, expected);
  auto back = TestDecoder().decode<widths::Derived>(encoded);
  EXPECT_EQ(back.base.name, "base name");
  EXPECT_EQ(back.level, 3);

  // A failure inside the super decoder names the "super" key in its path.
  auto broken = encoded;
  (*broken.get<PropertyList::Dictionary>())["super"] = PropertyList(PropertyList::Dictionary());
  // broken keeps "level" and has an empty dictionary under "super", so decoding gets past the
  // first key and fails inside the base.
  try {
    TestDecoder().decode<widths::Derived>(broken);
    // Without this, a decode that raised no error would let the test pass with none of the checks
    // in the handler run.
    FAIL();
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
    // The path is "super" and then "name". The size is asserted first because the next check
    // indexes into it.
    ASSERT_EQ(error.codingPath().size(), 2u);
    EXPECT_EQ(error.codingPath()[0].debugDescription(), R"(CodingIndex(stringValue: "super", intValue: nil))");
    EXPECT_EQ(error.contextDescription(), "Keyed container didn't contain a value under key 'name'");
  }

  EXPECT_EQ(TestEncoder().encode(widths::Listed{}),
            PropertyList(PropertyList::Array{PropertyList(Number::int64(1)), PropertyList("from super"),
                                             PropertyList(Number::int64(3))}));
}

TEST(CodingFrameworkTests, ARefusedContainerFailsWhenUsedNotWhenAskedFor) {
  try {
    // The single element sits in a vector so that the error has a path to report: index 0.
    TestEncoder().encode(std::vector<widths::Confused>{{}});
    FAIL();
  } catch (const EncodingError& error) {
    EXPECT_EQ(error.contextDescription(), "A container cannot be produced at the same level of another container");
    EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "0");
    EXPECT_EQ(error.codingPath()[0].debugDescription(), R"(CodingIndex(stringValue: "0", intValue: 0))");
    // The pointer form of any_cast gives null for another type instead of throwing, so this checks
    // that the error carries a PropertyList.
    EXPECT_NE(std::any_cast<PropertyList>(&error.value()), nullptr);
  }
  try {
    TestEncoder().encode(widths::Twice{});
    FAIL();
  } catch (const EncodingError& error) {
    EXPECT_EQ(error.contextDescription(), "Couldn't encode a value in the same level of a previous encoding container");
  }
}

TEST(CodingFrameworkTests, ASingleValueCanBeReadAgainAfterAFailedRead) {
  PropertyList value("abc");
  testcoder::DecodingState state;
  tolvane::CodingPathNode root;
  // Building the level by hand keeps one container for both reads; a call to TestDecoder would end
  // with the first failure.
  testcoder::DecodingLevel level(state, value, root);
  auto& container = level.singleValueContainer();
  // The failed read as a number must leave the value in place, so that a caller can try one type
  // after another.
  EXPECT_THROW(container.decode<long>(), DecodingError);
  EXPECT_EQ(container.decode<std::string>(), "abc");
}

TEST(CodingFrameworkTests, AFailedUnkeyedReadConsumesItsElementInThisCoder) {
  PropertyList list(
      PropertyList::Array{PropertyList(Number::int64(1)), PropertyList("a"), PropertyList(Number::int64(3))});
  testcoder::DecodingState state;
  tolvane::CodingPathNode root;
  testcoder::DecodingLevel level(state, list, root);
  auto container = level.unkeyedContainer();
  EXPECT_EQ(container.decode<long>(), 1);
  // Unlike the single value container, this one moves past an element it could not convert: "a" at
  // index 1 is skipped and the next read returns the 3 at index 2.
  EXPECT_THROW(container.decode<long>(), DecodingError);
  EXPECT_EQ(container.decode<long>(), 3);
  try {
    // All three elements are used up, so the error names index 3, one past the last.
    container.decode<long>();
    FAIL();
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(error.contextDescription(), "End of unkeyed container");
    EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "3");
  }
}

TEST(CodingFrameworkTests, AbsentAndNullKeysInThisCoder) {
  PropertyList empty{PropertyList::Dictionary()};
  auto holder = TestDecoder().decode<widths::Holder>(empty);
  EXPECT_FALSE(holder.maybe);
  EXPECT_FALSE(holder.maybeRecord);
  // An explicit null counts like an absent key for an optional member; both give an empty
  // optional.
  PropertyList withNull{PropertyList::Dictionary{{"maybe", PropertyList()}}};
  EXPECT_FALSE(TestDecoder().decode<widths::Holder>(withNull).maybe);
  try {
    TestDecoder().decode<widths::Needs>(empty);
    FAIL();
  } catch (const DecodingError& error) {
    // The missing record is treated as null, and the failure comes when Base asks for its keyed
    // container. That is why the kind is valueNotFound, where a missing plain string such as
    // "name" gives keyNotFound.
    EXPECT_EQ(error.kind(), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(error.contextDescription(), "Cannot get keyed decoding container -- found null value instead");
    EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "record");
    EXPECT_EQ(error.type()->name, "Dictionary<String, Any>");
  }
}

TEST(CodingFrameworkTests, CodingWithAConfiguration) {
  auto encoded = TestEncoder().encode(widths::Scaled{2}, widths::Scale{10});
  EXPECT_EQ(encoded, PropertyList(Number::float64(20)));
  EXPECT_EQ(TestDecoder().decode<widths::Scaled>(encoded, widths::Scale{10}).value, 2);
}

TEST(CodingFrameworkTests, UserInformationReachesEveryLevel) {
  Foundation::CodingUserInfoKey key{"Flavor"};
  TestDecoder decoder;
  decoder.userInfo[key] = std::string("internal");
  // The list needs one element because superDecoder() below takes its decoder from there.
  PropertyList list(PropertyList::Array{PropertyList(PropertyList::Dictionary())});
  testcoder::DecodingState state{decoder.userInfo};
  tolvane::CodingPathNode root;
  testcoder::DecodingLevel level(state, list, root);
  auto container = level.unkeyedContainer();
  auto super = container.superDecoder();
  // Looked up one level below the root, so the information must have been passed down from the
  // state.
  const auto* flavor = tolvane::userInfoValue<std::string>(super.decoder().userInfo(), key);
  ASSERT_NE(flavor, nullptr);
  EXPECT_EQ(*flavor, "internal");
  // The key exists but holds a string; asking for another type gives null rather than an
  // exception.
  EXPECT_EQ(tolvane::userInfoValue<long>(super.decoder().userInfo(), key), nullptr);
}

TEST(CodingIndexTests, TextAndNumberValues) {
  struct Case {
    tolvane::CodingIndex index;
    std::string stringValue;
    std::optional<std::int64_t> intValue;
  };
  // The text is kept as written, so "+12" stays "+12" while its number is 12. A number is given
  // only if the whole text is one signed 64-bit integer: 9223372036854775807 fits, one more does
  // not, and trailing letters, a lone sign or a doubled sign give none.
  std::vector<Case> cases = {
      {tolvane::CodingIndex(7), "7", 7},
      {tolvane::CodingIndex("12"), "12", 12},
      {tolvane::CodingIndex("+12"), "+12", 12},
      {tolvane::CodingIndex("-9223372036854775808"), "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {tolvane::CodingIndex("12a"), "12a", std::nullopt},
      {tolvane::CodingIndex("9223372036854775808"), "9223372036854775808", std::nullopt},
      {tolvane::CodingIndex("+"), "+", std::nullopt},
      {tolvane::CodingIndex("--1"), "--1", std::nullopt},
      {tolvane::CodingIndex(""), "", std::nullopt},
      {tolvane::CodingIndex(std::numeric_limits<std::uint64_t>::max() >> 1), "9223372036854775807",
       std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.index.stringValue(), c.stringValue);
    EXPECT_EQ(c.index.description(), c.stringValue);
    EXPECT_EQ(c.index.intValue(), c.intValue) << c.stringValue;
  }
  EXPECT_EQ(tolvane::CodingIndex(3).debugDescription(), R"(CodingIndex(stringValue: "3", intValue: 3))");
  EXPECT_EQ(tolvane::CodingIndex::fromStringValue("7"), tolvane::CodingIndex("7"));
  // Text "7" and number 7 would both report "7" and 7, yet they are unequal, so equality also
  // depends on how the index was made.
  EXPECT_NE(tolvane::CodingIndex::fromStringValue("7"), tolvane::CodingIndex(7));
}

TEST(CodingIndexDeathTest, AnIntegerOutsideTheSigned64BitRangeStopsTheProcess) {
  // The largest unsigned value exceeds the signed range, and the process stops instead of wrapping
  // to -1. The cast to void marks the unused result as intended.
  EXPECT_DEATH((void)tolvane::CodingIndex(std::numeric_limits<std::uint64_t>::max()),
               "CodingIndex value is outside the range of a signed 64-bit integer");
}

}  // namespace
