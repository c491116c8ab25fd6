/*
 * Checks the descriptor, a tagged value that can hold nothing, a scalar, text, a file URL, a date,
 * raw bytes, a list or a whole event. Values go in through factory functions and come out through
 * accessors, which convert between some kinds and otherwise give a fallback such as 0, false or no
 * value. Lists and events are built empty and then filled, and equality is what the other tests
 * rely on to compare descriptors.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSAppleEventDescriptor.hpp"

using Foundation::Date;
using Foundation::NSAppleEventDescriptor;
using Foundation::URL;

namespace {

NSAppleEventDescriptor text(std::string value) {
  return NSAppleEventDescriptor::descriptorWithString(std::move(value));
}

TEST(NSAppleEventDescriptorTest, EachKindHasItsTypeAndReadsBackAsItself) {
  EXPECT_EQ(NSAppleEventDescriptor().descriptorType(), Foundation::typeNull);
  EXPECT_EQ(NSAppleEventDescriptor::nullDescriptor(), NSAppleEventDescriptor());

  auto boolean = NSAppleEventDescriptor::descriptorWithBoolean(true);
  EXPECT_EQ(boolean.descriptorType(), Foundation::typeBoolean);
  EXPECT_TRUE(boolean.booleanValue());

  // The smallest 32-bit value checks that the sign and the full range survive.
  auto integer = NSAppleEventDescriptor::descriptorWithInt32(std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(integer.descriptorType(), Foundation::typeSInt32);
  EXPECT_EQ(integer.int32Value(), std::numeric_limits<std::int32_t>::min());

  auto number = NSAppleEventDescriptor::descriptorWithDouble(0.1);
  EXPECT_EQ(number.descriptorType(), Foundation::typeIEEE64BitFloatingPoint);
  // Compared exactly, without a tolerance: the number is stored and not computed, so it must come
  // back unchanged.
  EXPECT_EQ(number.doubleValue(), 0.1);

  auto words = text("Grüße \"x\"");
  EXPECT_EQ(words.descriptorType(), Foundation::typeUnicodeText);
  EXPECT_EQ(words.stringValue(), "Grüße \"x\"");

  auto file = NSAppleEventDescriptor::descriptorWithFileURL(URL::fileURL("/a b/c.txt"));
  EXPECT_EQ(file.descriptorType(), Foundation::typeFileURL);
  EXPECT_EQ(file.fileURLValue(), URL::fileURL("/a b/c.txt"));

  // The half second checks that dates aren't cut to whole seconds.
  auto date = NSAppleEventDescriptor::descriptorWithDate(Date::fromTimeIntervalSinceReferenceDate(12.5));
  EXPECT_EQ(date.descriptorType(), Foundation::typeLongDateTime);
  EXPECT_EQ(date.dateValue(), Date::fromTimeIntervalSinceReferenceDate(12.5));
}

TEST(NSAppleEventDescriptorTest, AWebURLIsNoFileURL) {
  // A URL that isn't a file URL gives the null descriptor and doesn't throw, so callers have to
  // look at the type.
  auto descriptor = NSAppleEventDescriptor::descriptorWithFileURL(*URL::fromString("https://example.com/a"));
  EXPECT_EQ(descriptor.descriptorType(), Foundation::typeNull);
  EXPECT_FALSE(descriptor.fileURLValue());
}

TEST(NSAppleEventDescriptorTest, AccessorsCoerceOrGiveTheFallback) {
  struct Case {
    std::string name;
    NSAppleEventDescriptor descriptor;
    bool boolean;
    std::int32_t int32;
    double number;
    std::optional<std::string> string;
  };
  // Text is true just when it reads "true" in any case, and a number just when it is 1. Numbers
  // that are fractional or out of range give 0 as int32 but keep their double: 4294967296 is 2 to
  // the power 32. The infinity row matters because converting an out-of-range double to an integer
  // is undefined in C++. "+-7" shows that dropping a plus sign and reading the rest as -7 would be
  // wrong. A boolean gives int32 1, yet no double or string.
  const std::vector<Case> cases{
      {"true text", text("TRUE"), true, 0, 0.0, "TRUE"},
      {"false text", text("false"), false, 0, 0.0, "false"},
      {"integer text", text("-42"), false, -42, -42.0, "-42"},
      {"plus sign", text("+7"), false, 7, 7.0, "+7"},
      {"two signs", text("+-7"), false, 0, 0.0, "+-7"},
      {"integer past 32 bits", text("4294967296"), false, 0, 4294967296.0, "4294967296"},
      {"decimal text", text("2.5"), false, 0, 2.5, "2.5"},
      {"other text", text("yes"), false, 0, 0.0, "yes"},
      {"one", NSAppleEventDescriptor::descriptorWithInt32(1), true, 1, 1.0, "1"},
      {"two", NSAppleEventDescriptor::descriptorWithInt32(2), false, 2, 2.0, "2"},
      {"whole double", NSAppleEventDescriptor::descriptorWithDouble(-3.0), false, -3, -3.0, "-3"},
      {"fraction", NSAppleEventDescriptor::descriptorWithDouble(0.1), false, 0, 0.1, "0.1"},
      {"double past 32 bits", NSAppleEventDescriptor::descriptorWithDouble(3e9), false, 0, 3e9, "3e+09"},
      {"infinity", NSAppleEventDescriptor::descriptorWithDouble(std::numeric_limits<double>::infinity()), false, 0,
       std::numeric_limits<double>::infinity(), "inf"},
      {"boolean", NSAppleEventDescriptor::descriptorWithBoolean(true), true, 1, 0.0, std::nullopt},
      {"null", NSAppleEventDescriptor::nullDescriptor(), false, 0, 0.0, std::nullopt},
      {"list", NSAppleEventDescriptor::listDescriptor(), false, 0, 0.0, std::nullopt},
      {"date", NSAppleEventDescriptor::descriptorWithDate(Date::fromTimeIntervalSinceReferenceDate(1)), false, 0, 0.0,
       std::nullopt},
  };
  for (const auto& test : cases) {
    // Adds the row's name to each failure, since the checks below are the same for all rows.
    SCOPED_TRACE(test.name);
    EXPECT_EQ(test.descriptor.booleanValue(), test.boolean);
    EXPECT_EQ(test.descriptor.int32Value(), test.int32);
    EXPECT_EQ(test.descriptor.doubleValue(), test.number);
    EXPECT_EQ(test.descriptor.stringValue(), test.string);
    // No row holds a file URL, and text isn't turned into one.
    EXPECT_FALSE(test.descriptor.fileURLValue());
  }
}

TEST(NSAppleEventDescriptorTest, ListsCountFromOne) {
  auto list = NSAppleEventDescriptor::listDescriptor();
  // Index 1 is valid on the empty list, so inserting may go one past the end, and 0 appends. The
  // list grows as b, then b d, then a b d, then a b c d. Index 9 is beyond 5, the next free place,
  // and -1 is below the range, so both inserts are ignored.
  list.insertDescriptor(text("b"), 1);
  list.insertDescriptor(text("d"), 0);
  list.insertDescriptor(text("a"), 1);
  list.insertDescriptor(text("c"), 3);
  list.insertDescriptor(text("never"), 9);
  list.insertDescriptor(text("never"), -1);
  ASSERT_EQ(list.numberOfItems(), 4);
  std::vector<std::string> items;
  for (std::int64_t i = 1; i <= list.numberOfItems(); ++i) items.push_back(*list.descriptorAtIndex(i)->stringValue());
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "c", "d"}));
  // Zero means "append" when inserting but names no item when reading.
  EXPECT_FALSE(list.descriptorAtIndex(0));
  EXPECT_FALSE(list.descriptorAtIndex(5));

  // Inserting into something that isn't a list does nothing: the text keeps its kind and value and
  // still counts no items.
  auto notAList = text("x");
  notAList.insertDescriptor(text("y"), 0);
  EXPECT_EQ(notAList.numberOfItems(), 0);
  EXPECT_EQ(notAList, text("x"));
}

TEST(NSAppleEventDescriptorTest, AnEventKeepsItsTargetParametersAndIds) {
  auto target = NSAppleEventDescriptor::descriptorWithDescriptorType(Foundation::typeProcessSerialNumber,
                                                                     {0, 0, 0, 0, 2, 0, 0, 0});
  auto event = NSAppleEventDescriptor::appleEventWithEventClass(Foundation::kASAppleScriptSuite,
                                                                Foundation::kASSubroutineEvent, target, -1, 0);
  event.setParamDescriptor(text("first"), Foundation::keyASSubroutineName);
  // Setting a keyword again replaces its value, so "Open" is read back below and not "first".
  event.setParamDescriptor(text("Open"), Foundation::keyASSubroutineName);
  event.setParamDescriptor(NSAppleEventDescriptor::listDescriptor(), Foundation::keyDirectObject);

  EXPECT_EQ(event.descriptorType(), Foundation::typeAppleEvent);
  EXPECT_EQ(event.eventClass, Foundation::fourCharCode("ascr"));
  EXPECT_EQ(event.eventID, Foundation::fourCharCode("psbr"));
  EXPECT_EQ(event.returnID(), -1);
  EXPECT_EQ(event.transactionID(), 0);
  // The target is kept as an attribute under its own keyword, apart from the parameters set above.
  EXPECT_EQ(event.attributeDescriptorForKeyword(Foundation::keyAddressAttr), target);
  EXPECT_EQ(target.data(), (std::vector<std::uint8_t>{0, 0, 0, 0, 2, 0, 0, 0}));
  // A code is made of exactly four characters, so the trailing space in "psn " belongs to it.
  EXPECT_EQ(target.descriptorType(), Foundation::fourCharCode("psn "));
  EXPECT_EQ(event.paramDescriptorForKeyword(Foundation::keyASSubroutineName)->stringValue(), "Open");
  EXPECT_EQ(event.paramDescriptorForKeyword(Foundation::keyDirectObject)->descriptorType(), Foundation::typeAEList);
  // Reading a keyword that was never set gives no value, which differs from a null descriptor
  // stored under it.
  EXPECT_FALSE(event.paramDescriptorForKeyword(Foundation::fourCharCode("none")));
  // Raw bytes belong to descriptors made from a type and data; text gives none, even though it has
  // content.
  EXPECT_TRUE(text("x").data().empty());
}

TEST(NSAppleEventDescriptorTest, EqualityLooksAtKindAndValue) {
  EXPECT_EQ(text("1"), text("1"));
  // These would both read as the integer 1, but the kinds differ, so they aren't equal. The same
  // holds for an int32 and a double of equal value.
  EXPECT_NE(text("1"), NSAppleEventDescriptor::descriptorWithInt32(1));
  EXPECT_NE(NSAppleEventDescriptor::descriptorWithInt32(1), NSAppleEventDescriptor::descriptorWithDouble(1));
  auto left = NSAppleEventDescriptor::listDescriptor();
  auto right = NSAppleEventDescriptor::listDescriptor();
  left.insertDescriptor(text("a"), 0);
  EXPECT_NE(left, right);
  // The two lists hold separately made items, so they are compared by content and not by identity.
  right.insertDescriptor(text("a"), 0);
  EXPECT_EQ(left, right);
}

}  // namespace
