// The byte coding of values in library buffers.
#include <gtest/gtest.h>

#include <functional>

#include "BindingTesting.hpp"
#include "TolvaneHostShared/BindingInternalError.hpp"
#include "TolvaneHostShared/HostCoding.hpp"

namespace {

using namespace binding_testing;
using tolvane::BindingInternalError;
using tolvane::BindingValueError;
using tolvane::HostDuration;
using Case = BindingInternalError::Case;
using Foundation::Data;
using Foundation::Date;

struct GoldenCase {
  const char* name;
  // A callable rather than ready bytes, so the encoding runs inside the test body and not while
  // the cases are being registered.
  std::function<Bytes()> write;
  Bytes expected;
};

class GoldenCodingTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenCodingTest, WritesTheExactBytes) { EXPECT_EQ(GetParam().write(), GetParam().expected); }

// Numbers are big-endian, and text and raw bytes carry a four-byte length first. An optional
// starts with a marker byte, which keeps absent (0) apart from present but empty (1 and a zero
// length). Durations and dates are eight bytes of whole seconds and four of nanoseconds: 0.25 s
// gives 0 and 250,000,000, or 0x0EE6B280. For -1.5 the seconds are -1 and the nanoseconds
// 500,000,000, so the fraction counts away from 1970.
INSTANTIATE_TEST_SUITE_P(
    Values, GoldenCodingTest,
    ::testing::Values(
        GoldenCase{"Text", [] { return coding(std::string("abc")); }, bytes({{0, 0, 0, 3}, {0x61, 0x62, 0x63}})},
        GoldenCase{"AbsentOptionalText", [] { return coding(std::optional<std::string>()); }, bytes({{0}})},
        GoldenCase{"PresentEmptyText", [] { return coding(std::optional<std::string>("")); }, bytes({{1, 0, 0, 0, 0}})},
        GoldenCase{"SequenceOfTexts",
                   [] {
                     // The leading 2 counts elements, not bytes; each text then brings its own
                     // length, 1 for "a" and 2 for "bc".
                     return coding(std::vector<std::string>{"a", "bc"});
                   },
                   bytes({{0, 0, 0, 2}, {0, 0, 0, 1, 0x61}, {0, 0, 0, 2, 0x62, 0x63}})},
        GoldenCase{"MapOfTextToReal",
                   [] {
                     // An entry is its key followed directly by its value. The real is its IEEE
                     // 754 bit pattern, where 1.5 is 0x3FF8000000000000.
                     return coding(std::map<std::string, double>{{"x", 1.5}});
                   },
                   bytes({{0, 0, 0, 1}, {0, 0, 0, 1, 0x78}, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}})},
        GoldenCase{"QuarterSecond", [] { return coding(HostDuration{0.25}); },
                   bytes({{0, 0, 0, 0, 0, 0, 0, 0}, {0x0E, 0xE6, 0xB2, 0x80}})},
        GoldenCase{"HalfSecondBefore1970", [] { return coding(Date::fromTimeIntervalSince1970(-0.5)); },
                   bytes({{0, 0, 0, 0, 0, 0, 0, 0}, {0x1D, 0xCD, 0x65, 0x00}})},
        GoldenCase{"OneAndAHalfSecondsBefore1970", [] { return coding(Date::fromTimeIntervalSince1970(-1.5)); },
                   bytes({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x1D, 0xCD, 0x65, 0x00}})},
        GoldenCase{"Bytes", [] { return coding(Data{0x7B, 0x7D}); }, bytes({{0, 0, 0, 2, 0x7B, 0x7D}})},
        GoldenCase{"SignedInteger", [] { return coding(std::int32_t{-2}); }, bytes({{0xFF, 0xFF, 0xFF, 0xFE}})},
        GoldenCase{"TruthValue", [] { return coding(true); }, bytes({{1}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostCodingTest, ReadsBackWhatItWrites) {
  // Covers an absent element, a negative number, an empty key and an empty list in one nested
  // value.
  std::map<std::string, std::vector<std::optional<std::int64_t>>> value{{"a", {1, std::nullopt, -5}}, {"", {}}};
  EXPECT_EQ(decode<decltype(value)>(coding(value)), value);
  // 1.25 and -1.5 are exact both in binary and in nanoseconds, so plain equality holds after the
  // round trip.
  EXPECT_EQ(decode<Date>(coding(Date::fromTimeIntervalSince1970(1.25))), Date::fromTimeIntervalSince1970(1.25));
  // The reader has to take the fraction away when the seconds are negative: -1 and half a second
  // give -1.5, not -0.5.
  EXPECT_EQ(decode<Date>(coding(Date::fromTimeIntervalSince1970(-1.5))), Date::fromTimeIntervalSince1970(-1.5));
  EXPECT_DOUBLE_EQ(decode<HostDuration>(coding(HostDuration{2.5})).seconds, 2.5);
}

// Reading is looser than writing, which gives 1 for true. An optional's marker is stricter: there
// 2 is an error.
TEST(HostCodingTest, ATruthByteOtherThanZeroReadsAsTrue) { EXPECT_TRUE(decode<bool>(Bytes{2})); }

TEST(HostCodingTest, AMapKeyMetTwiceKeepsTheLastValue) {
  // The count promises two entries, both under "k", with "a" and then "b". The resulting map is
  // therefore smaller than the count.
  auto data = bytes({{0, 0, 0, 2}, {0, 0, 0, 1, 'k'}, {0, 0, 0, 1, 'a'}, {0, 0, 0, 1, 'k'}, {0, 0, 0, 1, 'b'}});
  EXPECT_EQ((decode<std::map<std::string, std::string>>(data)), (std::map<std::string, std::string>{{"k", "b"}}));
}

TEST(HostCodingTest, InvalidUTF8BecomesReplacementCharacters) {
  // The length 5 counts bytes. 0xFF can never occur in UTF-8 and becomes one U+FFFD; 0xE2 0x82
  // begins a three-byte character that "b" cuts short, so the pair becomes a single U+FFFD and "b"
  // survives. The expected literal is split because "b" would otherwise be read as part of the hex
  // escape before it.
  auto data = bytes({{0, 0, 0, 5}, {'a', 0xFF, 0xE2, 0x82, 'b'}});
  EXPECT_EQ(decode<std::string>(data),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  // The same two lead bytes followed by 0xAC form a complete character, which passes through
  // unchanged.
  EXPECT_EQ(decode<std::string>(bytes({{0, 0, 0, 3}, {0xE2, 0x82, 0xAC}})), "\xE2\x82\xAC");
  // An overlong three-byte form: one U+FFFD for each invalid piece.
  EXPECT_EQ(decode<std::string>(bytes({{0, 0, 0, 3}, {0xE0, 0x9F, 0xBF}})), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

struct ReadFailure {
  const char* name;
  std::function<void()> read;
  Case expected;
};

class ReadFailureTest : public ::testing::TestWithParam<ReadFailure> {};

TEST_P(ReadFailureTest, FailsWithItsCase) {
  try {
    GetParam().read();
    // Reached only if the read succeeds. An exception of another type is not caught here and fails
    // the test as well.
    FAIL() << "no error";
  } catch (const BindingInternalError& error) {
    EXPECT_EQ(error.value(), GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFailureTest,
                         ::testing::Values(ReadFailure{"OptionalMarkerTwo",
                                                       [] { decode<std::optional<std::string>>(Bytes{2}); },
                                                       Case::unexpectedOptionalTag},
                                           ReadFailure{"OneByteTooMany",
                                                       [] {
                                                         // The integer itself reads well as 1; the leftover 9
                                                         // is what makes the decoding fail.
                                                         decode<std::int32_t>(Bytes{0, 0, 0, 1, 9});
                                                       },
                                                       Case::incompleteData},
                                           ReadFailure{"OneByteShort",
                                                       [] {
                                                         decode<std::int32_t>(Bytes{0, 0, 1});
                                                       },
                                                       Case::bufferOverflow},
                                           ReadFailure{"TextPastTheEnd",
                                                       [] {
                                                         // The prefix asks for four bytes and only one
                                                         // follows, so the length must be compared with what
                                                         // is left before reading.
                                                         decode<std::string>(bytes({{0, 0, 0, 4}, {'a'}}));
                                                       },
                                                       Case::bufferOverflow},
                                           ReadFailure{"NegativeCount",
                                                       [] {
                                                         // As a signed 32-bit number this length is -1. It
                                                         // has to be refused before it serves as a size.
                                                         decode<std::string>(Bytes{0xFF, 0xFF, 0xFF, 0xFF});
                                                       },
                                                       Case::bufferOverflow}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostCodingTest, RefusesDurationsAndTimestampsOutOfRange) {
  // Returning "no error" turns a missing exception into a readable text mismatch.
  auto message = [](auto write) {
    try {
      write();
    } catch (const BindingValueError& error) {
      return *error.errorDescription();
    }
    return std::string("no error");
  };
  // The whole seconds of -0.5 are 0, so the sign has to be tested on the full value.
  EXPECT_EQ(message([] { coding(HostDuration{-0.5}); }), "Invalid duration, must be non-negative");
  // 1e30 seconds cannot fit in the eight-byte seconds field.
  EXPECT_EQ(message([] { coding(HostDuration{1e30}); }), "Duration overflow, exceeds max bounds supported by Binding");
  // Dates before 1970 are allowed, so this fails for its size and not for its sign.
  EXPECT_EQ(message([] { coding(Date::fromTimeIntervalSince1970(-1e30)); }),
            "Timestamp overflow, exceeds max bounds supported by Binding");
}

// Through the real library: a lowered value comes back in a library buffer.
class LoweringTest : public LiveObjectsTest {};

TEST_F(LoweringTest, ATextOnItsOwnTravelsAsBareBytes) {
  // Unlike the "Text" case above, no length comes first; the buffer's own length marks the end.
  EXPECT_EQ(takeBuffer(tolvane::lowerText("abc")), (Bytes{0x61, 0x62, 0x63}));
  EXPECT_EQ(tolvane::liftText(tolvane::lowerText("héllo")), "héllo");
}

TEST_F(LoweringTest, LiftingUsesUpTheBufferExactlyAndReleasesIt) {
  EXPECT_EQ(tolvane::lift<std::vector<std::string>>(tolvane::lower(std::vector<std::string>{"a", "bc"})),
            (std::vector<std::string>{"a", "bc"}));
  // Four bytes make the integer and the fifth is left over, which lift refuses just as decode
  // does. The next check has too few bytes.
  EXPECT_THROW(tolvane::lift<std::int32_t>(tolvane::lowerBytes(Bytes{0, 0, 0, 1, 0})), BindingInternalError);
  EXPECT_THROW(tolvane::lift<std::int32_t>(tolvane::lowerBytes(Bytes{0, 0})), BindingInternalError);
}

}  // namespace
