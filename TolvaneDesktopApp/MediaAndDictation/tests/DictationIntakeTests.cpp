/*
 * Feeds audio chunks with their level lists to the manager and reads the outcome from its observed
 * state. Levels drive the speech detection, while the bytes are cut into whole 16-bit samples,
 * recorded, and held until the stream's session starts. Held audio has a size cap, which the
 * recording does not share. Once the session has started, the held chunks go out in order and
 * later ones follow them.
 */
#include <gtest/gtest.h>

#include "DictationFixture.hpp"

namespace tolvane::testing::dictation {
namespace {

using Levels = std::vector<double>;

// `run` is the count after the last frame, not the longest one: speechStays ends with 0 although
// speech was detected.
struct DetectionCase {
  const char* name;
  std::vector<Levels> frames;
  bool detected;
  std::int64_t run;
};

class DictationDetectionTest : public DictationTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(DictationDetectionTest, CountsFourActiveFramesInARow) {
  // Two bytes make one whole sample, so no odd byte is carried from frame to frame.
  for (const auto& levels : GetParam().frames) feed({1, 2}, levels);
  auto state = observe();
  EXPECT_EQ(state.hasDetectedSpeech, GetParam().detected);
  EXPECT_EQ(state.speechDetectionActiveFrameCount, GetParam().run);
}

const Levels kActive{0.6, 0.3, 0.0};  // peak 0.6, average 0.3
const Levels kQuiet{0.1, 0.1};

INSTANTIATE_TEST_SUITE_P(
    Frames, DictationDetectionTest,
    ::testing::Values(DetectionCase{"fourActive", {kActive, kActive, kActive, kActive}, true, 4},
                      DetectionCase{
                          "threeQuietThree", {kActive, kActive, kActive, kQuiet, kActive, kActive, kActive}, false, 3},
                      // Exactly on either threshold is not active.
                      DetectionCase{"peakOnThreshold", {kActive, kActive, kActive, {0.5, 0.5}}, false, 0},
                      DetectionCase{"averageOnThreshold", {kActive, kActive, kActive, {0.6, 0.0, 0.0, 0.2}}, false, 0},
                      DetectionCase{"peakAlone", {{0.9, 0.0, 0.0, 0.0, 0.0}, {0.9, 0.0, 0.0, 0.0, 0.0}}, false, 0},
                      DetectionCase{"averageAlone", {{0.4, 0.4}, {0.4, 0.4}}, false, 0},
                      DetectionCase{"emptyListResets", {kActive, kActive, kActive, {}}, false, 0},
                      DetectionCase{"speechStays", {kActive, kActive, kActive, kActive, kQuiet}, true, 0}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return std::string(info.param.name); });

TEST_F(DictationTest, AMissingLevelListChangesNothingOfTheDetection) {
  feed({1, 2}, kActive);
  feed({1, 2}, std::nullopt);
  // An empty list differs from a missing one: it counts as a frame that is not active, so the run
  // drops from 1 to 0 and the stored levels become empty. The peak of 0.6 is kept.
  feed({1, 2}, Levels{});
  auto state = observe();
  EXPECT_EQ(state.speechDetectionActiveFrameCount, 0);
  EXPECT_EQ(state.peakAudioLevel, 0.6);
  EXPECT_EQ(state.audioLevels, Levels{});
}

TEST_F(DictationTest, KeepsSamplesWholeAcrossChunks) {
  // The third byte is half a sample and is held back. It then leads the next chunk, giving 3, 4,
  // 5, 6, after which nothing is left over.
  feed({1, 2, 3});
  feed({4, 5, 6});
  feed({7, 8});
  auto state = observe();
  ASSERT_EQ(state.audioBuffer.size(), 3U);
  EXPECT_EQ(state.audioBuffer[0], (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(state.audioBuffer[1], (std::vector<std::uint8_t>{3, 4, 5, 6}));
  EXPECT_EQ(state.audioBuffer[2], (std::vector<std::uint8_t>{7, 8}));
  EXPECT_EQ(state.recordedAudioBuffer, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(state.capturedAudioChunkCount, 3);
}

TEST_F(DictationTest, AOneByteChunkIsOnlyCountedAndHeld) {
  feed({9});
  auto state = observe();
  EXPECT_EQ(state.capturedAudioChunkCount, 1);
  // The byte is in neither buffer until its other half arrives, but the chunk already counts.
  EXPECT_EQ(state.pendingTailByte, std::optional<std::uint8_t>(9));
  EXPECT_TRUE(state.recordedAudioBuffer.empty());
  EXPECT_TRUE(state.audioBuffer.empty());
}

TEST_F(DictationTest, HoldsAtMostTheCapBeforeTheSessionStarts) {
  feed(std::vector<std::uint8_t>(400000, 1));
  feed(std::vector<std::uint8_t>(400000, 2));
  auto atCap = observe();
  EXPECT_EQ(atCap.bufferedAudioBufferSize, 800000);
  // 800000 held bytes plus 100000 would pass the cap of 819200, so the oldest 400000 go and 500000
  // remain. The recording keeps the full 900000.
  feed(std::vector<std::uint8_t>(100000, 3));
  auto state = observe();
  EXPECT_EQ(state.bufferedAudioBufferSize, 500000);
  ASSERT_EQ(state.audioBuffer.size(), 2U);
  // A first byte of 2 shows that the chunk of ones was the one dropped.
  EXPECT_EQ(state.audioBuffer[0].front(), 2);
  EXPECT_EQ(state.recordedAudioBuffer.size(), 900000U);
}

TEST_F(DictationTest, HoldsAChunkOfExactlyTheCapAndDropsOnePast) {
  feed(std::vector<std::uint8_t>(819200, 1));
  EXPECT_EQ(observe().bufferedAudioBufferSize, 819200);
  // Chunks are dropped whole: two bytes too many cost the 819200 before them, and just these two
  // stay.
  feed(std::vector<std::uint8_t>(2, 1));
  // The total passed the cap: the oldest chunk goes.
  EXPECT_EQ(observe().bufferedAudioBufferSize, 2);
}

TEST_F(DictationTest, DropsASingleChunkOverTheCapFromTheHeldAudioButRecordsIt) {
  // This chunk is over the cap by itself, so dropping the oldest means dropping it as well.
  feed(std::vector<std::uint8_t>(819202, 1));
  auto state = observe();
  EXPECT_TRUE(state.audioBuffer.empty());
  EXPECT_EQ(state.bufferedAudioBufferSize, 0);
  EXPECT_EQ(state.recordedAudioBuffer.size(), 819202U);
}

TEST_F(DictationTest, FlushesTheHeldAudioInOrderWhenTheSessionStarts) {
  start(demoRequest());
  feed({1, 1});
  feed({2, 2});
  feed({3, 3});
  // The stream is open by now, but nothing may go out before its session has started.
  EXPECT_TRUE(service_.task(0)->sent().empty());
  sessionStarted();
  feed({4, 4});
  auto sent = service_.task(0)->sentObjects();
  ASSERT_EQ(sent.size(), 4U);
  // Base64 of the two-byte chunks, in the order they were fed. The last was fed after the session
  // started and must come behind the three held ones.
  const char* expected[] = {"AQE=", "AgI=", "AwM=", "BAQ="};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sent[i].at("message_type").as_string(), "input_audio_chunk");
    EXPECT_EQ(sent[i].at("audio_base_64").as_string(), expected[i]);
    EXPECT_EQ(sent[i].at("commit").as_bool(), false);
    EXPECT_EQ(sent[i].at("sample_rate").as_int64(), 16000);
  }
  auto state = observe();
  EXPECT_EQ(state.bufferedAudioBufferSize, 0);
  EXPECT_EQ(state.sentAudioChunkCount, 4);
}

TEST_F(DictationTest, SendsAnOddChunkHandedStraightToTheStreamWithAWarning) {
  start(demoRequest());
  // Goes round the intake, which would have held back the third byte, and also the rest because no
  // session has started. All three bytes are sent as they are.
  runBlocking([this] { return manager()->sendAudioMessageForTesting({1, 2, 3}); });
  auto sent = service_.task(0)->sentObjects();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].at("audio_base_64").as_string(), "AQID");
  auto warning = log_->find("Dictation audio chunk is not 16-bit aligned");
  ASSERT_TRUE(warning);
  EXPECT_EQ(metadataValue<std::int64_t>(warning->metadata, "Chunk Bytes"), 3);
}

}  // namespace
}  // namespace tolvane::testing::dictation
