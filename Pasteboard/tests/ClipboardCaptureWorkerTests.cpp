#include "Pasteboard/ClipboardCaptureWorker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClipboardSequenceWorldTest.hpp"
#include "Foundation/Error.hpp"
#include "Pasteboard/Service.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

using namespace std::chrono_literals;
using tolvane::ClipboardSequence;
using tolvane::Pasteboard::ClipboardCaptureWorker;
using tolvane::Pasteboard::Service;
using EntryCaptured = tolvane::XPC::Pasteboard::Event::EntryCaptured;

namespace {

class ClipboardCaptureWorkerTest : public ClipboardSequenceWorldTest {
 protected:
  ~ClipboardCaptureWorkerTest() override {
    if (worker_)
      onMain([this] {
        worker_->stop();
        return 0;
      });
    runUntilIdle();
  }

  std::shared_ptr<AppKit::NSPasteboard> board() { return AppKit::NSPasteboard::withName(kTestBoard); }

  ClipboardCaptureWorker::Environment captureEnvironment() {
    ClipboardCaptureWorker::Environment environment;
    environment.pasteboard = board();
    environment.sequence = ClipboardSequenceWorldTest::environment(true);
    environment.extraction.temporaryDirectory = folder_.path();
    environment.extraction.continuousClock = time().continuous();
    environment.continuousClock = time().continuous();
    environment.watchdogExit = [this](int code) { watchdogExit_ = code; };
    environment.sendForTesting = [this](const EntryCaptured& event) { sent_.push_back(event); };
    return environment;
  }

  // A worker of a service whose exits are recorded, started.
  void startWorker(bool captureCurrent, ClipboardCaptureWorker::Environment environment) {
    service_ = std::make_shared<Service>(
        "com.tolvane-m.macos.pasteboard", [this](int code) { exits_.push_back(code); }, environment);
    worker_ = std::make_shared<ClipboardCaptureWorker>(service_, std::nullopt, captureCurrent, environment);
    onMain([this] {
      worker_->start();
      return 0;
    });
    runUntilIdle();
  }

  // `kWriter` changes the test pasteboard and the server's line for it is
  // logged; returns its change count.
  std::int64_t change(const std::vector<std::string>& types = {}) {
    auto count = board()->changeCount() + 1;
    changeBoardTo(kTestBoard, count, types);
    logLine("pboard", "general",
            "Apple CFPasteboard general has new generation " + std::to_string(count) + ", pid: 4242");
    return count;
  }

  std::vector<std::int64_t> sentCounts() const {
    std::vector<std::int64_t> counts;
    for (const auto& event : sent_) counts.push_back(event.changeCount);
    return counts;
  }

  tolvane::testing::TemporaryFolder folder_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<ClipboardCaptureWorker> worker_;
  std::vector<EntryCaptured> sent_;
  std::vector<int> exits_;
  std::atomic<int> watchdogExit_{-1};
};

TEST_F(ClipboardCaptureWorkerTest, WithoutCaptureOfTheCurrentPasteboardOnlyLaterChangesAreSent) {
  changeBoardTo(kTestBoard, 3);
  startWorker(false, captureEnvironment());
  runFor(1s);
  EXPECT_TRUE(sent_.empty());
  auto later = change();
  runFor(300ms);
  EXPECT_EQ(sentCounts(), std::vector<std::int64_t>{later});
  EXPECT_EQ(sent_[0].entry.items.at(0).representations.at(0).content, "text");
  EXPECT_EQ(sent_[0].entry.sourceProcessId, 4242);
}

TEST_F(ClipboardCaptureWorkerTest, TheCurrentPasteboardIsSentFirstUnlessItCarriesAMarker) {
  changeBoardTo(kTestBoard, 3);
  startWorker(true, captureEnvironment());
  EXPECT_EQ(sentCounts(), std::vector<std::int64_t>{3});
  EXPECT_EQ(sent_[0].entry.sourceProcessId, std::nullopt);
}

TEST_F(ClipboardCaptureWorkerTest, ACurrentPasteboardThatIsEmptyOrMarkedIsNotSent) {
  changeBoardTo(kTestBoard, 3, {"org.nspasteboard.ConcealedType"});
  startWorker(true, captureEnvironment());
  runFor(1s);
  EXPECT_TRUE(sent_.empty());
}

// A secret is never stored because of where it sits on the pasteboard: the
// concealed marker on the second of two items keeps the copy out.
TEST_F(ClipboardCaptureWorkerTest, AMarkerOnTheSecondItemAloneKeepsTheCopyOut) {
  changeBoardTo(kTestBoard, 3, {}, std::vector<std::string>{"org.nspasteboard.ConcealedType"});
  startWorker(true, captureEnvironment());
  runFor(1s);
  EXPECT_TRUE(sent_.empty());
  auto count = board()->changeCount() + 1;
  changeBoardTo(kTestBoard, count, {}, std::vector<std::string>{"org.nspasteboard.ConcealedType"});
  logLine("pboard", "general",
          "Apple CFPasteboard general has new generation " + std::to_string(count) + ", pid: 4242");
  runFor(300ms);
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(logged("Unable to capture clipboard entry"));
}

TEST_F(ClipboardCaptureWorkerTest, AFailedExtractionIsLoggedOnceAndTheNextChangeStillCaptured) {
  auto environment = captureEnvironment();
  int calls = 0;
  environment.extractForTesting = [&calls](const ClipboardSequence::Element& element) {
    if (++calls == 1) throw std::runtime_error("unreadable");
    return tolvane::ClipboardEntryExtractor().extract(element);
  };
  startWorker(false, environment);
  change();
  runFor(300ms);
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(logged("Unable to capture clipboard entry"));
  auto second = change();
  runFor(300ms);
  EXPECT_EQ(sentCounts(), std::vector<std::int64_t>{second});
}

TEST_F(ClipboardCaptureWorkerTest, TwoStartsMakeOneObservationAndStopEndsIt) {
  startWorker(false, captureEnvironment());
  onMain([this] {
    worker_->start();
    return 0;
  });
  EXPECT_TRUE(worker_->isObserving());
  onMain([this] {
    worker_->stop();
    return 0;
  });
  runUntilIdle();
  EXPECT_FALSE(worker_->isObserving());
  EXPECT_TRUE(logged("Clipboard capture worker stopped"));
  change();
  runFor(1s);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(ClipboardCaptureWorkerTest, AnExtractionHeldPastTenSecondsEndsTheProcessThroughTheWatchdog) {
  auto environment = captureEnvironment();
  environment.extractForTesting = [this](const ClipboardSequence::Element& element) {
    // Held: ten seconds pass while the extraction runs.
    time().simulateSystemSleep(10s);
    EXPECT_TRUE(tolvane::testing::waitUntil([this] { return watchdogExit_.load() == 1; }));
    return tolvane::ClipboardEntryExtractor().extract(element);
  };
  startWorker(false, environment);
  change();
  runFor(300ms);
  EXPECT_EQ(watchdogExit_.load(), 1);
}

using ClipboardCaptureWorkerDeathTest = ClipboardCaptureWorkerTest;

TEST_F(ClipboardCaptureWorkerDeathTest, TheWatchdogEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto environment = captureEnvironment();
        environment.watchdogExit = nullptr;
        environment.extractForTesting = [this](const ClipboardSequence::Element&) -> tolvane::XPC::Pasteboard::Entry {
          time().simulateSystemSleep(10s);
          // The watchdog ends the process meanwhile; a bounded wait for it.
          (void)tolvane::testing::waitUntil([] { return false; });
          throw std::runtime_error("the watchdog did not end the process");
        };
        startWorker(false, environment);
        change();
        runFor(300ms);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
