/*
 * Exercises the dictation service over real loopback connections made with the application's
 * web-socket transport, so both ends are tested together. connect() opens a socket whose handlers
 * record events in a shared Heard, and the tests block in waitFor until the expected number of
 * messages or the end has been recorded. The fixture starts a fresh service for each test and
 * collects its log lines. Callbacks and log lines can arrive on other threads, so both records
 * have their own mutex.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "DictationServiceStandIn/DictationServiceStandIn.hpp"
#include "Foundation/URL.hpp"
#include "Foundation/URLRequest.hpp"
#include "URLTransport/WebSocketTransport.hpp"

namespace {

using tolvane::DictationServiceStandIn::DictationService;
using tolvane::DictationServiceStandIn::ServiceOptions;

// What one connection heard, in order; waits are bounded.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;
  // The flag is true for a binary message; the text is the payload.
  std::vector<std::pair<bool, std::string>> messages;
  bool ended = false;
  std::optional<std::int64_t> closeCode;
  std::optional<std::int64_t> failureCode;

  template <class P>
  bool waitFor(P condition) {
    std::unique_lock lock(mutex);
    // The condition runs with the mutex held, so it must not lock it again. The result is false if
    // the condition still does not hold after 20 seconds, which is why callers assert it.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return condition(*this); });
  }
};

// The handlers share ownership of heard, so a callback that comes late still has a valid record to
// write to.
struct Connection {
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
  std::shared_ptr<URLTransport::WebSocketConnection> socket;
};

Connection connect(const std::string& url, std::optional<std::string> token,
                   std::size_t maximum = URLTransport::kMaximumWebSocketMessageBytes) {
  Connection connection;
  Foundation::URLRequest request(*Foundation::URL::fromString(url));
  request.timeoutInterval = 20;
  // No token sends no header at all, while an empty one sends the prefix with nothing after it;
  // the refusal test needs both.
  if (token) request.allHTTPHeaderFields["Authorization"] = "Bearer " + *token;
  URLTransport::WebSocketHandlers handlers;
  auto heard = connection.heard;
  handlers.onOpen = [heard] {
    std::lock_guard lock(heard->mutex);
    heard->opened = true;
    heard->changed.notify_all();
  };
  handlers.onMessage = [heard](bool binary, std::string payload) {
    std::lock_guard lock(heard->mutex);
    heard->messages.emplace_back(binary, std::move(payload));
    heard->changed.notify_all();
  };
  // An end can carry a close code, a failure or neither, so ended is a flag of its own and waits
  // do not depend on the other two.
  handlers.onEnd = [heard](std::optional<std::int64_t> code, std::optional<Foundation::NSError> failure) {
    std::lock_guard lock(heard->mutex);
    heard->ended = true;
    heard->closeCode = code;
    if (failure) heard->failureCode = failure->code();
    heard->changed.notify_all();
  };
  connection.socket = URLTransport::openWebSocket(request, std::move(handlers), maximum);
  return connection;
}

std::string typeOf(const std::string& message) {
  auto value = boost::json::parse(message);
  return std::string(value.as_object().at("type").as_string());
}

// The sample rate only completes the message; the service does not read it.
std::string chunk(const std::string& base64, bool commit) {
  return boost::json::serialize(boost::json::object{
      {"message_type", "input_audio_chunk"}, {"audio_base_64", base64}, {"commit", commit}, {"sample_rate", 16000}});
}

class DictationServiceStandInTest : public ::testing::Test {
 protected:
  DictationServiceStandInTest() {
    ServiceOptions options;
    // Without the delay the first message comes as soon as the upgrade is done, which keeps the
    // tests short.
    options.sessionStartDelay = std::chrono::milliseconds(0);
    // The lambda runs on the service's thread, hence the lock. It shares ownership of the lines,
    // whose member initializer has already run when this constructor body starts.
    options.log = [lines = lines_](const std::string& line) {
      std::lock_guard lock(lines->mutex);
      lines->text.push_back(line);
    };
    service_ = std::make_unique<DictationService>(std::move(options));
  }
  std::string url(const std::string& path = "/transcribe/v1.4/stream?time_limit=360000") const {
    return "ws://127.0.0.1:" + std::to_string(service_->port()) + path;
  }
  std::vector<std::string> logLines() {
    std::lock_guard lock(lines_->mutex);
    return lines_->text;
  }

  struct Lines {
    std::mutex mutex;
    std::vector<std::string> text;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  // Declared last, so it is destroyed first and its thread is joined before the fixture's other
  // members go.
  std::unique_ptr<DictationService> service_;
};

TEST_F(DictationServiceStandInTest, ASessionStartsThenTheCommitGetsThePartialAndTheFinal) {
  auto connection = connect(url(), "demo-secret-token");
  // Testing for the end as well lets a dropped connection finish the wait at once instead of using
  // up the 20 seconds; the checks that follow then fail.
  ASSERT_TRUE(connection.heard->waitFor([](const Heard& h) { return h.messages.size() == 1 || h.ended; }));
  ASSERT_TRUE(connection.heard->opened);
  EXPECT_EQ(typeOf(connection.heard->messages[0].second), "session_started");
  // Malformed and over-deep frames are ignored; the chunks are counted.
  connection.socket->send("{");
  // The nesting is 300 deep, past the service's limit of 256. Neither this frame nor the one
  // before may add to the chunk count checked below.
  connection.socket->send(std::string(300, '[') + std::string(300, ']'));
  connection.socket->send(chunk("AAAA", false));
  connection.socket->send(chunk("AAE=", true));
  // Three messages are the session start, the partial and the final transcript.
  ASSERT_TRUE(connection.heard->waitFor([](const Heard& h) { return h.messages.size() == 3 || h.ended; }));
  EXPECT_EQ(typeOf(connection.heard->messages[1].second), "partial_transcript");
  auto final = boost::json::parse(connection.heard->messages[2].second).as_object();
  EXPECT_EQ(final.at("type").as_string(), "final_transcript");
  EXPECT_EQ(final.at("text").as_string(), "Hello from the simulated dictation service.");
  EXPECT_EQ(final.at("raw_text").as_string(), "Hello from the simulated dictation service.");
  EXPECT_FALSE(connection.heard->messages[2].first);
  connection.socket->close(1000);
  ASSERT_TRUE(connection.heard->waitFor([](const Heard& h) { return h.ended; }));
  EXPECT_EQ(connection.heard->closeCode, 1000);
  EXPECT_EQ(connection.heard->failureCode, std::nullopt);
  // Sizes and counts only: "AAAA" is 3 bytes, "AAE=" 2 (logged before the
  // final went out).
  bool sawCommit = false;
  for (const auto& line : logLines()) {
    // Every collected line is checked, not just the commit line, so the token may not show up in
    // the opening line either.
    EXPECT_EQ(line.find("demo-secret-token"), std::string::npos) << line;
    if (line.find("committed after 2 chunks, 5 audio bytes") != std::string::npos) sawCommit = true;
  }
  EXPECT_TRUE(sawCommit);
}

TEST_F(DictationServiceStandInTest, TheStreamErrorTokenAnswersTheCommitWithAnError) {
  auto connection = connect(url(), "demo-stream-error");
  ASSERT_TRUE(connection.heard->waitFor([](const Heard& h) { return h.messages.size() == 1 || h.ended; }));
  // A commit with empty audio is still a chunk and still gets its answer.
  connection.socket->send(chunk("", true));
  ASSERT_TRUE(connection.heard->waitFor([](const Heard& h) { return h.messages.size() == 2 || h.ended; }));
  auto error = boost::json::parse(connection.heard->messages[1].second).as_object();
  EXPECT_EQ(error.at("type").as_string(), "error");
  EXPECT_EQ(error.at("message").as_string(), "Simulated streaming failure");
  connection.socket->close(1000);
}

// Both cases must end before onOpen is called: the service answers 401 instead of upgrading, and
// the transport reports that as a bad server response.
TEST_F(DictationServiceStandInTest, WithoutABearerTokenTheUpgradeIsRefused) {
  for (const auto& token : std::vector<std::optional<std::string>>{std::nullopt, std::string()}) {
    auto connection = connect(url(), token);
    ASSERT_TRUE(connection.heard->waitFor([](const Heard& h) { return h.ended; }));
    EXPECT_FALSE(connection.heard->opened);
    EXPECT_EQ(connection.heard->failureCode, URLTransport::kNSURLErrorBadServerResponse);
  }
}

// The transport's limits, against the service: its first message,
// {"type":"session_started"}, is 26 bytes.
TEST_F(DictationServiceStandInTest, AMessageOverTheTransportsLimitEndsTheConnection) {
  // The limit is inclusive: 26 bytes still delivers the 26-byte message, while 25 must end the
  // connection with nothing delivered.
  auto onLimit = connect(url(), "demo", 26);
  ASSERT_TRUE(onLimit.heard->waitFor([](const Heard& h) { return !h.messages.empty() || h.ended; }));
  EXPECT_EQ(onLimit.heard->messages.size(), 1U);
  onLimit.socket->close(1000);
  auto past = connect(url(), "demo", 25);
  ASSERT_TRUE(past.heard->waitFor([](const Heard& h) { return h.ended; }));
  EXPECT_TRUE(past.heard->messages.empty());
  EXPECT_EQ(past.heard->failureCode, URLTransport::kNSURLErrorDataLengthExceedsMaximum);
}

TEST_F(DictationServiceStandInTest, URLsTheTransportCannotUseFailWithTheirCodes) {
  // 65536 characters is the longest URL; one more is a bad URL.
  const std::string base = url("/?k=");
  struct Case {
    std::string url;
    std::optional<std::int64_t> failure;
  };
  // The padding is worked out from the size of base, which varies with the digits of the port, so
  // the first URL is exactly at the maximum and the second one past it. The last URL is well
  // formed but has the http scheme, which gets a code of its own.
  const std::vector<Case> cases{
      {base + std::string(URLTransport::kMaximumWebSocketURLLength - base.size(), 'a'), std::nullopt},
      {base + std::string(URLTransport::kMaximumWebSocketURLLength - base.size() + 1, 'a'),
       URLTransport::kNSURLErrorBadURL},
      {"http://127.0.0.1:" + std::to_string(service_->port()) + "/", URLTransport::kNSURLErrorUnsupportedURL},
  };
  for (const auto& each : cases) {
    auto connection = connect(each.url, "demo");
    ASSERT_TRUE(connection.heard->waitFor([](const Heard& h) { return h.opened || h.ended; }));
    // The length is printed on failure because the URL itself can be over 65000 characters.
    EXPECT_EQ(connection.heard->failureCode, each.failure) << each.url.size();
    // Opening and failing must exclude each other: a row without a failure code has to open, and
    // the others must not.
    EXPECT_EQ(connection.heard->opened, !each.failure);
    connection.socket->close(1000);
  }
}

// The port comes from a service that did listen and was destroyed at the end of the inner scope.
// Its destructor has joined the thread and released the acceptor by then, so the connection
// attempt meets a port where that service no longer listens.
TEST(DictationServiceStandInClosedTest, ANoServiceHereIsCannotConnect) {
  std::uint16_t port = 0;
  {
    DictationService gone({});
    port = gone.port();
  }
  auto connection = connect("ws://127.0.0.1:" + std::to_string(port) + "/", "demo");
  ASSERT_TRUE(connection.heard->waitFor([](const Heard& h) { return h.ended; }));
  EXPECT_EQ(connection.heard->failureCode, URLTransport::kNSURLErrorCannotConnectToHost);
}

}  // namespace
