/*
 * Checks how Codec turns C++ values into AppleScript descriptors and back, without running a
 * script, so no host or fixture is needed. Compile-time checks fix which types may be arguments
 * and which may be results. The two directions fail differently: encoding an integer that does not
 * fit throws, while decoding returns an empty optional. Text, URLs and dates are decoded strictly,
 * whereas numbers and Booleans accept the descriptor's coerced value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "TolvaneMacOSUtils/AppleScript/AppleScript+Codecs.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Error.hpp"

using namespace tolvane;
using AppleScript::Codec;
using AppleScript::Descriptor;

namespace {

// The optional is handed back as it is, so a failed decode compares unequal to the expected value
// and the check fails without a dereference.
template <class T>
std::optional<T> roundTrip(const T& value) {
  return Codec<T>::deserializeFromAppleScript(Codec<T>::serializeForAppleScript(value));
}

static_assert(AppleScript::Input<bool> && AppleScript::Output<bool>);
static_assert(AppleScript::Input<std::int64_t> && AppleScript::Input<std::int32_t>);
static_assert(AppleScript::Input<std::string> && AppleScript::Output<Foundation::Date>);
// This type can only be a result: a script may return it, but it cannot be passed as an argument.
static_assert(AppleScript::Output<AppleScript::EmptyResut> && !AppleScript::Input<AppleScript::EmptyResut>);

TEST(AppleScriptCodecsTest, EachTypeTravelsAsItsDescriptorAndComesBack) {
  EXPECT_EQ(Codec<bool>::serializeForAppleScript(true).descriptorType(), Foundation::typeBoolean);
  EXPECT_EQ(roundTrip(true), true);
  EXPECT_EQ(roundTrip(false), false);
  // The C++ type has 64 bits but the descriptor has 32, which is why larger values have to be
  // refused.
  EXPECT_EQ(Codec<std::int64_t>::serializeForAppleScript(5).descriptorType(), Foundation::typeSInt32);
  EXPECT_EQ(Codec<double>::serializeForAppleScript(1.5).descriptorType(), Foundation::typeIEEE64BitFloatingPoint);
  // Exact equality is intended: a double crosses with its bits unchanged.
  EXPECT_EQ(roundTrip(0.1), 0.1);
  EXPECT_EQ(roundTrip(std::string("a \"quoted\" Grüße")), "a \"quoted\" Grüße");
  EXPECT_EQ(roundTrip(Foundation::URL::fileURL("/Users/x/a b.txt")), Foundation::URL::fileURL("/Users/x/a b.txt"));
  EXPECT_EQ(roundTrip(Foundation::Date::fromTimeIntervalSince1970(1.25e9)),
            Foundation::Date::fromTimeIntervalSince1970(1.25e9));
}

TEST(AppleScriptCodecsTest, IntegersKeepTheirValueAtTheThirtyTwoBitEdges) {
  // The first two values are the ends of the signed 32-bit range and must still be accepted.
  for (std::int64_t value : {std::int64_t{2147483647}, std::int64_t{-2147483648}, std::int64_t{0}, std::int64_t{-1}}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(roundTrip(value), value);
  }
  // Sign extension, not 4294967295.
  EXPECT_EQ(Codec<std::int64_t>::deserializeFromAppleScript(Descriptor::descriptorWithInt32(-1)), -1);
  EXPECT_EQ(roundTrip(std::numeric_limits<std::int32_t>::min()), std::numeric_limits<std::int32_t>::min());
}

TEST(AppleScriptCodecsTest, AnIntOutsideThirtyTwoBitsIsRefusedNotWrapped) {
  // 2147483648 and -2147483649 are the first values beyond each end. The other two have 32 zero
  // low bits, so wrapping would turn them into a harmless-looking 0.
  for (std::int64_t value : {std::int64_t{1} << 40, std::int64_t{2147483648}, std::int64_t{-2147483649},
                             std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(value);
    try {
      Codec<std::int64_t>::serializeForAppleScript(value);
      ADD_FAILURE() << "encoded";
    } catch (const AppleScript::Error& error) {
      EXPECT_EQ(error.value(), AppleScript::Error::Case::invalidArgument);
    }
  }
}

TEST(AppleScriptCodecsTest, AFloatIsCarriedAsTheExactDoubleAndRoundedBack) {
  // The float nearest to 0.1 is not the double nearest to 0.1. The descriptor must hold the
  // float's exact value, with its longer run of digits, for the way back to give the same float.
  auto descriptor = Codec<float>::serializeForAppleScript(0.1F);
  EXPECT_EQ(descriptor.descriptorType(), Foundation::typeIEEE64BitFloatingPoint);
  EXPECT_EQ(descriptor.doubleValue(), 0.100000001490116119384765625);
  EXPECT_EQ(Codec<float>::deserializeFromAppleScript(descriptor), 0.1F);
  // A double the script computed is rounded to the nearest float.
  EXPECT_EQ(Codec<float>::deserializeFromAppleScript(Descriptor::descriptorWithDouble(0.1)), 0.1F);
  // 1e300 is beyond the largest finite float, about 3.4e38, so the result is absent and not
  // infinity. A true infinity, checked next, has a float counterpart and passes.
  EXPECT_EQ(Codec<float>::deserializeFromAppleScript(Descriptor::descriptorWithDouble(1e300)), std::nullopt);
  EXPECT_EQ(Codec<float>::deserializeFromAppleScript(
                Descriptor::descriptorWithDouble(-std::numeric_limits<double>::infinity())),
            -std::numeric_limits<float>::infinity());
}

TEST(AppleScriptCodecsTest, OnlyTextURLAndDateCanBeAbsent) {
  // None of these descriptors holds a text, a URL or a date.
  const std::vector<Descriptor> others{Descriptor::nullDescriptor(), Descriptor::listDescriptor(),
                                       Descriptor::descriptorWithBoolean(true)};
  for (const auto& descriptor : others) {
    SCOPED_TRACE(descriptor.descriptorType());
    // These checks ask whether the optional holds a value, not what the value is; a decoded false
    // or 0 would still count as present.
    EXPECT_FALSE(Codec<std::string>::deserializeFromAppleScript(descriptor));
    EXPECT_FALSE(Codec<Foundation::URL>::deserializeFromAppleScript(descriptor));
    EXPECT_FALSE(Codec<Foundation::Date>::deserializeFromAppleScript(descriptor));
    // The numbers and the Boolean still give the coercion's value.
    EXPECT_TRUE(Codec<double>::deserializeFromAppleScript(descriptor));
    EXPECT_TRUE(Codec<std::int64_t>::deserializeFromAppleScript(descriptor));
    EXPECT_TRUE(Codec<std::int32_t>::deserializeFromAppleScript(descriptor));
    EXPECT_TRUE(Codec<bool>::deserializeFromAppleScript(descriptor));
    EXPECT_TRUE(Codec<AppleScript::EmptyResut>::deserializeFromAppleScript(descriptor));
  }
  // A text read as Bool is the coercion's value, never nothing.
  EXPECT_EQ(Codec<bool>::deserializeFromAppleScript(Descriptor::descriptorWithString("true")), true);
  // Unrecognised text decodes to a present false, so a caller cannot tell it from a real false.
  EXPECT_EQ(Codec<bool>::deserializeFromAppleScript(Descriptor::descriptorWithString("maybe")), false);
}

}  // namespace
