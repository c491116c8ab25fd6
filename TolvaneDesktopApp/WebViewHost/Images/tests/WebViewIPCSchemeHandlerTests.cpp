/*
 * Checks how the handler shares, stops and answers image tasks, using a renderer that blocks until
 * the test opens its gate. While the gate is closed a job stays running, so a test can start or
 * stop tasks and count jobs at a known point. Answers reach the recording page through the main
 * loop, which turns only when the test polls it; expectations on answers therefore follow a
 * polling wait. Requests that need no rendering are told apart by a job count of zero straight
 * after the start.
 */
#include "TolvaneDesktopApp/WebViewImages/WebViewIPCSchemeHandler.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "SchemeRecordingPage.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageSourceErrors.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "WebKit/WebContentBackend.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::SchemeRecordingPage;

// A renderer held at a gate: each render waits (at most the bound) until
// the test opens it, and counts itself.
class GatedRenderer {
 public:
  // The returned function keeps a pointer to this object, so the object must outlive every render
  // made through it.
  IPCImageRenderer renderer() {
    return [this](const IPCImageKind&, const ImageSourceCancellation& cancelled) -> Result<ImageBytes> {
      // The count goes up before the start is signalled, so a test that has waited for the start
      // already sees this render counted.
      ++renders_;
      started_.notify();
      gate_.wait();
      // The flag is read after the gate, so a test may ask for failure at any moment before it
      // opens the gate. The cancellation is ignored on purpose below: a cancelled render still
      // returns bytes, which the handler must then discard.
      if (fail_) return Result<ImageBytes>::failure(ImagePipelineError::absentRepresentation());
      (void)cancelled;
      return Result<ImageBytes>::success(ImageBytes{1, 2, 3});
    };
  }
  void open() { gate_.notify(); }
  bool waitStarted() { return started_.wait(); }
  void failing() { fail_ = true; }
  int renders() const { return renders_; }

 private:
  testing::Event gate_;
  testing::Event started_;
  // Atomic because renders run off the test's thread, which reads the count and sets the failure
  // flag.
  std::atomic<int> renders_{0};
  std::atomic<bool> fail_{false};
};

class WebViewIPCSchemeHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/ipc-handler-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("XDG_CACHE_HOME", (root_ / "caches").c_str(), 1);
    handler_ = std::make_shared<WebViewIPCSchemeHandler>(gated_.renderer(), TOLVANE_SOURCE_TREE);
    // The log buffer belongs to the process and not to the fixture, so TearDown has to switch it
    // off again.
    Log::setBufferLogs(Log::BufferSettings{100});
  }
  void TearDown() override {
    Log::setBufferLogs(std::nullopt);
    // The gate opens before the handler goes, so a render still held by a test that ended early is
    // released and does not sit out its full wait.
    gated_.open();
    handler_.reset();
    fs::remove_all(root_);
  }

  std::shared_ptr<WebKit::WKURLSchemeTask> makeTask(const std::string& url) {
    return std::make_shared<WebKit::WKURLSchemeTask>(++nextTask_,
                                                     Foundation::URLRequest(*Foundation::URL::fromString(url)), page_);
  }
  // Runs the main loop until `condition` holds (at most the bound).
  template <class Condition>
  bool pollUntil(Condition condition) {
    return testing::waitUntil([&] {
      loop_.poll();
      return condition();
    });
  }
  // Lets every job that was released finish and its answers arrive.
  void settle() {
    testing::waitUntil([&] {
      loop_.poll();
      return handler_->runningJobsForTesting() == 0;
    });
    // A job can post its answer after the last poll and before the count reads zero; this extra
    // turn delivers it.
    loop_.poll();
  }
  std::string glyphURL() const { return "ipc://emoji-glyph?symbol=x"; }

  testing::DrivenMainLoop loop_;
  testing::LoggingScope logging_;
  fs::path root_;
  std::shared_ptr<SchemeRecordingPage> page_ = std::make_shared<SchemeRecordingPage>();
  GatedRenderer gated_;
  std::shared_ptr<WebViewIPCSchemeHandler> handler_;
  WebKit::SchemeTaskId nextTask_ = 0;
};

TEST_F(WebViewIPCSchemeHandlerTest, TwoTasksOfOneURLShareOneJobAndAreAnsweredInStartOrder) {
  auto first = makeTask(glyphURL());
  auto second = makeTask(glyphURL());
  handler_->start(first);
  handler_->start(second);
  // The second start joined the job of the first, as both have the same URL.
  EXPECT_EQ(handler_->runningJobsForTesting(), 1U);
  ASSERT_TRUE(gated_.waitStarted());
  gated_.open();
  ASSERT_TRUE(pollUntil([&] { return page_->finished().size() == 2; }));
  EXPECT_EQ(page_->finished(), (std::vector<WebKit::SchemeTaskId>{first->identifier(), second->identifier()}));
  // One render served both tasks.
  EXPECT_EQ(gated_.renders(), 1);
  EXPECT_EQ(page_->data(first->identifier()), page_->data(second->identifier()));
  EXPECT_EQ(page_->data(first->identifier()), (Foundation::Data{1, 2, 3}));
  auto response = page_->response(first->identifier());
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->mimeType, "image/png");
  EXPECT_EQ(response->expectedContentLength, 3);
  // A rendered image gets a plain response without an HTTP status, unlike a sprite, which is
  // answered with 200.
  EXPECT_EQ(response->statusCode, std::nullopt);
  EXPECT_EQ(handler_->runningJobsForTesting(), 0U);
}

TEST_F(WebViewIPCSchemeHandlerTest, StoppingOneOfTwoKeepsTheJobForTheOther) {
  auto first = makeTask(glyphURL());
  auto second = makeTask(glyphURL());
  handler_->start(first);
  handler_->start(second);
  first->markStopped();
  handler_->stop(first);
  // The job lives as long as one task still waits for it.
  EXPECT_EQ(handler_->runningJobsForTesting(), 1U);
  gated_.open();
  ASSERT_TRUE(pollUntil([&] { return page_->finished().size() == 1; }));
  EXPECT_EQ(page_->finished(), (std::vector<WebKit::SchemeTaskId>{second->identifier()}));
  EXPECT_FALSE(page_->response(first->identifier()).has_value());
}

TEST_F(WebViewIPCSchemeHandlerTest, StoppingTheOnlyTaskCancelsTheJobAndNothingIsDelivered) {
  auto only = makeTask(glyphURL());
  handler_->start(only);
  // Waiting for the start makes sure the job is stopped in the middle of its render and not before
  // it.
  ASSERT_TRUE(gated_.waitStarted());
  only->markStopped();
  handler_->stop(only);
  // The job leaves the count at the stop, although its render is still held at the gate.
  EXPECT_EQ(handler_->runningJobsForTesting(), 0U);
  gated_.open();
  settle();
  EXPECT_TRUE(page_->answers.empty());
  // A new task for the URL makes a new job.
  auto again = makeTask(glyphURL());
  handler_->start(again);
  EXPECT_EQ(handler_->runningJobsForTesting(), 1U);
  ASSERT_TRUE(pollUntil([&] { return page_->finished().size() == 1; }));
  // One render was the cancelled one and one the new job's, so the discarded bytes were not
  // reused.
  EXPECT_EQ(gated_.renders(), 2);
}

TEST_F(WebViewIPCSchemeHandlerTest, AStopAfterDeliveryLogsAnUnknownTaskOnce) {
  auto task = makeTask(glyphURL());
  handler_->start(task);
  gated_.open();
  ASSERT_TRUE(pollUntil([&] { return page_->finished().size() == 1; }));
  // Delivery removed the task from the handler, so this stop finds nothing to cancel. The single
  // record also shows that the delivery itself logged nothing.
  handler_->stop(task);
  auto logged = Log::gatherBufferedLogs();
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_EQ(logged[0].message, "[macos-app] IPC stop requested for unknown task");
  EXPECT_EQ(logged[0].level, Log::Level::info);
  EXPECT_TRUE(logging_.crashReporter().captures().empty());
}

TEST_F(WebViewIPCSchemeHandlerTest, AStopOfAnUnparsableURLLogsItsRequestAtLevelError) {
  // The task was never started; the handler rejects its URL before it looks for a job.
  handler_->stop(makeTask("ipc://nowhere"));
  auto logged = Log::gatherBufferedLogs();
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_EQ(logged[0].message, "[macos-app] Unrecognized stop request for IPC scheme\n\tRequest: ipc://nowhere");
  EXPECT_EQ(logged[0].level, Log::Level::error);
}

TEST_F(WebViewIPCSchemeHandlerTest, ABadURLAndAnUnknownSpriteFailAtOnceWithoutAJobOrALog) {
  auto bad = makeTask("ipc://image");
  handler_->start(bad);
  auto unknown = makeTask("ipc://tolvane-sprite/no-such-symbol");
  handler_->start(unknown);
  EXPECT_EQ(handler_->runningJobsForTesting(), 0U);
  // Failures never enter the finished list, so the wait counts answers: one failure for each of
  // the two tasks.
  ASSERT_TRUE(pollUntil([&] { return page_->answers.size() == 2; }));
  auto badError = page_->failure(bad->identifier());
  ASSERT_TRUE(badError.has_value());
  EXPECT_EQ(badError->code(), static_cast<std::int64_t>(IPCImageRequestError::Kind::invalidPath));
  auto unknownError = page_->failure(unknown->identifier());
  ASSERT_TRUE(unknownError.has_value());
  EXPECT_EQ(unknownError->domain(), "NSURLErrorDomain");
  EXPECT_EQ(unknownError->code(), -1100);
  EXPECT_EQ(gated_.renders(), 0);
  EXPECT_TRUE(Log::gatherBufferedLogs().empty());
}

TEST_F(WebViewIPCSchemeHandlerTest, ASpriteIsAnsweredAtOnceWithItsCacheHeaders) {
  auto sprite = makeTask("ipc://tolvane-sprite/magnifying-glass");
  handler_->start(sprite);
  EXPECT_EQ(handler_->runningJobsForTesting(), 0U);
  ASSERT_TRUE(pollUntil([&] { return page_->finished().size() == 1; }));
  auto response = *page_->response(sprite->identifier());
  auto bytes = page_->data(sprite->identifier())->bytes();
  EXPECT_EQ(response.statusCode, 200);
  EXPECT_EQ(response.allHeaderFields.at("Content-Type"), "image/svg+xml; charset=utf-8");
  // The age is one year in seconds: 365 × 86400 = 31536000.
  EXPECT_EQ(response.allHeaderFields.at("Cache-Control"), "max-age=31536000, immutable");
  // Compared with the bytes delivered, so a redrawn sprite does not break the test.
  EXPECT_EQ(response.allHeaderFields.at("Content-Length"), std::to_string(bytes.size()));
}

TEST_F(WebViewIPCSchemeHandlerTest, ACachedIconIsAnsweredWithoutAJob) {
  auto app = root_ / "Notes.app";
  fs::create_directories(app);
  // The key must equal the one the handler derives from the path and width=32; otherwise the
  // lookup misses and a job starts. The cache is not the handler's own, but the temporary folder
  // in the path keeps the entry apart from those of other tests.
  auto key = appIconCacheKey(app.string(), 32, std::nullopt, true);
  appIconCache().setObject({7, 7}, *key);
  auto task = makeTask("ipc://image?path=" + app.string() + "&width=32");
  handler_->start(task);
  EXPECT_EQ(handler_->runningJobsForTesting(), 0U);
  ASSERT_TRUE(pollUntil([&] { return page_->finished().size() == 1; }));
  // The bytes 7, 7 differ from the renderer's 1, 2, 3, so they can only come from the cache.
  EXPECT_EQ(page_->data(task->identifier()), (Foundation::Data{7, 7}));
}

TEST_F(WebViewIPCSchemeHandlerTest, AFailedRenderFailsEveryWaitingTaskWithItsError) {
  gated_.failing();
  auto first = makeTask(glyphURL());
  auto second = makeTask(glyphURL());
  handler_->start(first);
  handler_->start(second);
  gated_.open();
  ASSERT_TRUE(pollUntil([&] { return page_->answers.size() == 2; }));
  for (const auto& task : {first, second}) {
    auto error = page_->failure(task->identifier());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), "TolvaneDesktopApp.WebViewIPCSchemeHandler.ImagePipeline.Error");
  }
}

TEST_F(WebViewIPCSchemeHandlerTest, AHandlerThatGoesFailsItsWaitingTasksWithTheCancellationError) {
  auto task = makeTask(glyphURL());
  handler_->start(task);
  // The handler goes while the gate is still closed, so the render cannot answer first. The
  // waiting task must still get an answer, or the page's request would hang.
  handler_.reset();
  gated_.open();
  ASSERT_TRUE(pollUntil([&] { return page_->answers.size() == 1; }));
  auto error = page_->failure(task->identifier());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->domain(), "Swift.CancellationError");
}

TEST(WebViewIPCSchemeHandlerResponseTest, TheKindsMIMETypes) {
  // Every request has the same URL, so the MIME type can depend on the kind alone.
  auto request = [](IPCImageKind kind) { return IPCImageRequest{*Foundation::URL::fromString("ipc://x"), kind}; };
  EXPECT_EQ(WebViewIPCSchemeHandler::makeResponse({1}, request(IPCImageContactThumbnail{"a", std::nullopt})).mimeType,
            "image/jpeg");
  EXPECT_EQ(WebViewIPCSchemeHandler::makeResponse({1}, request(IPCImageFilePreview{"/a", {}})).mimeType, "image/png");
  auto sprite = WebViewIPCSchemeHandler::makeResponse({1, 2}, request(IPCImageIconSprite{"a"}));
  // The type stands here without the charset that the Content-Type header of an answered sprite
  // adds.
  EXPECT_EQ(sprite.mimeType, "image/svg+xml");
  EXPECT_EQ(sprite.expectedContentLength, 2);
}

}  // namespace
}  // namespace tolvane
