#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "CoreFoundation/CFTypeID.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notification.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXValueCodec.hpp"

using namespace tolvane;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

namespace {

const AXCodingPath& root() { return emptyAXCodingPath(); }

// Runs a read that must fail and returns its error.
DecodingError decodingFailure(const std::function<void()>& read) {
  try {
    read();
  } catch (const DecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "no decoding error";
  return DecodingError::dataCorrupted({{}, "", nullptr});
}

std::vector<std::string> pathTexts(const DecodingError& error) {
  std::vector<std::string> texts;
  for (const auto& key : error.codingPath()) texts.push_back(key.stringValue());
  return texts;
}

}  // namespace

TEST(AXValueCodecTest, APointRoundTripsAsAnAXValueOfKindOne) {
  Foundation::CGPoint point{3.5, -2};
  auto written = serializeForAX(point, root());
  EXPECT_EQ(CoreFoundation::CFGetTypeID(written), ApplicationServices::AXValueGetTypeID());
  EXPECT_EQ(ApplicationServices::AXValueGetType(written), ApplicationServices::kAXValueTypeCGPoint);
  EXPECT_EQ(deserializeForAX<Foundation::CGPoint>(written, root()), point);
}

TEST(AXValueCodecTest, ReadingTheWrongKindGivesTheExactTexts) {
  struct Row {
    std::function<void()> read;
    DecodingError::Kind kind;
    std::string text;
  };
  auto size = serializeForAX(Foundation::CGSize{1, 2}, root());
  PropertyList text("x");
  const std::vector<Row> rows{
      {[&] { deserializeForAX<Foundation::CGPoint>(size, root()); }, DecodingError::Kind::dataCorrupted,
       "A CGPoint was expected within the hosting AXValue, but a CGSize was found"},
      {[&] { deserializeForAX<Foundation::CGRect>(text, root()); }, DecodingError::Kind::typeMismatch,
       "An AXValue was expected, but a CFTypeID 7 was found"},
      {[&] { deserializeForAX<AXUIElement>(text, root()); }, DecodingError::Kind::typeMismatch,
       "A AXUIElement was expected but a CFTypeID 7 was found"},
      {[&] { deserializeForAX<Foundation::URL>(text, root()); }, DecodingError::Kind::typeMismatch,
       "A CFURL was expected. CFTypeID received: 7"},
      {[&] { deserializeForAX<std::string>(size, root()); }, DecodingError::Kind::typeMismatch,
       "A CFString was expected. CFTypeID received: 101"},
      {[&] { deserializeForAX<AXUIElement::Orientation>(PropertyList("AXDiagonalOrientation"), root()); },
       DecodingError::Kind::dataCorrupted,
       "The constant value 'AXDiagonalOrientation' was not recognized as a valid orientation value."},
      {[&] {
         deserializeForAX<AXUIElement::TableIndex>(
             PropertyList::Array{Number::int64(1), Number::int64(2), Number::int64(3)}, root());
       },
       DecodingError::Kind::dataCorrupted, "The Array<Int> couldn't be transformed into TableIndex"},
  };
  for (const auto& row : rows) {
    auto error = decodingFailure(row.read);
    EXPECT_EQ(error.kind(), row.kind) << row.text;
    EXPECT_EQ(error.contextDescription(), row.text);
    EXPECT_TRUE(error.codingPath().empty()) << row.text;
  }
}

TEST(AXValueCodecTest, NumbersConvertAsThePlatformsAccessorsDo) {
  EXPECT_EQ(deserializeForAX<std::int8_t>(Number::int64(300), root()), 44);
  EXPECT_EQ(deserializeForAX<std::int32_t>(Number::float64(2.7), root()), 2);
  EXPECT_EQ(deserializeForAX<std::int64_t>(CoreFoundation::kCFBooleanTrue, root()), 1);
  EXPECT_EQ(deserializeForAX<std::uint8_t>(Number::int64(-1), root()), 255);
  EXPECT_EQ(deserializeForAX<double>(Number::int32(7), root()), 7.0);
  // A floating value that no 64-bit integer holds is refused, not converted
  // past its range.
  auto error = decodingFailure([] { deserializeForAX<std::int32_t>(Number::float64(1e300), root()); });
  EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
}

TEST(AXValueCodecTest, AFailingListMemberReportsItsPosition) {
  PropertyList list = PropertyList::Array{"a", "b", Number::int32(3)};
  auto error = decodingFailure([&] { deserializeForAX<std::vector<std::string>>(list, root()); });
  EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
  EXPECT_EQ(error.contextDescription(), "A CFString was expected. CFTypeID received: 22");
  EXPECT_EQ(pathTexts(error), (std::vector<std::string>{"2"}));
  EXPECT_EQ(error.codingPath().back().intValue(), 2);

  PropertyList dictionary = PropertyList::Dictionary{{"AXTitle", Number::int32(1)}};
  error = decodingFailure([&] { deserializeForAX<std::map<std::string, std::string>>(dictionary, root()); });
  EXPECT_EQ(pathTexts(error), (std::vector<std::string>{"AXTitle"}));

  // A non-array keeps the caller's own path.
  AXCodingPath outer = [] { return std::vector<CodingKey>{CodingIndex("outer").codingKey()}; };
  error = decodingFailure([&] { deserializeForAX<std::vector<std::string>>(PropertyList("x"), outer); });
  EXPECT_EQ(error.contextDescription(), "A CFArray was expected. CFTypeID received: 7");
  EXPECT_EQ(pathTexts(error), (std::vector<std::string>{"outer"}));
}

TEST(AXValueCodecTest, RawValuesRangesElementsAndIndexesRoundTrip) {
  ApplicationServices::AXMenuItemModifiers modifiers{24};
  auto written = serializeForAX(modifiers, root());
  EXPECT_EQ(written, PropertyList(Number::uint32(24)));
  EXPECT_EQ(deserializeForAX<ApplicationServices::AXMenuItemModifiers>(written, root()), modifiers);

  auto range = serializeForAX(AXIntegerRange{5, 8}, root());
  Foundation::CFRange stored;
  ASSERT_TRUE(ApplicationServices::AXValueGetValue(range, ApplicationServices::kAXValueTypeCFRange, &stored));
  EXPECT_EQ(stored, (Foundation::CFRange{5, 3}));
  EXPECT_EQ(deserializeForAX<AXIntegerRange>(range, root()), (AXIntegerRange{5, 8}));

  AXUIElement element(ApplicationServices::AXUIElementRef{5000001, 7});
  auto object = serializeForAX(element, root());
  EXPECT_EQ(ApplicationServices::elementFromObject(object), element.reference());
  EXPECT_EQ(deserializeForAX<AXUIElement>(object, root()), element);

  EXPECT_EQ(serializeForAX(AXUIElement::TableIndex{2, 5}, root()),
            PropertyList(PropertyList::Array{Number::int64(2), Number::int64(5)}));
  EXPECT_EQ(deserializeForAX<AXUIElement::TableIndex>(PropertyList::Array{Number::int64(7)}, root()),
            (AXUIElement::TableIndex{0, 7}));
  EXPECT_EQ(deserializeForAX<AXUIElement::TableIndex>(PropertyList::Array{}, root()), (AXUIElement::TableIndex{}));
  EXPECT_EQ(deserializeForAX<AXUIElement::Orientation>(PropertyList("AXVerticalOrientation"), root()),
            AXUIElement::Orientation::vertical);
  EXPECT_EQ(serializeForAX(std::vector<std::string>{}, root()), PropertyList(PropertyList::Array{}));
}
