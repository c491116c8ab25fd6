// The property-list coder against hostile and edge-case input, in both
// forms: binary lists are assembled byte by byte here, so that they do not
// depend on the writer under test.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyListSerialization.hpp"

using namespace CoreFoundation;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pushes the low `width` bytes of the value, highest first, and drops whatever lies above them:
// 0x0102 at width 2 gives 01 then 02. The width may be at most 8, since a shift of 64 bits or more
// is undefined; a width of 0 appends nothing.
void appendBigEndian(Bytes& bytes, std::uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A binary list of the given objects (each its marker and payload, with
// references `referenceWidth` bytes wide); object 0 is the top.
Foundation::Data binaryList(const std::vector<Bytes>& objects, int referenceWidth = 4) {
  // The header takes 8 bytes, so object 0 starts at offset 8.
  Bytes bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<std::uint64_t> offsets;
  // An object's place in the vector is its reference number. Its offset is taken before its bytes
  // are appended, so the table points at the marker. Nothing checks the objects, which lets the
  // tests pass in broken ones.
  for (const auto& object : objects) {
    offsets.push_back(bytes.size());
    bytes.insert(bytes.end(), object.begin(), object.end());
  }
  std::uint64_t table = bytes.size();
  for (auto offset : offsets) appendBigEndian(bytes, offset, 4);
  // The trailer is the last 32 bytes: 6 of padding, the two widths, then object count, top object
  // and table offset at 8 bytes each. Counted from the end, the offset width is byte 26 and the
  // reference width byte 25, which `withTrailerByte` relies on.
  bytes.insert(bytes.end(), 6, 0);
  bytes.push_back(4);  // offset width
  // This only states the width. `container` always writes 4-byte references, so a list built from
  // it needs the default here.
  bytes.push_back(static_cast<std::uint8_t>(referenceWidth));
  appendBigEndian(bytes, objects.size(), 8);
  appendBigEndian(bytes, 0, 8);  // top object
  appendBigEndian(bytes, table, 8);
  return Foundation::Data(std::move(bytes));
}

// A container object: marker kind 0xA (array) or 0xD (dictionary) and its
// references, 4 bytes wide.
Bytes container(std::uint8_t kind, const std::vector<std::uint64_t>& references, std::size_t count) {
  Bytes object;
  // The low four bits hold counts up to 14; 15 says that the count follows as an integer object,
  // here 0x12 with 4 bytes. A count of 20 gives AF 12 00 00 00 14 before the references.
  if (count < 15) {
    object.push_back(static_cast<std::uint8_t>(kind | count));
  } else {
    object.push_back(static_cast<std::uint8_t>(kind | 0x0F));
    object.push_back(0x12);
    appendBigEndian(object, count, 4);
  }
  for (auto reference : references) appendBigEndian(object, reference, 4);
  return object;
}

Bytes array(const std::vector<std::uint64_t>& references) { return container(0xA0, references, references.size()); }

// The length counts 16-bit units, so a surrogate pair is 2. At most 14 units fit: 15 would read as
// the mark of a count that follows, and more would spill into the kind bits.
Bytes utf16(const std::vector<std::uint16_t>& units) {
  Bytes object{static_cast<std::uint8_t>(0x60 | units.size())};
  for (auto unit : units) appendBigEndian(object, unit, 2);
  return object;
}

// The payload is the double's own bits, so NaN and other odd values reach the reader unchanged.
Bytes date(double seconds) {
  Bytes object{0x33};
  appendBigEndian(object, std::bit_cast<std::uint64_t>(seconds), 8);
  return object;
}

// The body goes in unescaped, so callers can pass elements, entities or broken markup as they are.
Foundation::Data xml(const std::string& body) {
  return Foundation::Data::fromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
                                      "</plist>");
}

std::string repeated(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// A chain of `depth` arrays, each holding the next, as binary.
Foundation::Data binaryChain(int depth) {
  std::vector<Bytes> objects;
  for (int i = 0; i < depth; ++i) {
    // The last array is empty, which ends the chain: depth 1 is a single empty array, and depth N
    // is N objects nested N deep.
    objects.push_back(i + 1 < depth ? array({static_cast<std::uint64_t>(i + 1)}) : array({}));
  }
  return binaryList(objects);
}

// Counts the way the reader's bound does: the value itself, everything in it, and one for each
// dictionary key. A dictionary with key "a" and an array of one boolean gives 1 + 1 + 2 = 4.
// Shared objects count once for each place they appear, as the value read holds them expanded.
std::size_t countValues(const PropertyList& value) {
  std::size_t count = 1;
  if (const auto* elements = value.get<PropertyList::Array>()) {
    for (const auto& element : *elements) count += countValues(element);
  }
  if (const auto* members = value.get<PropertyList::Dictionary>()) {
    for (const auto& member : *members) count += 1 + countValues(member.second);
  }
  return count;
}

TEST(PropertyListCoderTest, UTF16TextWithNULReadsAsATextHoldingIt) {
  // An array holding "a", U+0000, "b" in UTF-16: a character like any other.
  auto list = binaryList({array({1}), utf16({0x0061, 0x0000, 0x0062})});
  auto value = propertyListFromData(list);
  ASSERT_TRUE(value);
  // The length 3 is passed because a string made from the literal alone would end at the NUL.
  EXPECT_EQ(*value, PropertyList(PropertyList::Array{std::string("a\0b", 3)}));
  // The binary form keeps it; XML has no form for it.
  auto written = propertyListData(*value, PropertyListFormat::binary);
  ASSERT_TRUE(written);
  EXPECT_EQ(propertyListFromData(*written), value);
  EXPECT_EQ(propertyListData(*value, PropertyListFormat::xml), std::nullopt);
}

TEST(PropertyListCoderTest, UTF16TextsDecodeOrAreRefused) {
  struct Case {
    std::vector<std::uint16_t> units;
    std::optional<std::string> text;
  };
  // A case without a text expects refusal. The pair D83D DE00 joins as 0x10000 + 0x3D * 0x400 +
  // 0x200 = 0x1F600. U+FFFF must be accepted here: it is a noncharacter but not a surrogate.
  const Case cases[] = {
      {{0x0068, 0x00E9}, "h\u00e9"},    {{0xD83D, 0xDE00}, "\U0001F600"}, {{0xFFFF}, "\uFFFF"},
      {{0xD83D}, std::nullopt},          // a high surrogate at the end
      {{0xD83D, 0x0041}, std::nullopt},  // a high surrogate before a letter
      {{0xDE00, 0xD83D}, std::nullopt},  // the pair reversed
  };
  for (const auto& test : cases) {
    auto value = propertyListFromData(binaryList({array({1}), utf16(test.units)}));
    if (test.text) {
      EXPECT_EQ(value, PropertyList(PropertyList::Array{*test.text})) << *test.text;
    } else {
      EXPECT_EQ(value, std::nullopt) << test.units.size();
    }
  }
}

TEST(PropertyListCoderTest, MalformedBinaryListsAreRefused) {
  auto valid = binaryList({array({1}), Bytes{0x09}});
  // The unchanged list must read first. The trailer cases each alter one byte of it, so a refusal
  // there can only come from that byte.
  ASSERT_EQ(propertyListFromData(valid), PropertyList(PropertyList::Array{true}));
  struct Case {
    const char* what;
    Foundation::Data list;
  };
  // Changes one byte in a copy, counted back from the end, 1 being the last. 17, 9 and 2 fall in
  // the object count, the top object and the table offset. The valid list is 54 bytes with its
  // table at 14; setting byte 2 to 0xFF moves the table to 0xFF00 + 14 = 65294.
  auto withTrailerByte = [&](std::size_t fromEnd, std::uint8_t byte) {
    auto bytes = valid.bytes();
    bytes[bytes.size() - fromEnd] = byte;
    return Foundation::Data(bytes);
  };
  // The count beyond the bytes claims five references where one is present. The huge count is 2^64
  // - 1, whose product with a 4-byte reference width wraps in 64 bits, so a bounds check must not
  // rest on that product. In the invalid UTF-8 text, C3 opens a two-byte sequence and 28 cannot
  // continue it.
  const Case cases[] = {
      {"header alone", Foundation::Data::fromString("bplist00 and nothing more")},
      {"reference out of range", binaryList({array({7})})},
      {"array holding itself", binaryList({array({0})})},
      {"cycle of two", binaryList({array({1}), array({0})})},
      {"count beyond the bytes", binaryList({Bytes{0xA5, 0, 0, 0, 1}, Bytes{0x09}})},
      {"huge count", binaryList({Bytes{0xAF, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
      {"count of a bad kind", binaryList({Bytes{0xAF, 0x23, 0, 0, 0, 0, 0, 0, 0, 1}})},
      {"keyed-archive identifier", binaryList({array({1}), Bytes{0x80, 0x01}})},
      {"null", binaryList({array({1}), Bytes{0x00}})},
      {"set", binaryList({Bytes{0xC1, 0, 0, 0, 1}, Bytes{0x09}})},
      {"integer of 32 bytes", binaryList({array({1}), Bytes{0x15, 1}})},
      {"real of 2 bytes", binaryList({array({1}), Bytes{0x21, 0, 0}})},
      {"date of 4 bytes", binaryList({array({1}), Bytes{0x32, 0, 0, 0, 0}})},
      {"date NaN", binaryList({array({1}), date(std::nan(""))})},
      {"truncated integer", binaryList({array({1}), Bytes{0x13, 0}})},
      {"text past the objects", binaryList({array({1}), Bytes{0x5F, 0x10, 0xFF}})},
      {"dictionary key of a number", binaryList({container(0xD0, {1, 1}, 1), Bytes{0x10, 1}})},
      {"text of invalid UTF-8", binaryList({array({1}), Bytes{0x52, 0xC3, 0x28}})},
      {"16-byte integer beyond 64 bits", binaryList({array({1}), [] {
                                                       // The upper 8 bytes hold 1 and the lower 8 hold 0,
                                                       // which makes 2^64, one more than the largest
                                                       // unsigned 64-bit value.
                                                       Bytes object{0x14, 0, 0, 0, 0, 0, 0, 0, 1};
                                                       object.insert(object.end(), 8, 0);
                                                       return object;
                                                     }()})},
      {"offset width 0", withTrailerByte(26, 0)},
      {"reference width 9", withTrailerByte(25, 9)},
      {"top object beyond the count", withTrailerByte(9, 5)},
      {"table offset beyond the bytes", withTrailerByte(2, 0xFF)},
      {"object count beyond the table", withTrailerByte(17, 0xFF)},
  };
  for (const auto& test : cases) EXPECT_EQ(propertyListFromData(test.list), std::nullopt) << test.what;
}

TEST(PropertyListCoderTest, BinaryNestingStopsAt256WithoutDeepRecursion) {
  EXPECT_TRUE(propertyListFromData(binaryChain(1)));
  EXPECT_TRUE(propertyListFromData(binaryChain(256)));
  EXPECT_EQ(propertyListFromData(binaryChain(257)), std::nullopt);
  // Far past the limit, the reader has to give up at the bound; one that followed the whole chain
  // by recursion before checking could run out of stack.
  EXPECT_EQ(propertyListFromData(binaryChain(100000)), std::nullopt);
  // A wide fan of references to one chain of 11 arrays: 12 deep.
  std::vector<Bytes> objects{array(std::vector<std::uint64_t>(14, 1))};
  // Objects 1 to 11 form the chain, the last one empty, and object 0 refers to object 1 fourteen
  // times. Meeting an object again through another element is not a cycle, so this must read
  // although an array holding itself is refused.
  for (std::uint64_t i = 1; i < 12; ++i) objects.push_back(i < 11 ? array({i + 1}) : array({}));
  auto fan = propertyListFromData(binaryList(objects));
  ASSERT_TRUE(fan);
  // The top array and 14 separate copies of the 11 arrays: 155 values from 12 objects.
  EXPECT_EQ(countValues(*fan), 1u + 14u * 11u);
}

// N arrays, each referring twice to the next: 2^N - 1 values from a few
// bytes.
Foundation::Data doublingChain(int arrays) {
  std::vector<Bytes> objects;
  for (int i = 0; i < arrays; ++i) {
    auto next = static_cast<std::uint64_t>(i) + 1;
    // Both references name the same object, so each level doubles the one before: 3 arrays give 1
    // + 2 + 4 = 7 values.
    objects.push_back(i + 1 < arrays ? array({next, next}) : array({}));
  }
  return binaryList(objects);
}

TEST(PropertyListCoderTest, SharedReferencesExpandOnlyTo100000Values) {
  // 16 arrays give 65,535 values, 17 give 131,071.
  auto sixteen = propertyListFromData(doublingChain(16));
  ASSERT_TRUE(sixteen);
  EXPECT_EQ(countValues(*sixteen), 65535u);
  EXPECT_EQ(propertyListFromData(doublingChain(17)), std::nullopt);
  // Forty arrays would expand to 2^40 - 1 values, about a million million, so the refusal has to
  // come while counting and not after the value is built.
  EXPECT_EQ(propertyListFromData(doublingChain(40)), std::nullopt);

  // The bound by its number: one array and its elements, each a reference to
  // one shared object.
  auto fan = [](std::size_t elements) {
    return binaryList({container(0xA0, std::vector<std::uint64_t>(elements, 1), elements), Bytes{0x09}});
  };
  // The array counts as a value too: with 99,999 elements it makes exactly 100,000, the largest
  // total accepted. One more element makes 100,001.
  EXPECT_TRUE(propertyListFromData(fan(100000 - 1)));
  EXPECT_EQ(propertyListFromData(fan(100000)), std::nullopt);
}

TEST(PropertyListCoderTest, XMLValuesCountAgainstTheSameBound) {
  EXPECT_TRUE(propertyListFromData(xml("<array>" + repeated("<true/>", 100000 - 1) + "</array>")));
  EXPECT_EQ(propertyListFromData(xml("<array>" + repeated("<true/>", 100000) + "</array>")), std::nullopt);
  // Keys count as values too: a dictionary of 50,000 members is 100,001.
  std::string members;
  // The numbered keys are all different, so the total does not depend on how repeated keys are
  // treated.
  for (int i = 0; i < 50000; ++i) members += "<key>" + std::to_string(i) + "</key><true/>";
  EXPECT_EQ(propertyListFromData(xml("<dict>" + members + "</dict>")), std::nullopt);
  // The writer refuses what the reader would.
  PropertyList::Array elements(100000 - 1, PropertyList(true));
  EXPECT_TRUE(propertyListData(PropertyList(elements), PropertyListFormat::binary));
  // With the array itself this makes 100,001 values.
  elements.emplace_back(true);
  EXPECT_EQ(propertyListData(PropertyList(elements), PropertyListFormat::binary), std::nullopt);
  EXPECT_EQ(propertyListData(PropertyList(elements), PropertyListFormat::xml), std::nullopt);
}

TEST(PropertyListCoderTest, SharedDataExpandsAtMost16MiBBeyondTheList) {
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  auto fan = [&](std::size_t references) {
    // 0x4F is a data object whose length follows as an integer, here 4 bytes wide, because 1 MiB
    // does not fit in the marker. The length must match the bytes added below it.
    Bytes blob{0x4F, 0x12};
    appendBigEndian(blob, kMiB, 4);
    blob.resize(blob.size() + kMiB, 0x5A);
    return binaryList({container(0xA0, std::vector<std::uint64_t>(references, 1), references), blob});
  };
  // 17 MiB produced from a list of just over 1 MiB: within 16 MiB beyond it.
  auto seventeen = propertyListFromData(fan(17));
  ASSERT_TRUE(seventeen);
  EXPECT_EQ(seventeen->get<PropertyList::Array>()->size(), 17u);
  // The list is 1 MiB and 132 bytes long with 18 references, so the bound is 17 MiB and 132 bytes,
  // and 18 MiB goes over it. With 17 references the list has 128 bytes beyond its 1 MiB, and 17
  // MiB still fits.
  EXPECT_EQ(propertyListFromData(fan(18)), std::nullopt);
}

// Arrays nested `depth` deep after `prefix` inside the plist element, and a
// comment whose "-->" a scan for comments would take as the end of one
// opened in the prefix.
Foundation::Data hiddenDepth(const std::string& beforePlist, const std::string& prefix, int depth) {
  return Foundation::Data::fromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + beforePlist +
                                      "<plist version=\"1.0\">" + prefix + repeated("<array>", depth) + "<true/>" +
                                      repeated("</array>", depth) + "<!-- -->" + "</plist>");
}

TEST(PropertyListCoderTest, XMLDepthIsCountedByTheParseThatReads) {
  // "<!--" inside a processing instruction and inside a literal of the
  // document type's internal subset: well-formed XML, read to the limit.
  struct Case {
    const char* what;
    std::string beforePlist;
    std::string prefix;
  };
  // In both texts a ">" comes before the comment opener. A scan that ends the instruction or the
  // quoted literal at the first ">" would then see a comment begin, while to an XML parser both
  // are still inside.
  const Case cases[] = {
      {"processing instruction", "", "<?note ><!-- ?>"},
      {"internal subset", "<!DOCTYPE plist [<!NOTATION n SYSTEM \"><!--\">]>\n", ""},
  };
  for (const auto& test : cases) {
    EXPECT_TRUE(propertyListFromData(hiddenDepth(test.beforePlist, test.prefix, 256))) << test.what;
    EXPECT_EQ(propertyListFromData(hiddenDepth(test.beforePlist, test.prefix, 257)), std::nullopt) << test.what;
    EXPECT_EQ(propertyListFromData(hiddenDepth(test.beforePlist, test.prefix, 400000)), std::nullopt) << test.what;
  }
  // In a quoted attribute "<" is not XML at all.
  auto attribute =
      Foundation::Data::fromString("<?xml version=\"1.0\"?><plist version=\"><!--\">" + repeated("<array>", 400000) +
                                   repeated("</array>", 400000) + "<!-- --></plist>");
  EXPECT_EQ(propertyListFromData(attribute), std::nullopt);
}

TEST(PropertyListCoderTest, XMLCommentsAndCharacterDataHoldNoElements) {
  // The comment opens two dictionaries that are never closed, and the CDATA section two arrays.
  // Neither may change the structure: the comment vanishes, and the section's content becomes the
  // text of "c".
  auto value =
      propertyListFromData(xml("<dict><key>a</key><array/><!-- <dict><dict> --><key>b</key><dict>"
                               "<key>c</key><string><![CDATA[<array><array>]]></string></dict></dict>"));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, PropertyList(PropertyList::Dictionary{
                        {"a", PropertyList::Array{}},
                        {"b", PropertyList::Dictionary{{"c", "<array><array>"}}},
                    }));
  // Input that ends inside a tag is refused, not read as far as it goes.
  EXPECT_EQ(propertyListFromData(Foundation::Data::fromString("<plist><array")), std::nullopt);
}

TEST(PropertyListCoderTest, XMLEntityDeclarationsAreRefused) {
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"ha\">";
  // Each entity is ten references to the one before, so nine steps from "a" to "j" make 10^9
  // copies of "ha", about 2 GB of text from a short document. Refusing has to come before any such
  // expansion.
  for (char name = 'b'; name <= 'j'; ++name) {
    laughs += std::string("<!ENTITY ") + name + " \"" + repeated(std::string("&") + char(name - 1) + ";", 10) + "\">";
  }
  laughs += "]><plist><string>&j;</string></plist>";
  EXPECT_EQ(propertyListFromData(Foundation::Data::fromString(laughs)), std::nullopt);
  // An entity the external subset might declare (never read) is refused too.
  EXPECT_EQ(propertyListFromData(Foundation::Data::fromString(
                "<?xml version=\"1.0\"?><!DOCTYPE plist SYSTEM \"x.dtd\"><plist><string>&x;</string></plist>")),
            std::nullopt);
  // The usual document type, and the predefined and character references.
  EXPECT_EQ(propertyListFromData(Foundation::Data::fromString(
                "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist><string>&lt;&amp;&#x41;&#13;</string>"
                "</plist>")),
            PropertyList("<&A\r"));
}

// Dates: seconds since 2001-01-01 00:00 UTC, and the XML text of each.
struct DateCase {
  double seconds;
  const char* text;
};
const DateCase kDates[] = {
    {0, "2001-01-01T00:00:00Z"},
    {60, "2001-01-01T00:01:00Z"},
    {0.5, "2001-01-01T00:00:00.5Z"},
    {-0.5, "2000-12-31T23:59:59.5Z"},
    {-1.5, "2000-12-31T23:59:58.5Z"},
    {-0.1, "2000-12-31T23:59:59.9Z"},
    {2147483647, "2069-01-19T03:14:07Z"},
    {2147483648, "2069-01-19T03:14:08Z"},
    {-3187296000, "1900-01-01T00:00:00Z"},
    {-63113904000, "0001-01-01T00:00:00Z"},
    {63113904000, "4001-01-01T00:00:00Z"},
    {-63145526400, "0000-01-01T00:00:00Z"},
    {-63177062400, "-0001-01-01T00:00:00Z"},
    {252423993600, "+10000-01-01T00:00:00Z"},
    {788918400.25, "2026-01-01T00:00:00.25Z"},
};

// Reader and writer are each held to the table before the round trip. A round trip alone would
// miss an error that both make in the same way, such as an offset of one day.
TEST(PropertyListCoderTest, DatesReadAndWriteTheirSecondsInBothForms) {
  for (const auto& test : kDates) {
    auto expected =
        PropertyList(PropertyList::Array{Foundation::Date::fromTimeIntervalSinceReferenceDate(test.seconds)});
    // Read from bytes made here.
    EXPECT_EQ(propertyListFromData(binaryList({array({1}), date(test.seconds)})), expected) << test.text;
    EXPECT_EQ(propertyListFromData(xml(std::string("<array><date>") + test.text + "</date></array>")), expected)
        << test.text;
    // Written as that text, and read back.
    auto written = propertyListData(expected, PropertyListFormat::xml);
    ASSERT_TRUE(written) << test.text;
    // Searches for the whole element, so extra digits or a different fraction fail even if they
    // would read back as the same time.
    EXPECT_NE(written->toString().find(std::string("<date>") + test.text + "</date>"), std::string::npos)
        << written->toString();
    for (auto format : {PropertyListFormat::binary, PropertyListFormat::xml}) {
      auto bytes = propertyListData(expected, format);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(propertyListFromData(*bytes), expected) << test.text;
    }
  }
}

TEST(PropertyListCoderTest, DatesAndRealsRoundTripBitForBit) {
  // The fixed seed gives the same values on every run with the same library, so a failure can be
  // repeated.
  std::mt19937_64 random(20261217);
  std::uniform_real_distribution<double> span(-4e10, 4e10);
  for (int i = 0; i < 2000; ++i) {
    // Even rounds take ordinary times, up to about 1,270 years either side of the reference date.
    // Odd rounds take any 64 bits as a double, which reaches subnormals, huge values, infinities
    // and NaN.
    double seconds = i % 2 == 0 ? span(random) : std::bit_cast<double>(random());
    PropertyList::Array values{Number::float64(seconds)};
    // Only finite times well inside the signed 64-bit range of seconds are tried as dates; the
    // reader refuses a NaN date. The array therefore has one or two elements, and its size tells
    // the checks below whether a date is present.
    if (std::isfinite(seconds) && std::fabs(seconds) < 4e18) {
      values.emplace_back(Foundation::Date::fromTimeIntervalSinceReferenceDate(seconds));
    }
    for (auto format : {PropertyListFormat::binary, PropertyListFormat::xml}) {
      auto bytes = propertyListData(PropertyList(values), format);
      ASSERT_TRUE(bytes) << seconds;
      auto read = propertyListFromData(*bytes);
      ASSERT_TRUE(read) << seconds;
      const auto& elements = *read->get<PropertyList::Array>();
      ASSERT_EQ(elements.size(), values.size());
      // `std::get` throws if the number came back as an integer, so this also checks that a
      // whole-valued real stays a real.
      double real = std::get<double>(elements[0].get<Number>()->value);
      if (std::isnan(seconds) && format == PropertyListFormat::xml) {
        EXPECT_TRUE(std::isnan(real));  // XML spells every NaN "nan"
      } else {
        // Comparing bits tells -0.0 from 0.0 and lets a NaN match itself in the binary form,
        // neither of which == on doubles would do.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(real), std::bit_cast<std::uint64_t>(seconds));
      }
      if (values.size() == 2) {
        EXPECT_EQ(elements[1].get<Foundation::Date>()->timeIntervalSinceReferenceDate(), seconds);
      }
    }
  }
}

TEST(PropertyListCoderTest, MalformedXMLDatesAreRefused) {
  // Among these, 2001 has no February 29, second 60 is not taken even as a leap second, the final
  // Z is required and an offset does not replace it, and a five-digit year needs its sign.
  for (const char* text : {"2001-02-29T00:00:00Z", "2001-13-01T00:00:00Z", "2001-01-01T24:00:00Z",
                           "2001-01-01T00:60:00Z", "2001-01-01T00:00:60Z", "2001-01-01T00:00:00", "2001-01-01",
                           "2001-01-01T00:00:00.Z", "2001-01-01T00:00:00+01:00", "12001-01-01T00:00:00Z", ""}) {
    EXPECT_EQ(propertyListFromData(xml(std::string("<date>") + text + "</date>")), std::nullopt) << text;
  }
  // 2000 is divisible by 400 and so has a February 29. From that day to 2001-01-01 is 307 days,
  // and 307 * 86400 = 26524800.
  EXPECT_EQ(propertyListFromData(xml("<date>2000-02-29T00:00:00Z</date>")),
            PropertyList(Foundation::Date::fromTimeIntervalSinceReferenceDate(-26524800)));
}

TEST(PropertyListCoderTest, XMLNumbersReadExactlyOrNotAtAll) {
  struct Case {
    std::string element;
    std::optional<PropertyList> value;
  };
  // Leading zeros do not mean octal: 010 is ten. Integers up to INT64_MAX read as signed, those
  // above it up to UINT64_MAX as unsigned, and anything further out is refused instead of clamped.
  // Reals are rounded to the nearest double, so 2^53 + 1 reads as 2^53, but 1e400 is out of range
  // and refused.
  const Case cases[] = {
      {"<integer>010</integer>", PropertyList(Number::int64(10))},
      {"<integer>0x1F</integer>", std::nullopt},
      {"<integer>99999999999999999999</integer>", std::nullopt},
      {"<integer>-99999999999999999999</integer>", std::nullopt},
      {"<integer>12abc</integer>", std::nullopt},
      {"<integer></integer>", std::nullopt},
      {"<integer>-</integer>", std::nullopt},
      {"<integer>1.5</integer>", std::nullopt},
      {"<integer>+7</integer>", PropertyList(Number::int64(7))},
      {"<integer> 7\n</integer>", PropertyList(Number::int64(7))},
      {"<integer>-9223372036854775808</integer>", PropertyList(Number::int64(INT64_MIN))},
      {"<integer>-9223372036854775809</integer>", std::nullopt},
      {"<integer>9223372036854775807</integer>", PropertyList(Number::int64(INT64_MAX))},
      {"<integer>9223372036854775808</integer>", PropertyList(Number::uint64(9223372036854775808u))},
      {"<integer>18446744073709551615</integer>", PropertyList(Number::uint64(UINT64_MAX))},
      {"<integer>18446744073709551616</integer>", std::nullopt},
      {"<real>abc</real>", std::nullopt},
      {"<real>1.5x</real>", std::nullopt},
      {"<real></real>", std::nullopt},
      {"<real>1e400</real>", std::nullopt},
      {"<real>0.1</real>", PropertyList(Number::float64(0.1))},
      {"<real>-2.5e-3</real>", PropertyList(Number::float64(-2.5e-3))},
      {"<real>+1</real>", PropertyList(Number::float64(1))},
      {"<real>+infinity</real>", PropertyList(Number::float64(std::numeric_limits<double>::infinity()))},
      {"<real>-infinity</real>", PropertyList(Number::float64(-std::numeric_limits<double>::infinity()))},
      {"<real>9007199254740993</real>", PropertyList(Number::float64(9007199254740992.0))},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(propertyListFromData(xml(test.element)), test.value) << test.element;
  }
  // NaN is checked apart from the table because, as a double, it is not equal to itself.
  auto nan = propertyListFromData(xml("<real>nan</real>"));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(std::get<double>(nan->get<Number>()->value)));
}

TEST(PropertyListCoderTest, IntegersKeepTheirValueInBothForms) {
  // The values sit where the number of bytes needed changes: 255 fits one byte, 256 needs two,
  // 65536 and 4294967296 need more again. -1 and UINT64_MAX have the same 64 bits, so both forms
  // must keep the sign apart from the bits.
  const PropertyList values[] = {
      Number::int64(0),           Number::int64(255),        Number::int64(256),
      Number::int64(65536),       Number::int64(4294967296), Number::int64(-1),
      Number::int64(INT64_MIN),   Number::int64(INT64_MAX),  Number::uint64(9223372036854775808u),
      Number::uint64(UINT64_MAX),
  };
  for (const auto& value : values) {
    for (auto format : {PropertyListFormat::binary, PropertyListFormat::xml}) {
      auto bytes = propertyListData(value, format);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(propertyListFromData(*bytes), value) << bytes->toString();
    }
  }
  // 16-byte integers from elsewhere: sign-extended negatives read too.
  Bytes negative{0x14};
  // Eight bytes of FF above the low half extend the sign of -5. The reader has to accept this
  // upper half while refusing one that holds 1, as the malformed lists require.
  negative.insert(negative.end(), 8, 0xFF);
  appendBigEndian(negative, static_cast<std::uint64_t>(-5), 8);
  EXPECT_EQ(propertyListFromData(binaryList({array({1}), negative})),
            PropertyList(PropertyList::Array{Number::int64(-5)}));
}

TEST(PropertyListCoderTest, EveryKindRoundTripsInBothForms) {
  // The text holds a carriage return, which an XML parser turns into a line feed unless it is
  // written as a character reference. The 300 letters and the 20 elements are past 14, so their
  // counts no longer fit in a binary marker. -0.0 and the empty key, text, data and containers are
  // kinds easily lost on the way.
  PropertyList value(PropertyList::Dictionary{
      {"text", "h\u00e9 <&> \r\n\t \U0001F600"},
      {"", ""},
      {"a & <b>", PropertyList::Array{}},
      {"numbers", PropertyList::Array{Number::int64(-5), Number::float64(0.85), Number::float64(-0.0)}},
      {"flags", PropertyList::Array{true, false}},
      {"when", Foundation::Date::fromTimeIntervalSinceReferenceDate(-0.5)},
      {"bytes", Foundation::Data{0, 1, 2, 255}},
      {"empty", Foundation::Data{}},
      {"nested", PropertyList::Dictionary{{"inner", PropertyList::Dictionary{}}, {"list", PropertyList::Array{"x"}}}},
      {"long", std::string(300, 'x')},
      {"many", PropertyList::Array(20, PropertyList("y"))},
  });
  for (auto format : {PropertyListFormat::binary, PropertyListFormat::xml}) {
    auto bytes = propertyListData(value, format);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(propertyListFromData(*bytes), value) << bytes->toString();
  }
  // What XML cannot hold has no XML form; the binary form holds it.
  for (const auto& text : {std::string("a\x01"), std::string("\xEF\xBF\xBE"), std::string("\xC3")}) {
    EXPECT_EQ(propertyListData(PropertyList(text), PropertyListFormat::xml), std::nullopt);
  }
  // The binary writer turns down invalid UTF-8 and null as well, in step with the reader, which
  // refuses both.
  EXPECT_EQ(propertyListData(PropertyList(std::string("\xC3")), PropertyListFormat::binary), std::nullopt);
  EXPECT_EQ(propertyListData(PropertyList(Null{}), PropertyListFormat::binary), std::nullopt);
}

// Rewrites a read value and reads it again: a value the reader gave must be
// one the writer writes and the reader gives again, unchanged.
void expectStable(const Foundation::Data& input, const char* what, std::size_t at) {
  auto value = propertyListFromData(input);
  // A refusal is a good outcome for damaged input; only accepted values are checked further.
  if (!value) return;
  auto again = propertyListData(*value, PropertyListFormat::binary);
  // A failed ASSERT leaves this helper only, and the calling loop goes on with its next input.
  ASSERT_TRUE(again) << what << " " << at;
  auto reread = propertyListFromData(*again);
  ASSERT_TRUE(reread) << what << " " << at;
  // Compares the written bytes instead of the values, because damage can turn a real into NaN,
  // which would not equal itself. The rewrite is binary even when the input was XML.
  EXPECT_EQ(propertyListData(*reread, PropertyListFormat::binary), again) << what << " " << at;
}

TEST(PropertyListCoderTest, MutatedListsEndInAValueOrAnError) {
  PropertyList value(PropertyList::Dictionary{
      {"name", "Tolvane \u00e9"},
      {"count", Number::int64(300)},
      {"big", Number::uint64(UINT64_MAX)},
      {"ratio", Number::float64(0.25)},
      {"when", Foundation::Date::fromTimeIntervalSinceReferenceDate(-1.5)},
      {"bytes", Foundation::Data{1, 2, 3}},
      {"list", PropertyList::Array{true, "x", PropertyList::Dictionary{{"k", false}}}},
  });
  std::mt19937 random(32);
  for (auto format : {PropertyListFormat::binary, PropertyListFormat::xml}) {
    auto original = propertyListData(value, format);
    ASSERT_TRUE(original);
    const char* what = format == PropertyListFormat::binary ? "binary" : "xml";
    // Every byte set to a few telling values, then random bytes at random
    // places, one to four at a time.
    for (std::size_t at = 0; at < original->size(); ++at) {
      // 0x3C and 0x3E are "<" and ">", which break or create markup in the XML form; the others
      // are the ends of the byte range and the edges of its sign bit and low four bits.
      for (std::uint8_t byte : {0x00, 0x01, 0x0F, 0x7F, 0x80, 0xFF, 0x3C, 0x3E}) {
        auto bytes = original->bytes();
        bytes[at] = byte;
        expectStable(Foundation::Data(bytes), what, at);
      }
    }
    for (int round = 0; round < 5000; ++round) {
      auto bytes = original->bytes();
      int changes = 1 + static_cast<int>(random() % 4);
      // Places are drawn independently and may repeat, and a drawn byte may equal the old one, so
      // a round can change fewer bytes than `changes`. Each round starts from a new copy, so
      // damage does not build up.
      for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
      // Here the number in a failure message is the round, not a byte position as in the loop
      // above.
      expectStable(Foundation::Data(bytes), what, static_cast<std::size_t>(round));
    }
  }
}

}  // namespace
