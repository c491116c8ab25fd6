#include "TolvaneDesktopApp/MediaAndDictation/CustomSoundPlayer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace tolvane::MediaAndDictation {
namespace {

// The bundle, the platform's playing and a sound's duration, scripted.
class CustomSoundPlayerTest : public ::testing::Test {
 protected:
  CustomSoundPlayer::Services services() {
    CustomSoundPlayer::Services s;
    s.resourceURL = [this](std::string_view name, std::string_view extension,
                           std::string_view subdirectory) -> std::optional<Foundation::URL> {
      std::lock_guard lock(mutex_);
      lookups_.push_back(std::string(subdirectory) + "/" + std::string(name) + "." + std::string(extension));
      if (missing_.contains(std::string(name))) return std::nullopt;
      return Foundation::URL::fileURL("/bundle/" + std::string(subdirectory) + "/" + std::string(name) + "." +
                                      std::string(extension));
    };
    s.loadSound = [](const Foundation::URL& url) {
      return std::make_shared<const AppKit::NSSound>(std::nullopt, url, std::vector<std::uint8_t>{});
    };
    s.play = [this](const AppKit::NSSound&) {
      if (refuse_) return false;
      ++plays_;
      endsAt_ = clock_->now() + std::chrono::seconds(1);
      return true;
    };
    s.isPlaying = [this](const AppKit::NSSound&) { return clock_->now() < endsAt_; };
    s.clock = clock_;
    return s;
  }

  std::vector<std::string> lookups() {
    std::lock_guard lock(mutex_);
    return lookups_;
  }

  testing::MainActorLoop loop_;
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  std::mutex mutex_;
  std::vector<std::string> lookups_;
  std::set<std::string> missing_;
  std::atomic<bool> refuse_{false};
  std::atomic<int> plays_{0};
  std::atomic<ClockInstant> endsAt_{ClockInstant{}};
};

TEST(CustomSoundPlayerNames, MatchTheThreeRawValuesExactly) {
  EXPECT_EQ(CustomSoundPlayer::soundName("dictation-start"), CustomSoundPlayer::SoundName::dictationStart);
  EXPECT_EQ(CustomSoundPlayer::soundName("dictation-success"), CustomSoundPlayer::SoundName::dictationSuccess);
  EXPECT_EQ(CustomSoundPlayer::soundName("dictation-failure"), CustomSoundPlayer::SoundName::dictationFailure);
  for (const char* other : {"Dictation-Start", "dictation", "", "dictation-start "})
    EXPECT_EQ(CustomSoundPlayer::soundName(other), std::nullopt) << other;
  EXPECT_EQ(CustomSoundPlayer::resourceName(CustomSoundPlayer::SoundName::dictationStart), "modern-start");
}

TEST_F(CustomSoundPlayerTest, LoadsASoundOnceThenPlaysItFromTheCache) {
  CustomSoundPlayer player(services());
  auto first = testing::runBlocking([&player] { return player.play(CustomSoundPlayer::SoundName::dictationStart); });
  auto second = testing::runBlocking([&player] { return player.play(CustomSoundPlayer::SoundName::dictationStart); });
  EXPECT_EQ(first, second);
  EXPECT_EQ(lookups(), std::vector<std::string>{"audio/dictation/modern-start.aif"});
  EXPECT_EQ(plays_.load(), 2);
}

TEST_F(CustomSoundPlayerTest, AMissingFileFailsEveryTimeAndIsLookedUpAgain) {
  missing_.insert("modern-failure");
  CustomSoundPlayer player(services());
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(
        testing::runBlocking([&player] { return player.play(CustomSoundPlayer::SoundName::dictationFailure); }),
        CustomSoundPlayer::MissingResourceError);
  }
  EXPECT_EQ(lookups().size(), 2U);
}

TEST_F(CustomSoundPlayerTest, ARefusedPlayFailsAndKeepsTheSoundCached) {
  refuse_ = true;
  CustomSoundPlayer player(services());
  EXPECT_THROW(testing::runBlocking([&player] { return player.play(CustomSoundPlayer::SoundName::dictationSuccess); }),
               CustomSoundPlayer::PlaybackFailedError);
  refuse_ = false;
  (void)testing::runBlocking([&player] { return player.play(CustomSoundPlayer::SoundName::dictationSuccess); });
  EXPECT_EQ(lookups().size(), 1U);
}

TEST_F(CustomSoundPlayerTest, TheWaitEndsAtTheFirstPollAfterTheSoundEnds) {
  CustomSoundPlayer player(services());
  auto sound = testing::runBlocking([&player] { return player.play(CustomSoundPlayer::SoundName::dictationStart); });
  auto wait = startTask([&player, sound] { return player.waitUntilFinished(sound); });
  // Polls every 10 ms: 100 sleeps up to the end at 1 s.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(clock_->waitForSleepers(1));
    EXPECT_FALSE(wait.isFinished());
    clock_->advance(std::chrono::milliseconds(10));
  }
  testing::waitForValue(wait);
  EXPECT_EQ(clock_->now().sinceOrigin, std::chrono::seconds(1));
}

TEST_F(CustomSoundPlayerTest, AWaitOnAnEndedSoundReturnsWithoutSleeping) {
  CustomSoundPlayer player(services());
  auto sound = testing::runBlocking([&player] { return player.play(CustomSoundPlayer::SoundName::dictationStart); });
  clock_->advance(std::chrono::seconds(2));
  testing::runBlocking([&player, sound] { return player.waitUntilFinished(sound); });
  EXPECT_EQ(clock_->sleeperCount(), 0U);
}

TEST_F(CustomSoundPlayerTest, ACancelledWaitEndsWithTheCancellation) {
  CustomSoundPlayer player(services());
  auto sound = testing::runBlocking([&player] { return player.play(CustomSoundPlayer::SoundName::dictationStart); });
  auto wait = startTask([&player, sound] { return player.waitUntilFinished(sound); });
  ASSERT_TRUE(clock_->waitForSleepers(1));
  wait.cancel();
  EXPECT_THROW(testing::waitForValue(wait), Foundation::CancellationError);
}

}  // namespace
}  // namespace tolvane::MediaAndDictation
