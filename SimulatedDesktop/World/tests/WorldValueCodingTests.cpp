/*
 * Passes values through encodeWorldReply and decodeWorldReply and expects them back equal, then
 * feeds the decoder handwritten JSON that it must refuse. The two helpers in the unnamed namespace
 * serve the round trips: one wraps accessibility values as property lists, the other encodes and
 * at once decodes. Property lists, accessibility answers and input events take the same pair of
 * functions, with the wanted type named at the decoding call. The tests share no state, so they
 * can run in any order.
 */
#include "SimulatedDesktop/WorldValueCoding.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

namespace SimulatedDesktop {
namespace {

using CoreFoundation::Number;
using CoreFoundation::PropertyList;

// Wraps the content twice, first in a shared immutable AXValue and then in a TypedObject, so that
// points, sizes, rects, ranges and error codes can sit in the same list as plain values.
PropertyList axValue(ApplicationServices::AXValueContent content) {
  return PropertyList(CoreFoundation::TypedObject(std::make_shared<const ApplicationServices::AXValue>(content)));
}

PropertyList roundTrip(const PropertyList& value) { return decodeWorldReply<PropertyList>(encodeWorldReply(value)); }

// Every kind of value an attribute may hold comes back equal, storage types
// and exact numbers included.
TEST(WorldValueCodingTest, EveryKindOfValueRoundTrips) {
  // The numbers sit at the edges of their types. The int64 minimum and uint64 maximum need all 64
  // bits, and a double holds whole numbers exactly only up to 2^53, so coding them through a
  // double could not keep the uint64 maximum. Likewise 0.1 + 0.2 is 0.30000000000000004, which
  // needs 17 significant digits to come back equal.
  std::vector<PropertyList> values{
      PropertyList(CoreFoundation::Null{}),
      PropertyList("draft \"q\" \\ \n \u2028 \xF0\x9F\x98\x80"),
      PropertyList(std::string()),
      PropertyList(Number::int8(-128)),
      PropertyList(Number::int32(2147483647)),
      PropertyList(Number::int64(std::numeric_limits<std::int64_t>::min())),
      PropertyList(Number::uint64(std::numeric_limits<std::uint64_t>::max())),
      PropertyList(Number::float32(0.1F)),
      PropertyList(Number::float64(0.1 + 0.2)),
      PropertyList(Number::float64(-0.0)),
      PropertyList(true),
      PropertyList(Foundation::Date::fromTimeIntervalSinceReferenceDate(123456789.123456789)),
      PropertyList(Foundation::Data(std::vector<std::uint8_t>{0, 255, 10})),
      PropertyList(PropertyList::Array{PropertyList(1 == 1), PropertyList(PropertyList::Array{})}),
      PropertyList(PropertyList::Dictionary{{"b", PropertyList("x")}, {"a", PropertyList(Number::int16(3))}}),
      PropertyList(*Foundation::URL::fromString("https://example.com/a?b=c")),
      ApplicationServices::elementObject({5000001, 42}),
      axValue(Foundation::CGPoint{1.5, -2.25}),
      axValue(Foundation::CGSize{1e300, 1.0 / 3.0}),
      axValue(Foundation::CGRect{{0.1, 0.2}, {-3, 4}}),
      axValue(Foundation::CFRange{std::numeric_limits<std::int64_t>::max(), 0}),
      axValue(ApplicationServices::kAXErrorCannotComplete),
  };
  for (const auto& value : values) {
    // A mismatch prints the encoded text and the loop goes on, so one run shows each value that
    // differs.
    EXPECT_EQ(roundTrip(value), value) << encodeWorldReply(value);
  }
}

// An answer keeps its result code and its value, or its lack of one.
TEST(WorldValueCodingTest, AnswersKeepTheirCodeAndValue) {
  ApplicationServices::AXAnswer<PropertyList::Array> answer{ApplicationServices::kAXErrorSuccess,
                                                            PropertyList::Array{PropertyList("AXRole")}};
  auto coded = encodeWorldReply(answer);
  SCOPED_TRACE(coded);
  // Declared outside the try block because the comparisons after it read it.
  decltype(answer) back;
  try {
    back = decodeWorldReply<decltype(answer)>(coded);
  } catch (const tolvane::DecodingError& error) {
    // FAIL leaves the test here, so the comparisons below never see a default-made answer; the
    // context description goes into the failure message.
    FAIL() << error.contextDescription();
  }
  EXPECT_EQ(back.error, answer.error);
  EXPECT_EQ(back.value, answer.value);
  ApplicationServices::AXAnswer<pid_t> none{ApplicationServices::kAXErrorInvalidUIElement, std::nullopt};
  auto missing = decodeWorldReply<decltype(none)>(encodeWorldReply(none));
  EXPECT_EQ(missing.error, ApplicationServices::kAXErrorInvalidUIElement);
  EXPECT_FALSE(missing.value.has_value());
}

// A record that names no value is a decoding error, never a guess.
TEST(WorldValueCodingTest, RecordsThatNameNoValueAreDecodingErrors) {
  // Each record should stay wrong in one way only, or a case could pass for another reason. Among
  // them, 4294967296 is 2^32, which cut to 32 bits would turn into 0, and the dictionaries have a
  // repeated key or a key without an item.
  for (const std::string json : {
           R"({"kind":"nothing"})",
           R"({"kind":"string"})",
           R"({"kind":"number","numberType":7,"integer":1})",
           R"({"kind":"number","numberType":4,"integer":1,"real":1.0})",
           R"({"kind":"number","numberType":4})",
           R"({"kind":"point","geometry":[1]})",
           R"({"kind":"rect","geometry":[1,2,3]})",
           R"({"kind":"dictionary","keys":["a","a"],"items":[{"kind":"null"},{"kind":"null"}]})",
           R"({"kind":"dictionary","keys":["a"],"items":[]})",
           R"({"kind":"axError","integer":4294967296})",
           R"({"kind":"url","text":""})",
           R"({"kind":"element","pid":4294967296,"element":1})",
       }) {
    EXPECT_THROW((void)decodeWorldReply<PropertyList>(json), tolvane::DecodingError) << json;
  }
}

// Nesting is bounded by the coder: 256 levels pass, deeper input is refused.
TEST(WorldValueCodingTest, NestingIsBounded) {
  // Builds the text from outside in: nested(1) is {"kind":"array","items":[{"kind":"null"}]}, and
  // each further level adds one object and one array around it.
  auto nested = [](int depth) {
    std::string json;
    for (int level = 0; level < depth; ++level) json += R"({"kind":"array","items":[)";
    json += R"({"kind":"null"})";
    for (int level = 0; level < depth; ++level) json += "]}";
    return json;
  };
  // Each level of value is two levels of JSON (the record and its items).
  EXPECT_NO_THROW((void)decodeWorldReply<PropertyList>(nested(127)));
  // 200 levels make 2 * 200 + 1 = 401 nested containers, counting the innermost null record,
  // against 2 * 127 + 1 = 255 in the accepted case.
  EXPECT_THROW((void)decodeWorldReply<PropertyList>(nested(200)), tolvane::DecodingError);
}

// An input event keeps every part across: type, flags, location, source,
// both tables of fields (one number in each), extension records and a
// system-defined event's data.
TEST(WorldValueCodingTest, InputEventsRoundTripWhole) {
  using namespace ApplicationServices;
  CGEvent event;
  event.setType(kCGEventSystemDefined);
  event.setFlags(CGEventFlags{0x100000 | 0x800000});
  event.setLocation({12.5, 1.0 / 3.0});
  event.setSourceStateID(kCGEventSourceStatePrivate);
  event.setIntegerValueField(kCGKeyboardEventKeycode, 0x31);
  // Field 55 goes through both the integer and the real setter, so the coding has to keep the two
  // kinds of number apart under one field number.
  event.setIntegerValueField(static_cast<CGEventField>(55), std::numeric_limits<std::int64_t>::min());
  event.setDoubleValueField(static_cast<CGEventField>(55), 0.1);
  event.setExtensionRecords({{4205, {1, 2, 255}}});
  event.setSystemDefinedData(CGSystemDefinedData{8, 0x100A00, -1});
  EXPECT_EQ(decodeWorldReply<CGEvent>(encodeWorldReply(event)), event) << encodeWorldReply(event);
  // A default event covers the other end, where no field, extension record or system-defined data
  // has been set.
  EXPECT_EQ(decodeWorldReply<CGEvent>(encodeWorldReply(CGEvent{})), CGEvent{});
}

TEST(WorldValueCodingTest, EventRecordsThatNameNoEventAreDecodingErrors) {
  // The part shared by the cases has to stay valid by itself: a mistake here would make each of
  // them throw whatever its fields say.
  const std::string base = R"("type":10,"flags":0,"location":{"x":0,"y":0},"sourceState":1,"extensions":[])";
  // In turn: a field with both an integer and a real, a field with neither, and the same field
  // given twice.
  for (const std::string fields : {
           R"([{"field":9,"integer":1,"real":1.5}])",
           R"([{"field":9}])",
           R"([{"field":9,"integer":1},{"field":9,"integer":2}])",
       }) {
    auto json = "{" + base + R"(,"fields":)" + fields + "}";
    EXPECT_THROW((void)decodeWorldReply<ApplicationServices::CGEvent>(json), tolvane::DecodingError) << json;
  }
}

}  // namespace
}  // namespace SimulatedDesktop
