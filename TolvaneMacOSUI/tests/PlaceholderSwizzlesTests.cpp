// The placeholder method exchanges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUI/Swizzles.hpp"

namespace tolvane {
namespace {

using ::testing::ElementsAre;

// Checks the four placeholder exchanges through the log lines they leave. The log's buffer is
// switched on before the first call, read once the calls are over and then switched off, so the
// test depends on that order. The domain's id is the bracketed prefix expected on each line.
struct TestDomain final : Log::NormalDomain<TestDomain> {
  static constexpr std::string_view kId = "macos-app";
  static constexpr std::int64_t kBaseCode = 150000;
  static constexpr std::string_view kEmoji = "\U0001F4BB";
};

TEST(PlaceholderSwizzlesTest, EachExchangeNoticesOnceThatItIsNotAvailableYet) {
  testing::LoggingScope scope;
  Log::setBufferLogs(Log::BufferSettings{100});
  MacOSUI::PlaceholderSwizzles<TestDomain> swizzles;
  // Eight calls must leave four entries: the second round goes through the same object and adds
  // nothing. The expected list is in order, so it also pins the sequence of the first round's
  // calls.
  for (int round = 0; round < 2; ++round) {
    swizzles.installWindowCornerRadiusSwizzle();
    swizzles.installTrafficLightButtonsHidingSwizzle();
    swizzles.installRTLFlippingSwizzle();
    swizzles.installPopoverCornerRadiusSwizzle();
  }
  std::vector<std::string> lines;
  for (const auto& entry : Log::gatherBufferedLogs()) {
    EXPECT_EQ(entry.level, Log::Level::info);
    lines.push_back(entry.message);
  }
  Log::setBufferLogs(std::nullopt);
  EXPECT_THAT(lines, ElementsAre("[macos-app] NSWindow.installCornerRadiusSwizzle not available yet",
                                 "[macos-app] NSWindow.installTrafficLightButtonsHidingSwizzle not available yet",
                                 "[macos-app] NSWindow.installRTLFlippingSwizzle not available yet",
                                 "[macos-app] NSPopover.installCornerRadiusSwizzle not available yet"));
}

}  // namespace
}  // namespace tolvane
