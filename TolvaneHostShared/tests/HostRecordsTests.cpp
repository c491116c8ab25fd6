// Records and errors in their exact byte layout, and how the errors describe themselves.
#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

#include "BindingTesting.hpp"
#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneHostShared/HostRecords.hpp"

namespace {

using namespace binding_testing;
using namespace tolvane;
using Case = BindingInternalError::Case;

// The layout tests share this config, so changing a value here means changing the expected bytes
// below too. One-character strings and a single map entry keep those bytes short and independent
// of the map's iteration order. tracingMetadata stays unset, so its absent form is what gets
// coded.
Config sampleConfig() {
  Config config;
  config.engine = EngineConfig::subprocess;
  config.executablePath = "n";
  config.scriptPath = "s";
  config.envVars = {{"K", "V"}};
  config.pidFilePath = "p";
  config.secrets = Secrets{"d", "e"};
  config.startupTimeout = 300;
  config.requestTimeout = 30;
  config.shutdownTimeout = 10;
  config.startupTimeoutExtension = 2.5;
  config.maxRestartAttempt = 3;
  config.maxRestartAttemptDuration = 10;
  config.isDevServerRunning = false;
  config.enablePerformanceMetrics = true;
  return config;
}

// A duration takes twelve bytes, high byte first: eight for whole seconds, then four for
// nanoseconds. Only the lowest byte of the seconds is a parameter, so it reaches 255 at most; the
// startup timeout of 300 is therefore written out as 0x01, 0x2C where it is needed.
Bytes duration(std::uint8_t seconds, std::initializer_list<std::uint8_t> nanos = {0, 0, 0, 0}) {
  return bytes({{0, 0, 0, 0, 0, 0, 0, seconds}, nanos});
}

TEST(HostRecordsTest, AConfigCodesItsFieldsInWireOrder) {
  // Strings carry a four-byte length and the map a four-byte entry count, while the two secrets
  // follow each other with no header of their own. The closing 0 is the presence byte of the unset
  // tracing metadata.
  Bytes expected = bytes({{0, 0, 0, 1},
                          {0, 0, 0, 1, 'n'},
                          {0, 0, 0, 1, 's'},
                          {0, 0, 0, 1, 0, 0, 0, 1, 'K', 0, 0, 0, 1, 'V'},
                          {0, 0, 0, 1, 'p'},
                          {0, 0, 0, 1, 'd', 0, 0, 0, 1, 'e'},
                          {0}});
  // The half second in 2.5 becomes 500,000,000 nanoseconds, which is 0x1DCD6500. The restart count
  // is a plain four-byte integer between two durations, and the last two bytes are the flags,
  // false then true.
  for (const auto& part :
       {bytes({{0, 0, 0, 0, 0, 0, 0x01, 0x2C}, {0, 0, 0, 0}}), duration(30), duration(10),
        duration(2, {0x1D, 0xCD, 0x65, 0x00}), bytes({{0, 0, 0, 3}}), duration(10), bytes({{0, 1}})}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // Writing and reading are each held against the hand-written bytes, since a round trip alone
  // would still pass if both sides shared the same wrong order.
  EXPECT_EQ(coding(sampleConfig()), expected);
  EXPECT_EQ(decode<Config>(expected), sampleConfig());
}

TEST(HostRecordsTest, TracingMetadataSitsBetweenTheSecretsAndTheStartupTimeout) {
  auto config = sampleConfig();
  config.tracingMetadata = DistributedTracingMetadata{"t", "b"};
  auto data = coding(config);
  // The literal is split because a hex escape swallows every hex digit after it: "\x01e" would be
  // the single byte 0x1E. The pair is the last length byte and the only character of the second
  // secret, and adding 2 steps past both to the presence byte.
  auto secretsEnd = std::string(data.begin(), data.end())
                        .find(
                            "\x01"
                            "e") +
                    2;
  // Eleven bytes are one presence byte of 1 and two strings of five bytes each.
  EXPECT_EQ(Bytes(data.begin() + static_cast<long>(secretsEnd), data.begin() + static_cast<long>(secretsEnd) + 11),
            bytes({{1}, {0, 0, 0, 1, 't'}, {0, 0, 0, 1, 'b'}}));
  EXPECT_EQ(decode<Config>(data), config);
}

TEST(HostRecordsTest, EnumerationsCodeTheirTagsFromOne) {
  EXPECT_EQ(coding(EngineConfig::embeddedNode), (Bytes{0, 0, 0, 2}));
  EXPECT_EQ(coding(EngineConfig::subprocess), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(decode<LogLevel>(Bytes{0, 0, 0, 6}), LogLevel::fatal);
  // Zero lies below the first tag and seven just above the 6 of fatal, so both ends of the range
  // are tried.
  for (const Bytes& bad : {Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 7}}) {
    try {
      decode<LogLevel>(bad);
      // ADD_FAILURE lets the loop go on to the other tag, where FAIL would leave the test.
      ADD_FAILURE() << "read a level from tag " << int(bad[3]);
    } catch (const BindingInternalError& error) {
      EXPECT_EQ(error.value(), Case::unexpectedEnumCase);
    }
  }
  EXPECT_THROW(decode<InboundRequestDestination>(Bytes{0, 0, 0, 3}), BindingInternalError);
}

TEST(HostRecordsTest, RequestErrorMethodNotImplementedCodesMethodAndDestination) {
  RequestError error(RequestError::MethodNotImplemented{"x", InboundRequestDestination::host});
  // The case tag comes first, then the payload in member order: "x" (0x78) behind its length, then
  // host as tag 2. The case tag is not the errorCode, which is 1 for this same case.
  auto expected = bytes({{0, 0, 0, 2}, {0, 0, 0, 1}, {0x78}, {0, 0, 0, 2}});
  EXPECT_EQ(coding(error), expected);
  EXPECT_EQ(decode<RequestError>(expected), error);
  // The destination inside the error accepts only its own tags.
  EXPECT_THROW(decode<RequestError>(bytes({{0, 0, 0, 2}, {0, 0, 0, 1}, {0x78}, {0, 0, 0, 3}})), BindingInternalError);
}

TEST(HostRecordsTest, SendErrorTagsSelectTheirCases) {
  EXPECT_EQ(decode<SendError>(Bytes{0, 0, 0, 1}), SendError(SendError::Timeout{}));
  // Tag 6 is followed by its message, while tags 1 and 7 stand alone in four bytes because their
  // cases carry nothing.
  EXPECT_EQ(decode<SendError>(bytes({{0, 0, 0, 6}, {0, 0, 0, 2, 'h', 'i'}})), SendError(SendError::RequestError("hi")));
  EXPECT_EQ(decode<SendError>(Bytes{0, 0, 0, 7}), SendError(SendError::InternalCommunicationError{}));
  try {
    decode<SendError>(Bytes{0, 0, 0, 8});
    FAIL();
  } catch (const BindingInternalError& error) {
    EXPECT_EQ(error.value(), Case::unexpectedEnumCase);
  }
  EXPECT_EQ(decode<StartError>(Bytes{0, 0, 0, 2}), StartError(StartError::StopRequested{}));
  EXPECT_EQ(decode<StopError>(Bytes{0, 0, 0, 3}), StopError(StopError::InternalCommunicationError{}));
  EXPECT_EQ(decode<NativeSentryClientError>(bytes({{0, 0, 0, 1}, {0, 0, 0, 3, 'b', 'a', 'd'}})),
            NativeSentryClientError(NativeSentryClientError::InvalidDsn("bad")));
}

TEST(HostRecordsTest, ASendResponseEndsAfterItsDataWithoutTimings) {
  auto response = decode<CoordinatorSendResponse>(bytes({{0, 0, 0, 2, 0x7B, 0x7D}, {0}}));
  EXPECT_EQ(response, (CoordinatorSendResponse{Foundation::Data{0x7B, 0x7D}, std::nullopt}));
  // The byte after the data is a presence flag; a 2 is refused rather than taken as present.
  EXPECT_THROW(decode<CoordinatorSendResponse>(bytes({{0, 0, 0, 2, 0x7B, 0x7D}, {2}})), BindingInternalError);
  // Timings are checked by a round trip only, which also covers empty data and an empty second
  // part of the timing.
  CoordinatorSendResponse timed{Foundation::Data{}, CoordinatorResponseTiming{{{"a", 1.5}}, {}}};
  EXPECT_EQ(decode<CoordinatorSendResponse>(coding(timed)), timed);
}

TEST(HostRecordsTest, TerminationOutcomesReadTheirOptionalCode) {
  EXPECT_EQ(decode<TerminationOutcome>(Bytes{0, 1}), (TerminationOutcome{std::nullopt, true}));
  // The leading 1 says a code is present, the four 0xFF bytes read as a signed 32-bit -1, and the
  // last 0 is the false flag.
  EXPECT_EQ(decode<TerminationOutcome>(Bytes{1, 0xFF, 0xFF, 0xFF, 0xFF, 0}), (TerminationOutcome{-1, false}));
}

TEST(HostRecordsTest, RecordsCompareAndHashOverEveryField) {
  auto a = sampleConfig();
  auto b = sampleConfig();
  EXPECT_EQ(a, b);
  // Equal records must hash alike. Nothing is asked of the hashes once the records differ, as
  // collisions are allowed.
  EXPECT_EQ(std::hash<Config>{}(a), std::hash<Config>{}(b));
  b.enablePerformanceMetrics = false;
  EXPECT_NE(a, b);
  // The two Timeout values collapse into one element, which needs both equality and the hash to
  // agree, so three insertions leave two.
  std::unordered_set<SendError> errors{SendError(SendError::Timeout{}), SendError(SendError::Timeout{}),
                                       SendError(SendError::RequestError("a"))};
  EXPECT_EQ(errors.size(), 2u);
}

// One row of the table below. The error comes through a function returning the base class, so
// errors of unrelated types fit the same row while the row stays copyable, as a test parameter
// must be.
struct DescriptionCase {
  const char* name;
  std::function<const Foundation::Error&()> error;
  const char* description;
  std::int64_t code;
};

class ErrorDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(ErrorDescriptionTest, DescribesItselfByItsReflectedForm) {
  const auto& error = GetParam().error();
  EXPECT_EQ(error.errorDescription(), GetParam().description);
  EXPECT_EQ(error.localizedDescription(), GetParam().description);
  EXPECT_EQ(error.errorCode(), GetParam().code);
  EXPECT_FALSE(error.failureReason().has_value());
  EXPECT_FALSE(error.recoverySuggestion().has_value());
}

// The error moves into shared ownership held by the returned function, so copies of a row refer to
// one object, and the reference stays valid for as long as a copy of the function exists.
template <class E>
std::function<const Foundation::Error&()> make(E value) {
  auto shared = std::make_shared<E>(std::move(value));
  // The return type must be spelled out: a deduced one would return a copy of the error, and the
  // reference would then not refer to the shared object.
  return [shared]() -> const Foundation::Error& { return *shared; };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorDescriptionTest,
    ::testing::Values(
        DescriptionCase{"Timeout", make(SendError(SendError::Timeout{})), "TolvaneHostShared.SendError.Timeout", 1},
        DescriptionCase{"SendRequestError", make(SendError(SendError::RequestError("say \"hi\"\n"))),
                        R"(TolvaneHostShared.SendError.RequestError("say \"hi\"\n"))", 0},
        DescriptionCase{
            "MethodNotImplemented",
            make(RequestError(RequestError::MethodNotImplemented{"a.b", InboundRequestDestination::host})),
            R"(TolvaneHostShared.RequestError.MethodNotImplemented("a.b", TolvaneHostShared.InboundRequestDestination.host))",
            1},
        DescriptionCase{"Other", make(RequestError(RequestError::Other("x\\y"))),
                        R"(TolvaneHostShared.RequestError.Other("x\\y"))", 0},
        DescriptionCase{"StopRequested", make(StartError(StartError::StopRequested{})),
                        "TolvaneHostShared.StartError.StopRequested", 1},
        DescriptionCase{"AlreadyStopping", make(StopError(StopError::AlreadyStopping{})),
                        "TolvaneHostShared.StopError.AlreadyStopping", 1},
        DescriptionCase{"InvalidDsn", make(NativeSentryClientError(NativeSentryClientError::InvalidDsn("\x01"))),
                        R"(TolvaneHostShared.NativeSentryClientError.InvalidDsn("\u{01}"))", 0},
        DescriptionCase{"StaleHandle", make(BindingInternalError(Case::unexpectedStaleHandle)),
                        "The object in the handle map has been dropped already", 8},
        DescriptionCase{"HostPanic", make(BindingInternalError::hostPanic("oops")), "oops", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostRecordsTest, TheBindingErrorsPlainFormIsItsCaseName) {
  EXPECT_EQ(BindingInternalError(Case::unexpectedStaleHandle).debugDescription(), "unexpectedStaleHandle");
  // Unlike errorDescription, which yields the bare panic message, the debug form names the case
  // and its label and escapes the quote.
  EXPECT_EQ(BindingInternalError::hostPanic("a\"b").debugDescription(), R"(hostPanic(message: "a\"b"))");
  EXPECT_EQ(BindingInternalError(Case::unexpectedHostCallError).errorDescription(),
            "CALL_ERROR but no errorClass specified");
}

TEST(HostRecordsTest, PrintingAConfigHidesItsSecrets) {
  auto config = sampleConfig();
  // Long, distinctive values replace the one-letter secrets of the sample, since "d" or "e" could
  // turn up anywhere in the printed text. The secrets are also printed alone, so that hiding them
  // does not depend on the config around them.
  config.secrets = Secrets{"database-key-value", "signature-secret-value"};
  std::string printed = ::testing::PrintToString(config) + ::testing::PrintToString(config.secrets);
  EXPECT_EQ(printed.find("database-key-value"), std::string::npos);
  EXPECT_EQ(printed.find("signature-secret-value"), std::string::npos);
  EXPECT_NE(printed.find("<redacted>"), std::string::npos);
}

}  // namespace
