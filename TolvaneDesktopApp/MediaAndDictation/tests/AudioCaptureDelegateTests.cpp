#include "TolvaneDesktopApp/MediaAndDictation/AudioCaptureDelegate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace tolvane::MediaAndDictation {
namespace {

using CoreMedia::AudioStreamBasicDescription;
using CoreMedia::CMSampleBuffer;

AudioStreamBasicDescription pcm(double rate, std::uint32_t channels, std::uint32_t bits,
                                CoreMedia::AudioFormatFlags flags, std::uint32_t bytesPerFrame) {
  AudioStreamBasicDescription d;
  d.mSampleRate = rate;
  d.mFormatID = CoreMedia::kAudioFormatLinearPCM;
  d.mFormatFlags = flags;
  d.mBytesPerPacket = bytesPerFrame;
  d.mFramesPerPacket = 1;
  d.mBytesPerFrame = bytesPerFrame;
  d.mChannelsPerFrame = channels;
  d.mBitsPerChannel = bits;
  return d;
}

constexpr auto kSignedPacked = CoreMedia::kAudioFormatFlagIsSignedInteger | CoreMedia::kAudioFormatFlagIsPacked;
constexpr auto kFloatPacked = CoreMedia::kAudioFormatFlagIsFloat | CoreMedia::kAudioFormatFlagIsPacked;

std::vector<std::uint8_t> floatBytes(const std::vector<float>& values) {
  std::vector<std::uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// A delegate that records what it hands on.
struct Recorder {
  std::vector<std::vector<std::uint8_t>> chunks;
  std::vector<std::optional<std::vector<double>>> levels;
  std::vector<AudioStreamBasicDescription> reports;
  std::shared_ptr<AudioCaptureDelegate> delegate = std::make_shared<AudioCaptureDelegate>(
      std::make_shared<EqualizerProcessor>(16000, 12),
      [this](std::vector<std::uint8_t> chunk, std::optional<std::vector<double>> l) {
        chunks.push_back(std::move(chunk));
        levels.push_back(std::move(l));
      },
      [this](AudioStreamBasicDescription d) { reports.push_back(d); });
};

TEST(AudioCaptureDelegate, HandsTheDictationFormatOnUnchangedWithLevels) {
  Recorder recorder;
  std::vector<std::uint8_t> bytes(2048);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  recorder.delegate->captureOutput(
      CMSampleBuffer{CoreMedia::CMFormatDescription{pcm(16000, 1, 16, kSignedPacked, 2)}, bytes, 1024});
  ASSERT_EQ(recorder.chunks.size(), 1U);
  EXPECT_EQ(recorder.chunks[0], bytes);
  ASSERT_TRUE(recorder.levels[0]);
  EXPECT_EQ(recorder.levels[0]->size(), 12U);
  EXPECT_TRUE(recorder.reports.empty());
}

TEST(AudioCaptureDelegate, ConvertsFortyEightKilohertzStereoFloatAndReportsOnce) {
  Recorder recorder;
  std::vector<float> interleaved(2048);
  for (std::size_t f = 0; f < 1024; ++f) {
    const float value =
        static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(f) / 48000.0));
    interleaved[2 * f] = value;
    interleaved[2 * f + 1] = value;
  }
  const auto description = pcm(48000, 2, 32, kFloatPacked, 8);
  EXPECT_EQ(conversionOutputCapacity(48000, 1024), 854);
  for (int i = 0; i < 2; ++i)
    recorder.delegate->captureOutput(
        CMSampleBuffer{CoreMedia::CMFormatDescription{description}, floatBytes(interleaved), 1024});
  ASSERT_EQ(recorder.chunks.size(), 2U);
  const auto frames = static_cast<std::int64_t>(recorder.chunks[0].size() / 2);
  EXPECT_NEAR(frames, 341, 1);
  EXPECT_EQ(recorder.chunks[0].size() % 2, 0U);
  ASSERT_EQ(recorder.reports.size(), 1U);
  EXPECT_EQ(recorder.reports[0], description);
  // The tone survives the conversion at about its amplitude.
  const auto samples = samplesOf(recorder.chunks[0]);
  std::int16_t peak = 0;
  for (std::size_t i = 50; i + 50 < samples.size(); ++i)
    peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(samples[i])));
  EXPECT_NEAR(peak, 16383, 1200);
}

struct LayoutCase {
  const char* name;
  AudioStreamBasicDescription description;
  std::vector<std::uint8_t> bytes;
  std::vector<std::int16_t> expected;
};

class AudioCaptureDelegateLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AudioCaptureDelegateLayoutTest, ConvertsSixteenKilohertzLayoutsThatAreNotTheDictationFormat) {
  Recorder recorder;
  const auto& c = GetParam();
  const auto frames = static_cast<std::int64_t>(c.expected.size());
  recorder.delegate->captureOutput(CMSampleBuffer{CoreMedia::CMFormatDescription{c.description}, c.bytes, frames});
  ASSERT_EQ(recorder.chunks.size(), 1U);
  EXPECT_EQ(samplesOf(recorder.chunks[0]), c.expected);
  EXPECT_EQ(recorder.reports.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioCaptureDelegateLayoutTest,
    ::testing::Values(
        LayoutCase{"bigEndian",
                   pcm(16000, 1, 16, kSignedPacked | CoreMedia::kAudioFormatFlagIsBigEndian, 2),
                   {0x12, 0x34, 0xFF, 0xFE},
                   {0x1234, -2}},
        LayoutCase{"float", pcm(16000, 1, 32, kFloatPacked, 4), floatBytes({0.5F, -1.0F}), {16384, -32767}},
        // 16-bit samples in 4-byte slots, aligned high.
        LayoutCase{"unpacked",
                   pcm(16000, 1, 16, CoreMedia::kAudioFormatFlagIsSignedInteger, 4),
                   {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0},
                   {16384, -16384}},
        // NaN becomes silence, infinities the ends.
        LayoutCase{"nonFinite",
                   pcm(16000, 1, 32, kFloatPacked, 4),
                   floatBytes({std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()}),
                   {0, 32767, -32767}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(AudioCaptureDelegate, DropsABufferWithoutSamples) {
  Recorder recorder;
  recorder.delegate->captureOutput(CMSampleBuffer{CoreMedia::CMFormatDescription{pcm(16000, 1, 16, kSignedPacked, 2)},
                                                  std::vector<std::uint8_t>{}, 0});
  recorder.delegate->captureOutput(CMSampleBuffer{std::nullopt, std::vector<std::uint8_t>(4), 2});
  recorder.delegate->captureOutput(
      CMSampleBuffer{CoreMedia::CMFormatDescription{std::nullopt}, std::vector<std::uint8_t>(4), 2});
  EXPECT_TRUE(recorder.chunks.empty());
  EXPECT_TRUE(recorder.reports.empty());
}

TEST(AudioCaptureDelegate, DropsARateOfZeroAfterTheReport) {
  Recorder recorder;
  recorder.delegate->captureOutput(CMSampleBuffer{CoreMedia::CMFormatDescription{pcm(0, 1, 16, kSignedPacked, 2)},
                                                  std::vector<std::uint8_t>(2048), 1024});
  EXPECT_TRUE(recorder.chunks.empty());
  EXPECT_EQ(recorder.reports.size(), 1U);
}

TEST(AudioCaptureDelegate, GivesNoLevelsForASingleByte) {
  Recorder recorder;
  // A one-sample 8-bit buffer converts to one 16-bit sample: two bytes and
  // levels absent until a frame completes.
  recorder.delegate->captureOutput(CMSampleBuffer{CoreMedia::CMFormatDescription{pcm(16000, 1, 8, kSignedPacked, 1)},
                                                  std::vector<std::uint8_t>{0x40}, 1});
  ASSERT_EQ(recorder.chunks.size(), 1U);
  EXPECT_EQ(samplesOf(recorder.chunks[0]), (std::vector<std::int16_t>{16384}));
  EXPECT_FALSE(recorder.levels[0]);
}

}  // namespace
}  // namespace tolvane::MediaAndDictation
