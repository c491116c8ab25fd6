/*
 * Fixes the JSON text that the shared IPC coders write and read, since both ends of a request
 * depend on the same forms. A sample record with one field per special form goes through the
 * encoder and the decoder, then failing values, ill-formed text and parallel use are tried.
 * Encoding mostly runs through encodeOrFail, which turns a coder failure into the sender's error
 * type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/describe/class.hpp>

#include "Foundation/Data.hpp"
#include "Foundation/Date.hpp"
#include "TolvaneIPC/IPCErrorReason.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/UnderlyingError.hpp"

namespace sample {

// Covers the forms that need a rule: a floating-point number, an optional, a date and raw bytes.
// The defaulted equality lets a test compare a decoded record whole.
struct Reading {
  std::string label;
  double value = 0;
  std::optional<long> count;
  Foundation::Date takenAt;
  Foundation::Data raw;
  bool operator==(const Reading&) const = default;
};
// Lists the members for the coders; the expected texts below have their keys in this order.
BOOST_DESCRIBE_STRUCT(Reading, (), (label, value, count, takenAt, raw))

}  // namespace sample

namespace {

using namespace tolvane;

using SenderError = UnderlyingError<IPCErrorReason>;

// The callback gets the coder's error by reference, so it clones the error for the SenderError to
// keep as its cause after the callback returns.
std::string encodeOrFail(const auto& value) {
  return encodeJSONString(value, [](const Foundation::Error& error) {
    return SenderError(IPCErrorReason::failedToEncodeInput(), error.clone());
  });
}

TEST(JSONTest, SharedCodersAreMadeOnce) {
  EXPECT_EQ(&JSON::encoder(), &JSON::encoder());
  EXPECT_EQ(&JSON::decoder(), &JSON::decoder());
}

TEST(JSONTest, EncoderWritesTheIPCForms) {
  sample::Reading reading{"a/b", 1.5, std::nullopt, Foundation::Date::fromTimeIntervalSinceReferenceDate(60),
                          Foundation::Data::fromString("hi")};
  struct Case {
    const char* name;
    std::string encoded;
    std::string expected;
  };
  const Case cases[] = {
      {"slash escaped", encodeOrFail(std::string("a/b")), R"("a\/b")"},
      {"bare string", encodeOrFail(std::string("abc")), R"("abc")"},
      {"absent optional", encodeOrFail(std::optional<std::string>()), "null"},
      {"bare number", encodeOrFail(3L), "3"},
      {"bare Boolean", encodeOrFail(false), "false"},
      // Keys as declared, compact, absent optional left out, the date as
      // seconds since 2001, data as Base64.
      {"record", encodeOrFail(reading), R"({"label":"a\/b","value":1.5,"takenAt":60,"raw":"aGk="})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.name;
}

TEST(JSONTest, DecoderReadsTheSameForms) {
  // Differs from the encoder's output on purpose: a whole number for a double, an explicit null
  // for an absent count, a negative fractional date, which lies before 2001, and an unknown key
  // that is ignored.
  auto reading = JSON::decoder().decode<sample::Reading>(
      R"({"label":"a\/b","value":2,"count":null,"takenAt":-1.25,"raw":"aGk=","extra":[1]})");
  EXPECT_EQ(reading,
            (sample::Reading{"a/b", 2, std::nullopt, Foundation::Date::fromTimeIntervalSinceReferenceDate(-1.25),
                             Foundation::Data::fromString("hi")}));
  EXPECT_EQ(JSON::decoder().decode<std::string>(R"("abc")"), "abc");
  EXPECT_EQ(JSON::decoder().decode<std::optional<long>>("null"), std::nullopt);
}

TEST(JSONTest, EncodingFailureCallsMapErrorOnceAndThrowsItsError) {
  // JSON has no form for NaN, so encoding fails inside the record.
  sample::Reading reading{"nan", std::numeric_limits<double>::quiet_NaN(), std::nullopt, {}, {}};
  int calls = 0;
  try {
    (void)encodeJSONString(reading, [&](const Foundation::Error& error) {
      ++calls;
      EXPECT_NE(dynamic_cast<const EncodingError*>(&error), nullptr) << error.debugDescription();
      return SenderError(IPCErrorReason::failedToEncodeInput(), error.clone());
    });
    ADD_FAILURE() << "a NaN field encoded";
  } catch (const SenderError& error) {
    EXPECT_EQ(error.localizedDescription(), "Failed to encode request");
    ASSERT_NE(error.underlying(), nullptr);
    EXPECT_NE(dynamic_cast<const EncodingError*>(error.underlying().get()), nullptr);
  }
  EXPECT_EQ(calls, 1);
  // Infinity fails in the same way as a bare value, outside a record.
  EXPECT_THROW((void)encodeOrFail(std::numeric_limits<double>::infinity()), SenderError);
}

TEST(JSONTest, EncodedTextIsAlwaysValidUTF8) {
  // Whatever bytes a text holds, the result reads as UTF-8, each ill-formed
  // sequence replaced by U+FFFD.
  EXPECT_EQ(encodeOrFail(std::string("ok\xff")), "\"ok\uFFFD\"");
  // C3 starts a two-byte sequence that the text ends without finishing.
  EXPECT_EQ(encodeOrFail(std::string("caf\xc3")), "\"caf\uFFFD\"");
  // These bytes would spell the surrogate U+D800, which UTF-8 forbids. A0 may not follow ED, so no
  // two of them belong together and each is replaced by itself, giving three marks.
  EXPECT_EQ(encodeOrFail(std::string("\xed\xa0\x80")), "\"\uFFFD\uFFFD\uFFFD\"");
  EXPECT_EQ(encodeOrFail(std::string("\xf0\x9f\x9b\xb0 fine \xe2\x82\xac")), "\"\xf0\x9f\x9b\xb0 fine \xe2\x82\xac\"");
}

TEST(JSONTest, SharedCodersServeManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop changes it while earlier threads still run.
    threads.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k) {
        auto reading = JSON::decoder().decode<sample::Reading>(R"({"label":"x","value":)" + std::to_string(i) +
                                                               R"(,"takenAt":0,"raw":""})");
        results[i] = encodeOrFail(reading);
      }
    });
  }
  // Joining first makes the threads' writes visible to the checks below.
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Whole doubles are written without a fraction, so thread 3 gets back "value":3, the text it
    // decoded.
    EXPECT_EQ(results[i], R"({"label":"x","value":)" + std::to_string(i) + R"(,"takenAt":0,"raw":""})");
  }
}

}  // namespace
