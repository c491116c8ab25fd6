/*
 * Pins the texts, codes and domain of the two error reason types, and how UnderlyingError joins a
 * reason to an optional cause. The reason supplies what a user reads, while the cause is kept
 * beside it and does not change that text. Codes follow the order of the cases from 0, so the row
 * order in these tables matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "TolvaneIPC/IPCErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/UnderlyingError.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

namespace {

using namespace tolvane;

TEST(IPCErrorReasonTest, DescribesEachCaseWithItsFixedText) {
  struct Case {
    IPCErrorReason reason;
    std::string description;
    std::int64_t code;
  };
  // The 3 in serverError is payload and not the error code: that row has code 0, while code 3
  // belongs to backendNotRunning.
  const Case cases[] = {
      {IPCErrorReason::serverError("abc", 3), "abc", 0},
      {IPCErrorReason::failedToSend(), "Failed to send request", 1},
      {IPCErrorReason::destinationUnavailable(), "Request destination is unavailable", 2},
      {IPCErrorReason::backendNotRunning(), "Backend is not running", 3},
      {IPCErrorReason::failedToDecodeOutput(), "Failed to decode response", 4},
      {IPCErrorReason::failedToEncodeInput(), "Failed to encode request", 5},
      {IPCErrorReason::requestTimedOut(), "Request timed out", 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reason.errorDescription(), c.description);
    EXPECT_EQ(c.reason.localizedDescription(), c.description);
    EXPECT_EQ(c.reason.errorCode(), c.code) << c.description;
    EXPECT_EQ(c.reason.errorDomain(), "TolvaneIPC.IPCErrorReason");
  }
  // The debug form names the type and case and shows both payload values, unlike the description,
  // which is the message alone.
  EXPECT_EQ(IPCErrorReason::serverError("abc", 3).debugDescription(),
            R"(TolvaneIPC.IPCErrorReason.serverError(message: "abc", code: 3))");
  EXPECT_EQ(IPCErrorReason::serverError("abc", 3), IPCErrorReason::serverError("abc", 3));
  // Equality covers the payload too, so the same message with another code is a different reason.
  EXPECT_FALSE(IPCErrorReason::serverError("abc", 3) == IPCErrorReason::serverError("abc", 4));
}

TEST(IPCErrorReasonTest, HandlerReasonsDescribeThemselvesWithTheirDetail) {
  struct Case {
    RequestHandlerErrorReason reason;
    std::string description;
  };
  const Case cases[] = {
      {RequestHandlerErrorReason::unexpectedSource("backend"), "Unexpected source: backend"},
      {RequestHandlerErrorReason::requestSourceExpectedToBeWebview("backend"), "Unexpected non webview source backend"},
      {RequestHandlerErrorReason::failedToAccessWindow("settings"), "Failed to find window for settings"},
      {RequestHandlerErrorReason::notImplemented(), "Handler not implemented"},
      {RequestHandlerErrorReason::failedToDecodeInput(), "Failed to decode request"},
      {RequestHandlerErrorReason::failedToEncodeOutput(), "Failed to encode response"},
      {RequestHandlerErrorReason::failedToProcess(), "Failed to process request"},
      {RequestHandlerErrorReason::notRunningStdioServer(), "Not running stdio server"},
  };
  // Codes count up from 0 in table order, so a row's position is its expected code:
  // notImplemented, the fourth row, must have code 3. A row placed elsewhere would fail along with
  // the rows it displaces.
  std::int64_t code = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.reason.errorDescription(), c.description);
    EXPECT_EQ(c.reason.errorCode(), code++) << c.description;
  }
}

TEST(IPCErrorReasonTest, UnderlyingErrorTakesItsTextsFromTheReason) {
  auto decoding = std::make_shared<DecodingError>(
      DecodingError::dataCorrupted({{}, "The given data was not valid JSON.", nullptr}));
  UnderlyingError<IPCErrorReason> error(IPCErrorReason::failedToDecodeOutput(), decoding);
  EXPECT_EQ(error.errorDescription(), "Failed to decode response");
  EXPECT_EQ(error.localizedDescription(), "Failed to decode response");
  EXPECT_EQ(error.failureReason(), std::nullopt);
  EXPECT_EQ(error.helpAnchor(), std::nullopt);
  // Compares pointers, so the error must hold the very object it was given and not a copy.
  EXPECT_EQ(error.underlying(), decoding);
  EXPECT_EQ(error.typeName(), "TolvaneIPC.UnderlyingError<TolvaneIPC.IPCErrorReason>");
  // The cause stays reachable from the platform form, for logs and reports.
  EXPECT_EQ(error.nsError().underlyingErrors().size(), 1u);

  // Without a second argument there is no cause, and the text is the message carried by
  // serverError; its code 7 does not show.
  UnderlyingError<IPCErrorReason> remote(IPCErrorReason::serverError("Window not found", 7));
  EXPECT_EQ(remote.localizedDescription(), "Window not found");
  EXPECT_EQ(remote.underlying(), nullptr);
}

}  // namespace
