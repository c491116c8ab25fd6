/*
 * Checks that CFEncoder and CFDecoder turn C++ values into property lists and back, and pins the
 * conversions, error kinds, messages and coding paths on the way. The small types of namespace
 * plistcoding supply the cases: the described ones are coded member by member, the others bring
 * their own encode or decode function that uses the containers in one particular order. The
 * helpers encoder and decoder build a new coder with extended types on or off. Through them,
 * encodingFailure and decodingFailure turn a thrown error into a value that a test can inspect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CoreFoundation/CFTypeID.hpp"
#include "TolvaneFoundation/CFCoder+Snowflake.hpp"
#include "TolvaneFoundation/CFDecoder.hpp"
#include "TolvaneFoundation/CFEncoder.hpp"
#include "TolvaneKit/Coding/CodingIndex.hpp"
#include "TolvaneKit/Values/Configurable.hpp"

namespace plistcoding {

struct Base {
  std::string name;
  bool operator==(const Base&) const = default;
};
// The names listed here become the dictionary keys, and the empty parentheses stand for no
// described base classes. Reflection sees just the members named in this list, so a new member has
// to be added here as well.
BOOST_DESCRIBE_STRUCT(Base, (), (name))

struct Settings {
  bool enabled = false;
  long count = 0;
  std::optional<std::string> note;
  std::vector<int> levels;
  Foundation::Date updated;
  // Covers members added later without a change here. Such a member left out of the list below
  // would make the round-trip test fail as soon as it holds something other than its default.
  bool operator==(const Settings&) const = default;
};
BOOST_DESCRIBE_STRUCT(Settings, (), (enabled, count, note, levels, updated))

struct Needs {
  Base record;
};
BOOST_DESCRIBE_STRUCT(Needs, (), (record))

struct Maybe {
  std::optional<int> value;
};
BOOST_DESCRIBE_STRUCT(Maybe, (), (value))

struct Plain {
  int value = 0;
};
BOOST_DESCRIBE_STRUCT(Plain, (), (value))

// Writes two single values at one level.
struct Twice {};
inline void encode(tolvane::Encoder& encoder, const Twice&) {
  encoder.singleValueContainer().encode(1L);
  // The level already holds 1 at this point, so this is the write that is refused, and the error
  // carries "second".
  encoder.singleValueContainer().encode(std::string("second"));
}

// Writes a single value, then asks for a keyed container at the same level.
struct Confused {};
inline void encode(tolvane::Encoder& encoder, const Confused&) {
  encoder.singleValueContainer().encode(1L);
  auto container = encoder.container();
  container.encode(2L, "late");
}

// Fills one dictionary through two keyed containers of one level, as a
// type and its supertype do.
struct TwoParts {};
inline void encode(tolvane::Encoder& encoder, const TwoParts&) {
  {
    // The inner braces end this container's life before the next one is requested. The entry "a"
    // must therefore live in the level's own storage for "b" to join it in one dictionary.
    auto first = encoder.container();
    first.encode(1L, "a");
  }
  auto second = encoder.container();
  second.encode(2L, "b");
}

// Asks for a super encoder and never writes into it.
struct IdleSuper {};
inline void encode(tolvane::Encoder& encoder, const IdleSuper&) {
  auto container = encoder.container();
  container.encode(1L, "own");
  auto super = container.superEncoder();
  (void)super;
}

// Codes its base part through the super coder.
struct Derived {
  Base base;
  long level = 0;
  bool operator==(const Derived&) const = default;
};
inline void encode(tolvane::Encoder& encoder, const Derived& value) {
  auto container = encoder.container();
  container.encode(value.level, "level");
  // The super coder files the base part under the key "super", beside the type's own keys. A
  // Derived with name "base" and level 4 becomes {"level": 4, "super": {"name": "base"}}.
  auto super = container.superEncoder();
  tolvane::coding::encodeValue(super.encoder(), value.base);
}
inline Derived decode(tolvane::Decoder& decoder, tolvane::Tag<Derived>) {
  auto container = decoder.container();
  Derived value;
  // The key and the use of the super coder must match encode above, or the round trip loses a
  // part.
  value.level = container.decode<long>("level");
  auto super = container.superDecoder();
  value.base = tolvane::coding::decodeValue(super.decoder(), tolvane::Tag<Base>{});
  return value;
}

// Reads an unkeyed container element by element, keeping every outcome.
struct Probe {
  std::vector<std::string> outcomes;
  std::vector<tolvane::CodingKey> lastPath;
};
inline Probe decode(tolvane::Decoder& decoder, tolvane::Tag<Probe>) {
  Probe probe;
  auto container = decoder.unkeyedContainer();
  // Four reads belong to the three elements the test supplies: the fourth runs past the end on
  // purpose.
  for (int i = 0; i < 4; ++i) {
    try {
      probe.outcomes.push_back(std::to_string(container.decode<int>()));
    } catch (const tolvane::DecodingError& error) {
      probe.outcomes.push_back(error.contextDescription());
      // Each failure overwrites the path, so what remains is the path of the last one, here the
      // read past the end.
      probe.lastPath = error.codingPath();
    }
  }
  return probe;
}

// Switches its encoder's extended types off between two nils.
inline const Foundation::CodingUserInfoKey kOwnerKey{"owner"};
struct FlipMidway {};
// Needs a CFEncoder pointer under kOwnerKey in the user info, since the lookup result is
// dereferenced directly. Whoever encodes a FlipMidway has to store that pointer with setUserInfo
// first.
inline void encode(tolvane::Encoder& encoder, const FlipMidway&) {
  auto container = encoder.unkeyedContainer();
  container.encodeNil();
  (*tolvane::userInfoValue<tolvane::CFEncoder*>(encoder.userInfo(), kOwnerKey))->setAllowExtendedTypes(false);
  container.encodeNil();
}

// A list that nests itself as deep as its input goes.
struct Nest {
  int depth = 0;
};
// An empty array gives 0 and each array around it adds one, so [[[]]] gives 2. Only the first
// element of an array is followed.
inline Nest decode(tolvane::Decoder& decoder, tolvane::Tag<Nest>) {
  auto container = decoder.unkeyedContainer();
  if (container.isAtEnd()) return {0};
  return {container.decode<Nest>().depth + 1};
}

// A value read as the first kind that fits: a Boolean, a number, a text, a
// dictionary (whose "n" is tried as a number, then as a text), else an
// array of such values. Every failed try is an error thrown and dropped.
struct Probed {
  std::vector<Probed> elements;
};
inline Probed decode(tolvane::Decoder& decoder, tolvane::Tag<Probed>) {
  using tolvane::DecodingError;
  auto& single = decoder.singleValueContainer();
  // A null skips the three scalar tries and goes straight to the container tries below.
  if (!single.decodeNil()) {
    try {
      (void)single.decode<long>();
      return {};
    } catch (const DecodingError&) {
    }
    try {
      (void)single.decode<bool>();
      return {};
    } catch (const DecodingError&) {
    }
    // The text "a" arrives here after two failures: it reads neither as a number nor as a Boolean.
    try {
      (void)single.decode<std::string>();
      return {};
    } catch (const DecodingError&) {
    }
  }
  try {
    auto container = decoder.container();
    // For {"n": "x"} the number fails and the text fits. If the text failed too, its error would
    // go to the outer handler, and the value would be tried as an array next.
    try {
      (void)container.decode<long>("n");
    } catch (const DecodingError&) {
      (void)container.decode<std::string>("n");
    }
    return {};
  } catch (const DecodingError&) {
  }
  Probed result;
  // This call and the loop after it stand outside any try. A value of no fitting kind, such as
  // null, therefore ends in an error that passes through all enclosing levels up to the caller.
  auto container = decoder.unkeyedContainer();
  while (!container.isAtEnd()) result.elements.push_back(container.decode<Probed>());
  // Adds one more dropped error at each array level, empty arrays included.
  try {
    (void)container.decode<long>();  // past the end
  } catch (const DecodingError&) {
  }
  return result;
}

}  // namespace plistcoding

namespace {

using namespace tolvane;
using namespace plistcoding;
using CoreFoundation::Number;
using CoreFoundation::NumberType;
using CoreFoundation::PropertyList;

// Each call makes a new encoder, so a setting changed in one test can't reach another.
std::shared_ptr<CFEncoder> encoder(bool extended) {
  return configure(std::make_shared<CFEncoder>(), [&](CFEncoder& e) { e.setAllowExtendedTypes(extended); });
}
std::shared_ptr<CFDecoder> decoder(bool extended) {
  return configure(std::make_shared<CFDecoder>(), [&](CFDecoder& d) { d.setAllowExtendedTypes(extended); });
}

// Catches EncodingError alone; an exception of another type leaves the helper and fails the test
// by itself.
template <class T>
EncodingError encodingFailure(const T& value, bool extended = false) {
  try {
    (void)encoder(extended)->encode(value);
  } catch (const EncodingError& error) {
    return error;
  }
  // FAIL would not compile here, as it returns without a value. ADD_FAILURE records the failure
  // and goes on, and the placeholder error lets the caller finish its checks.
  ADD_FAILURE() << "encoding succeeded";
  return EncodingError::invalidValue(std::any(), "", {{}, "", nullptr});
}

// T appears in no parameter and must be named at the call, as in decodingFailure<Plain>(empty).
// The parameter type lets callers pass a number, text or array that converts to a PropertyList.
template <class T>
DecodingError decodingFailure(const PropertyList& object) {
  try {
    (void)decoder(false)->decode<T>(object);
  } catch (const DecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "decoding succeeded";
  return DecodingError::dataCorrupted({{}, "", nullptr});
}

// Builds keys from text. Paths into arrays are compared with CodingIndex(n).codingKey() instead.
std::vector<CodingKey> path(std::initializer_list<std::string> keys) {
  std::vector<CodingKey> result;
  for (const auto& key : keys) result.emplace_back(key);
  return result;
}

// Encoder.

TEST(CFEncoderTest, NilInAnArrayIsDroppedWithoutExtendedTypesAndNullWithThem) {
  // A dropped nil leaves no gap: [1, nil, 3] becomes [1, 3], so the 3 moves from index 2 to index
  // 1.
  std::vector<std::optional<int>> values{1, std::nullopt, 3};
  EXPECT_EQ(encoder(false)->encode(values), PropertyList(PropertyList::Array{Number::int32(1), Number::int32(3)}));
  EXPECT_EQ(encoder(true)->encode(values),
            PropertyList(PropertyList::Array{Number::int32(1), PropertyList(), Number::int32(3)}));
}

TEST(CFEncoderTest, TopLevelNilFailsWithoutExtendedTypesAndIsTheNullObjectWithThem) {
  std::optional<int> none;
  auto error = encodingFailure(none);
  EXPECT_EQ(error.contextDescription(), "No CoreFoundation instance was generated from the encoding process");
  EXPECT_TRUE(error.codingPath().empty());
  // The pointer form of any_cast gives null unless the stored type matches exactly. This proves
  // that the error carries the original optional and not a converted property list.
  EXPECT_TRUE(std::any_cast<std::optional<int>>(&error.value()));
  EXPECT_EQ(encoder(true)->encode(none), PropertyList());
  EXPECT_EQ(encoder(true)->encode(CoreFoundation::Null{}), PropertyList());
}

TEST(CFEncoderTest, ScalarsKeepTheirKindAndStorageType) {
  struct Case {
    PropertyList encoded;
    PropertyList expected;
  };
  auto e = encoder(false);
  // The unsigned values land in the next wider signed type: 200 exceeds the 127 of eight signed
  // bits and is stored as sInt16, 60000 exceeds 32767 and is stored as sInt32. The largest
  // unsigned long long has no wider type to go to, so it is expected as sInt64 with its unsigned
  // value kept.
  const Case cases[] = {
      {e->encode(true), CoreFoundation::kCFBooleanTrue},
      {e->encode(false), CoreFoundation::kCFBooleanFalse},
      {e->encode(static_cast<unsigned char>(200)), Number{std::int64_t{200}, NumberType::sInt16}},
      {e->encode(static_cast<signed char>(-5)), Number{std::int64_t{-5}, NumberType::sInt8}},
      {e->encode(static_cast<unsigned short>(60000)), Number{std::int64_t{60000}, NumberType::sInt32}},
      {e->encode(4000000000u), Number{std::int64_t{4000000000}, NumberType::sInt64}},
      {e->encode(std::numeric_limits<unsigned long long>::max()),
       Number{std::numeric_limits<std::uint64_t>::max(), NumberType::sInt64}},
      {e->encode(1.5f), Number{1.5, NumberType::float32}},
      {e->encode(std::string("text")), PropertyList("text")},
      {e->encode(Foundation::Data{1, 2}), PropertyList(Foundation::Data{1, 2})},
      {e->encode(Foundation::Date::fromTimeIntervalSinceReferenceDate(12.5)),
       PropertyList(Foundation::Date::fromTimeIntervalSinceReferenceDate(12.5))},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected);
  // Index 2 is the unsigned char row of the table, so a row inserted above it would shift this
  // check to another value.
  EXPECT_EQ(decoder(false)->decode<unsigned char>(cases[2].encoded), 200);
}

TEST(CFEncoderTest, RecordsRoundTrip) {
  Settings settings{true, -7, "hi", {1, 2}, Foundation::Date::fromTimeIntervalSinceReferenceDate(3)};
  auto object = encoder(false)->encode(settings);
  const auto& dictionary = *object.get<PropertyList::Dictionary>();
  EXPECT_EQ(dictionary.at("enabled"), CoreFoundation::kCFBooleanTrue);
  EXPECT_EQ(dictionary.at("levels"), PropertyList(PropertyList::Array{Number::int32(1), Number::int32(2)}));
  EXPECT_EQ(decoder(false)->decode<Settings>(object), settings);
  Derived derived{{"base"}, 4};
  auto derivedObject = encoder(false)->encode(derived);
  EXPECT_EQ(derivedObject.get<PropertyList::Dictionary>()->at("super"),
            PropertyList(PropertyList::Dictionary{{"name", "base"}}));
  EXPECT_EQ(decoder(false)->decode<Derived>(derivedObject), derived);
}

TEST(CFEncoderTest, ASecondSingleValueFailsCarryingItAndKeepsTheFirst) {
  // The vector gives the failing level a place to name: the error's path is index 0, where a bare
  // Twice would sit at the top with an empty path.
  auto error = encodingFailure(std::vector<Twice>{Twice{}});
  EXPECT_EQ(error.contextDescription(), "Couldn't encode a value in the same level of a previous encoding container");
  const auto* value = std::any_cast<PropertyList>(&error.value());
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, PropertyList("second"));
  EXPECT_EQ(error.codingPath(), std::vector<CodingKey>{CodingIndex(0).codingKey()});
}

TEST(CFEncoderTest, AContainerAfterASingleValueFailsWhenUsedWithTheLevelsPath) {
  auto error = encodingFailure(std::map<std::string, Confused>{{"entry", Confused{}}});
  EXPECT_EQ(error.contextDescription(), "A container cannot be produced at the same level of another container");
  // The path stops at "entry", the level where the clash arises, and doesn't go on to the refused
  // key "late". The assertion ends the test before the next line could index an empty path.
  ASSERT_EQ(error.codingPath().size(), 1u);
  EXPECT_EQ(error.codingPath()[0].stringValue(), "entry");
  const auto* value = std::any_cast<PropertyList>(&error.value());
  ASSERT_TRUE(value);
  // The carried value is a dictionary without the entry "late", so the refused write of 2 has left
  // no trace in it.
  EXPECT_EQ(*value, PropertyList(PropertyList::Dictionary()));
}

TEST(CFEncoderTest, TwoKeyedContainersOfOneLevelShareOneDictionary) {
  EXPECT_EQ(encoder(false)->encode(TwoParts{}),
            PropertyList(PropertyList::Dictionary{{"a", Number::int64(1)}, {"b", Number::int64(2)}}));
}

TEST(CFEncoderTest, AnUnusedSuperEncoderLeavesNoEntry) {
  EXPECT_EQ(encoder(false)->encode(IdleSuper{}), PropertyList(PropertyList::Dictionary{{"own", Number::int64(1)}}));
}

TEST(CFEncoderTest, SettingsChangedDuringAnEncodeDoNotAffectIt) {
  auto shared = encoder(true);
  // Stores a plain pointer because FlipMidway asks for exactly that type. A shared pointer here
  // would make the encoder own itself.
  shared->setUserInfo({{kOwnerKey, shared.get()}});
  // This run began with extended types on, so both nils become null although the switch goes off
  // between them. The later run begins with them off and drops both, which gives an empty array.
  EXPECT_EQ(shared->encode(FlipMidway{}), PropertyList(PropertyList::Array{PropertyList(), PropertyList()}));
  EXPECT_FALSE(shared->allowExtendedTypes());
  EXPECT_EQ(shared->encode(FlipMidway{}), PropertyList(PropertyList::Array{}));
}

TEST(CFCoderSnowflakeTest, StrategiesLiveInUserInfo) {
  CFEncoder e;
  EXPECT_EQ(snowflakeEncodingStrategy(e), std::nullopt);
  setSnowflakeEncodingStrategy(e, SnowflakeEncodingStrategy::string);
  EXPECT_EQ(snowflakeEncodingStrategy(e), SnowflakeEncodingStrategy::string);
  // Setting no strategy removes the key instead of storing an empty value, as the empty user info
  // shows.
  setSnowflakeEncodingStrategy(e, std::nullopt);
  EXPECT_TRUE(e.userInfo().empty());
  CFDecoder d;
  // A value of a foreign type under the strategy's key reads as no strategy rather than as an
  // error.
  d.setUserInfo({{CodingUserInfoKeys::snowflakeDecodingStrategy(), std::string("foreign")}});
  EXPECT_EQ(snowflakeDecodingStrategy(d), std::nullopt);
}

// Decoder.

TEST(CFDecoderTest, BooleansFollowTheSharedTextRule) {
  // Letter case doesn't matter in these samples, and "Falsehood" passes as false although "truely"
  // below is refused. A leading space and "1.0" are refused too, so the text is neither trimmed at
  // the front nor read as a number.
  const std::pair<std::string, bool> accepted[] = {{"YES", true},    {"Yes", true}, {"1", true},         {"No", false},
                                                   {"FALSE", false}, {"0", false},  {"Falsehood", false}};
  for (const auto& [text, value] : accepted) EXPECT_EQ(decoder(false)->decode<bool>(text), value) << text;
  for (std::string text : {" yes", "1.0", "truely", ""}) {
    auto error = decodingFailure<bool>(text);
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(
        error.contextDescription(),
        "A CFString was received but its value is a non supported boolean literal. Value received: '" + text + "'");
  }
  // The 2 shows that a number needn't be exactly 1 to count as true.
  EXPECT_TRUE(decoder(false)->decode<bool>(Number::int64(2)));
  EXPECT_FALSE(decoder(false)->decode<bool>(Number::int64(0)));
}

TEST(CFDecoderTest, NumbersConvertByTruncationAndSaturation) {
  auto d = decoder(false);
  // Fractions are cut toward zero, so -2.9 gives -2 where rounding down would give -3. Values out
  // of range stop at the nearest limit and NaN gives 0; a plain C++ cast would be undefined
  // behaviour for those.
  EXPECT_EQ(d->decode<int>(Number::float64(2.9)), 2);
  EXPECT_EQ(d->decode<int>(Number::float64(-2.9)), -2);
  EXPECT_EQ(d->decode<int>(Number::float64(1e20)), std::numeric_limits<int>::max());
  EXPECT_EQ(d->decode<int>(Number::float64(-1e20)), std::numeric_limits<int>::min());
  EXPECT_EQ(d->decode<int>(Number::float64(std::nan(""))), 0);
  EXPECT_EQ(d->decode<long long>(Number::float64(std::numeric_limits<double>::infinity())),
            std::numeric_limits<long long>::max());
  // This double is 2 to the power 64, one more than the largest unsigned long long, which a double
  // can't hold exactly. It tests the limit at its closest point.
  EXPECT_EQ(d->decode<unsigned long long>(Number::float64(1.8446744073709552e19)),
            std::numeric_limits<unsigned long long>::max());
  // Integers stop at the limits as well instead of wrapping: -1 gives 0 and not 255, and 300 gives
  // 127 and not 44.
  EXPECT_EQ(d->decode<unsigned char>(Number::int64(-1)), 0);
  EXPECT_EQ(d->decode<signed char>(Number::int64(300)), 127);
  EXPECT_EQ(d->decode<long>(Number::uint64(std::numeric_limits<std::uint64_t>::max())),
            std::numeric_limits<long>::max());
  // A double too large for float gives the largest finite float, not infinity.
  EXPECT_EQ(d->decode<float>(Number::float64(1e300)), std::numeric_limits<float>::max());
  EXPECT_EQ(d->decode<double>(true), 1.0);
  EXPECT_EQ(d->decode<int>(false), 0);
}

TEST(CFDecoderTest, TextFromADateIsATypeMismatchAtTheTop) {
  auto error = decodingFailure<std::string>(Foundation::Date::fromTimeIntervalSinceReferenceDate(0));
  EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
  EXPECT_EQ(error.contextDescription(),
            "A CFString was expected. CFTypeID received: " + std::to_string(CoreFoundation::CFDateGetTypeID()));
  // The type in the error names what was found, a date, and not the text that was asked for.
  EXPECT_EQ(error.type()->name, "Date");
  EXPECT_TRUE(error.codingPath().empty());
  EXPECT_EQ(decoder(false)->decode<Foundation::Date>(Foundation::Date::fromTimeIntervalSinceReferenceDate(5)),
            Foundation::Date::fromTimeIntervalSinceReferenceDate(5));
}

TEST(CFDecoderTest, AbsentKeysReadByKind) {
  // One empty dictionary gives three outcomes, depending on the member: an optional reads as
  // empty, a plain number reports a missing key, and a nested record reports a null value, because
  // asking for its container is what fails.
  PropertyList empty(PropertyList::Dictionary{});
  EXPECT_EQ(decoder(false)->decode<Maybe>(empty).value, std::nullopt);

  auto missing = decodingFailure<Plain>(empty);
  EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
  EXPECT_EQ(missing.contextDescription(), "Keyed container didn't contain a value under key 'value'");
  EXPECT_EQ(missing.codingPath(), path({"value"}));

  auto record = decodingFailure<Needs>(empty);
  EXPECT_EQ(record.kind(), DecodingError::Kind::valueNotFound);
  EXPECT_EQ(record.contextDescription(), "Cannot get keyed decoding container -- found null value instead");
  EXPECT_EQ(record.codingPath(), path({"record"}));

  // For a plain number, a null under the key is a different kind of error from an absent key. For
  // an optional, both read as empty.
  auto null = decodingFailure<Plain>(PropertyList::Dictionary{{"value", PropertyList()}});
  EXPECT_EQ(null.kind(), DecodingError::Kind::valueNotFound);
  EXPECT_EQ(null.contextDescription(), "Keyed container hold a null value under key 'value'");
  EXPECT_EQ(decoder(false)->decode<Maybe>(PropertyList::Dictionary{{"value", PropertyList()}}).value, std::nullopt);
}

TEST(CFDecoderTest, AFailedUnkeyedReadConsumesItsElement) {
  // The failure on "x" must still move the container on. Otherwise the third read would meet "x"
  // again instead of giving 3.
  auto probe = decoder(false)->decode<Probe>(PropertyList::Array{Number::int64(1), "x", Number::int64(3)});
  ASSERT_EQ(probe.outcomes.size(), 4u);
  EXPECT_EQ(probe.outcomes[0], "1");
  EXPECT_EQ(probe.outcomes[1], "A CFBoolean or CFNumber was expected. CFTypeID received: " +
                                   std::to_string(CoreFoundation::CFStringGetTypeID()));
  EXPECT_EQ(probe.outcomes[2], "3");
  EXPECT_EQ(probe.outcomes[3], "End of unkeyed container");
  EXPECT_EQ(probe.lastPath, std::vector<CodingKey>{CodingIndex(3).codingKey()});
}

TEST(CFDecoderTest, ContainersOfTheWrongKindNameWhatWasFound) {
  auto keyed = decodingFailure<Plain>(Number::int64(1));
  EXPECT_EQ(keyed.kind(), DecodingError::Kind::typeMismatch);
  EXPECT_EQ(keyed.contextDescription(), "Expected to decode a keyed container but found a CF reference of type ID '" +
                                            std::to_string(CoreFoundation::CFNumberGetTypeID()) + "' instead");
  // Null is reported as a missing value, while another object of the wrong kind, like the number
  // above, is a type mismatch.
  auto unkeyed = decodingFailure<std::vector<int>>(PropertyList());
  EXPECT_EQ(unkeyed.kind(), DecodingError::Kind::valueNotFound);
  EXPECT_EQ(unkeyed.contextDescription(), "Cannot get unkeyed decoding container -- found null value instead");
  auto reader = decodingFailure<std::vector<Foundation::Data>>(PropertyList::Array{"x"});
  EXPECT_EQ(reader.contextDescription(),
            "A CFData was expected. CFTypeID received: " + std::to_string(CoreFoundation::CFStringGetTypeID()));
  EXPECT_EQ(reader.codingPath(), std::vector<CodingKey>{CodingIndex(0).codingKey()});
}

TEST(CFDecoderTest, TypeLevelReadersShareTheRules) {
  auto noPath = [] { return std::vector<CodingKey>{}; };
  EXPECT_EQ(CFDecoder::deserialize<Number>(false, noPath), Number::int64(0));
  EXPECT_TRUE(CFDecoder::deserialize<bool>("yes", noPath));
  int asked = 0;
  // Counts how often the path is requested. A successful read must not ask for it at all, and the
  // failing one asks once in total, even though the handler reads the error's path.
  auto counted = [&] {
    ++asked;
    return path({"attribute"});
  };
  EXPECT_EQ(CFDecoder::deserialize<std::string>("ok", counted), "ok");
  EXPECT_EQ(asked, 0);
  try {
    (void)CFDecoder::deserialize<PropertyList::Array>("no", counted);
    FAIL();
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.codingPath(), path({"attribute"}));
    EXPECT_EQ(error.contextDescription(),
              "A CFArray was expected. CFTypeID received: " + std::to_string(CoreFoundation::CFStringGetTypeID()));
  }
  EXPECT_EQ(asked, 1);
}

TEST(CFDecoderTest, NestingStopsAtTwoHundredFiftySixLevels) {
  // The depth counts the arrays: 1 gives [], 2 gives [[]]. Nest reports one less than that, so 257
  // arrays read as 256.
  auto nested = [](int depth) {
    PropertyList value(PropertyList::Array{});
    for (int i = 1; i < depth; ++i) value = PropertyList(PropertyList::Array{std::move(value)});
    return value;
  };
  EXPECT_EQ(decoder(false)->decode<Nest>(nested(257)).depth, 256);
  auto error = decodingFailure<Nest>(nested(258));
  EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
  // The innermost of 258 arrays lies 257 index steps below the top, so the path shows that the
  // failure came at the last array and not earlier.
  EXPECT_EQ(error.codingPath().size(), 257u);
}

TEST(CFDecoderTest, AFailedReadWhoseErrorIsDroppedBuildsNoCodingPath) {
  // Tried at depth 250, every kind but the one that fits fails; none of
  // those errors is read, so no path is built, whatever the depth.
  PropertyList inner(PropertyList::Array{PropertyList(PropertyList::Array{}), PropertyList("a"),
                                         PropertyList(PropertyList::Dictionary{{"n", PropertyList("x")}}),
                                         PropertyList(PropertyList::Array{PropertyList(PropertyList::Array{})})});
  // With the arrays inside inner, the 250 wrappers stay below the nesting limit that the previous
  // test finds.
  PropertyList value = inner;
  for (int i = 0; i < 250; ++i) value = PropertyList(PropertyList::Array{std::move(value)});
  // The counter belongs to the thread and may already have been raised by other tests, so only the
  // difference means anything.
  const auto before = coding_detail::codingPathsBuiltOnThisThread();
  auto probed = decoder(false)->decode<Probed>(value);
  EXPECT_EQ(coding_detail::codingPathsBuiltOnThisThread() - before, 0u);
  const Probed* level = &probed;
  for (int i = 0; i < 250; ++i) {
    // Must be an assertion that ends the test, because front on an empty vector is undefined.
    // After 250 steps the pointer stands at inner with its four elements.
    ASSERT_EQ(level->elements.size(), 1u);
    level = &level->elements.front();
  }
  EXPECT_EQ(level->elements.size(), 4u);

  // An error that reaches the caller still names its place.
  auto error = decodingFailure<Probed>(PropertyList::Array{PropertyList::Array{PropertyList()}});
  // The null sits at index 0 of the array at index 0. The outer parentheses keep the commas
  // between the braces from splitting the macro's arguments.
  EXPECT_EQ(error.codingPath(), (std::vector<CodingKey>{CodingIndex(0).codingKey(), CodingIndex(0).codingKey()}));
}

}  // namespace
