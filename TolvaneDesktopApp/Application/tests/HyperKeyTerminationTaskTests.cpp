// The Hyper key's termination task: the keyboards' remapping is reset only
// while the Hyper key is enabled, and a refused reset is logged.
#include "TolvaneDesktopApp/Application/HyperKeyTerminationTask.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace {

// Counts resets; refuses them when told.
class CountingKeyRemapper final : public tolvane::KeyRemapper {
 public:
  // Left empty because these tests count resets alone.
  void mapKeys(const tolvane::HyperKey::KeyMap&) override {}
  tolvane::HyperKey::KeyMap resetKeyMap() override {
    // Counted before the refusal is looked at, so a refused reset still shows as one.
    ++resets;
    if (refuse) throw Error(Error::Case::failedToResetKeyMap, std::string("Magic Keyboard"));
    return {};
  }
  int resets = 0;
  bool refuse = false;
};

class HyperKeyTerminationTaskTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the setting is applied while logging_ is already
  // in place.
  HyperKeyTerminationTaskTest() { tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false)); }

  void run(bool enabled) {
    // The enabled state goes in as a function, not a value, and the remapper is shared with the
    // fixture, so its count can be read afterwards.
    auto task = tolvane::hyperKeyResetTerminationTask(remapper_, [enabled] { return enabled; });
    // Blocks until the task has been awaited to its end; the tests read the remapper and the log
    // right after run() returns.
    tolvane::testing::runBlocking([task]() -> tolvane::Async<void> {
      auto running = task();
      co_await std::move(running);
    });
  }
  // Matches substrings, so a text counts every line that contains it, whatever stands before or
  // after it.
  std::size_t logged(const std::string& text) const {
    auto texts = logging_.systemLog().texts();
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  tolvane::testing::LoggingScope logging_;
  std::shared_ptr<CountingKeyRemapper> remapper_ = std::make_shared<CountingKeyRemapper>();
};

TEST_F(HyperKeyTerminationTaskTest, AnEnabledHyperKeyHasItsRemappingReset) {
  run(true);
  EXPECT_EQ(remapper_->resets, 1);
  EXPECT_EQ(logged("Reset key remapping on termination"), 1U);
  // This shorter text is also part of "Failed to reset key remapping on app termination", so a
  // zero rules out that record too.
  EXPECT_EQ(logged("Failed to reset key remapping"), 0U);
}

TEST_F(HyperKeyTerminationTaskTest, AHyperKeyThatIsNotEnabledIsLeftAlone) {
  run(false);
  EXPECT_EQ(remapper_->resets, 0);
  EXPECT_EQ(logged("Reset key remapping on termination"), 0U);
}

TEST_F(HyperKeyTerminationTaskTest, ARefusedResetIsLoggedAsAWarning) {
  remapper_->refuse = true;
  run(true);
  // Exactly one call: the refused reset is not tried again.
  EXPECT_EQ(remapper_->resets, 1);
  // Warnings reach the system log as its default type.
  auto records = logging_.systemLog().records();
  // Type and text must match on the same record; logged() looks at the text alone and could not
  // tell a warning from another level.
  const auto warned = std::count_if(records.begin(), records.end(), [](const auto& record) {
    return record.type == tolvane::Log::SystemLogType::default_ &&
           record.text.find("Failed to reset key remapping on app termination") != std::string::npos;
  });
  EXPECT_EQ(warned, 1);
}

}  // namespace
