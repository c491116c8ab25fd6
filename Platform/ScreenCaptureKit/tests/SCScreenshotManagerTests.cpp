// The screenshots of a rectangle: the window server's picture, its failure
// and the missing access, delivered off the caller's thread.
#include "ScreenCaptureKit/SCScreenshotManager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationServices/PermissionService.hpp"
#include "CoreGraphics/ScreenPictureService.hpp"

using namespace ScreenCaptureKit;

namespace {

// Gives both screen capture questions the answer fixed at construction, so a test settles the
// access before the capture reaches its check on the queue. Automation is answered with 0 whatever
// is asked.
class FixedPermissions final : public ApplicationServices::PermissionService {
 public:
  explicit FixedPermissions(bool screenCapture) : screenCapture_(screenCapture) {}
  std::int32_t determinePermissionToAutomate(const std::string& /*bundleIdentifier*/, std::uint32_t /*eventClass*/,
                                             std::uint32_t /*eventID*/, bool /*askUserIfNeeded*/) const override {
    return 0;
  }
  bool preflightScreenCaptureAccess() const override { return screenCapture_; }
  bool requestScreenCaptureAccess() const override { return screenCapture_; }

 private:
  bool screenCapture_;
};

// Answers every rectangle with a picture of its size (scale 2) or the
// failure it was given, and keeps the rectangles asked for.
class RecordingPictures final : public CoreGraphics::ScreenPictureService {
 public:
  explicit RecordingPictures(std::optional<std::string> failure = std::nullopt) : failure_(std::move(failure)) {}

  CoreGraphics::ScreenPicture pictureOfWindow(std::uint32_t /*windowNumber*/) const override { return {}; }
  CoreGraphics::ScreenPicture pictureOfScreen(std::optional<std::uint32_t> /*display*/) const override { return {}; }
  // Runs on the screenshot queue's thread while the test thread may call `rects()`, so the list is
  // touched only under the lock. The rectangle is recorded before the answer is chosen, so a
  // request that fails still counts as asked.
  CoreGraphics::ScreenPicture pictureOfRect(Foundation::CGRect rect) const override {
    {
      std::lock_guard lock(mutex_);
      rects_.push_back(rect);
    }
    if (failure_) return {nullptr, failure_};
    // A zero width gives neither an image nor an error, which is how this service reports a
    // rectangle showing nothing; the height is not looked at.
    if (rect.size.width == 0) return {};
    // Two pixels for each unit: 300 by 150 gives 600 by 300, and a buffer of 600 * 300 * 4 =
    // 720000 bytes.
    auto width = static_cast<std::int64_t>(rect.size.width * 2);
    auto height = static_cast<std::int64_t>(rect.size.height * 2);
    return {CoreGraphics::CGImage::make(width, height, std::vector<std::uint8_t>(width * height * 4, 0xFF)),
            std::nullopt};
  }
  std::vector<Foundation::CGRect> rects() const {
    std::lock_guard lock(mutex_);
    return rects_;
  }

 private:
  std::optional<std::string> failure_;
  // Mutable, like the list below, because the service's methods are const and still have to lock
  // and record.
  mutable std::mutex mutex_;
  mutable std::vector<Foundation::CGRect> rects_;
};

struct Outcome {
  std::shared_ptr<const SCScreenshotOutput> output;
  Foundation::AnyError error;
  std::thread::id thread;
};

// Takes one screenshot and waits, within a bound, for its completion.
Outcome capture(Foundation::CGRect rect) {
  // Shared with the handler, so a completion that comes after the wait has given up still finds a
  // live promise. It also keeps the lambda copyable, which a promise captured by value would not.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  SCScreenshotManager::captureScreenshotWithRect(
      rect, {}, [promise](std::shared_ptr<const SCScreenshotOutput> output, Foundation::AnyError error) {
        promise->set_value({output, error, std::this_thread::get_id()});
      });
  // The bound turns a lost completion into a failure instead of a hang. `ADD_FAILURE` is used
  // because a fatal assertion cannot stand in a function that returns a value.
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the screenshot never completed";
    return {};
  }
  return future.get();
}

// Returns a reference even when the error is null or of another type: the failed expectation is
// recorded, and the static error with code 0 stands in, so the caller's comparisons go on without
// a null dereference.
const Foundation::NSError& nsError(const Foundation::AnyError& error) {
  auto* ns = dynamic_cast<const Foundation::NSError*>(error.get());
  EXPECT_NE(ns, nullptr);
  static const Foundation::NSError none("", 0);
  return ns != nullptr ? *ns : none;
}

class SCScreenshotManagerTest : public ::testing::Test {
 protected:
  // Call before `capture`: the code under test finds both services through process-wide
  // installation, not through arguments.
  void install(bool access, std::shared_ptr<RecordingPictures> pictures) {
    ApplicationServices::installPermissionService(std::make_shared<FixedPermissions>(access));
    // Copied before the move below, so the test can still read the recorded rectangles once the
    // service has been handed over.
    pictures_ = pictures;
    CoreGraphics::installScreenPictureService(std::move(pictures));
  }
  ~SCScreenshotManagerTest() override { ApplicationServices::installPermissionService(nullptr); }

  std::shared_ptr<RecordingPictures> pictures_;
};

TEST_F(SCScreenshotManagerTest, TheRectanglesPictureArrivesOffTheCallersThread) {
  install(true, std::make_shared<RecordingPictures>());
  const Foundation::CGRect rect{{10, 20}, {300, 150}};
  auto outcome = capture(rect);
  ASSERT_NE(outcome.output, nullptr);
  EXPECT_EQ(outcome.error, nullptr);
  ASSERT_NE(outcome.output->sdrImage, nullptr);
  EXPECT_EQ(outcome.output->sdrImage->width(), 600);
  EXPECT_EQ(outcome.output->sdrImage->height(), 300);
  EXPECT_EQ(outcome.output->hdrImage, nullptr);
  EXPECT_NE(outcome.thread, std::this_thread::get_id());
  // Comparing the whole list shows that the window server was asked exactly once, with the
  // rectangle unchanged.
  EXPECT_EQ(pictures_->rects(), std::vector<Foundation::CGRect>{rect});
}

TEST_F(SCScreenshotManagerTest, FailuresAreStreamErrors) {
  struct Case {
    const char* name;
    bool access;
    std::optional<std::string> failure;
    std::int64_t code;
    std::string description;
    // Access is checked before the window server is asked, so a declined capture must leave the
    // recorder empty.
    bool asksWindowServer;
  };
  for (const auto& c :
       {Case{"no access", false, std::nullopt, kSCStreamErrorUserDeclined,
             "The user declined TCCs for application, window, display capture", false},
        Case{"window server failure", true, "scripted", kSCStreamErrorFailedToStart, "scripted", true}}) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case starts the count at zero, so the earlier case cannot affect the
    // check at the end of the loop.
    install(c.access, std::make_shared<RecordingPictures>(c.failure));
    auto outcome = capture({{0, 0}, {10, 10}});
    EXPECT_EQ(outcome.output, nullptr);
    ASSERT_NE(outcome.error, nullptr);
    const auto& error = nsError(outcome.error);
    EXPECT_EQ(error.domain(), kSCStreamErrorDomain);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.description(), c.description);
    EXPECT_EQ(pictures_->rects().size(), c.asksWindowServer ? 1U : 0U);
  }
}

// No image without an error is still a success: the handler gets an output object whose `sdrImage`
// is null.
TEST_F(SCScreenshotManagerTest, ARectangleShowingNothingGivesNoImage) {
  install(true, std::make_shared<RecordingPictures>());
  auto outcome = capture({{0, 0}, {0, 0}});
  ASSERT_NE(outcome.output, nullptr);
  EXPECT_EQ(outcome.error, nullptr);
  EXPECT_EQ(outcome.output->sdrImage, nullptr);
}

}  // namespace
