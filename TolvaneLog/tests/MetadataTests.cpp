/*
 * Checks how log values turn into property lists with the redaction flag off and on, and how the
 * ordered containers for metadata and tags behave when written, merged and copied. A table of rows
 * drives one parameterized test for the value forms; the containers have tests of their own. A
 * RedactionScope held as a local sets redaction for the tests whose result could depend on it, and
 * "alice" is the name they expect to be replaced. Order is checked through keysOf and stored
 * numbers through intValue.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "TolvaneLog/Metadata.hpp"
#include "TolvaneLog/Tags.hpp"

namespace {

using namespace tolvane::Log;
using CoreFoundation::Number;
using CoreFoundation::NumberType;
using tolvane::test::RedactionScope;

// A value whose conversion fails.
struct Unconvertible {
  // Throws whatever the flag is, so the strict and the lenient form differ just in how they treat
  // the failure.
  PropertyList serializeForLogMetadata(bool) const { throw std::runtime_error("cannot convert"); }
};

// A type that takes its raw value's form, and one that takes its description.
struct Channel {
  using LogMetadataForm = RawValueMetadataForm;
  // Contains the redacted name, so the table can show that a raw value's text still passes through
  // redaction: "beta alice" becomes "beta <redacted_username>".
  std::string rawValue() const { return "beta alice"; }
};
struct Version {
  using LogMetadataForm = DescriptionMetadataForm;
  // Contains the same name, yet the table expects it unchanged with the flag on: a description is
  // passed on as it is.
  std::string description() const { return "1.2 alice"; }
};

// Keeps iteration order, so comparing the result with a list checks positions as well as presence.
std::vector<std::string> keysOf(const Metadata& metadata) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : metadata) keys.push_back(key);
  return keys;
}

// Gives -1 both for a missing key and for a value that is not an int, so a test that stores -1
// could not tell these apart.
int intValue(const Metadata& metadata, const char* key) {
  const auto* value = metadata[key];
  return value && value->as<int>() ? *value->as<int>() : -1;
}

// The name becomes the last part of the test's name, so gtest needs it to be unique in the table
// and free of spaces and punctuation.
struct FormCase {
  std::string name;
  MetadataValue value;
  PropertyList plain;
  PropertyList redacted;
};

class MetadataFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(MetadataFormTest, ConvertsWithAndWithoutRedaction) {
  // Redaction is switched on for both calls, so the argument alone makes the difference: passing
  // false keeps the name even while the setting is on.
  RedactionScope scope(true);
  const auto& c = GetParam();
  EXPECT_EQ(c.value.serializeForLogMetadata(false), c.plain);
  EXPECT_EQ(c.value.serializeForLogMetadata(true), c.redacted);
}

PropertyList text(const char* value) { return PropertyList(value); }

// Some rows hold a rule. A web URL gives just its decoded path, so "alice" in the host is gone
// before redaction. Data becomes Base64, which no longer spells the name. The unsigned 8-bit 200
// exceeds the signed 8-bit maximum of 127 and is expected as a 16-bit number. The largest unsigned
// 64-bit value must not turn negative. Arrays and dictionaries hand the flag to their values,
// while a dictionary's key "alice" stays.
INSTANTIATE_TEST_SUITE_P(
    Table, MetadataFormTest,
    ::testing::Values(
        FormCase{"BooleanIsText", true, text("true"), text("true")},
        FormCase{"Text", std::string("by alice"), text("by alice"), text("by <redacted_username>")},
        FormCase{"Slice", std::string_view("alice"), text("alice"), text("<redacted_username>")},
        FormCase{"Message", message("user ", masked(std::string("alice"))), text("user alice"), text("user ####")},
        FormCase{"FileURL", Foundation::URL::fileURL("/home/alice/a b.txt"), text("/home/alice/a b.txt"),
                 text("/home/<redacted_username>/a b.txt")},
        FormCase{"WebURLPathOnly", *Foundation::URL::fromString("https://alice.example/p%20q?x=1#f"), text("/p q"),
                 text("/p q")},
        FormCase{"UUID", *Foundation::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
                 text("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), text("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")},
        FormCase{"Data", Foundation::Data::fromString("alice"), text("YWxpY2U="), text("YWxpY2U=")},
        FormCase{"EmptyData", Foundation::Data(), text(""), text("")},
        FormCase{"Point", Foundation::CGPoint{10, 20.5}, text("[10.0, 20.5]"), text("[10.0, 20.5]")},
        FormCase{"Size", Foundation::CGSize{0.1, 1e-05}, text("[0.1, 1e-05]"), text("[0.1, 1e-05]")},
        FormCase{"RectIsStandardized", Foundation::CGRect{{10, 20}, {-5, 8}}, text("[10.0, 20.0, 5.0, 8.0]"),
                 text("[10.0, 20.0, 5.0, 8.0]")},
        FormCase{"Insets", Foundation::NSEdgeInsets{1, 2, 3, 4.5},
                 text("[top: 1.0, left: 2.0, bottom: 3.0, right: 4.5]"),
                 text("[top: 1.0, left: 2.0, bottom: 3.0, right: 4.5]")},
        FormCase{"Range", Foundation::NSRange{3, 4}, text("{3, 4}"), text("{3, 4}")},
        FormCase{"Int8", std::int8_t{-3}, PropertyList(Number::int8(-3)), PropertyList(Number::int8(-3))},
        FormCase{"Int32", std::int32_t{7}, PropertyList(Number::int32(7)), PropertyList(Number::int32(7))},
        FormCase{"Int64", std::int64_t{-9}, PropertyList(Number::int64(-9)), PropertyList(Number::int64(-9))},
        FormCase{"UInt8", std::uint8_t{200}, PropertyList(Number{std::int64_t{200}, NumberType::sInt16}),
                 PropertyList(Number{std::int64_t{200}, NumberType::sInt16})},
        FormCase{"UInt64", std::uint64_t{18446744073709551615u}, PropertyList(Number::uint64(18446744073709551615u)),
                 PropertyList(Number::uint64(18446744073709551615u))},
        FormCase{"Float", 0.5f, PropertyList(Number::float32(0.5f)), PropertyList(Number::float32(0.5f))},
        FormCase{"Double", 2.5, PropertyList(Number::float64(2.5)), PropertyList(Number::float64(2.5))},
        FormCase{"Date", Foundation::Date::fromTimeIntervalSinceReferenceDate(5),
                 PropertyList(Foundation::Date::fromTimeIntervalSinceReferenceDate(5)),
                 PropertyList(Foundation::Date::fromTimeIntervalSinceReferenceDate(5))},
        FormCase{"ArrayPassesTheFlag", std::vector<std::string>{"alice", "x"},
                 PropertyList(PropertyList::Array{text("alice"), text("x")}),
                 PropertyList(PropertyList::Array{text("<redacted_username>"), text("x")})},
        FormCase{"DictionaryPassesTheFlag", std::map<std::string, std::string>{{"alice", "alice"}},
                 PropertyList(PropertyList::Dictionary{{"alice", text("alice")}}),
                 PropertyList(PropertyList::Dictionary{{"alice", text("<redacted_username>")}})},
        FormCase{"RawValue", Channel{}, text("beta alice"), text("beta <redacted_username>")},
        FormCase{"DescriptionIgnoresTheFlag", Version{}, text("1.2 alice"), text("1.2 alice")}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

// The two forms differ on empty input: the strict one gives an empty dictionary, the lenient one
// gives no dictionary.
TEST(MetadataTest, EmptyMetadataHasAnEmptyStrictFormAndNoLenientForm) {
  Metadata metadata;
  EXPECT_TRUE(metadata.isEmpty());
  EXPECT_EQ(metadata.serializeForLogMetadata(false), PropertyList(PropertyList::Dictionary{}));
  EXPECT_FALSE(metadata.asDictionary(false));
  // A negative capacity must be taken as a harmless hint and not fail.
  EXPECT_TRUE(Metadata::withMinimumCapacity(-4).isEmpty());
}

TEST(MetadataTest, WritingKeepsPositionsAndRemovingMovesAReturningKeyToTheEnd) {
  Metadata metadata{{"a", 1}, {"b", 2}, {"c", 3}};
  metadata.set("a", 10);
  EXPECT_EQ(keysOf(metadata), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(intValue(metadata, "a"), 10);
  // Writing nullopt removes the key, so the next write counts as new: a, b, c becomes b, c and
  // then b, c, a.
  metadata.set("a", std::nullopt);
  metadata.set("a", 11);
  EXPECT_EQ(keysOf(metadata), (std::vector<std::string>{"b", "c", "a"}));
  // Removing a key that was never there must not create an entry, so the count stays 3.
  metadata.set("zzz", std::nullopt);
  EXPECT_EQ(metadata.count(), 3);
  metadata.removeValue("b");
  EXPECT_EQ(keysOf(metadata), (std::vector<std::string>{"c", "a"}));
  // The closure dereferences without a check, which relies on "c" being present and holding an
  // int. It holds 3, so 4 is expected.
  metadata.modify("c", [](std::optional<MetadataValue>& value) { value = *value->as<int>() + 1; });
  EXPECT_EQ(intValue(metadata, "c"), 4);
  EXPECT_EQ(metadata["missing"], nullptr);
}

TEST(MetadataTest, CopiesAreIndependent) {
  Metadata original{{"a", 1}};
  Metadata copy = original;
  // Tries both an overwrite and a new key, since either would show in the original if the two
  // shared storage.
  copy.set("a", 2);
  copy.set("b", 3);
  EXPECT_EQ(intValue(original, "a"), 1);
  EXPECT_EQ(original.count(), 1);
}

TEST(MetadataTest, MergePreferringAppendsNewKeysAndResolvesPresentOnes) {
  Metadata base{{"a", 1}, {"b", 2}};
  // The new keys stand around a present one. The result a, b, c, d shows that "a" keeps its place
  // while "c" and "d" are appended in incoming order.
  Metadata incoming{{"c", 30}, {"a", 10}, {"d", 40}};

  Metadata original = base;
  original.merge(incoming, Metadata::PreferredSource::original);
  EXPECT_EQ(keysOf(original), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(intValue(original, "a"), 1);

  // The preferred source changes the value of "a" from 1 to 10 but leaves the order as in the
  // merge above.
  Metadata latest = base;
  latest.merge(incoming, Metadata::PreferredSource::latest);
  EXPECT_EQ(keysOf(latest), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(intValue(latest, "a"), 10);

  Metadata fromDictionary = base;
  // An unordered_map has no fixed order, so it brings a single new key: "e" ends up last whichever
  // entry is visited first.
  fromDictionary.merge(std::unordered_map<std::string, MetadataValue>{{"b", 20}, {"e", 50}},
                       Metadata::PreferredSource::latest);
  EXPECT_EQ(intValue(fromDictionary, "b"), 20);
  EXPECT_EQ(keysOf(fromDictionary).back(), "e");
}

TEST(MetadataTest, MergeWithAClosureStopsAtItsError) {
  Metadata receiver{{"a", 1}, {"b", 2}};
  // Traced in order: "a" is resolved to 10, "new1" is appended without asking, "b" throws, and
  // "new2" is not reached. The merge is not rolled back, so the receiver keeps the first two
  // changes and the old value 2 for "b".
  Metadata other{{"a", 10}, {"new1", 5}, {"b", 20}, {"new2", 6}};
  std::vector<std::string> asked;
  auto resolve = [&](const std::string& key, const MetadataValue& stored, const MetadataValue& incoming) {
    asked.push_back(key);
    EXPECT_NE(*stored.as<int>(), *incoming.as<int>());
    if (key == "b") throw std::runtime_error("conflict");
    return Metadata::PreferredSource::latest;
  };
  EXPECT_THROW(receiver.merge(other, resolve), std::runtime_error);
  EXPECT_EQ(asked, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(keysOf(receiver), (std::vector<std::string>{"a", "b", "new1"}));
  EXPECT_EQ(intValue(receiver, "a"), 10);
  EXPECT_EQ(intValue(receiver, "b"), 2);
}

TEST(MetadataTest, StrictFormFailsWhereTheLenientFormLeavesEntriesOut) {
  RedactionScope scope(false);
  Metadata nested{{"ok", 1}, {"bad", Unconvertible{}}};
  // The failure sits inside a nested Metadata and inside a one-element vector. The lenient form
  // leaves out "nested" as a whole, although its "ok" entry converts, and "list" too, so just
  // "flag" remains.
  Metadata outer{{"flag", true}, {"nested", nested}, {"list", std::vector<Unconvertible>{{}}}};
  EXPECT_THROW(outer.serializeForLogMetadata(false), std::runtime_error);
  auto lenient = outer.asDictionary(false);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(*lenient, (PropertyList::Dictionary{{"flag", PropertyList("true")}}));

  // When no entry converts, the lenient form gives no dictionary, the same as for empty metadata.
  Metadata onlyBad{{"bad", Unconvertible{}}};
  EXPECT_FALSE(onlyBad.asDictionary(false));

  Metadata good{{"inner", Metadata{{"n", 1}}}};
  EXPECT_EQ(good.serializeForLogMetadata(false),
            PropertyList(PropertyList::Dictionary{
                {"inner", PropertyList(PropertyList::Dictionary{{"n", PropertyList(Number::int32(1))}})}}));
}

TEST(MetadataTest, FlagNeverChangesKeysNumbersOrDates) {
  RedactionScope scope(true);
  // The key equals the name being redacted, so equal results show that keys are left alone.
  Metadata metadata{{"alice", 1}, {"when", Foundation::Date::fromTimeIntervalSinceReferenceDate(1)}};
  EXPECT_EQ(metadata.asDictionary(true), metadata.asDictionary(false));
}

TEST(TagsTest, KeepOrderAndGiveADictionaryForm) {
  tolvane::Log::Tags none;
  EXPECT_TRUE(none.isEmpty());
  EXPECT_FALSE(none.asDictionary());

  tolvane::Log::Tags tags{{"z", "1"}, {"a", ""}};
  std::vector<std::pair<std::string, std::string>> entries(tags.begin(), tags.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"z", "1"}, {"a", ""}}));
  tags.set("z", "2");
  EXPECT_EQ(tags.begin()->second, "2");
  // Removal and a new write move "z" behind "a", as with Metadata; the overwrite before it had
  // left "z" first.
  tags.set("z", std::nullopt);
  tags.set("z", "3");
  EXPECT_EQ(std::prev(tags.end())->first, "z");
  tags.set("absent", std::nullopt);
  EXPECT_EQ(tags.count(), 2);
  // A tag with empty text is present, and must not read like a missing one.
  EXPECT_EQ(tags["a"], std::optional<std::string>(""));
  EXPECT_EQ(tags.asDictionary(), (PropertyList::Dictionary{{"a", PropertyList("")}, {"z", PropertyList("3")}}));
}

}  // namespace
