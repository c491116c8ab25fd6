/*
 * Runs dictations to their stop and checks what the stop returns, what it logs and how many
 * uploads it makes. A test starts a dictation, delivers server events and feeds audio through the
 * fixture, then stops and compares the result with the logged summary. Delivered events take
 * effect asynchronously, so a test waits until the observed state shows them before it goes on.
 * Time-outs run on the fixture's clock, which tests move by hand once the stop is sleeping on it.
 */
#include <gtest/gtest.h>

#include "DictationFixture.hpp"

namespace tolvane::testing::dictation {
namespace {

// One row of the table: the inputs of a dictation, then the reason, outcome and text expected from
// its stop. A row that is not started has no socket task, so it must leave the partial null and
// the server error off.
struct StopCase {
  const char* name;
  bool started;
  // Null delivers no partial at all, which differs from a blank one. The text is pasted into JSON
  // unescaped, so it must hold no quotes or backslashes.
  const char* partial;
  bool serverError;
  bool speech;
  // Read only when speech is set. Without it the chunks carry loud levels but no bytes, so speech
  // is detected while nothing is recorded.
  bool audio;
  const char* reason;
  const char* outcome;
  const char* transcription;
  // Expected error of the stop; a value here also means that a retry context must have been saved.
  std::optional<std::string> error;
  bool uploadsFail = false;
};

class DictationStopOutcomeTest : public DictationTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DictationStopOutcomeTest, DecidesTheFallbackAndTheOutcome) {
  const auto& c = GetParam();
  // One failed fallback uses up three replies, one for each upload attempt. They are scripted
  // before the stop because the stop is what uploads; without a script the upload service answers
  // "ok".
  if (c.uploadsFail) {
    ScriptedUploadService::Reply failure{503, "busy", nullptr, true};
    uploads_->script({failure, failure, failure});
  }
  if (c.started) start(demoRequest());
  if (c.partial != nullptr) {
    service_.task(0)->deliver(std::string(R"({"type":"partial_transcript","text":")") + c.partial + "\"}");
    // Stopping before the partial has been applied would let the stop decide on an empty
    // transcript.
    ASSERT_TRUE(waitUntil([this, &c] { return observe().currentSegmentText == c.partial; }));
  }
  if (c.serverError) {
    service_.task(0)->deliver(R"({"type":"error","message":"overloaded"})");
    ASSERT_TRUE(waitUntil([this] { return observe().streamingFailed; }));
  }
  if (c.speech) {
    for (int i = 0; i < 4; ++i)
      feed(c.audio ? std::vector<std::uint8_t>(64, 1) : std::vector<std::uint8_t>{},
           std::vector<double>{0.9, 0.6, 0.3});
  }
  auto result = stopNow();
  EXPECT_EQ(result.transcription, c.transcription);
  EXPECT_EQ(result.rawTranscription, c.transcription);
  // Emptiness follows detected speech, not the text: the noSpeech row returns "hello" and is
  // empty, while noAudioBlank returns "" and is not.
  EXPECT_EQ(result.isEmpty, !c.speech);
  EXPECT_EQ(result.error, c.error);
  auto summary = log_->find("Dictation completed");
  ASSERT_TRUE(summary);
  EXPECT_EQ(metadataValue<std::string>(summary->metadata, "Fallback Decision Reason"), c.reason);
  EXPECT_EQ(metadataValue<std::string>(summary->metadata, "Outcome"), c.outcome);
  // The two reasons containing "with_speech" are those that upload the recording.
  // "no_speech_detected" does not contain it, and the flag is also true when the upload then
  // fails.
  EXPECT_EQ(metadataValue<bool>(summary->metadata, "Used Prerecorded Fallback"),
            std::string(c.reason).find("with_speech") != std::string::npos);
  EXPECT_EQ(metadataValue<bool>(summary->metadata, "Retry Context Saved"), c.error.has_value());
  const bool fallback = std::string(c.reason).find("with_speech") != std::string::npos;
  // A failing upload is tried three times, a successful one is sent once, and the other reasons
  // send nothing.
  EXPECT_EQ(uploads_->requests().size(), fallback ? (c.uploadsFail ? 3U : 1U) : 0U);
  // The capture session is gone after the stop, whether or not the fallback succeeded.
  EXPECT_FALSE(observe().hasCaptureSession);
}

const std::optional<std::string> kFailed("Transcription failed");

// The rows also fix which condition wins. Without speech the reason is no_speech_detected even
// though "hello" was streamed. Missing audio outranks a failed stream: noAudioFailedWithText gives
// no_recorded_audio and still counts as a success because "hi" arrived. A partial of two spaces
// counts as empty and leads to the fallback. A successful fallback replaces "partly" with "ok"; a
// failed one returns the streamed text unchanged, together with the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DictationStopOutcomeTest,
    ::testing::Values(StopCase{"noSpeech", true, "hello", false, false, false, "no_speech_detected",
                               "no_speech_detected", "hello", std::nullopt},
                      StopCase{"streamingSucceeded", true, "hello", false, true, true, "streaming_succeeded", "success",
                               "hello", std::nullopt},
                      StopCase{"noAudioBlank", true, nullptr, false, true, false, "no_recorded_audio",
                               "empty_transcription", "", std::nullopt},
                      StopCase{"noAudioFailedWithText", true, "hi", true, true, false, "no_recorded_audio", "success",
                               "hi", std::nullopt},
                      StopCase{"noAudioFailedBlank", true, nullptr, true, true, false, "no_recorded_audio",
                               "streaming_failed", "", std::nullopt},
                      StopCase{"missingToken", false, nullptr, false, true, true, "missing_access_token",
                               "empty_transcription", "", std::nullopt},
                      StopCase{"emptyWithSpeech", true, "  ", false, true, true, "streaming_empty_with_speech",
                               "success_after_prerecorded_fallback", "ok", std::nullopt},
                      StopCase{"emptyWithSpeechUploadFails", true, "  ", false, true, true,
                               "streaming_empty_with_speech", "prerecorded_failed", "  ", kFailed, true},
                      StopCase{"failedWithSpeech", true, "partly", true, true, true, "streaming_failed_with_speech",
                               "success_after_prerecorded_fallback", "ok", std::nullopt},
                      StopCase{"failedWithSpeechUploadFails", true, "partly", true, true, true,
                               "streaming_failed_with_speech", "prerecorded_failed", "partly", kFailed, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(DictationTest, WithoutPostProcessingTheWaitEndsAfterHalfASecondWithTheTextSoFar) {
  start(demoRequest());
  sessionStarted();
  service_.task(0)->deliver(R"({"type":"partial_transcript","text":"so far"})");
  ASSERT_TRUE(waitUntil([this] { return observe().currentSegmentText == "so far"; }));
  auto stop = startStop();
  // The clock may move only once the stop is sleeping. Time advanced earlier would not count
  // towards its wait, and the 499 + 1 ms below would no longer meet the limit exactly.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  clock_->advance(std::chrono::milliseconds(499));
  EXPECT_FALSE(stop.isFinished());
  clock_->advance(std::chrono::milliseconds(1));
  auto result = waitForValue(stop);
  EXPECT_EQ(result.transcription, "so far");
  auto record = log_->find("Dictation stop timed out");
  ASSERT_TRUE(record);
  // The stop had already committed when it gave up waiting, and the length of 6 is that of "so
  // far".
  EXPECT_EQ(metadataValue<bool>(record->metadata, "Has Committed"), true);
  EXPECT_EQ(metadataValue<std::int64_t>(record->metadata, "Transcript Length"), 6);
  // The final that the service sends at 0.7 s finds no stop.
  service_.task(0)->deliver(R"({"type":"final_transcript","text":"late"})");
}

// With post-processing on, the half-second limit does not apply: after 4 s the stop is still
// waiting, and the final ends it.
TEST_F(DictationTest, WithPostProcessingAFinalAtFourSecondsIsTheAnswer) {
  auto request = demoRequest();
  request.postprocess = true;
  start(request);
  sessionStarted();
  auto stop = startStop();
  ASSERT_TRUE(clock_->waitForSleepers(1));
  clock_->advance(std::chrono::seconds(4));
  EXPECT_FALSE(stop.isFinished());
  service_.task(0)->deliver(R"({"type":"final_transcript","text":"Polished.","raw_text":"polished"})");
  auto result = waitForValue(stop);
  EXPECT_EQ(result.transcription, "Polished.");
  // The polished text and the raw text of the final are returned separately.
  EXPECT_EQ(result.rawTranscription, "polished");
  EXPECT_EQ(log_->count("Dictation stop timed out"), 0U);
  // The time-out was cancelled.
  EXPECT_TRUE(waitUntil([this] { return clock_->sleeperCount() == 0; }));
}

TEST_F(DictationTest, ASecondStopEndsTheFirstsWaitToo) {
  start(demoRequest());
  sessionStarted();
  service_.task(0)->deliver(R"({"type":"partial_transcript","text":"both"})");
  ASSERT_TRUE(waitUntil([this] { return observe().currentSegmentText == "both"; }));
  auto first = startStop();
  ASSERT_TRUE(clock_->waitForSleepers(1));
  // This body never advances the clock, so the first stop finishes because the second one releases
  // it, and both return the same text.
  auto second = stopNow();
  auto firstResult = waitForValue(first);
  EXPECT_EQ(second.transcription, "both");
  EXPECT_EQ(firstResult.transcription, "both");
}

// With nothing started the stop reports an empty result without an error, and leaves no sleeper on
// the clock.
TEST_F(DictationTest, AStopWithoutASessionAnswersEmptyAtOnce) {
  auto result = stopNow();
  EXPECT_EQ(result, (DictationStopResult{"", "", true, std::nullopt}));
  EXPECT_EQ(clock_->sleeperCount(), 0U);
}

TEST_F(DictationTest, SilentAudioIsReportedBeforeTheSummary) {
  start(demoRequest());
  // Three chunks of 64 zero bytes give the 192 bytes and the chunk count of 3 checked below.
  for (int i = 0; i < 3; ++i) feed(std::vector<std::uint8_t>(64, 0), std::vector<double>(12, 0.0));
  auto result = stopNow();
  EXPECT_TRUE(result.isEmpty);
  auto records = log_->records();
  // The record count stands for "not found", since no index reaches it. The ASSERT_LT after the
  // loop therefore also guards the records[silent] lookups.
  std::size_t silent = records.size();
  std::size_t summary = records.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].message == "Dictation captured silent audio") silent = i;
    if (records[i].message == "Dictation completed") summary = i;
  }
  ASSERT_LT(silent, records.size());
  EXPECT_LT(silent, summary);
  EXPECT_EQ(metadataValue<std::string>(records[silent].metadata, "Peak Audio Level"), "0.000");
  EXPECT_EQ(metadataValue<std::int64_t>(records[silent].metadata, "Recorded Audio Bytes"), 192);
  EXPECT_EQ(metadataValue<std::int64_t>(records[silent].metadata, "Captured Audio Chunk Count"), 3);
}

// Levels of 0.01 with non-zero bytes are enough to keep the silent-audio record out of the log.
TEST_F(DictationTest, QuietButNotSilentAudioIsNotReported) {
  start(demoRequest());
  feed(std::vector<std::uint8_t>(64, 1), std::vector<double>(12, 0.01));
  (void)stopNow();
  EXPECT_EQ(log_->count("Dictation captured silent audio"), 0U);
}

// The third argument asks for a retry of the saved audio and nothing else. With no context saved
// the result carries an error and is not marked empty, unlike an ordinary stop without a session.
TEST_F(DictationTest, ARetryOnlyStopWithoutAContextFails) {
  auto result = waitForValue(startStop(std::nullopt, std::nullopt, true));
  EXPECT_EQ(result, (DictationStopResult{"", "", false, std::string("Transcription failed")}));
  EXPECT_EQ(log_->count("Dictation completed"), 0U);
}

TEST_F(DictationTest, AFailedFallbackKeepsItsAudioForARetry) {
  ScriptedUploadService::Reply failure{500, "", nullptr, true};
  // Six failures cover the three attempts of the stop and the three of the first retry, so the
  // seventh request is the first to be answered with "ok".
  uploads_->script({failure, failure, failure, failure, failure, failure});
  start(demoRequest());
  speak();
  EXPECT_EQ(stopNow().error, "Transcription failed");
  // A failed retry keeps the context; the next one uploads the same audio.
  EXPECT_EQ(waitForValue(startStop(std::nullopt, std::nullopt, true)).error, "Transcription failed");
  auto retried = waitForValue(startStop(std::nullopt, std::nullopt, true));
  EXPECT_EQ(retried, (DictationStopResult{"ok", "ok", false, std::nullopt}));
  auto requests = uploads_->requests();
  ASSERT_EQ(requests.size(), 7U);
  // Whole request bodies are compared: the first attempt of the stop against the retry that
  // succeeded. The size assertion above keeps index 6 in range.
  EXPECT_EQ(requests[0].httpBody, requests[6].httpBody);
  // Succeeded: no context is left.
  EXPECT_EQ(waitForValue(startStop(std::nullopt, std::nullopt, true)).error, "Transcription failed");
  // Still seven: a retry without a context fails before it uploads anything.
  EXPECT_EQ(uploads_->requests().size(), 7U);
  // The retries neither log a summary nor save.
  EXPECT_EQ(log_->count("Dictation completed"), 1U);
}

TEST_F(DictationTest, TheSummaryKeysComeInOrderAndUnsetOnesAreAbsent) {
  start(demoRequest());
  auto result = stopNow();
  auto summary = log_->find("Dictation completed");
  ASSERT_TRUE(summary);
  // Comparing whole lists checks order and absence together. No server message arrives in this
  // dictation, so the two "Time To First" keys must be missing.
  const std::vector<std::string> expected{"Host",
                                          "Use System Default Input",
                                          "Available Input Device Count",
                                          "Input Device Selection Reason",
                                          "Resolved Input Device ID",
                                          "Resolved Input Device Name",
                                          "System Default Input Device ID",
                                          "System Default Input Device Name",
                                          "Elapsed Ms",
                                          "Outcome",
                                          "Fallback Decision Reason",
                                          "Has Detected Speech",
                                          "Peak Audio Level",
                                          "Peak Threshold",
                                          "Average Threshold",
                                          "Minimum Active Frames",
                                          "Recorded Audio Bytes",
                                          "Captured Audio Chunk Count",
                                          "Sent Audio Chunk Count",
                                          "Did WebSocket Ever Connect",
                                          "Did Session Start",
                                          "Has Committed",
                                          "Postprocess Enabled",
                                          "Postprocess Prompt Sent",
                                          "Streaming Failed",
                                          "Used Prerecorded Fallback",
                                          "Retry Context Saved",
                                          "Transcription Length",
                                          "Raw Transcription Length",
                                          "Reconnect Attempts"};
  EXPECT_EQ(metadataKeys(summary->metadata), expected);
  EXPECT_EQ(result.error, std::nullopt);
}

TEST_F(DictationTest, ASummaryAfterServerMessagesCarriesTheirTimes) {
  start(demoRequest());
  advanceDate(0.25);
  service_.task(0)->deliver(R"({"type":"partial_transcript","text":"x"})");
  // The date may move on only after the partial has been applied; otherwise its arrival could be
  // stamped at 1250 ms instead of 250.
  ASSERT_TRUE(waitUntil([this] { return observe().currentSegmentText == "x"; }));
  advanceDate(1.0);
  (void)stopNow();
  auto summary = log_->find("Dictation completed");
  ASSERT_TRUE(summary);
  EXPECT_EQ(metadataValue<std::int64_t>(summary->metadata, "Time To First Server Message Ms"), 250);
  // The same 250 ms as above, because the first server message is itself a transcript event.
  EXPECT_EQ(metadataValue<std::int64_t>(summary->metadata, "Time To First Transcript Event Ms"), 250);
  EXPECT_EQ(metadataValue<std::int64_t>(summary->metadata, "Elapsed Ms"), 1250);
}

TEST_F(DictationTest, AClockSetBackLogsZeroElapsed) {
  start(demoRequest());
  // The end now lies 30 s before the start; the elapsed time is held at zero instead of becoming
  // -30000.
  advanceDate(-30);
  (void)stopNow();
  auto summary = log_->find("Dictation completed");
  ASSERT_TRUE(summary);
  EXPECT_EQ(metadataValue<std::int64_t>(summary->metadata, "Elapsed Ms"), 0);
}

}  // namespace
}  // namespace tolvane::testing::dictation
