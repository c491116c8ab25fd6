/*
 * Checks the JSON coder from both ends: values become exact text, text becomes values, and bad
 * input becomes errors with a set kind, path and description. The types in the sample namespace
 * are coded either from their described fields or by free encode and decode functions, which are
 * found through their argument types and the Tag parameter. Several tests start from one shared
 * record and its JSON text, so the two must change together. Where an error is expected, a failure
 * stands right after the call, so a call that does not throw is reported too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"

namespace sample {

enum class Mode { fast, slow };
inline std::string_view rawValue(Mode mode) { return mode == Mode::fast ? "fast" : "slow"; }
// Must stay the inverse of rawValue. An empty result for an unknown text is what the decoder turns
// into "Cannot initialize Mode from invalid String value medium".
inline std::optional<Mode> fromRawValue(tolvane::Tag<Mode>, std::string_view raw) {
  if (raw == "fast") return Mode::fast;
  if (raw == "slow") return Mode::slow;
  return std::nullopt;
}
// The second name is the one that shows up in error descriptions.
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<Mode>) { return {"TolvaneKitTests", "Mode"}; }

struct Point {
  long x = 0;
  long y = 0;
  bool operator==(const Point&) const = default;
};
BOOST_DESCRIBE_STRUCT(Point, (), (x, y))

// Coded by its own rule, as "major.minor".
struct Release {
  int major = 0;
  int minor = 0;
  bool operator==(const Release&) const = default;
};
// Writes one string in place of an object, so {1, 2} becomes "1.2".
inline void encode(tolvane::Encoder& encoder, const Release& release) {
  encoder.singleValueContainer().encode(std::to_string(release.major) + "." + std::to_string(release.minor));
}
inline Release decode(tolvane::Decoder& decoder, tolvane::Tag<Release>) {
  auto& container = decoder.singleValueContainer();
  auto text = container.decode<std::string>();
  auto dot = text.find('.');
  // Building the error from the container gives it the coding path of the field being read, so
  // "one" in an Item is reported at "release".
  if (dot == std::string::npos) throw tolvane::dataCorruptedError(container, "Invalid release");
  return {std::stoi(text.substr(0, dot)), std::stoi(text.substr(dot + 1))};
}

// Gathers one field for each way of coding that the tests need: plain values, an optional, an
// array of records, an enum, a record with its own rule and a map.
struct Item {
  std::string name;
  long count = 0;
  std::optional<std::string> note;
  std::vector<Point> points;
  Mode mode = Mode::fast;
  Point origin;
  Release release;
  std::map<std::string, long> tags;
  double ratio = 0;
  bool operator==(const Item&) const = default;
};
// The order of this list is the order of the keys in the encoded text, and the expected JSON
// further down depends on it.
BOOST_DESCRIBE_STRUCT(Item, (), (name, count, note, points, mode, origin, release, tags, ratio))

struct Settings {
  // The 3 survives decoding when the key is missing or holds an unreadable value, because
  // codingDefaults names this field; `klass` is not named there.
  long retries = 3;
  std::string klass;
  bool operator==(const Settings&) const = default;
};
BOOST_DESCRIBE_STRUCT(Settings, (), (retries, klass))
constexpr auto codingDefaults(tolvane::Tag<Settings>) { return std::tuple{&Settings::retries}; }
// Maps a field name to its JSON key in both directions of coding. `class` is a keyword and cannot
// name a member, hence the spelling in the struct; other fields keep their names.
constexpr std::string_view codingKeyFor(tolvane::Tag<Settings>, std::string_view field) {
  return field == "klass" ? "class" : field;
}

// Brings together the three types whose JSON form depends on the coder's settings.
struct Stamp {
  Foundation::Date date;
  Foundation::Data data;
  Foundation::URL url = *Foundation::URL::fromString("https://example.com/a");
};
BOOST_DESCRIBE_STRUCT(Stamp, (), (date, data, url))

// Nested arrays as deep as the input goes.
struct Tree {
  std::vector<Tree> children;
};
// Asking for the container already opens the array, so a tree without children is written as [].
inline void encode(tolvane::Encoder& encoder, const Tree& tree) {
  auto container = encoder.unkeyedContainer();
  for (const auto& child : tree.children) container.encode(child);
}
// Each element is decoded as a Tree again, so the recursion follows the nesting of the input, and
// an element that is not an array fails at its own index.
inline Tree decode(tolvane::Decoder& decoder, tolvane::Tag<Tree>) {
  Tree tree;
  auto container = decoder.unkeyedContainer();
  while (!container.isAtEnd()) tree.children.push_back(container.decode<Tree>());
  return tree;
}

// Two integers in an array.
struct Two {
  long a = 0, b = 0;
};
// Reads twice without asking whether the array has ended, so that an array with one element runs
// into the container's own error.
inline Two decode(tolvane::Decoder& decoder, tolvane::Tag<Two>) {
  auto container = decoder.unkeyedContainer();
  Two two;
  two.a = container.decode<long>();
  two.b = container.decode<long>();
  return two;
}

// Reads an object's members as the coder lists them, each as an integer,
// then reads them once more from the last to the first.
struct Members {
  std::vector<std::pair<std::string, long>> inOrder;
  std::vector<long> backwards;
};
// Looking the keys up again from the last to the first shows that a lookup does not depend on
// reading in document order.
inline Members decode(tolvane::Decoder& decoder, tolvane::Tag<Members>) {
  Members members;
  auto container = decoder.container();
  auto keys = container.allKeys();
  for (const auto& key : keys) members.inOrder.emplace_back(key, container.decode<long>(key));
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) members.backwards.push_back(container.decode<long>(*key));
  return members;
}

// Writes the keys "k0" ... "k<count - 1>" with their numbers, then "k<again>"
// once more with -1.
struct Rewritten {
  int count = 0;
  int again = 0;
};
// `again` must be below `count` to rewrite a key that exists. Rewritten{3, 1} writes k0, k1 and k2
// and then k1 again as -1.
inline void encode(tolvane::Encoder& encoder, const Rewritten& value) {
  auto container = encoder.container();
  for (int i = 0; i < value.count; ++i) container.encode(i, "k" + std::to_string(i));
  container.encode(-1, "k" + std::to_string(value.again));
}

}  // namespace sample

namespace {

using tolvane::DecodingError;
using tolvane::EncodingError;
using tolvane::JSONDecoder;
using tolvane::JSONEncoder;

// `note` and `origin` keep their defaults: the absent note must be missing from the JSON, while
// the origin appears with two zeros.
sample::Item makeItem() {
  sample::Item item;
  item.name = "a/b";
  item.count = 3;
  item.points = {{1, 2}, {3, 4}};
  item.mode = sample::Mode::slow;
  item.release = {1, 2};
  item.tags = {{"k", 1}};
  item.ratio = 0.5;
  return item;
}

// The text of makeItem() with default settings, which is why the slash in "a/b" appears escaped.
// The failure tests also take it as their valid starting point.
constexpr std::string_view kItemJSON =
    R"({"name":"a\/b","count":3,"points":[{"x":1,"y":2},{"x":3,"y":4}],"mode":"slow","origin":{"x":0,"y":0},)"
    R"("release":"1.2","tags":{"k":1},"ratio":0.5})";

TEST(JSONCodingTests, EncodesARecordInDeclaredOrderCompactlyWithoutAbsentOptionals) {
  EXPECT_EQ(JSONEncoder().encode(makeItem()), kItemJSON);
}

TEST(JSONCodingTests, DecodesWhatItEncodes) {
  auto item = makeItem();
  // Sets the one optional field, so the round trip covers a present optional while the fixed text
  // below covers an absent one.
  item.note = "n";
  JSONEncoder encoder;
  EXPECT_EQ(JSONDecoder().decode<sample::Item>(encoder.encode(item)), item);
  EXPECT_EQ(JSONDecoder().decode<sample::Item>(kItemJSON), makeItem());
}

// Goes through a parsed tree so that one member can be edited between calls: first missing, then
// null, then a string.
TEST(JSONCodingTests, AnOptionalFieldReadsAsAbsentWhenMissingOrNull) {
  auto value = boost::json::parse(kItemJSON);
  EXPECT_FALSE(JSONDecoder().decodeJSONValue<sample::Item>(value).note);
  value.as_object()["note"] = nullptr;
  EXPECT_FALSE(JSONDecoder().decodeJSONValue<sample::Item>(value).note);
  value.as_object()["note"] = "x";
  EXPECT_EQ(JSONDecoder().decodeJSONValue<sample::Item>(value).note, "x");
}

// An object can leave out an absent field, but an array cannot: dropping the middle element would
// move 3 to index 1, so null keeps its place.
TEST(JSONCodingTests, OptionalsInArraysAndAtTopLevelAreNull) {
  JSONEncoder encoder;
  EXPECT_EQ(encoder.encode(std::vector<std::optional<long>>{1, std::nullopt, 3}), "[1,null,3]");
  EXPECT_EQ(encoder.encode(std::optional<long>()), "null");
  EXPECT_EQ(encoder.encode(std::string("abc")), "\"abc\"");
  EXPECT_EQ(encoder.encode(CoreFoundation::Null()), "null");
  EXPECT_EQ(JSONDecoder().decode<std::vector<std::optional<long>>>("[1,null,3]"),
            (std::vector<std::optional<long>>{1, std::nullopt, 3}));
  EXPECT_EQ(JSONDecoder().decode<std::optional<long>>("null"), std::nullopt);
  EXPECT_EQ(JSONDecoder().decode<std::string>("\"abc\""), "abc");
}

// The text "x" is no integer, yet the field falls back to 3 as if it were missing. An undefaulted
// field would fail on a wrong type.
TEST(JSONCodingTests, ADefaultedFieldKeepsItsDefaultWhenMissingOrUnreadable) {
  JSONDecoder decoder;
  EXPECT_EQ(decoder.decode<sample::Settings>(R"({"class":"c"})"), (sample::Settings{3, "c"}));
  EXPECT_EQ(decoder.decode<sample::Settings>(R"({"class":"c","retries":"x"})"), (sample::Settings{3, "c"}));
  EXPECT_EQ(decoder.decode<sample::Settings>(R"({"class":"c","retries":5})"), (sample::Settings{5, "c"}));
  EXPECT_EQ(JSONEncoder().encode(sample::Settings{4, "k"}), R"({"retries":4,"class":"k"})");
}

// These values need 63 or 64 bits, while a Double holds integers exactly only up to 2^53, so a
// detour through a Double would change them. The form 1e3 still reads as an integer because its
// value is whole.
TEST(JSONCodingTests, LargeIntegersAreExact) {
  JSONDecoder decoder;
  EXPECT_EQ(decoder.decode<unsigned long long>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(decoder.decode<long long>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(JSONEncoder().encode(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(JSONEncoder().encode(std::numeric_limits<long long>::min()), "-9223372036854775808");
  EXPECT_EQ(decoder.decode<long>("1e3"), 1000);
}

// A Float must be shortened as a Float: widened to a Double first, 0.1f would print as
// 0.10000000149011612. The signed char is written as a number, not as a character.
TEST(JSONCodingTests, NumbersKeepTheirShortestText) {
  JSONEncoder encoder;
  EXPECT_EQ(encoder.encode(0.1f), "0.1");
  EXPECT_EQ(encoder.encode(1.0), "1");
  EXPECT_EQ(encoder.encode(1e20), "1e+20");
  EXPECT_EQ(encoder.encode(static_cast<signed char>(-5)), "-5");
}

// The shorter form wins and a tie goes to the plain one. 100000 has six characters against five in
// 1e+05, so the exponent is used; 120000 has six against seven in 1.2e+05 and stays plain. 1200000
// ties with 1.2e+06 at seven and stays plain, while 12000000 loses to 1.2e+07. Likewise 0.005 ties
// with 5e-03, but 0.0005 is longer than 5e-04.
TEST(JSONCodingTests, DoublesAreWrittenAsTheirShortestText) {
  // Integral values and values with up to three decimals, on both sides of
  // where the exponent form becomes the shorter one.
  const std::pair<double, const char*> cases[] = {
      {64.0, "64"},
      {1280.0, "1280"},
      {-800.0, "-800"},
      {10000.0, "10000"},
      {100000.0, "1e+05"},
      {120000.0, "120000"},
      {1200000.0, "1200000"},
      {12000000.0, "1.2e+07"},
      {-0.0, "-0"},
      {120.5, "120.5"},
      {-0.25, "-0.25"},
      {0.005, "0.005"},
      {0.0005, "5e-04"},
      {2621.43, "2621.43"},
      {0.1 + 0.2, "0.30000000000000004"},
      {999999999999.5, "999999999999.5"},
      {9007199254740993.0, "9007199254740992"},
  };
  JSONEncoder encoder;
  for (const auto& [value, text] : cases) EXPECT_EQ(encoder.encode(value), text) << value;
  // Any other value as the standard library's shortest form.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Divides a whole number between -10^9 and 10^9 - 1 by a power of ten from 10^0 to 10^4, so
    // some values have four decimals, one more than the literal cases stay within.
    double value = static_cast<double>(static_cast<std::int64_t>(random() % 2000000000) - 1000000000) /
                   std::pow(10.0, static_cast<double>(random() % 5));
    // The shortest text of a Double has at most 24 characters, so 32 are enough. std::to_chars
    // writes no terminating zero, so the string is built from the start and the returned end.
    char buffer[32];
    std::string expected(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    ASSERT_EQ(encoder.encode(value), expected) << value;
  }
}

TEST(JSONCodingTests, AKeyMetTwiceKeepsItsFirstPlaceAndItsLastValue) {
  // Small and large objects (the large ones find their keys by an index).
  JSONDecoder decoder;
  auto small = decoder.decode<sample::Members>(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(small.inOrder, (std::vector<std::pair<std::string, long>>{{"a", 3}, {"b", 2}}));
  std::string text = "{";
  std::vector<std::pair<std::string, long>> expected;
  for (long i = 0; i < 40; ++i) {
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Expects -1 at position 7 although the loop writes 7 there; the extra member added after the
    // loop must replace the value without moving the key.
    expected.emplace_back("k" + std::to_string(i), i == 7 ? -1 : i);
  }
  // Follows the comma that the loop left behind and closes the object.
  text += R"("k7":-1})";
  auto large = decoder.decode<sample::Members>(text);
  EXPECT_EQ(large.inOrder, expected);
  std::vector<long> backwards;
  for (auto member = expected.rbegin(); member != expected.rend(); ++member) backwards.push_back(member->second);
  EXPECT_EQ(large.backwards, backwards);

  JSONEncoder encoder;
  // The same rule when writing: k1 stays between k0 and k2 and carries the later value.
  EXPECT_EQ(encoder.encode(sample::Rewritten{3, 1}), R"({"k0":0,"k1":-1,"k2":2})");
  std::string written = encoder.encode(sample::Rewritten{40, 30});
  // The neighbours k29 and k31 are part of the searched text, so it pins the place of k30 as well
  // as its value.
  EXPECT_NE(written.find(R"("k29":29,"k30":-1,"k31":31)"), std::string::npos) << written;
  EXPECT_EQ(written.find("30:30"), std::string::npos);
}

TEST(JSONCodingTests, ObjectsOfEverySizeKeepTheirDistinctKeysAndMergeARepeatedOne) {
  // Names that share their length and their ends, as a record's do.
  const std::vector<std::string> names = {"isEnabled", "isChecked", "isHidden", "id",       "path",          "title",
                                          "glyph",     "character", "keyCode",  "children", "modifiersMask", "k0",
                                          "k1",        "k2",        "kk",       "k"};
  JSONDecoder decoder;
  // Grows the object one key at a time from 1 to 16, so that a change in the way keys are looked
  // up at some size cannot hide between two tested sizes.
  for (std::size_t count = 1; count <= names.size(); ++count) {
    std::string text = "{";
    std::vector<std::pair<std::string, long>> distinct;
    for (std::size_t i = 0; i < count; ++i) {
      text += "\"" + names[i] + "\":" + std::to_string(i) + ",";
      distinct.emplace_back(names[i], static_cast<long>(i));
    }
    // The text ends in a comma after the loop. Here it is cut off; in the repeated case below it
    // is needed before the extra member.
    auto all = decoder.decode<sample::Members>(text.substr(0, text.size() - 1) + "}");
    EXPECT_EQ(all.inOrder, distinct) << count;
    auto repeated = decoder.decode<sample::Members>(text + "\"" + names[0] + "\":-1}");
    distinct.front().second = -1;
    EXPECT_EQ(repeated.inOrder, distinct) << count;
  }
}

TEST(JSONCodingTests, LargeCallsInTurnOnOneThreadKeepTheirOwnValues) {
  // Each call beyond its first few kilobytes takes memory the thread's last
  // call gave back; what that memory held must not show through.
  JSONEncoder encoder;
  JSONDecoder decoder;
  // Rounds alternate between 500 and 1000 entries, so memory from a large call is met by a smaller
  // one and the other way round. The filling letter changes with each round, so bytes left from an
  // earlier one would show up as the wrong letter.
  for (int round = 0; round < 4; ++round) {
    std::vector<std::map<std::string, std::string>> value;
    for (int i = 0; i < 500 * (round % 2 + 1); ++i) {
      value.push_back({{"name" + std::to_string(i),
                        std::string(static_cast<std::size_t>(i % 40), static_cast<char>('a' + round))}});
    }
    const std::string text = encoder.encode(value);
    // Guards the test itself: if the text were shorter, the call might stay within its first few
    // kilobytes and the reuse would go untested.
    ASSERT_GT(text.size(), 16000U);
    EXPECT_EQ(decoder.decode<decltype(value)>(text), value) << round;
    EXPECT_EQ(encoder.encode(decoder.decode<decltype(value)>(text)), text) << round;
  }
}

TEST(JSONCodingTests, SpecialBytesAreEscapedWhereverTheyLieInALongText) {
  // Long texts are passed over a word of eight bytes at a time; the byte that
  // stops the pass may lie at any place of a word.
  const std::string replacement = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> specials = {
      {"\"", "\\\""},      {"\\", "\\\\"},           {"/", "\\/"},          {"\n", "\\n"},        {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"}, {"\xc3\xa9", "\xc3\xa9"}, {"\xff", replacement}, {"\"\"", "\\\"\\\""}, {"/a\\", "\\/a\\\\"}};
  JSONEncoder encoder;
  for (const auto& [special, escaped] : specials) {
    // 24 places cover three words of eight bytes. The text around the special part always adds up
    // to 23 bytes, so that part meets each offset in a word as well as the start and the end of
    // the text.
    for (std::size_t place = 0; place < 24; ++place) {
      const std::string before(place, 'a');
      const std::string after(23 - place, 'b');
      const std::string json = encoder.encode(before + special + after);
      ASSERT_EQ(json, "\"" + before + escaped + after + "\"") << place << " " << escaped;
      // 0xff is not valid UTF-8 and has been replaced, so the original byte cannot come back and
      // only the written text is checked.
      if (special != "\xff") {
        EXPECT_EQ(JSONDecoder().decode<std::string>(json), before + special + after);
      }
    }
  }
}

TEST(JSONCodingTests, DatesDataAndURLsFollowTheStrategies) {
  sample::Stamp stamp{Foundation::Date::fromTimeIntervalSinceReferenceDate(1.5), Foundation::Data{1, 2},
                      *Foundation::URL::fromString("https://example.com/a")};
  JSONEncoder encoder;
  // Default settings: the date as seconds since the start of 2001, the bytes 1 and 2 as Base64,
  // and slashes escaped.
  EXPECT_EQ(encoder.encode(stamp), R"({"date":1.5,"data":"AQI=","url":"https:\/\/example.com\/a"})");
  encoder.outputFormatting.withoutEscapingSlashes = true;
  encoder.dateEncodingStrategy = JSONEncoder::DateEncodingStrategy::secondsSince1970();
  encoder.dataEncodingStrategy = JSONEncoder::DataEncodingStrategy::deferredToData();
  // The start of 2001 lies 978307200 seconds after the start of 1970, so 1.5 becomes 978307201.5.
  // The bytes now appear as an array of numbers.
  EXPECT_EQ(encoder.encode(stamp), R"({"date":978307201.5,"data":[1,2],"url":"https://example.com/a"})");

  JSONDecoder decoder;
  auto back = decoder.decode<sample::Stamp>(R"({"date":1.5,"data":"AQI=","url":"https:\/\/example.com\/a"})");
  EXPECT_EQ(back.date, stamp.date);
  EXPECT_EQ(back.data, stamp.data);
  EXPECT_EQ(back.url, stamp.url);

  encoder.dateEncodingStrategy = JSONEncoder::DateEncodingStrategy::iso8601();
  // 86401 seconds are one day and one second, which gives 2001-01-02 at 00:00:01. Below, 01:00:01
  // at offset +01:00 names the same instant.
  auto date = Foundation::Date::fromTimeIntervalSinceReferenceDate(86401);
  EXPECT_EQ(encoder.encode(date), "\"2001-01-02T00:00:01Z\"");
  decoder.dateDecodingStrategy = JSONDecoder::DateDecodingStrategy::iso8601();
  EXPECT_EQ(decoder.decode<Foundation::Date>("\"2001-01-02T01:00:01+01:00\""), date);
  try {
    decoder.decode<Foundation::Date>("\"yesterday\"");
    FAIL();
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.contextDescription(), "Expected date string to be ISO8601-formatted.");
  }
}

TEST(JSONCodingTests, StringsAreEscapedAsThePlatformDoes) {
  JSONEncoder encoder;
  EXPECT_EQ(encoder.encode(std::string("a\"b\\c/d\n\t\x01\x7f\xc3\xa9")),
            "\"a\\\"b\\\\c\\/d\\n\\t\\u0001\x7f\xc3\xa9\"");
  encoder.outputFormatting.withoutEscapingSlashes = true;
  EXPECT_EQ(encoder.encode(std::string("a/b")), R"("a/b")");
  EXPECT_EQ(JSONDecoder().decode<std::string>(R"("a\/b\u00e9")"), "a/b\xc3\xa9");
}

// Sorting puts "class" before "retries" although it is declared second. The pretty form indents by
// two spaces, puts a space on each side of the colon and ends without a newline.
TEST(JSONCodingTests, SortedKeysAndPrettyPrinting) {
  JSONEncoder encoder;
  encoder.outputFormatting.sortedKeys = true;
  EXPECT_EQ(encoder.encode(sample::Settings{1, "k"}), R"({"class":"k","retries":1})");
  encoder.outputFormatting.prettyPrinted = true;
  EXPECT_EQ(encoder.encode(sample::Point{1, 2}), "{\n  \"x\" : 1,\n  \"y\" : 2\n}");
}

TEST(JSONCodingTests, NonFiniteNumbersAreAnEncodingError) {
  struct Case {
    double value;
    std::string description;
  };
  for (const auto& c : std::vector<Case>{
           {std::nan(""), "Unable to encode Double.nan directly in JSON."},
           {std::numeric_limits<double>::infinity(), "Unable to encode Double.inf directly in JSON."},
           {-std::numeric_limits<double>::infinity(), "Unable to encode Double.-inf directly in JSON."}}) {
    // Starts from a fresh record each time, so the ratio is the one thing that can fail and the
    // path must be "ratio".
    auto item = makeItem();
    item.ratio = c.value;
    try {
      JSONEncoder().encode(item);
      FAIL() << c.description;
    } catch (const EncodingError& error) {
      EXPECT_EQ(error.contextDescription(), c.description);
      EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "ratio");
      EXPECT_EQ(error.nsError().domain(), "NSCocoaErrorDomain");
      EXPECT_EQ(error.nsError().code(), 4866);
    }
  }
  // A Float inside an array is held to the same rule as a Double in a record; the 1 before it is
  // written without trouble.
  EXPECT_THROW(JSONEncoder().encode(std::vector<float>{1, NAN}), EncodingError);
}

// Decoding failures: the kind, the coding path and the platform's text.
TEST(JSONCodingTests, DecodingFailuresCarryKindPathAndDescription) {
  // Each case edits the valid JSON in one place, so the reported error can only stem from that
  // edit.
  struct Case {
    const char* name;
    std::function<void(boost::json::object&)> change;
    DecodingError::Kind kind;
    std::string path;
    std::string description;
  };
  using Kind = DecodingError::Kind;
  // The path leads to the value that failed: the x of the second point is "points, Index 1, x".
  // For a missing key it leads to the object that lacks it, which is the top level here and so
  // empty; the key is named in the description instead.
  std::vector<Case> cases = {
      {"wrong type", [](auto& o) { o["name"] = 1; }, Kind::typeMismatch, "name",
       "Expected to decode String but found number instead."},
      {"missing key", [](auto& o) { o.erase("count"); }, Kind::keyNotFound, "",
       R"(No value associated with key CodingKeys(stringValue: "count", intValue: nil) ("count").)"},
      {"deep mismatch", [](auto& o) { o["points"].as_array()[1].as_object()["x"] = "a"; }, Kind::typeMismatch,
       "points, Index 1, x", "Expected to decode Int but found a string instead."},
      {"unknown raw value", [](auto& o) { o["mode"] = "medium"; }, Kind::dataCorrupted, "mode",
       "Cannot initialize Mode from invalid String value medium"},
      {"null array", [](auto& o) { o["points"] = nullptr; }, Kind::valueNotFound, "points",
       "Cannot get unkeyed decoding container -- found null value instead"},
      {"array for record", [](auto& o) { o["origin"] = boost::json::array(); }, Kind::typeMismatch, "origin",
       "Expected to decode Dictionary<String, Any> but found an array instead."},
      {"null number", [](auto& o) { o["count"] = nullptr; }, Kind::valueNotFound, "count",
       "Cannot get value of type Int -- found null value instead"},
      {"fraction for integer", [](auto& o) { o["count"] = 1.5; }, Kind::dataCorrupted, "count",
       "Parsed JSON number <1.5> does not fit in Int."},
      {"custom rule", [](auto& o) { o["release"] = "one"; }, Kind::dataCorrupted, "release", "Invalid release"},
      {"map element", [](auto& o) { o["tags"].as_object()["k"] = true; }, Kind::typeMismatch, "tags, k",
       "Expected to decode Int but found bool instead."},
  };
  for (const auto& c : cases) {
    auto value = boost::json::parse(kItemJSON);
    c.change(value.as_object());
    try {
      // Turns the edited tree back into text so that the decoder runs from text, as it does for
      // the unedited JSON.
      JSONDecoder().decode<sample::Item>(boost::json::serialize(value));
      ADD_FAILURE() << c.name;
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.name;
      EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), c.path) << c.name;
      EXPECT_EQ(error.contextDescription(), c.description) << c.name;
    }
  }
}

// The two kinds bridge to different codes: 4865 for the missing key and 4864 for the wrong type. A
// C++ long is reported as Swift.Int.
TEST(JSONCodingTests, DecodingErrorsBridgeToThePlatformCodes) {
  try {
    JSONDecoder().decode<sample::Point>(R"({"x":1})");
    FAIL();
  } catch (const DecodingError& error) {
    auto ns = error.nsError();
    EXPECT_EQ(ns.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(ns.code(), 4865);
    EXPECT_EQ(error.localizedDescription(), "The data couldn\u2019t be read because it is missing.");
    EXPECT_EQ(error.debugDescription(),
              R"(keyNotFound(CodingKeys(stringValue: "y", intValue: nil), Swift.DecodingError.Context(codingPath: [], )"
              R"(debugDescription: "No value associated with key CodingKeys(stringValue: \"y\", intValue: nil) )"
              R"((\"y\").", underlyingError: nil)))");
  }
  try {
    JSONDecoder().decode<sample::Point>(R"({"x":"1","y":2})");
    FAIL();
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.nsError().code(), 4864);
    EXPECT_EQ(error.type()->qualifiedName, "Swift.Int");
  }
}

// The description names the type asked for, and the range is that of the type: 255 is the last
// value an unsigned char takes. 1e300 is an ordinary Double but far beyond the largest Float,
// about 3.4e38.
TEST(JSONCodingTests, IntegerWidthsAreChecked) {
  JSONDecoder decoder;
  EXPECT_EQ(decoder.decode<unsigned char>("255"), 255);
  struct Case {
    std::function<void()> decode;
    std::string description;
  };
  std::vector<Case> cases = {
      {[&] { decoder.decode<unsigned char>("300"); }, "Parsed JSON number <300> does not fit in UInt8."},
      {[&] { decoder.decode<unsigned int>("-1"); }, "Parsed JSON number <-1> does not fit in UInt32."},
      {[&] { decoder.decode<short>("40000"); }, "Parsed JSON number <40000> does not fit in Int16."},
      {[&] { decoder.decode<long long>("18446744073709551615"); },
       "Parsed JSON number <18446744073709551615> does not fit in Int64."},
      {[&] { decoder.decode<float>("1e300"); }, "Parsed JSON number <1e+300> does not fit in Float."},
  };
  for (const auto& c : cases) {
    try {
      c.decode();
      ADD_FAILURE() << c.description;
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
      EXPECT_EQ(error.contextDescription(), c.description);
    }
  }
}

TEST(JSONCodingTests, InvalidJSONAndTooDeepInputAreCorruptData) {
  // 256 levels are accepted; the 257th (below) is refused.
  std::string deep(256, '[');
  // Opens and closes 256 arrays; wrapping this once more in the loop below makes the 257th level.
  deep += std::string(256, ']');
  EXPECT_NO_THROW(JSONDecoder().decode<sample::Tree>(deep));
  // Four texts that must fail alike: an unclosed object, empty input, a trailing comma and one
  // level too many.
  for (std::string text : {std::string("{"), std::string(""), std::string("[1,]"), "[" + deep + "]"}) {
    try {
      JSONDecoder().decode<sample::Tree>(text);
      ADD_FAILURE() << text.size();
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
      EXPECT_EQ(error.contextDescription(), "The given data was not valid JSON.");
      // The text is refused as a whole, so no path leads to a value; the cause is carried as the
      // underlying error.
      EXPECT_TRUE(error.codingPath().empty());
      EXPECT_NE(error.context().underlyingError, nullptr);
    }
  }
}

TEST(JSONCodingTests, UnkeyedContainerReportsItsEnd) {
  try {
    JSONDecoder().decode<sample::Two>("[1]");
    FAIL();
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(error.type()->name, "Int");
    // The index is that of the element that should have come next, not of the last one read.
    EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "Index 1");
    EXPECT_EQ(error.contextDescription(), "Unkeyed container is at end.");
  }
  try {
    JSONDecoder decoder;
    // The first element is a valid empty array, so the error must name index 1, where a number
    // stands in place of an array.
    decoder.decode<sample::Tree>("[[],1]");
    FAIL();
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "Index 1");
    EXPECT_EQ(error.contextDescription(), "Expected to decode Array<Any> but found number instead.");
  }
}

}  // namespace

namespace sample {

// Writes into a nested container around a write into its parent, and its
// base part through a super encoder.
struct Layered {
  long level = 0;
};
inline void encode(tolvane::Encoder& encoder, const Layered& value) {
  auto container = encoder.container();
  // Creating the nested container fixes its place as the first key, although its content is
  // written after "level".
  auto inner = container.nestedContainer("inner");
  container.encode(value.level, "level");
  inner.encode(1L, "x");
  auto list = container.nestedUnkeyedContainer("list");
  list.encode(std::string("a"));
  {
    // Takes the second place in the list before "b" is written, so the flag, which is added last,
    // still lands between "a" and "b".
    auto nested = list.nestedContainer();
    list.encode(std::string("b"));
    nested.encode(true, "flag");
  }
  // What is written through the super encoder appears under the key "super" of this object.
  auto super = container.superEncoder();
  super.encoder().singleValueContainer().encode(std::string("base"));
}

}  // namespace sample

namespace {

TEST(JSONCodingTests, NestedContainersAndSuperEncodersLandInPlace) {
  EXPECT_EQ(JSONEncoder().encode(sample::Layered{7}),
            R"({"inner":{"x":1},"level":7,"list":["a",{"flag":true},"b"],"super":"base"})");
}

// One encoder and one decoder serve four threads without a lock, so a call must not leave traces
// in the coder. Each pass has its own count, so values mixed up between calls would make the
// comparison fail.
TEST(JSONCodingTests, SharedCodersServeSeveralThreadsAtOnce) {
  JSONEncoder encoder;
  JSONDecoder decoder;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto item = makeItem();
        item.count = i;
        if (decoder.decode<sample::Item>(encoder.encode(item)) != item) ++failures;
      }
    });
  }
  // The threads refer to the coders and the counter by reference, so they must be joined before
  // the result is read and these locals go away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

namespace sample {

// Helpers that hand out a container and drop the container it came from.
tolvane::KeyedEncodingContainer handedInner(tolvane::KeyedEncodingContainer& outer) {
  auto middle = outer.nestedContainer("middle");
  return middle.nestedContainer("inner");
}
tolvane::UnkeyedEncodingContainer handedRow(tolvane::KeyedEncodingContainer& outer) {
  auto rows = outer.nestedUnkeyedContainer("rows");
  return rows.nestedUnkeyedContainer();
}
// Here it is the super encoder that ends before the container taken from it is used.
tolvane::KeyedEncodingContainer handedBase(tolvane::KeyedEncodingContainer& outer) {
  auto super = outer.superEncoder();
  return super.encoder().container();
}

// Writes through containers whose parents have ended; `bad` writes a NaN
// through the innermost one.
struct Handed {
  double value = 1;
};
// The containers are written in another order than they were made. The output still follows the
// order of making, middle, rows and super, because each place is fixed at creation.
inline void encode(tolvane::Encoder& encoder, const Handed& handed) {
  auto container = encoder.container();
  auto inner = handedInner(container);
  auto row = handedRow(container);
  auto base = handedBase(container);
  row.encode(2L);
  base.encode(true, "flag");
  inner.encode(handed.value, "x");
}

tolvane::KeyedDecodingContainer handedInner(tolvane::KeyedDecodingContainer& outer) {
  auto middle = outer.nestedContainer("middle");
  return middle.nestedContainer("inner");
}
// The reading counterpart: the super decoder is gone before the returned container is used.
tolvane::KeyedDecodingContainer handedBase(tolvane::KeyedDecodingContainer& outer) {
  auto super = outer.superDecoder();
  return super.decoder().container();
}

struct HandedBack {
  long x = 0;
  bool flag = false;
};
inline HandedBack decode(tolvane::Decoder& decoder, tolvane::Tag<HandedBack>) {
  HandedBack result;
  {
    auto container = decoder.container();
    // Takes both inner containers first and then reads them, so that each reads after the one it
    // came from has ended. Their order differs from that of the members in the text.
    auto base = handedBase(container);
    auto inner = handedInner(container);
    result.flag = base.decode<bool>("flag");
    result.x = inner.decode<long>("x");
  }
  return result;
}

// Reads an array as the unkeyed container sees it.
struct UnkeyedSteps {
  std::vector<std::string> steps;
};
// Records each step and the index after it. decodeNil steps past a null, but leaves a present
// value in place for decodeIfPresent to read.
inline UnkeyedSteps decode(tolvane::Decoder& decoder, tolvane::Tag<UnkeyedSteps>) {
  UnkeyedSteps result;
  auto container = decoder.unkeyedContainer();
  while (!container.isAtEnd()) {
    if (container.decodeNil()) {
      result.steps.push_back("nil");
    } else {
      auto value = container.decodeIfPresent<long>();
      result.steps.push_back(value ? std::to_string(*value) : "absent");
    }
    result.steps.push_back("@" + std::to_string(container.currentIndex()));
  }
  return result;
}

}  // namespace sample

namespace {

using tolvane::testing::decodingFailure;

TEST(JSONCodingTests, ContainersMayOutliveTheContainersTheyCameFrom) {
  EXPECT_EQ(JSONEncoder().encode(sample::Handed{}),
            R"({"middle":{"inner":{"x":1}},"rows":[[2]],"super":{"flag":true}})");
  try {
    // The NaN forces an error at the innermost write, which shows that the path still includes
    // "middle" after that container has ended.
    JSONEncoder().encode(sample::Handed{NAN});
    FAIL();
  } catch (const EncodingError& error) {
    EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "middle, inner, x");
  }

  auto back = JSONDecoder().decode<sample::HandedBack>(R"({"middle":{"inner":{"x":5}},"super":{"flag":true}})");
  EXPECT_EQ(back.x, 5);
  EXPECT_TRUE(back.flag);
  // The same check for reading: the text "five" is no integer, and the path must reach through
  // both levels.
  auto error = decodingFailure<sample::HandedBack>(R"({"middle":{"inner":{"x":"five"}},"super":{"flag":true}})");
  EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
  EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "middle, inner, x");
}

TEST(JSONCodingTests, EveryFiniteDoubleAndFloatComesBackWithTheSameBits) {
  std::mt19937_64 random(20240611);
  std::vector<double> doubles = {9.967448324391879e-241,
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::denorm_min(),
                                 -0.0,
                                 5e-324,
                                 0.1};
  std::vector<float> floats = {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                               std::numeric_limits<float>::denorm_min(), -0.0f, 0.1f};
  while (doubles.size() < 20000) {
    // Random bits spread over signs, exponents and fractions alike, unlike random numbers from a
    // range. NaN and infinity are skipped because default settings refuse to encode them.
    double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) doubles.push_back(value);
  }
  while (floats.size() < 20000) {
    float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(value)) floats.push_back(value);
  }
  JSONEncoder encoder;
  JSONDecoder decoder;
  auto doublesBack = decoder.decode<std::vector<double>>(encoder.encode(doubles));
  auto floatsBack = decoder.decode<std::vector<float>>(encoder.encode(floats));
  // Stops here when the lengths differ, since the loops below index both vectors together.
  ASSERT_EQ(doublesBack.size(), doubles.size());
  ASSERT_EQ(floatsBack.size(), floats.size());
  int wrong = 0;
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    // Compares bits because == takes -0.0 and 0.0 for equal and would miss a lost sign.
    if (std::bit_cast<std::uint64_t>(doublesBack[i]) != std::bit_cast<std::uint64_t>(doubles[i])) {
      // Limits the messages, not the count: a broken coder would otherwise print thousands of
      // lines, and the final check still sees the full number.
      if (++wrong < 5) ADD_FAILURE() << encoder.encode(doubles[i]) << " came back as " << doublesBack[i];
    }
  }
  for (std::size_t i = 0; i < floats.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(floatsBack[i]) != std::bit_cast<std::uint32_t>(floats[i])) {
      if (++wrong < 10) ADD_FAILURE() << encoder.encode(floats[i]) << " came back as " << floatsBack[i];
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(JSONCodingTests, AFloatIsTheOneNearestToTheText) {
  JSONDecoder decoder;
  // The largest Float, as it is commonly written.
  EXPECT_EQ(decoder.decode<float>("3.4028235e+38"), std::numeric_limits<float>::max());
  // Just above and below the midpoint of 1 and the next Float: as a Double
  // both are that midpoint, which a Float narrowing would round down.
  EXPECT_EQ(decoder.decode<float>("1.00000005960464477539062500001"), std::nextafter(1.0f, 2.0f));
  EXPECT_EQ(decoder.decode<float>("1.00000005960464477539062499999"), 1.0f);
  // A number inside an array must be rounded from its text just as a number at the top level is.
  EXPECT_EQ(decoder.decode<std::vector<float>>("[1.00000005960464477539062500001]").front(),
            std::nextafter(1.0f, 2.0f));
}

// `decode` fixes the type to be read, and `description` is the name which that type has in the
// error text.
struct OutOfRangeCase {
  std::string json;
  std::function<void(const std::string&)> decode;
  std::string description;
};

TEST(JSONCodingTests, NumbersBeyondTheirTypeAreDecodingErrors) {
  // Turns a type tag into a function that decodes a map with values of that type. The result is
  // dropped, as the error is what matters, and the map gives that error the path "n".
  auto as = [](auto tag) {
    using T = typename decltype(tag)::type;
    return [](const std::string& json) { (void)JSONDecoder().decode<std::map<std::string, T>>(json); };
  };
  // The integers mostly lie one step outside their range, such as 128 and -129 for eight bits.
  // Forms like 2147483648.0 must be refused just as plainly written integers are. long is reported
  // as Int and long long as Int64, even where both have the same width.
  std::vector<OutOfRangeCase> cases = {
      {"128", as(tolvane::Tag<signed char>{}), "Int8"},
      {"-129", as(tolvane::Tag<signed char>{}), "Int8"},
      {"32768", as(tolvane::Tag<short>{}), "Int16"},
      {"2147483648", as(tolvane::Tag<int>{}), "Int32"},
      {"2147483648.0", as(tolvane::Tag<int>{}), "Int32"},
      {"9223372036854775808", as(tolvane::Tag<long long>{}), "Int64"},
      {"9.223372036854775808e18", as(tolvane::Tag<long long>{}), "Int64"},
      {"-9223372036854775809", as(tolvane::Tag<long long>{}), "Int64"},
      {"-9223372036854775809", as(tolvane::Tag<long>{}), "Int"},
      {"256", as(tolvane::Tag<unsigned char>{}), "UInt8"},
      {"65536", as(tolvane::Tag<unsigned short>{}), "UInt16"},
      {"4294967296", as(tolvane::Tag<unsigned int>{}), "UInt32"},
      {"18446744073709551616", as(tolvane::Tag<unsigned long long>{}), "UInt64"},
      {"3.5e38", as(tolvane::Tag<float>{}), "Float"},
      {"-1e400", as(tolvane::Tag<float>{}), "Float"},
      {"1e400", as(tolvane::Tag<double>{}), "Double"},
      {"-1e400", as(tolvane::Tag<double>{}), "Double"},
  };
  for (const auto& c : cases) {
    try {
      c.decode(R"({"n":)" + c.json + "}");
      ADD_FAILURE() << c.json << " as " << c.description;
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << c.json;
      EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "n") << c.json;
      EXPECT_NE(error.contextDescription().find("does not fit in " + c.description + "."), std::string::npos)
          << error.contextDescription();
    }
  }
  // The descriptions repeat the digits of the text: rounding to a Double would alter the last
  // digits of the first, and the second has no finite Double at all.
  EXPECT_EQ(decodingFailure<long long>("-9223372036854775809").contextDescription(),
            "Parsed JSON number <-9223372036854775809> does not fit in Int64.");
  EXPECT_EQ(decodingFailure<double>("1e400").contextDescription(),
            "Parsed JSON number <1e400> does not fit in Double.");
}

// The accepted side of the same limits. The last line writes -2^63 with a point and an exponent,
// and it must arrive exactly.
TEST(JSONCodingTests, TheLargestValueOfEverySignedWidthDecodes) {
  JSONDecoder decoder;
  EXPECT_EQ(decoder.decode<signed char>("127"), 127);
  EXPECT_EQ(decoder.decode<short>("32767"), 32767);
  EXPECT_EQ(decoder.decode<int>("2147483647"), 2147483647);
  EXPECT_EQ(decoder.decode<long long>("9223372036854775807"), 9223372036854775807LL);
  EXPECT_EQ(decoder.decode<long long>("-9.223372036854775808e18"), std::numeric_limits<long long>::min());
}

// Long texts are passed over several bytes at a time: a byte that needs
// escaping is found at every position, and is written as it would be alone.
TEST(JSONCodingTests, ASpecialByteIsFoundAnywhereInALongText) {
  struct Case {
    std::string piece;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"/", "\\/"},
      {"\n", "\\n"},
      {"\x1f", "\\u001f"},
      {"\x7f", "\x7f"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xff", "\xEF\xBF\xBD"},
      {" ", " "},
  };
  constexpr std::size_t kLength = 20;
  for (const auto& [piece, written] : cases) {
    // Includes kLength itself, which puts the piece at the very end. With 20 other bytes the text
    // spans two words of eight and a remainder.
    for (std::size_t position = 0; position <= kLength; ++position) {
      std::string text = std::string(position, 'a') + piece + std::string(kLength - position, 'b');
      EXPECT_EQ(JSONEncoder().encode(text),
                "\"" + std::string(position, 'a') + written + std::string(kLength - position, 'b') + "\"")
          << position << " " << written;
    }
  }
  // Three escapes in one text: after each the scan must go on from the right byte, and the plain
  // stretches between them must be copied whole.
  EXPECT_EQ(JSONEncoder().encode(std::string("a\"bcdefghijklmnop\\qrstuvwxyz0123\n456789")),
            R"("a\"bcdefghijklmnop\\qrstuvwxyz0123\n456789")");
  JSONEncoder keepingSlashes;
  keepingSlashes.outputFormatting.withoutEscapingSlashes = true;
  EXPECT_EQ(keepingSlashes.encode(std::string("abcdefghij/klmnopqrst")), R"("abcdefghij/klmnopqrst")");
}

TEST(JSONCodingTests, InvalidUTF8IsWrittenAsReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  // The bytes after "b" count as three errors, because 0xe0 may not be followed by 0x9f and each
  // byte is then replaced alone. 0xe2 0x82 is the valid start of a longer sequence cut short and
  // counts as one. The literal is split because a following "b" or "c" would be read as part of
  // the hexadecimal escape.
  std::map<std::string, std::string> value = {{"k\xff",
                                               "a\xff"
                                               "b\xe0\x9f\xbf"
                                               "c\xe2\x82"}};
  auto json = JSONEncoder().encode(value);
  EXPECT_EQ(json, "{\"k" + replacement + "\":\"a" + replacement + "b" + replacement + replacement + replacement + "c" +
                      replacement + "\"}");
  auto back = JSONDecoder().decode<std::map<std::string, std::string>>(json);
  EXPECT_EQ(back.begin()->second,
            "a" + replacement + "b" + replacement + replacement + replacement + "c" + replacement);
  // Valid sequences of two and four bytes must pass unchanged.
  EXPECT_EQ(JSONEncoder().encode(std::string("\xc3\xa9\xf0\x9f\x98\x80")), "\"\xc3\xa9\xf0\x9f\x98\x80\"");
}

TEST(JSONCodingTests, EveryControlCharacterIsEscaped) {
  for (int c = 0; c < 0x20; ++c) {
    // Built with an explicit length, so the zero character makes a text of one byte and not an
    // empty one.
    std::string text(1, static_cast<char>(c));
    auto json = JSONEncoder().encode(text);
    for (char byte : json) EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << c;
    EXPECT_EQ(JSONDecoder().decode<std::string>(json), text) << c;
  }
  EXPECT_EQ(JSONEncoder().encode(std::string("\x1f")), R"("\u001f")");
}

TEST(JSONCodingTests, IntegerDictionaryKeysKeepTheirValue) {
  // The largest value lies beyond the signed range, so a key that passed through a signed integer
  // would come out negative.
  std::map<unsigned long, long> largest = {{std::numeric_limits<unsigned long>::max(), 1}};
  auto json = JSONEncoder().encode(largest);
  EXPECT_EQ(json, R"({"18446744073709551615":1})");
  EXPECT_EQ((JSONDecoder().decode<std::map<unsigned long, long>>(json)), largest);
  EXPECT_EQ(JSONEncoder().encode(std::map<long, long>{{-1, 2}}), R"({"-1":2})");
  // A sign, a value one above the maximum, a fraction and a letter: none is an unsigned long, and
  // the path names the offending key itself. Such a key is a type mismatch, whereas a number that
  // does not fit as a value is corrupt data.
  for (std::string key : {"-1", "18446744073709551616", "1.5", "x"}) {
    auto error = decodingFailure<std::map<unsigned long, long>>(R"({")" + key + R"(":1})");
    EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << key;
    EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), key);
  }
  auto narrow = decodingFailure<std::map<short, long>>(R"({"40000":1})");
  EXPECT_EQ(narrow.kind(), DecodingError::Kind::typeMismatch);
}

TEST(JSONCodingTests, UnkeyedContainersStepPastNullsAndPresentValues) {
  // The null is taken by decodeNil, which moves the index to 1; the 1 is then read as a value and
  // moves it to 2.
  EXPECT_EQ(JSONDecoder().decode<sample::UnkeyedSteps>("[null,1]").steps,
            (std::vector<std::string>{"nil", "@1", "1", "@2"}));
  EXPECT_EQ(JSONDecoder().decode<sample::UnkeyedSteps>("[1]").steps, (std::vector<std::string>{"1", "@1"}));
}

TEST(JSONCodingTests, NonFiniteNumbersMapToTheirOwnTextsUnderTheStringStrategy) {
  JSONEncoder encoder;
  // After the flag come the texts for positive infinity, negative infinity and NaN. Both coders
  // need the same three for values to come back.
  encoder.nonConformingFloatEncodingStrategy = {true, "+inf", "-inf", "nan"};
  JSONDecoder decoder;
  decoder.nonConformingFloatDecodingStrategy = {true, "+inf", "-inf", "nan"};
  struct Case {
    double value;
    const char* json;
  };
  for (const auto& c : {Case{HUGE_VAL, R"("+inf")"}, Case{-HUGE_VAL, R"("-inf")"}, Case{NAN, R"("nan")"}}) {
    EXPECT_EQ(encoder.encode(c.value), c.json);
    EXPECT_EQ(encoder.encode(static_cast<float>(c.value)), c.json);
    double back = decoder.decode<double>(c.json);
    float backFloat = decoder.decode<float>(c.json);
    // NaN differs from itself, so it cannot be checked by equality.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(back));
      EXPECT_TRUE(std::isnan(backFloat));
    } else {
      EXPECT_EQ(back, c.value);
      EXPECT_EQ(backFloat, static_cast<float>(c.value));
    }
  }
}

TEST(JSONCodingTests, ISO8601DatesAtTheEdges) {
  JSONEncoder encoder;
  encoder.dateEncodingStrategy = JSONEncoder::DateEncodingStrategy::iso8601();
  JSONDecoder decoder;
  decoder.dateDecodingStrategy = JSONDecoder::DateDecodingStrategy::iso8601();
  // A leap second reads as the first second of the next minute.
  EXPECT_EQ(decoder.decode<Foundation::Date>(R"("2016-12-31T23:59:60Z")"),
            decoder.decode<Foundation::Date>(R"("2017-01-01T00:00:00Z")"));
  // A day the month does not have, or an offset beyond a day, is not rolled over.
  for (const char* text :
       {R"("2023-02-29T00:00:00Z")", R"("2024-04-31T00:00:00Z")", R"("2024-01-01T00:00:00+24:00")"}) {
    EXPECT_THROW(decoder.decode<Foundation::Date>(text), DecodingError) << text;
  }
  // 2024 is a leap year, so 29 February is accepted here while the same day in 2023 is refused
  // above.
  EXPECT_EQ(decoder.decode<Foundation::Date>(R"("2024-02-29T00:00:00Z")"),
            Foundation::Date::fromTimeIntervalSince1970(1709164800));
  EXPECT_EQ(encoder.encode(Foundation::Date::fromTimeIntervalSince1970(-86400)), R"("1969-12-31T00:00:00Z")");
  // Half a second before 1970 belongs to the last second of 1969. The fraction is rounded down;
  // cutting it off toward zero would give the first second of 1970.
  EXPECT_EQ(encoder.encode(Foundation::Date::fromTimeIntervalSince1970(-0.5)), R"("1969-12-31T23:59:59Z")");
  EXPECT_EQ(encoder.encode(Foundation::Date::fromTimeIntervalSince1970(253402300799)), R"("9999-12-31T23:59:59Z")");

  // Dates that four-digit years cannot express are an encoding error, also
  // one decoded from a number of seconds.
  JSONDecoder seconds;
  seconds.dateDecodingStrategy = JSONDecoder::DateDecodingStrategy::secondsSince1970();
  // 253402300800 is one second past the last that year 9999 has, and -62167219201 is one second
  // before year 0000 begins. The values from 1e300 arrive through the decoder, which accepts them,
  // so the refusal has to come from the encoder.
  std::vector<Foundation::Date> beyond = {seconds.decode<Foundation::Date>("1e300"),
                                          seconds.decode<Foundation::Date>("-1e300"),
                                          Foundation::Date::fromTimeIntervalSince1970(253402300800),
                                          Foundation::Date::fromTimeIntervalSince1970(-62167219201),
                                          Foundation::Date::fromTimeIntervalSince1970(NAN),
                                          Foundation::Date::fromTimeIntervalSince1970(INFINITY)};
  for (const auto& date : beyond) {
    try {
      // The array around the date gives the error a path to check.
      encoder.encode(std::vector<Foundation::Date>{date});
      ADD_FAILURE() << date.timeIntervalSince1970();
    } catch (const EncodingError& error) {
      EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "Index 0");
    }
  }
}

}  // namespace

namespace {

// A second value after the first is not ignored: the whole text counts as invalid.
TEST(JSONCodingTests, WhitespaceAroundTheValueIsAllowedAndTrailingTextIsNot) {
  EXPECT_EQ(JSONDecoder().decode<long>(" 1 \n"), 1);
  EXPECT_EQ(JSONDecoder().decode<std::vector<double>>("\t[1.5 , 2e3]\r\n"), (std::vector<double>{1.5, 2000}));
  EXPECT_EQ(tolvane::testing::decodingFailure<long>("1 2").contextDescription(), "The given data was not valid JSON.");
}

}  // namespace

namespace {

TEST(JSONCodingTests, AnIntegerReadsAsTheFloatAndTheDoubleNearestToIt) {
  // Each integer lies just above the midpoint of two Floats; through a
  // Double (rounded down to that midpoint) a Float would round down again.
  struct Case {
    std::string json;
    float asFloat;
    double asDouble;
  };
  // Near 2^60 Floats are 2^37 apart, so 2^60 + 2^36 is a midpoint. Doubles are 2^8 apart there and
  // lose the final 1, after which the tie would go down to 2^60; the right Float is 2^60 + 2^37.
  // For Doubles, 2^53 + 1 is a tie that goes to 2^53, and 2^53 + 3 is one that goes to 2^53 + 4.
  const std::vector<Case> cases = {
      {"1152921573326323713", 0x1.000002p60f, 0x1.000001p60},  // 2^60 + 2^36 + 1, an Int64
      {"-1152921573326323713", -0x1.000002p60f, -0x1.000001p60},
      {"9223372586610589697", 0x1.000002p63f, 0x1.000001p63},   // 2^63 + 2^39 + 1, a UInt64
      {"18446745173221179393", 0x1.000002p64f, 0x1.000001p64},  // 2^64 + 2^40 + 1, beyond 64 bits
      {"-18446745173221179393", -0x1.000002p64f, -0x1.000001p64},
      {"1180591691086155481089", 0x1.000002p70f, 0x1.000001p70},  // 2^70 + 2^46 + 1
      {"18446744073709551615", 0x1p64f, 0x1p64},
      // Above 2^53 a Double rounds too: to the nearer, a tie to the even.
      {"9007199254740993", 0x1p53f, 0x1p53},
      {"9007199254740995", 0x1p53f, 0x1.0000000000002p53},
  };
  using Member = std::map<std::string, float>;
  JSONDecoder decoder;
  for (const auto& c : cases) {
    // The same text is read alone, in an array and as an object member, as the rounding must not
    // depend on where a number stands.
    EXPECT_EQ(decoder.decode<float>(c.json), c.asFloat) << c.json;
    EXPECT_EQ(decoder.decode<double>(c.json), c.asDouble) << c.json;
    EXPECT_EQ(decoder.decode<std::vector<float>>("[" + c.json + "]").front(), c.asFloat) << c.json;
    EXPECT_EQ(decoder.decode<Member>(R"({"n":)" + c.json + "}").at("n"), c.asFloat) << c.json;
  }
  // A parsed value's integers are exact too.
  EXPECT_EQ(decoder.decodeJSONValue<float>(boost::json::value(std::int64_t{1152921573326323713})), 0x1.000002p60f);
  // This one is above the largest signed 64-bit integer, so it covers the unsigned kind of a
  // parsed number.
  EXPECT_EQ(decoder.decodeJSONValue<float>(boost::json::value(std::uint64_t{9223372586610589697U})), 0x1.000002p63f);
  // An integer beyond a Float is still refused.
  EXPECT_EQ(decodingFailure<float>("340282366920938463463374607431768211456").contextDescription(),
            "Parsed JSON number <340282366920938463463374607431768211456> does not fit in Float.");
}

}  // namespace

namespace sample {

// `levels` arrays (or objects under "k") nested in one another around 0:
// each written by a level of its own, or all by one value through nested
// containers.
struct Nest {
  // The ways differ in what opens a level: byValues encodes a new value for each, while the other
  // two keep asking a container for a nested one.
  enum class Way { byValues, byNestedArrays, byNestedObjects };
  int levels = 0;
  Way way = Way::byValues;
};
// `remaining` counts the levels still to be opened below the given container, which is open
// already. With 0 left it writes the innermost 0.
inline void fillArrays(tolvane::UnkeyedEncodingContainer& container, int remaining) {
  if (remaining == 0) {
    container.encode(0);
    return;
  }
  auto inner = container.nestedUnkeyedContainer();
  fillArrays(inner, remaining - 1);
}
inline void fillObjects(tolvane::KeyedEncodingContainer& container, int remaining) {
  if (remaining == 0) {
    container.encode(0, "k");
    return;
  }
  auto inner = container.nestedContainer("k");
  fillObjects(inner, remaining - 1);
}
inline void encode(tolvane::Encoder& encoder, const Nest& nest) {
  // Ends the recursion of byValues. Nest{2} opens an array, encodes Nest{1}, which opens another,
  // and Nest{0} writes the number: [[0]].
  if (nest.levels == 0) {
    encoder.singleValueContainer().encode(0);
    return;
  }
  switch (nest.way) {
    case Nest::Way::byValues: {
      auto container = encoder.unkeyedContainer();
      container.encode(Nest{nest.levels - 1, nest.way});
      return;
    }
    case Nest::Way::byNestedArrays: {
      auto container = encoder.unkeyedContainer();
      // One level fewer, because the container made just above is the first.
      fillArrays(container, nest.levels - 1);
      return;
    }
    case Nest::Way::byNestedObjects: {
      auto container = encoder.container();
      fillObjects(container, nest.levels - 1);
      return;
    }
  }
}

// A menu item and its submenu, as deep as it is built.
struct MenuItem {
  std::string title;
  // A vector may be declared with a type that is still incomplete, which lets an item contain
  // items.
  std::vector<MenuItem> submenu;
};
BOOST_DESCRIBE_STRUCT(MenuItem, (), (title, submenu))

}  // namespace sample

namespace {

TEST(JSONCodingTests, EncodingRefusesNestingBeyond256) {
  struct Case {
    sample::Nest::Way way;
    std::string open, close, description;
  };
  const std::vector<Case> cases = {
      {sample::Nest::Way::byValues, "[", "]", "[]"},
      {sample::Nest::Way::byNestedArrays, "[", "]", "[]"},
      {sample::Nest::Way::byNestedObjects, R"({"k":)", "}", "[:]"},
  };
  JSONEncoder encoder;
  for (const auto& c : cases) {
    std::string expected;
    for (int i = 0; i < 256; ++i) expected += c.open;
    expected += "0";
    for (int i = 0; i < 256; ++i) expected += c.close;
    // Exactly 256 levels must still succeed, and the expected text is built by hand to show that
    // none is lost.
    EXPECT_EQ(encoder.encode(sample::Nest{256, c.way}), expected) << c.description;

    // 257 is the first count refused. 2000 checks that the encoder stops at the limit and does not
    // descend first: the path has 256 parts in both cases.
    for (int levels : {257, 2000}) {
      try {
        (void)encoder.encode(sample::Nest{levels, c.way});
        ADD_FAILURE() << levels << " levels encoded, " << c.description;
      } catch (const EncodingError& error) {
        EXPECT_EQ(error.contextDescription(), "Too many nested arrays or dictionaries.") << c.description;
        // The description shows an empty container of the refused kind, [] for an array and [:]
        // for an object.
        EXPECT_EQ(error.valueDescription(), c.description);
        // At the 257th: below the 256 that were accepted.
        EXPECT_EQ(error.codingPath().size(), 256u) << c.description;
        EXPECT_EQ(error.errorCode(), tolvane::NSCoderInvalidValueError);
      }
    }
  }
  // Also through a value's own JSON tree.
  EXPECT_THROW((void)encoder.encodeToJSONValue(sample::Nest{257}), EncodingError);
}

TEST(JSONCodingTests, AMenuNested2000DeepIsRefusedWithoutExhaustingTheStack) {
  // Each item is an object and its submenu an array: 128 items stand 256
  // deep, the deepest submenu empty.
  auto menu = [](int depth) {
    sample::MenuItem top{"0", {}};
    // Points into the innermost vector. Each vector receives a single item before the pointer
    // moves on into that item, so no later insertion moves what it points to.
    sample::MenuItem* item = &top;
    for (int i = 1; i < depth; ++i) {
      item->submenu.push_back({std::to_string(i), {}});
      item = &item->submenu.back();
    }
    return top;
  };
  JSONEncoder encoder;
  EXPECT_NO_THROW((void)encoder.encode(menu(128)));
  // Item n is an object at depth 2n - 1 with its submenu at depth 2n. The 128th ends at 256, so
  // the object of the 129th would be at 257 and is refused.
  for (int depth : {129, 1000, 2000}) {
    try {
      (void)encoder.encode(menu(depth));
      ADD_FAILURE() << depth << " items encoded";
    } catch (const EncodingError& error) {
      EXPECT_EQ(error.contextDescription(), "Too many nested arrays or dictionaries.");
      const auto& path = error.codingPath();
      // The 256 parts are 128 pairs of "submenu" and "Index 0", however deep the menu goes. The
      // assertion stops the test before the path is indexed if the length is wrong.
      ASSERT_EQ(path.size(), 256u);
      EXPECT_EQ(path.front().stringValue(), "submenu");
      EXPECT_EQ(path[1].stringValue(), "Index 0");
    }
  }
}

}  // namespace
