#include "TolvaneDesktopApp/MediaAndDictation/EqualizerProcessor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tolvane::MediaAndDictation {
namespace {

TEST(EqualizerProcessorBands, AreLimitedToOneThroughSixtyFour) {
  struct Case {
    std::int64_t requested;
    std::int64_t bands;
  };
  for (const auto& c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{12, 12}, Case{64, 64}, Case{65, 64}, Case{100, 64}}) {
    EqualizerProcessor meter(16000, c.requested);
    EXPECT_EQ(meter.numberOfBands(), c.bands) << c.requested;
    meter.setNumberOfBands(c.requested);
    EXPECT_EQ(meter.numberOfBands(), c.bands) << c.requested;
  }
}

TEST(EqualizerProcessorFrames, CompleteAtFiveHundredTwelveAndKeepTheOverflow) {
  EqualizerProcessor meter(16000, 12);
  std::vector<std::int16_t> chunk(300, 1000);
  EXPECT_FALSE(meter.process(chunk.data(), chunk.size()));
  auto levels = meter.process(chunk.data(), chunk.size());
  ASSERT_TRUE(levels);
  EXPECT_EQ(levels->size(), 12U);
  EXPECT_EQ(meter.overflowCount(), 88U);
  // The overflow leads the next frame.
  EXPECT_FALSE(meter.process(nullptr, 0));
  EXPECT_EQ(meter.bufferedCount(), 88U);
}

TEST(EqualizerProcessorFrames, AnalyseOneFramePerCallAndNeverCutTheOverflow) {
  EqualizerProcessor meter(16000, 12);
  std::vector<std::int16_t> chunk(2000, 500);
  EXPECT_TRUE(meter.process(chunk.data(), chunk.size()));
  EXPECT_EQ(meter.overflowCount(), 1488U);
  EXPECT_TRUE(meter.process(nullptr, 0));
  EXPECT_TRUE(meter.process(nullptr, 0));
  EXPECT_EQ(meter.overflowCount(), 464U);
  EXPECT_FALSE(meter.process(nullptr, 0));
  EXPECT_EQ(meter.overflowCount(), 0U);
  EXPECT_EQ(meter.bufferedCount(), 464U);
}

TEST(EqualizerProcessorLevels, SilenceIsAllZeros) {
  EqualizerProcessor meter(16000, 12);
  std::vector<std::int16_t> silence(512, 0);
  auto levels = meter.process(silence.data(), silence.size());
  ASSERT_TRUE(levels);
  for (double level : *levels) EXPECT_EQ(level, 0.0);
}

TEST(EqualizerProcessorLevels, AFullScaleSineInBandZeroReachesOne) {
  EqualizerProcessor meter(16000, 12);
  std::vector<std::int16_t> sine(512);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<std::int16_t>(32767.0 *
                                        std::sin(2.0 * std::numbers::pi * 156.25 * static_cast<double>(i) / 16000.0));
  auto levels = meter.process(sine.data(), sine.size());
  ASSERT_TRUE(levels);
  EXPECT_EQ((*levels)[0], 1.0);
  // Far from the tone the spectrum is much lower.
  EXPECT_LT((*levels)[11], 0.5);
  for (double level : *levels) {
    EXPECT_GE(level, 0.0);
    EXPECT_LE(level, 1.0);
  }
}

TEST(EqualizerProcessorLevels, ABandCountChangeShowsAtTheNextFrame) {
  EqualizerProcessor meter(16000, 12);
  std::vector<std::int16_t> chunk(512, 100);
  meter.setNumberOfBands(20);
  auto levels = meter.process(chunk.data(), chunk.size());
  ASSERT_TRUE(levels);
  EXPECT_EQ(levels->size(), 20U);
}

TEST(EqualizerProcessorBins, FollowTheTwelveBandTable) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected{{4, 6},   {6, 8},   {8, 10},  {10, 13},
                                                                    {13, 17}, {17, 23}, {23, 30}, {30, 39},
                                                                    {39, 50}, {50, 66}, {66, 86}, {86, 112}};
  EXPECT_EQ(EqualizerProcessor::bandBins(16000, 12), expected);
}

TEST(EqualizerProcessorBins, StopAtHalfTheSampleRate) {
  // 6 kHz: the highest frequency is 3000 Hz, bin width 11.72 Hz.
  auto bins = EqualizerProcessor::bandBins(6000, 1);
  ASSERT_EQ(bins.size(), 1U);
  EXPECT_EQ(bins[0].first, 12);
  EXPECT_EQ(bins[0].second, 255);
}

}  // namespace
}  // namespace tolvane::MediaAndDictation
