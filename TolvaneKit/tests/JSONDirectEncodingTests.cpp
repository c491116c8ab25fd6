// The encoder writes most values straight into the text as their rules
// encode them, and goes back to its tree for what one pass cannot write (a
// key written twice, a parent written around an open nested container, a
// super encoder, sorted or pretty output). Both ways give the same text:
// each case here is encoded once with the default settings and once through
// the tree (`encodeToJSONValue`, written out with the same formatting).

#include <gtest/gtest.h>

#include <bit>
#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"

namespace directsample {

struct Leaf {
  std::string name;
  std::optional<long> size;
  std::vector<double> weights;
  bool operator==(const Leaf&) const = default;
};
// Boost.Describe reflects only the members listed here, so a member added to the struct has to be
// added to this list as well to take part in coding.
BOOST_DESCRIBE_STRUCT(Leaf, (), (name, size, weights))

struct Branch {
  std::string title;
  std::vector<Leaf> leaves;
  std::map<std::string, Leaf> named;
  std::optional<Leaf> spare;
  bool operator==(const Branch&) const = default;
};
BOOST_DESCRIBE_STRUCT(Branch, (), (title, leaves, named, spare))

// A value whose rule is given by the case: the shapes one pass can and
// cannot write.
struct Shaped {
  // The shape cases run a rule twice, once for each way of encoding, so a rule must write the same
  // values each time it is called.
  std::function<void(tolvane::Encoder&)> rule;
};
inline void encode(tolvane::Encoder& encoder, const Shaped& value) { value.rule(encoder); }

// Nested arrays `levels` deep around a 0.
struct Deep {
  int levels = 0;
};
// Opens one array and encodes a value one level shallower inside it, until level 0 writes the
// number. Deep{2} gives [[0]], so the count of opening brackets equals `levels`. The start must be
// 0 or more, as a negative count would not meet the end test.
inline void encode(tolvane::Encoder& encoder, const Deep& deep) {
  if (deep.levels == 0) return encoder.singleValueContainer().encode(0);
  auto container = encoder.unkeyedContainer();
  container.encode(Deep{deep.levels - 1});
}

}  // namespace directsample

namespace {

using tolvane::DecodingError;
using tolvane::EncodingError;
using tolvane::JSONDecoder;
using tolvane::JSONEncoder;

// Hands the encoder's own formatting to the writer, so an option set by a test, such as unescaped
// slashes, applies to this text as it does to encode().
template <class T>
std::string throughTheTree(const JSONEncoder& encoder, const T& value) {
  std::string text;
  JSONEncoder::write(encoder.encodeToJSONValue(value), encoder.outputFormatting, text);
  return text;
}

TEST(JSONDirectEncodingTests, ShapesGiveTheTreesText) {
  using directsample::Shaped;
  using tolvane::Encoder;
  struct Case {
    const char* what;
    Shaped value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a keyed container of scalars",
       {[](Encoder& e) {
         auto c = e.container();
         c.encode(1, "i");
         c.encode(std::string("t"), "s");
         c.encodeNil("n");
         c.encode(false, "b");
       }},
       R"({"i":1,"s":"t","n":null,"b":false})"},
      {"a key written twice keeps its first place and its last value",
       {[](Encoder& e) {
         auto c = e.container();
         c.encode(1, "a");
         c.encode(2, "b");
         c.encode(3, "a");
       }},
       R"({"a":3,"b":2})"},
      {"a parent written while its nested container is open",
       {[](Encoder& e) {
         auto c = e.container();
         auto inner = c.nestedContainer("inner");
         // `inner` is still open and empty here. Its place was taken when it was created, so
         // "inner" comes before "after" even though x is written last.
         c.encode(1, "after");
         inner.encode(2, "x");
       }},
       R"({"inner":{"x":2},"after":1})"},
      {"nested containers held to the end and written in turn",
       {[](Encoder& e) {
         auto c = e.unkeyedContainer();
         auto origin = c.nestedUnkeyedContainer();
         origin.encode(1);
         origin.encode(2);
         auto size = c.nestedUnkeyedContainer();
         size.encode(3);
         size.encode(4);
       }},
       "[[1,2],[3,4]]"},
      {"a nested container written again after its parent",
       {[](Encoder& e) {
         auto c = e.unkeyedContainer();
         auto first = c.nestedUnkeyedContainer();
         first.encode(1);
         auto second = c.nestedUnkeyedContainer();
         // The second array already exists, so this 2 has to go back into the first: the result is
         // [1,2] then [3], not [1] then [2,3].
         first.encode(2);
         second.encode(3);
       }},
       "[[1,2],[3]]"},
      {"nested containers closed in turn",
       {[](Encoder& e) {
         auto c = e.container();
         {
           auto list = c.nestedUnkeyedContainer("list");
           list.encode(1);
           // The end of the block destroys `object` before `list`, so the inner object and then
           // the array are closed before the parent writes "z".
           auto object = list.nestedContainer();
           object.encode(true, "y");
         }
         c.encode(2, "z");
       }},
       R"({"list":[1,{"y":true}],"z":2})"},
      {"a super encoder",
       {[](Encoder& e) {
         auto c = e.container();
         c.encode(1, "a");
         // Called without a key, the super encoder's value is filed under "super".
         c.superEncoder().encoder().singleValueContainer().encode(std::string("base"));
       }},
       R"({"a":1,"super":"base"})"},
      {"the level's container asked for twice",
       {[](Encoder& e) {
         auto first = e.container();
         first.encode(1, "a");
         auto second = e.container();
         second.encode(2, "b");
       }},
       R"({"a":1,"b":2})"},
      {"the level's container asked for again after the first ended",
       {[](Encoder& e) {
         { e.container().encode(1, "a"); }
         // The first container was a temporary and is gone by now, yet the level's object still
         // takes further keys.
         e.container().encode(2, "b");
       }},
       R"({"a":1,"b":2})"},
      {"a nested value that writes nothing",
       {[](Encoder& e) {
         auto c = e.unkeyedContainer();
         // An element whose rule writes nothing becomes an empty object, while asking for a
         // container and leaving it empty fixes the kind, here an array. At the top level the same
         // silent rule is an error instead, as the error test below shows.
         c.encode(Shaped{[](Encoder&) {}});
         c.encode(Shaped{[](Encoder& inner) { inner.unkeyedContainer(); }});
       }},
       "[{},[]]"},
      {"an unkeyed container counts its elements",
       {[](Encoder& e) {
         auto c = e.unkeyedContainer();
         c.encode(std::string("a"));
         c.nestedUnkeyedContainer();
         // The count is read before this element is added: the text and the empty array make 2, so
         // a nested container counts even when nothing is written to it.
         c.encode(c.count());
       }},
       R"(["a",[],2])"},
  };
  JSONEncoder encoder;
  for (const auto& c : cases) {
    EXPECT_EQ(encoder.encode(c.value), c.text) << c.what;
    EXPECT_EQ(throughTheTree(encoder, c.value), c.text) << c.what;
  }
}

TEST(JSONDirectEncodingTests, RecordsRoundTripAndMatchTheTree) {
  directsample::Leaf leaf{"l\"1/\\", 42, {0.1, -0.0, 1e300, 5e-324}};
  // Brings together an empty optional, an empty list, a key with a slash and a key of two UTF-8
  // bytes, so keys meet the same rules as values.
  directsample::Branch branch{"b\n\t", {leaf, {"", std::nullopt, {}}}, {{"k/1", leaf}, {"\xc3\xa9", {}}}, leaf};
  JSONEncoder encoder;
  const std::string text = encoder.encode(branch);
  EXPECT_EQ(text, throughTheTree(encoder, branch));
  EXPECT_EQ(JSONDecoder().decode<directsample::Branch>(text), branch);
  // The slashes in the leaf names and in the key k/1 are now written bare, and the decoder has to
  // read them back to the same record.
  encoder.outputFormatting.withoutEscapingSlashes = true;
  EXPECT_EQ(encoder.encode(branch), throughTheTree(encoder, branch));
  EXPECT_EQ(JSONDecoder().decode<directsample::Branch>(encoder.encode(branch)), branch);
}

// Each extreme of a width is written exactly and read back as itself; one
// past it is refused as the width's.
template <class T>
struct NumberCase {
  T value;
  std::string text;
  // A JSON number that must be refused for this type; empty when the case has no such check.
  std::string beyond;
};

template <class T>
void expectExactAndBounded(const std::vector<NumberCase<T>>& cases) {
  JSONEncoder encoder;
  JSONDecoder decoder;
  for (const auto& c : cases) {
    const std::string text = encoder.encode(std::vector<T>{c.value});
    EXPECT_EQ(text, "[" + c.text + "]");
    const T back = decoder.decode<std::vector<T>>(text).at(0);
    if constexpr (std::is_floating_point_v<T>) {
      using Bits = std::conditional_t<sizeof(T) == sizeof(std::uint64_t), std::uint64_t, std::uint32_t>;
      // Compared by bits because == takes 0.0 and -0.0 as equal. bit_cast needs an integer of the
      // same size, so double uses 64 bits and float 32.
      EXPECT_EQ(std::bit_cast<Bits>(back), std::bit_cast<Bits>(c.value)) << c.text;
    } else {
      EXPECT_EQ(back, c.value) << c.text;
    }
    if (!c.beyond.empty()) {
      EXPECT_THROW((void)decoder.decode<std::vector<T>>("[" + c.beyond + "]"), DecodingError) << c.beyond;
    }
  }
}

TEST(JSONDirectEncodingTests, NumbersComeBackExactlyAndOnePastTheirRangeIsRefused) {
  // The rows for 0 reach refusals other than overflow: 0.5 is not a whole number, and -1 in the
  // unsigned table has no unsigned value.
  expectExactAndBounded<long long>({
      {std::numeric_limits<long long>::min(), "-9223372036854775808", "-9223372036854775809"},
      {std::numeric_limits<long long>::max(), "9223372036854775807", "9223372036854775808"},
      {0, "0", "0.5"},
  });
  expectExactAndBounded<unsigned long long>({
      {std::numeric_limits<unsigned long long>::max(), "18446744073709551615", "18446744073709551616"},
      {0, "0", "-1"},
  });
  expectExactAndBounded<signed char>({{-128, "-128", "-129"}, {127, "127", "128"}});
  expectExactAndBounded<unsigned short>({{65535, "65535", "65536"}});
  expectExactAndBounded<int>({{std::numeric_limits<int>::min(), "-2147483648", "-2147483649"}});
  // 0.1 is written with no more digits than it needs to come back, and 2^53 carries no fraction or
  // exponent. 1e400 is refused, not read as infinity.
  expectExactAndBounded<double>({
      {0.1, "0.1", ""},
      {5e-324, "5e-324", ""},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308", "1e400"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308", "-1e400"},
      {9007199254740992.0, "9007199254740992", ""},
      {123.456, "123.456", ""},
  });
  // Floats get their own digits: 0.1F widened to double would need 0.10000000149011612. 3.5e38
  // fits a double but exceeds the largest float, so the bound must be that of the element type.
  expectExactAndBounded<float>({
      {0.1F, "0.1", ""},
      {16777216.0F, "16777216", ""},
      {std::numeric_limits<float>::max(), "3.4028235e+38", "3.5e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45", ""},
  });
  // Non-finite numbers have no JSON text.
  EXPECT_THROW((void)JSONEncoder().encode(std::vector<double>{std::numeric_limits<double>::infinity()}), EncodingError);
  EXPECT_THROW((void)JSONEncoder().encode(std::vector<float>{std::nanf("")}), EncodingError);
}

TEST(JSONDirectEncodingTests, TheDepthLimitIs256) {
  JSONEncoder encoder;
  std::string expected = std::string(256, '[') + "0" + std::string(256, ']');
  EXPECT_EQ(encoder.encode(directsample::Deep{256}), expected);
  try {
    (void)encoder.encode(directsample::Deep{257});
    FAIL();
  } catch (const EncodingError& error) {
    EXPECT_EQ(error.contextDescription(), "Too many nested arrays or dictionaries.");
    // The limit is met on asking for array 257, with 256 arrays open, and each open array gives
    // the path one index.
    EXPECT_EQ(error.codingPath().size(), 256U);
  }
}

TEST(JSONDirectEncodingTests, EveryEscapeAndItsRoundTrip) {
  struct Case {
    std::string text;
    std::string json;
  };
  std::vector<Case> cases = {
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("\/")"},
      {"\b", R"("\b")"},
      {"\f", R"("\f")"},
      {"\n", R"("\n")"},
      {"\r", R"("\r")"},
      {"\t", R"("\t")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\x1f", R"("\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"a long text of plain words then \x01", R"("a long text of plain words then \u0001")"},
  };
  JSONEncoder encoder;
  JSONDecoder decoder;
  for (const auto& c : cases) {
    // As a value and as a key, written directly and through the tree.
    std::map<std::string, std::string> keyed{{c.text, c.text}};
    EXPECT_EQ(encoder.encode(c.text), c.json);
    EXPECT_EQ(encoder.encode(keyed), "{" + c.json + ":" + c.json + "}");
    EXPECT_EQ(throughTheTree(encoder, keyed), "{" + c.json + ":" + c.json + "}");
    EXPECT_EQ(decoder.decode<std::string>(c.json), c.text);
    EXPECT_EQ((decoder.decode<std::map<std::string, std::string>>(encoder.encode(keyed))), keyed);
  }
  // Ill-formed UTF-8 is written as U+FFFD either way.
  std::string broken =
      "a\xff"
      "b";
  // The one bad byte becomes the three bytes EF BF BD between a and b. The literals are split
  // because b is a hex digit and would be read as part of the escape before it.
  EXPECT_EQ(encoder.encode(broken),
            "\"a\xef\xbf\xbd"
            "b\"");
  EXPECT_EQ(throughTheTree(encoder, broken), encoder.encode(broken));
}

TEST(JSONDirectEncodingTests, ErrorsAreTheTreesWithTheirPaths) {
  JSONEncoder encoder;
  // The NaN is the second weight of the first leaf. The error names the member and the index at
  // each level down to it, which gives the four-part path checked below.
  directsample::Branch branch{"b", {{"x", 1, {1.0, std::nan("")}}}, {}, std::nullopt};
  try {
    (void)encoder.encode(branch);
    FAIL();
  } catch (const EncodingError& error) {
    EXPECT_EQ(error.contextDescription(), "Unable to encode Double.nan directly in JSON.");
    EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "leaves, Index 0, weights, Index 1");
  }
  try {
    (void)encoder.encode(directsample::Shaped{[](tolvane::Encoder&) {}});
    FAIL();
  } catch (const EncodingError& error) {
    EXPECT_NE(error.contextDescription().find("did not encode any values."), std::string::npos)
        << error.contextDescription();
  }
  // A rule's own error comes out as it threw it.
  EXPECT_THROW((void)encoder.encode(directsample::Shaped{[](tolvane::Encoder& e) {
    // A key is already written when the rule throws, so the error has to pass out of an encoding
    // that is half done.
    e.container().encode(1, "a");
    throw std::runtime_error("rule");
  }}),
               std::runtime_error);
}

}  // namespace
