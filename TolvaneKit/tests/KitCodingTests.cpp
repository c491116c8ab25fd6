/*
 * Checks how Version, BuildConfiguration, BuildFlavor and Character pass through JSONEncoder and
 * JSONDecoder as plain JSON strings. Tables of value and text drive the round trips in both
 * directions, first for bare values and then for a described record that holds all four types. The
 * failure table starts from a valid record text, spoils one member in each row, and checks the
 * error's kind, path and message. The last tests keep apart the errors the decoder raises for the
 * wrong JSON type and fix the names reported for the types.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneKit/Build/BuildConfiguration.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Build/Version.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKit/Text/Character.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"

namespace kit_coding_sample {

// A record that carries the kit's coded values under keys, so that failures
// show a coding path.
struct Release {
  tolvane::Version version{0, 0, 0};
  tolvane::BuildConfiguration configuration = tolvane::BuildConfiguration::debug;
  tolvane::BuildFlavor flavor = tolvane::BuildFlavor::development;
  std::vector<tolvane::Character> keys;
  bool operator==(const Release&) const = default;
};
// The order of this list is the order of the keys in the written record, which the record test
// compares as text.
BOOST_DESCRIBE_STRUCT(Release, (), (version, configuration, flavor, keys))

}  // namespace kit_coding_sample

namespace {

using tolvane::BuildConfiguration;
using tolvane::BuildFlavor;
using tolvane::Character;
using tolvane::CodingKey;
using tolvane::DecodingError;
using tolvane::JSONDecoder;
using tolvane::JSONEncoder;
using tolvane::Version;

// Turns a path into plain texts that a table can hold; an array position reads as "Index 1",
// counted from 0.
std::vector<std::string> pathTexts(const std::vector<CodingKey>& path) {
  std::vector<std::string> texts;
  for (const auto& key : path) texts.push_back(key.stringValue());
  return texts;
}

using tolvane::testing::decodingFailure;

// --- Round trips: each value is written as the expected JSON text and read back.

template <class T>
struct RoundTripCase {
  T value;
  std::string json;
};

TEST(KitCodingTest, VersionIsCodedAsItsText) {
  const std::vector<RoundTripCase<Version>> cases = {
      {Version(1, 2, 3), R"("1.2.3")"},
      {Version(1, 2, 3, 4), R"("1.2.3.4")"},
      {Version(0, 71, 5, 0), R"("0.71.5.0")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONEncoder().encode(c.value), c.json);
    EXPECT_EQ(JSONDecoder().decode<Version>(c.json), c.value) << c.json;
  }
  // Decoding reads the text by the text rule, so a spelling with leading
  // zeros reads and is written back in its own form.
  auto version = JSONDecoder().decode<Version>(R"("01.02.03")");
  EXPECT_EQ(version, Version(1, 2, 3));
  EXPECT_EQ(JSONEncoder().encode(version), R"("1.2.3")");
}

TEST(KitCodingTest, BuildConfigurationAndFlavorAreCodedAsTheirRawTexts) {
  // Letter case is part of the raw text: configurations are lower case and flavors start with a
  // capital. The failure rows for "Release" and "production" depend on this.
  const std::vector<RoundTripCase<BuildConfiguration>> configurations = {
      {BuildConfiguration::debug, R"("debug")"},
      {BuildConfiguration::release, R"("release")"},
  };
  for (const auto& c : configurations) {
    EXPECT_EQ(JSONEncoder().encode(c.value), c.json);
    EXPECT_EQ(JSONDecoder().decode<BuildConfiguration>(c.json), c.value) << c.json;
  }
  const std::vector<RoundTripCase<BuildFlavor>> flavors = {
      {BuildFlavor::development, R"("Development")"},
      {BuildFlavor::internal, R"("Internal")"},
      {BuildFlavor::staging, R"("Staging")"},
      {BuildFlavor::production, R"("Production")"},
  };
  for (const auto& c : flavors) {
    EXPECT_EQ(JSONEncoder().encode(c.value), c.json);
    EXPECT_EQ(JSONDecoder().decode<BuildFlavor>(c.json), c.value) << c.json;
  }
}

TEST(KitCodingTest, CharacterIsCodedAsAOneCharacterText) {
  // A character here may span several scalars: the accented e and the flag each have two, and so
  // does the carriage return with line feed. The decoder must take such a text as one character.
  // The return and slash rows also show the string escapes at work.
  const std::vector<RoundTripCase<Character>> cases = {
      {Character("x"), R"("x")"},
      {Character("e\u0301"), "\"e\u0301\""},                            // a letter with a combining accent
      {Character("\U0001F1EB\U0001F1F7"), "\"\U0001F1EB\U0001F1F7\""},  // a flag: two scalars
      {Character::command(), "\"\u2318\""},
      {Character::return_(), R"("\r")"},
      {Character("\r\n"), R"("\r\n")"},  // one character of two scalars
      {Character::slash(), R"("\/")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONEncoder().encode(c.value), c.json);
    EXPECT_EQ(JSONDecoder().decode<Character>(c.json), c.value) << c.json;
  }
}

TEST(KitCodingTest, ARecordCarriesTheKitValuesUnderItsKeys) {
  kit_coding_sample::Release release{
      Version(0, 71, 5, 0), BuildConfiguration::release, BuildFlavor::staging, {Character::command(), Character("K")}};
  std::string json = JSONEncoder().encode(release);
  EXPECT_EQ(
      json,
      "{\"version\":\"0.71.5.0\",\"configuration\":\"release\",\"flavor\":\"Staging\",\"keys\":[\"\u2318\",\"K\"]}");
  EXPECT_EQ(JSONDecoder().decode<kit_coding_sample::Release>(json), release);
}

// --- Failures: the value's own data-corrupted error at the value's coding path.

struct FailureCase {
  // Becomes part of the test's name, so it must be unique in the table and fit GoogleTest's rules,
  // which rule out spaces.
  std::string name;
  std::string json;
  std::vector<std::string> codingPath;
  std::string debugDescription;
};

class KitDecodingFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Each row has to show as corrupt data in four ways: the kind, the path to the bad value, the
// message, and the code of the NSError form.
TEST_P(KitDecodingFailureTest, FailsAsCorruptDataWithItsOwnText) {
  const auto& c = GetParam();
  auto error = decodingFailure<kit_coding_sample::Release>(c.json);
  EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << error.debugDescription();
  EXPECT_EQ(pathTexts(error.codingPath()), c.codingPath);
  EXPECT_EQ(error.contextDescription(), c.debugDescription);
  EXPECT_EQ(error.nsError().code(), tolvane::NSCoderReadCorruptError);
}

// Joins the parts without quoting them, so each argument must be JSON already: a version is passed
// with its quotes, and the keys as a whole array.
std::string releaseJSON(const std::string& version, const std::string& configuration, const std::string& flavor,
                        const std::string& keys) {
  return "{\"version\":" + version + ",\"configuration\":" + configuration + ",\"flavor\":" + flavor +
         ",\"keys\":" + keys + "}";
}
// Valid parts for the rows. With the other three members sound, an error can only come from the
// one a row replaces.
const std::string kVersion = R"("1.2.3")";
const std::string kConfiguration = R"("debug")";
const std::string kFlavor = R"("Internal")";
const std::string kKeys = R"(["a"])";

// In the row for ["a",""] the first key decodes and the second fails, which gives the path keys,
// Index 1. TwoFlags holds four regional scalars, which pair into two characters, while one such
// pair passes in the round trips. The function at the end names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, KitDecodingFailureTest,
    ::testing::Values(FailureCase{"VersionOfTwoNumbers",
                                  releaseJSON(R"("1.2")", kConfiguration, kFlavor, kKeys),
                                  {"version"},
                                  "Invalid semantic version"},
                      FailureCase{"VersionWithAPrefix",
                                  releaseJSON(R"("v1.2.3")", kConfiguration, kFlavor, kKeys),
                                  {"version"},
                                  "Invalid semantic version"},
                      FailureCase{"EmptyVersion",
                                  releaseJSON(R"("")", kConfiguration, kFlavor, kKeys),
                                  {"version"},
                                  "Invalid semantic version"},
                      FailureCase{"ConfigurationInOtherLetterCase",
                                  releaseJSON(kVersion, R"("Release")", kFlavor, kKeys),
                                  {"configuration"},
                                  "Cannot initialize BuildConfiguration from invalid String value Release"},
                      FailureCase{"FlavorInLowerCase",
                                  releaseJSON(kVersion, kConfiguration, R"("production")", kKeys),
                                  {"flavor"},
                                  "Cannot initialize BuildFlavor from invalid String value production"},
                      FailureCase{"EmptyCharacter",
                                  releaseJSON(kVersion, kConfiguration, kFlavor, R"(["a",""])"),
                                  {"keys", "Index 1"},
                                  "Invalid character: ''"},
                      FailureCase{"TwoCharacters",
                                  releaseJSON(kVersion, kConfiguration, kFlavor, R"(["xy"])"),
                                  {"keys", "Index 0"},
                                  "Invalid character: 'xy'"},
                      FailureCase{"TwoFlags",
                                  releaseJSON(kVersion, kConfiguration, kFlavor,
                                              "[\"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\"]"),
                                  {"keys", "Index 0"},
                                  "Invalid character: '\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA'"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(KitCodingTest, ErrorsOfTheDecoderItselfPassOnUnchanged) {
  // No text where a text is due: the decoder's own type mismatch or missing
  // value, not the value's corrupt-data error.
  auto number = decodingFailure<Character>("5");
  EXPECT_EQ(number.kind(), DecodingError::Kind::typeMismatch);
  // Stops here if the error carries no type, since the next line dereferences it. The type named
  // is String, the one asked of the decoder, not Character.
  ASSERT_TRUE(number.type());
  EXPECT_EQ(number.type()->name, "String");
  auto null = decodingFailure<Character>("null");
  EXPECT_EQ(null.kind(), DecodingError::Kind::valueNotFound);
  // An array of three fitting numbers is still refused, as a version is read from a text.
  auto version = decodingFailure<Version>("[1,2,3]");
  EXPECT_EQ(version.kind(), DecodingError::Kind::typeMismatch);
  auto configuration = decodingFailure<BuildConfiguration>("true");
  EXPECT_EQ(configuration.kind(), DecodingError::Kind::typeMismatch);
}

TEST(KitCodingTest, TypesAreNamedInTheSystemsSpelling) {
  EXPECT_EQ(tolvane::typeNameInfo<Version>(), (tolvane::TypeNameInfo{"Version", "TolvaneKit.Version"}));
  EXPECT_EQ(tolvane::typeNameInfo<BuildConfiguration>(),
            (tolvane::TypeNameInfo{"BuildConfiguration", "TolvaneKit.BuildConfiguration"}));
  EXPECT_EQ(tolvane::typeNameInfo<BuildFlavor>(), (tolvane::TypeNameInfo{"BuildFlavor", "TolvaneKit.BuildFlavor"}));
  // Unlike the other three, Character belongs to the Swift module, and its full name says so; a
  // vector takes the name Array around its element's name.
  EXPECT_EQ(tolvane::typeNameInfo<Character>(), (tolvane::TypeNameInfo{"Character", "Swift.Character"}));
  EXPECT_EQ(tolvane::typeName<std::vector<Character>>(), "Array<Character>");
}

}  // namespace
