/*
 * Serves a real 1000-byte file through the local scheme handler and checks status, headers and
 * bytes for whole files, ranges, bad requests and stopped tasks. Each test builds a task, starts
 * it and polls the main loop until the page has recorded its finish. Errors take the same path:
 * the handler answers them as responses with a status and then finishes the task, so one helper
 * can wait for both outcomes.
 */
#include "TolvaneDesktopApp/WebViewImages/WebViewLocalSchemeHandler.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "SchemeRecordingPage.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "WebKit/WebContentBackend.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

class WebViewLocalSchemeHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/local-scheme-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::string bytes;
    // Each byte tells its offset modulo 251, so a test can see where a range began: offset 900
    // holds 900 - 3 × 251 = 147. Offsets 251 apart hold the same value.
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i % 251));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any task reads it.
    std::ofstream(root_ / "clip.mp4", std::ios::binary) << bytes;
    fs::create_directories(root_ / "folder");
    // The temporary folder is the only root the handler may serve from; paths elsewhere count as
    // forbidden.
    handler_ = std::make_shared<WebViewLocalSchemeHandler>(std::vector<fs::path>{root_});
  }
  void TearDown() override { fs::remove_all(root_); }

  std::shared_ptr<WebKit::WKURLSchemeTask> makeTask(const std::string& query,
                                                    std::map<std::string, std::string> headers = {}) {
    Foundation::URLRequest request(*Foundation::URL::fromString("local://file" + query));
    request.allHTTPHeaderFields = std::move(headers);
    return std::make_shared<WebKit::WKURLSchemeTask>(++nextTask_, std::move(request), page_);
  }
  // Starts a task and runs the main loop until it is answered.
  Foundation::URLResponse served(const std::shared_ptr<WebKit::WKURLSchemeTask>& task) {
    handler_->start(task);
    // An ASSERT cannot be used in a function that returns a value, so a time-out is recorded here
    // and an empty response may be returned, which then fails the caller's checks.
    EXPECT_TRUE(testing::waitUntil([&] {
      loop_.poll();
      // Only the latest finish is compared, so tasks must be served one after the other.
      return !page_->finished().empty() && page_->finished().back() == task->identifier();
    }));
    return page_->response(task->identifier()).value_or(Foundation::URLResponse{});
  }
  std::string clip() const { return "?path=" + (root_ / "clip.mp4").string(); }

  testing::DrivenMainLoop loop_;
  fs::path root_;
  std::shared_ptr<testing::SchemeRecordingPage> page_ = std::make_shared<testing::SchemeRecordingPage>();
  std::shared_ptr<WebViewLocalSchemeHandler> handler_;
  WebKit::SchemeTaskId nextTask_ = 0;
};

TEST_F(WebViewLocalSchemeHandlerTest, AWholeFileIs200WithItsHeaders) {
  auto task = makeTask(clip());
  auto response = served(task);
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(response.httpVersion, "HTTP/1.1");
  EXPECT_EQ(response.allHeaderFields.at("Accept-Ranges"), "bytes");
  EXPECT_EQ(response.allHeaderFields.at("Content-Length"), "1000");
  EXPECT_EQ(response.allHeaderFields.at("Content-Type"), "video/mp4");
  EXPECT_EQ(response.allHeaderFields.at("Access-Control-Allow-Origin"), "*");
  // The request carried no session id, so none is made up for the response.
  EXPECT_FALSE(response.allHeaderFields.contains("X-Playback-Session-Id"));
  EXPECT_EQ(page_->data(task->identifier())->bytes().size(), 1000U);
}

struct RangeCase {
  const char* range;
  int status;
  // Null when the range is refused, as is the length; both are read only for status 206.
  const char* contentRange;
  const char* contentLength;
  // The offset in the file of the first byte served, from which the expected byte value is worked
  // out.
  std::size_t first;
};

TEST_F(WebViewLocalSchemeHandlerTest, RangesArePartialContentWithinTheFile) {
  // Both ends of a range are inclusive and the end is cut to the file: 900-5000 becomes 900-999,
  // which is 999 - 900 + 1 = 100 bytes. A start at or past 1000 leaves nothing to serve and gives
  // 500.
  const RangeCase cases[] = {
      {"bytes=0-1", 206, "bytes 0-1/1000", "2", 0},
      {"bytes=900-5000", 206, "bytes 900-999/1000", "100", 900},
      {"bytes=100-199", 206, "bytes 100-199/1000", "100", 100},
      // One byte is a range too; the last byte is the last one served.
      {"bytes=5-5", 206, "bytes 5-5/1000", "1", 5},
      {"bytes=999-999", 206, "bytes 999-999/1000", "1", 999},
      {"bytes=1000-1000", 500, nullptr, nullptr, 0},
      {"bytes=2000-3000", 500, nullptr, nullptr, 0},
      // One byte is a range too; the last byte is one, the byte past it none.
      {"bytes=5-5", 206, "bytes 5-5/1000", "1", 5},
      {"bytes=999-999", 206, "bytes 999-999/1000", "1", 999},
      {"bytes=1000-1000", 500, nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    auto task = makeTask(clip(), {{"Range", c.range}});
    auto response = served(task);
    EXPECT_EQ(response.statusCode, c.status) << c.range;
    if (c.status != 206) {
      EXPECT_EQ(response.allHeaderFields.at("Content-Type"), "application/octet-stream") << c.range;
      // Leaves before the null header texts of a refused range would be compared.
      continue;
    }
    // A partial response carries no HTTP version, while the whole-file and error responses name
    // HTTP/1.1.
    EXPECT_EQ(response.httpVersion, std::nullopt) << c.range;
    EXPECT_EQ(response.allHeaderFields.at("Content-Range"), c.contentRange) << c.range;
    EXPECT_EQ(response.allHeaderFields.at("Content-Length"), c.contentLength) << c.range;
    auto bytes = page_->data(task->identifier())->bytes();
    // Stops the test here on empty data, since front() below needs at least one byte.
    ASSERT_FALSE(bytes.empty()) << c.range;
    EXPECT_EQ(std::to_string(bytes.size()), c.contentLength) << c.range;
    EXPECT_EQ(bytes.front(), static_cast<std::uint8_t>(c.first % 251)) << c.range;
  }
}

TEST_F(WebViewLocalSchemeHandlerTest, BadRequestsAre400AndMissingOrForbiddenPaths404AndFolders500) {
  struct Case {
    std::string query;
    std::map<std::string, std::string> headers;
    int status;
  };
  // A range needs the bytes unit and both ends in order, so 5-, -5 and 9-3 are all refused with
  // 400. A missing file and one outside the root both give 404, so the page cannot tell them
  // apart. The folder lies inside the root and exists but cannot be served as a file, hence 500.
  const Case cases[] = {
      {"", {}, 400},
      {"?path", {}, 400},
      {clip(), {{"range", "items=0-1"}}, 400},
      {clip(), {{"range", "bytes=5-"}}, 400},
      {clip(), {{"range", "bytes=-5"}}, 400},
      {clip(), {{"range", "bytes=9-3"}}, 400},
      {"?path=" + (root_ / "missing.mp4").string(), {}, 404},
      {"?path=/etc/hostname", {}, 404},
      {"?path=" + (root_ / "folder").string(), {}, 500},
  };
  for (const auto& c : cases) {
    auto response = served(makeTask(c.query, c.headers));
    EXPECT_EQ(response.statusCode, c.status) << c.query;
    EXPECT_EQ(response.httpVersion, "HTTP/1.1") << c.query;
    EXPECT_EQ(response.allHeaderFields.at("Content-Type"), "application/octet-stream") << c.query;
    // Errors carry this header too, so a page of another origin can read the status.
    EXPECT_EQ(response.allHeaderFields.at("Access-Control-Allow-Origin"), "*") << c.query;
  }
}

TEST_F(WebViewLocalSchemeHandlerTest, TheSessionIdIsEchoedAndAnEmptyOneIsNot) {
  // The range header is written in lower case here and with a capital in the range test; the
  // handler takes both.
  auto echoed = served(makeTask(clip(), {{"X-Playback-Session-Id", "S1"}, {"range", "bytes=0-1"}}));
  EXPECT_EQ(echoed.allHeaderFields.at("X-Playback-Session-Id"), "S1");
  auto empty = served(makeTask(clip(), {{"X-Playback-Session-Id", ""}}));
  EXPECT_FALSE(empty.allHeaderFields.contains("X-Playback-Session-Id"));
  // Parsing is called directly, without a task, because the session key does not appear in any
  // response.
  auto request = WebViewLocalSchemeHandler::parseRequest([&] {
    Foundation::URLRequest r(*Foundation::URL::fromString("local://f?path=/tmp/a.mov"));
    r.allHTTPHeaderFields = {{"range", "bytes=0-1"}, {"X-Playback-Session-Id", "S1"}};
    return r;
  }());
  // The key joins path, first byte, last byte and session id with hyphens, so another range of the
  // same file in the same session gets another key.
  EXPECT_EQ(request.sessionKey(), "/tmp/a.mov-0-1-S1");
}

TEST_F(WebViewLocalSchemeHandlerTest, AStoppedTaskGetsNoFurtherCall) {
  auto task = makeTask(clip());
  handler_->start(task);
  // The loop has not been polled since the start, so no answer can have reached the page before
  // the stop.
  task->markStopped();
  handler_->stop(task);
  // The count drops at the stop, even if the job behind the task is still reading.
  EXPECT_EQ(handler_->runningForTesting(), 0U);
  // Serving a second task to its end shows that the handler still works after a stop, and turns
  // the loop while the stopped job may still post.
  served(makeTask(clip()));
  // The stopped task's job holds the task until its end (and its answer's
  // turn on the loop); waiting for that keeps its post inside the test.
  EXPECT_TRUE(testing::waitUntil([&] {
    loop_.poll();
    // A count of one means that only this test's own pointer is left.
    return task.use_count() == 1;
  }));
  EXPECT_FALSE(page_->response(task->identifier()).has_value());
}

}  // namespace
}  // namespace tolvane
