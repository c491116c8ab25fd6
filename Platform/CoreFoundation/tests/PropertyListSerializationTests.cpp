/*
 * Feeds property list bytes to `propertyListFromData` and checks either the value it returns or
 * the `std::nullopt` of a refusal. Two helpers build the XML documents as text, and the last test
 * passes its bytes without that wrapping.
 */
#include <gtest/gtest.h>

#include <string>

#include "CoreFoundation/PropertyListSerialization.hpp"

using namespace CoreFoundation;

namespace {

// `body` goes in unescaped, so it must already be well-formed markup.
Foundation::Data xmlPropertyList(const std::string& body) {
  return Foundation::Data::fromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
                                      "</plist>");
}

// `depth` counts the arrays alone: 2 gives `<array><array><true/></array></array>`, with the value
// one level further in.
Foundation::Data nestedArrays(int depth) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "<array>";
  body += "<true/>";
  for (int i = 0; i < depth; ++i) body += "</array>";
  return xmlPropertyList(body);
}

TEST(PropertyListSerializationTest, ReadsValuesOfEveryKind) {
  auto list = propertyListFromData(xmlPropertyList(
      "<dict><key>text</key><string>h\u00e9</string><key>count</key><integer>-5</integer>"
      "<key>big</key><integer>9223372036854775807</integer><key>ratio</key><real>1.5</real>"
      "<key>flag</key><false/><key>when</key><date>2001-01-01T00:01:00Z</date>"
      "<key>bytes</key><data>AQI=</data><key>list</key><array><string>a</string><dict/></array></dict>"));
  ASSERT_TRUE(list);
  // The integers are spelled `Number::int64` because equality also compares the storage type. The
  // date is one minute past the reference date, hence 60, and `AQI=` is base64 for the bytes 1 and
  // 2.
  PropertyList::Dictionary expected{
      {"text", "h\u00e9"},
      {"count", Number::int64(-5)},
      {"big", Number::int64(INT64_MAX)},
      {"ratio", Number::float64(1.5)},
      {"flag", false},
      {"when", Foundation::Date::fromTimeIntervalSinceReferenceDate(60)},
      {"bytes", Foundation::Data{1, 2}},
      {"list", PropertyList::Array{"a", PropertyList::Dictionary{}}},
  };
  EXPECT_EQ(*list, PropertyList(expected));
}

TEST(PropertyListSerializationTest, NestingStopsAt256) {
  EXPECT_TRUE(propertyListFromData(nestedArrays(256)));
  EXPECT_EQ(propertyListFromData(nestedArrays(257)), std::nullopt);
  // A list far deeper than the limit is refused without walking it all.
  EXPECT_EQ(propertyListFromData(nestedArrays(300000)), std::nullopt);
}

TEST(PropertyListSerializationTest, RefusesWhatIsNoPropertyList) {
  EXPECT_EQ(propertyListFromData(Foundation::Data{}), std::nullopt);
  EXPECT_EQ(propertyListFromData(Foundation::Data::fromString("not a property list")), std::nullopt);
  // Begins with the binary format's signature, so a matching header alone must not be enough.
  EXPECT_EQ(propertyListFromData(Foundation::Data::fromString("bplist00garbage")), std::nullopt);
}

}  // namespace
