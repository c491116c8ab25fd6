#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "DictationServiceStandIn/DictationServiceStandIn.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "Foundation/URLRequest.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationTransport.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace tolvane::testing {
namespace {

using MediaAndDictation::URLSessionWebSocketMessage;
using MediaAndDictation::URLSessionWebSocketTask;

// The delegate's callbacks as they came, on the session's delegate queue.
struct DelegateCalls {
  std::mutex mutex;
  std::vector<std::string> calls;
};

class TransportWebSocketSessionTest : public ::testing::Test {
 protected:
  TransportWebSocketSessionTest() {
    DictationServiceStandIn::ServiceOptions options;
    options.sessionStartDelay = std::chrono::milliseconds(0);
    options.log = [lines = serviceLines_](const std::string& line) {
      std::lock_guard lock(lines->mutex);
      lines->calls.push_back(line);
    };
    service_ = std::make_unique<DictationServiceStandIn::DictationService>(std::move(options));
    auto delegate = std::make_shared<MediaAndDictation::WebSocketDelegate>();
    delegate->onOpen = [calls = calls_](const std::shared_ptr<URLSessionWebSocketTask>&) {
      std::lock_guard lock(calls->mutex);
      calls->calls.emplace_back("open");
    };
    delegate->onClose = [calls = calls_](const std::shared_ptr<URLSessionWebSocketTask>&, std::int64_t code) {
      std::lock_guard lock(calls->mutex);
      calls->calls.push_back("close " + std::to_string(code));
    };
    session_ = MediaAndDictation::standardURLSessionFactory()(delegate);
  }
  ~TransportWebSocketSessionTest() override { session_->invalidateAndCancel(); }

  std::shared_ptr<URLSessionWebSocketTask> task(const std::string& query = "") {
    Foundation::URLRequest request(*Foundation::URL::fromString("ws://127.0.0.1:" + std::to_string(service_->port()) +
                                                                "/transcribe/v1.4/stream" + query));
    request.allHTTPHeaderFields["Authorization"] = "Bearer demo";
    auto made = session_->webSocketTask(request);
    made->resume();
    return made;
  }
  static URLSessionWebSocketMessage received(const std::shared_ptr<URLSessionWebSocketTask>& task) {
    return runBlocking([task]() -> Async<URLSessionWebSocketMessage> {
      auto receiving = task->receive();
      co_return co_await std::move(receiving);
    });
  }
  // The code of the receive's failure; 0 when it succeeded.
  static std::int64_t receiveFailure(const std::shared_ptr<URLSessionWebSocketTask>& task) {
    try {
      (void)received(task);
    } catch (const Foundation::NSError& error) {
      return error.code();
    }
    return 0;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(calls_->mutex);
    return calls_->calls;
  }

  bool serviceLogged(const std::string& text) {
    std::lock_guard lock(serviceLines_->mutex);
    for (const auto& line : serviceLines_->calls)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  std::shared_ptr<DelegateCalls> serviceLines_ = std::make_shared<DelegateCalls>();
  std::unique_ptr<DictationServiceStandIn::DictationService> service_;
  std::shared_ptr<DelegateCalls> calls_ = std::make_shared<DelegateCalls>();
  std::shared_ptr<MediaAndDictation::URLSession> session_;
};

std::string typeOf(const URLSessionWebSocketMessage& message) {
  return std::string(boost::json::parse(message.payload).as_object().at("type").as_string());
}

TEST_F(TransportWebSocketSessionTest, FramesArriveInOrderAndTheDelegateHearsTheOpen) {
  auto stream = task();
  auto first = received(stream);
  EXPECT_EQ(first.kind, URLSessionWebSocketMessage::Kind::string);
  EXPECT_EQ(typeOf(first), "session_started");
  stream->send(R"({"message_type":"input_audio_chunk","audio_base_64":"","commit":true,"sample_rate":16000})");
  EXPECT_EQ(typeOf(received(stream)), "partial_transcript");
  EXPECT_EQ(typeOf(received(stream)), "final_transcript");
  ASSERT_TRUE(waitUntil([this] { return !calls().empty(); }));
  EXPECT_EQ(calls().front(), "open");
  // Cancelled: this receive and every later one fail with -999.
  stream->cancel(MediaAndDictation::kCloseCodeNormalClosure);
  EXPECT_EQ(receiveFailure(stream), MediaAndDictation::kNSURLErrorCancelled);
  EXPECT_EQ(receiveFailure(stream), MediaAndDictation::kNSURLErrorCancelled);
}

TEST_F(TransportWebSocketSessionTest, AURLTooLongFailsTheReceiveWithTheBadURLError) {
  // As 40,000 key terms make it: "keyterms=a,a,…".
  std::string terms = "?keyterms=a";
  for (int index = 1; index < 40000; ++index) terms += ",a";
  auto stream = task(terms);
  EXPECT_EQ(receiveFailure(stream), -1000);
  EXPECT_TRUE(calls().empty());
}

TEST_F(TransportWebSocketSessionTest, ATaskLetGoWithoutACancelClosesItsConnection) {
  auto stream = task();
  EXPECT_EQ(typeOf(received(stream)), "session_started");
  EXPECT_FALSE(serviceLogged("ended after"));
  stream.reset();
  EXPECT_TRUE(waitUntil([this] { return serviceLogged("session 1 ended after 0 chunks"); }));
}

TEST_F(TransportWebSocketSessionTest, AClosedServiceFailsThePendingReceive) {
  auto stream = task();
  EXPECT_EQ(typeOf(received(stream)), "session_started");
  service_.reset();
  EXPECT_NE(receiveFailure(stream), 0);
}

}  // namespace
}  // namespace tolvane::testing
