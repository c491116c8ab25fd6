/*
 * Checks how values become the fragments of a log message and how those fragments read with and
 * without masking. Table rows hold a callback that serialises one value; the parameterised test
 * runs it, joins the fragments and compares the text. The other tests build whole messages or call
 * the serialisers directly, to cover empty values, masks on collections and dictionaries, errors
 * from elements, and dates.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TolvaneLog/Message.hpp"

namespace {

using namespace tolvane::Log;

// The name becomes part of the test's name through the generator at the end of the table, so it
// must be unique there and hold just letters, digits or underscores.
struct InterpolationCase {
  std::string name;
  std::function<Fragments()> serialize;
  std::string expected;
};

std::string joined(const Fragments& fragments) {
  std::string text;
  for (const auto& fragment : fragments) text += fragment.value();
  return text;
}

class InterpolationTest : public ::testing::TestWithParam<InterpolationCase> {};

TEST_P(InterpolationTest, WritesTheValuesText) {
  const auto& c = GetParam();
  Fragments fragments = c.serialize();
  EXPECT_EQ(joined(fragments), c.expected);
  // A value without text must give no fragment at all, so an empty fragment is an error even where
  // the joined text is right.
  for (const auto& fragment : fragments) EXPECT_FALSE(fragment.value().empty());
}

// The callback keeps its own copy of the value until the test runs. For a string view or a
// character pointer that copy still refers to the caller's text, which is sound here because those
// rows pass literals.
template <class T>
std::function<Fragments()> of(T value) {
  return [value] { return serializeForLogMessage(value); };
}

const auto kInterpolatedNaN = std::numeric_limits<double>::quiet_NaN();

// Plain numbers are grouped in threes, while numbers inside points, sizes, rectangles and insets
// are not, and keep at most three fraction digits: 1234.5678 gives 1234.568. A stray byte in
// constant text becomes U+FFFD. A file URL gives its plain path, but a web URL keeps its percent
// escapes. An empty element takes its separator with it, so "a", "" and "c" give "a, c".
INSTANTIATE_TEST_SUITE_P(
    Table, InterpolationTest,
    ::testing::Values(
        InterpolationCase{"True", of(true), "true"}, InterpolationCase{"False", of(false), "false"},
        InterpolationCase{"Character", of('x'), "x"}, InterpolationCase{"Text", of(std::string("hi")), "hi"},
        InterpolationCase{"Slice", of(std::string_view("slice")), "slice"},
        InterpolationCase{"ConstantText", of(static_cast<const char*>("ok\xff")), "ok\uFFFD"},
        InterpolationCase{"Int8", of(std::int8_t{-128}), "-128"},
        InterpolationCase{"Int64", of(std::int64_t{-1000}), "-1 000"}, InterpolationCase{"Zero", of(0), "0"},
        InterpolationCase{"NineNineNine", of(999), "999"}, InterpolationCase{"Thousand", of(1000), "1 000"},
        InterpolationCase{"Negative", of(-1234567), "-1 234 567"},
        InterpolationCase{"UInt64Max", of(std::numeric_limits<std::uint64_t>::max()), "18 446 744 073 709 551 615"},
        InterpolationCase{"UInt8", of(std::uint8_t{255}), "255"},
        InterpolationCase{"Double", of(1234567.0), "1 234 567"}, InterpolationCase{"Fraction", of(1234.5), "1 234.5"},
        InterpolationCase{"Integral", of(2.0), "2"}, InterpolationCase{"NegativeZero", of(-0.0), "0"},
        InterpolationCase{"NegativeFraction", of(-1234.25), "-1 234.25"},
        InterpolationCase{"NegativeHalf", of(-0.5), "-0.5"}, InterpolationCase{"SixDigits", of(0.123456), "0.123 456"},
        InterpolationCase{"NaN", of(kInterpolatedNaN), "NaN"},
        InterpolationCase{"NegativeInfinity", of(-std::numeric_limits<double>::infinity()), "-\u221E"},
        InterpolationCase{"Float", of(0.25f), "0.25"},
        InterpolationCase{"Point", of(Foundation::CGPoint{10, 20.5}), "{10, 20.5}"},
        InterpolationCase{"Size", of(Foundation::CGSize{1440, 900}), "{1440, 900}"},
        InterpolationCase{"Rect", of(Foundation::CGRect{{0, 0}, {1440, 900}}), "{0, 0, 1440, 900}"},
        InterpolationCase{"Insets", of(Foundation::NSEdgeInsets{1, 2.25, 3, 1234.5678}), "{1, 2.25, 3, 1234.568}"},
        InterpolationCase{"FileURL", of(Foundation::URL::fileURL("/tmp/a b/c.txt")), "/tmp/a b/c.txt"},
        InterpolationCase{"WebURL", of(*Foundation::URL::fromString("https://example.com/a%20b?q=1")),
                          "https://example.com/a%20b?q=1"},
        InterpolationCase{"UUID",
                          of(*Foundation::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")),
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        InterpolationCase{"Array", of(std::vector<int>{1, 2000, 3}), "1, 2 000, 3"},
        InterpolationCase{"ArrayWithEmptyElement", of(std::vector<std::string>{"a", "", "c"}), "a, c"},
        InterpolationCase{"NestedArrays", of(std::vector<std::vector<int>>{{1, 2}, {3}}), "1, 2, 3"},
        InterpolationCase{"Set", of(std::set<int>{3, 1}), "1, 3"},
        InterpolationCase{"Dictionary",
                          [] {
                            // Entries are joined by a bare comma, unlike array elements, which get
                            // a comma and a space.
                            return serializeDictionaryForLogMessage(std::map<std::string, int>{{"a", 1}, {"b", 2}});
                          },
                          "a: 1,b: 2"},
        InterpolationCase{"DictionarySkipsEmptyEntries",
                          [] {
                            // An entry is dropped when either side is empty: "a" has no value and
                            // "y" has no key, so two of the four entries remain.
                            return serializeDictionaryForLogMessage(
                                std::map<std::string, std::string>{{"a", ""}, {"b", "x"}, {"", "y"}, {"c", "z"}});
                          },
                          "b: x,c: z"}),
    [](const ::testing::TestParamInfo<InterpolationCase>& info) { return info.param.name; });

TEST(InterpolationTest, EmptyValuesAddNothingBetweenLiterals) {
  Message withText = message("[", std::string(), "]");
  // Just the two brackets are left as fragments; the empty string between them adds none.
  EXPECT_EQ(withText.fragments().size(), 2u);
  EXPECT_EQ(withText.unredacted(), "[]");
  Message withArray = message("[", std::vector<int>{}, "]");
  EXPECT_EQ(withArray.fragments().size(), 2u);
}

TEST(InterpolationTest, CollectionsMaskTheirElementsButNotTheSeparators) {
  Message built = message(masked(std::vector<std::string>{"a", "bb", "ccc"}, Mask::hash()));
  // The mask writes the same four signs for one, two or three letters, so the length of an element
  // does not show.
  EXPECT_EQ(built.redacted(), "####, ####, ####");
  EXPECT_EQ(built.unredacted(), "a, bb, ccc");
  for (const auto& fragment : built.fragments()) {
    // A fragment carries a mask exactly when it is not the separator.
    EXPECT_EQ(fragment.mask().has_value(), fragment.value() != ", ");
  }
}

TEST(InterpolationTest, DictionaryMasksValuesAndNeverKeys) {
  Message built(serializeDictionaryForLogMessage(std::map<std::string, int>{{"a", 1}, {"b", 2}}, Mask::hash()));
  EXPECT_EQ(built.redacted(), "a: ####,b: ####");
}

// An element type that brings its own serialiser and fails for one value, to show what a
// collection does with the error.
struct FailsOnTwo {
  int value;
  Fragments serializeForLogMessage(std::optional<Mask> mask) const {
    if (value == 2) throw std::invalid_argument("two");
    // The call is qualified because the member of the same name hides the free function inside
    // this struct.
    return tolvane::Log::serializeForLogMessage(value, mask);
  }
};

TEST(InterpolationTest, CollectionFailsWithItsElementsError) {
  std::vector<FailsOnTwo> values{{1}, {2}, {3}};
  EXPECT_THROW(serializeForLogMessage(values), std::invalid_argument);
  // Without the failing value the same type serialises normally, so the error above comes from the
  // element 2 and not from the type.
  EXPECT_EQ(joined(serializeForLogMessage(std::vector<FailsOnTwo>{{1}, {3}})), "1, 3");
}

TEST(InterpolationTest, DateGivesItsTimeOfDay) {
  setenv("TZ", "UTC", 1);
  // Makes the C library read the changed TZ before the date is formatted.
  tzset();
  auto date = Foundation::Date::fromTimeIntervalSince1970(1709283903.007);
  EXPECT_EQ(message(date).unredacted(), "09:05:03.007");
  unsetenv("TZ");
  tzset();
}

}  // namespace
