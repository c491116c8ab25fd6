/*
 * Follows a start from the request to a running capture, and the ways in which it can fail or be
 * cut short. A start opens the web socket task first and then sets up the microphone, so a failure
 * in the second step has to undo the first. The tests read the manager's state along with what the
 * scripted service, capture, sounds and log have recorded. Several of them start again afterwards
 * to show that a failed or stopped start does not block the next one.
 */
#include <gtest/gtest.h>

#include "DictationFixture.hpp"

namespace tolvane::testing::dictation {
namespace {

TEST_F(DictationTest, StartOpensTheStreamWithTheBearerTokenAndUserAgentThenCaptures) {
  start(demoRequest());
  // The task must exist before it is fetched and dereferenced below.
  ASSERT_TRUE(service_.waitForTasks(1));
  auto task = service_.task(0);
  EXPECT_TRUE(task->isResumed());
  const auto& request = task->request();
  EXPECT_EQ(request.value("Authorization"), "Bearer demo");
  EXPECT_EQ(request.value("User-Agent"), "Tolvane/1.2.3.4 (x-macOS Version 26.0.0)");
  EXPECT_EQ(request.timeoutInterval, 60.0);
  ASSERT_TRUE(request.url);
  EXPECT_EQ(request.url->absoluteString(),
            "ws://127.0.0.1:3001/transcribe/v1.4/stream?time_limit=360000&multi_channel=false");
  auto state = observe();
  EXPECT_TRUE(state.hasCaptureSession);
  EXPECT_TRUE(state.hasEqualizerProcessor);
  // The first start gets generation 1. A start that fails uses one up too, while a start that is
  // ignored does not; the tests below rely on both.
  EXPECT_EQ(state.captureSessionGeneration, 1);
  auto session = capture_->session(0);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->isRunning());
  ASSERT_TRUE(session->queue());
  EXPECT_EQ(session->queue()->label(), "com.tolvane.dictation.audio-capture");
  EXPECT_TRUE(log_->find("Dictation microphone capture configured"));
}

TEST_F(DictationTest, TheTokenReachesNoLogRecord) {
  auto request = demoRequest();
  // An unusual text, so that a match in a log record can come from nowhere but the token. The stop
  // after the start adds its own records to the search.
  request.accessToken = "secret-token-123";
  start(request);
  (void)stopNow();
  for (const auto& record : log_->records()) {
    EXPECT_EQ(record.message.find("secret-token-123"), std::string::npos);
    for (const auto& [key, value] : record.metadata) {
      // Values of other types cannot hold the token as text and are passed over. On a match the
      // key is printed, which tells where it was found.
      if (const auto* text = value.as<std::string>()) {
        EXPECT_EQ(text->find("secret-token-123"), std::string::npos) << key;
      }
    }
  }
}

TEST_F(DictationTest, ASecondStartChangesNothing) {
  start(demoRequest());
  auto request = demoRequest();
  // A different token makes this a request of its own, and still the running dictation keeps its
  // generation, its one task and its one capture session.
  request.accessToken = "other";
  start(request);
  EXPECT_EQ(observe().captureSessionGeneration, 1);
  EXPECT_EQ(service_.tasks().size(), 1U);
  EXPECT_EQ(capture_->sessionCount(), 1U);
}

TEST_F(DictationTest, AStartWhileAStopWaitsChangesNothing) {
  start(demoRequest());
  // With a started session the stop has something to wait for; its sleeper on the clock shows that
  // it is under way when the second start comes.
  sessionStarted();
  auto stop = startStop();
  ASSERT_TRUE(clock_->waitForSleepers(1));
  start(demoRequest());
  EXPECT_EQ(observe().captureSessionGeneration, 1);
  EXPECT_EQ(service_.tasks().size(), 1U);
  // The stop waits on the scripted clock, so it needs this step before its value can be collected.
  clock_->advance(std::chrono::milliseconds(500));
  (void)waitForValue(stop);
}

TEST_F(DictationTest, AStopDuringTheStartSoundEndsThatStartWithoutCapture) {
  auto request = demoRequest();
  request.playStartSound = true;
  request.muteWhileRecording = true;
  // Keeps the start inside the sound until release() is called, which gives the test time to act
  // in the middle of it.
  sounds_->hold = true;
  auto m = manager();
  // The start runs beside the test, so the lambda holds its own copies of the manager pointer and
  // the request.
  auto starting = startTask([m, request]() { return m->start(request); });
  ASSERT_TRUE(waitUntil([this] { return sounds_->plays.load() == 1; }));
  // The set-up waits for the sound here: a second start is a no-op, and a
  // stop ends the first.
  start(demoRequest());
  EXPECT_EQ(sounds_->plays.load(), 1);
  // The stop must come before the release: the first start then wakes up in a dictation that has
  // already ended and has to leave the state empty.
  auto result = stopNow();
  sounds_->release();
  waitForValue(starting);
  auto state = observe();
  EXPECT_FALSE(state.hasCaptureSession);
  EXPECT_FALSE(state.hasWebSocketTask);
  EXPECT_FALSE(state.hasURLSession);
  EXPECT_TRUE(result.isEmpty);
  EXPECT_EQ(observe().captureSessionGeneration, 1);
  // The capture session had been created before the sound, but it must not be left running.
  EXPECT_FALSE(capture_->session(0)->isRunning());
  // Without this the next start would wait in its sound as well, if it played one.
  sounds_->hold = false;
  start(demoRequest());
  EXPECT_TRUE(observe().hasCaptureSession);
}

TEST_F(DictationTest, WithoutAMicrophoneTheStartFailsAndLeavesNothing) {
  capture_->setDevices({});
  // The system default is in use here, so the logged reason is the one for a default that falls
  // back, with no device to fall back to.
  EXPECT_THROW(start(demoRequest()), Foundation::Error);
  auto record = log_->find("Dictation microphone capture setup failed");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->level, Log::Level::error);
  EXPECT_EQ(metadataValue<std::string>(record->metadata, "Input Device Selection Reason"),
            "system_default_fallback_first_available");
  auto state = observe();
  EXPECT_FALSE(state.hasCaptureSession);
  EXPECT_FALSE(state.hasWebSocketTask);
  EXPECT_FALSE(state.hasURLSession);
  // The stream was already opened when the microphone failed, so the clean-up has to close it with
  // the normal code.
  EXPECT_EQ(service_.task(0)->cancelCode(), kCloseCodeNormalClosure);
  capture_->setDevices({kBuiltIn});
  start(demoRequest());
  EXPECT_TRUE(observe().hasCaptureSession);
  // The failed start took generation 1, so this one gets 2.
  EXPECT_EQ(observe().captureSessionGeneration, 2);
}

TEST_F(DictationTest, TheStartFailureTextIsNoAudioInputDevice) {
  capture_->setDevices({});
  try {
    start(demoRequest());
    // FAIL returns from the test and does not throw, so the catch below sees nothing but an error
    // from the start.
    FAIL() << "the start succeeded";
  } catch (const Foundation::Error& error) {
    EXPECT_EQ(error.localizedDescription(), "No audio input device available");
  }
}

// Each case sets one of the three flags, so that a single step of the capture set-up refuses.
// `text` is looked for inside the message, since the first case checks no more than the error
// domain.
struct SetupRefusalCase {
  const char* name;
  bool input;
  bool addInput;
  bool addOutput;
  const char* text;
};

class DictationSetupRefusalTest : public DictationTest, public ::testing::WithParamInterface<SetupRefusalCase> {};

TEST_P(DictationSetupRefusalTest, FailsTheStartAndCleansUp) {
  // The refusals must be in place before the start, which is when the capture set-up runs.
  capture_->setRefusals(GetParam().input, GetParam().addInput, GetParam().addOutput);
  try {
    start(demoRequest());
    FAIL() << "the start succeeded";
  } catch (const Foundation::Error& error) {
    EXPECT_NE(error.localizedDescription().find(GetParam().text), std::string::npos) << error.localizedDescription();
  }
  EXPECT_FALSE(observe().hasCaptureSession);
  EXPECT_FALSE(observe().hasURLSession);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DictationSetupRefusalTest,
    ::testing::Values(SetupRefusalCase{"input", true, false, false, "AVFoundationErrorDomain"},
                      SetupRefusalCase{"addInput", false, true, false, "Cannot add audio input to capture session"},
                      SetupRefusalCase{"addOutput", false, false, true, "Cannot add audio output to capture session"}),
    [](const ::testing::TestParamInfo<SetupRefusalCase>& info) { return std::string(info.param.name); });

TEST_F(DictationTest, AHostlessCustomSettingFailsToBuildTheURL) {
  // A file URL like this one parses but has no host, so no stream address can be made from it.
  Defaults(defaults_).setValue(kApiCustomDictationURLKey, Foundation::URL::fromString("file:///x"));
  try {
    start(demoRequest());
    FAIL() << "the start succeeded";
  } catch (const Foundation::Error& error) {
    EXPECT_EQ(error.localizedDescription(), "Failed to build WebSocket URL");
  }
  // The address is built before any task, so this failure leaves nothing to cancel.
  EXPECT_TRUE(service_.tasks().empty());
  // Storing an empty value takes the custom setting away, and the next start works again.
  Defaults(defaults_).setValue(kApiCustomDictationURLKey, std::optional<Foundation::URL>());
  start(demoRequest());
  EXPECT_TRUE(observe().hasCaptureSession);
}

TEST_F(DictationTest, OnlyTheCurrentTaskMarksTheConnectionOpen) {
  start(demoRequest());
  auto stale = std::make_shared<ScriptedWebSocketTask>(Foundation::URLRequest());
  // Both opens pass the same first argument, so the task is what tells the stale one from the
  // current one.
  service_.open(0, stale);
  // The open of the current task after it: once that shows, the stale one
  // was handled before.
  service_.open(0, service_.task(0));
  ASSERT_TRUE(waitUntil([this] { return observe().isConnected; }));
  EXPECT_TRUE(observe().didWebSocketEverConnect);
}

TEST_F(DictationTest, AStaleOpenChangesNothing) {
  start(demoRequest());
  auto stale = std::make_shared<ScriptedWebSocketTask>(Foundation::URLRequest());
  // No open of the current task follows here, as it does in the test above, where it would hide a
  // stale one wrongly accepted.
  service_.open(0, stale);
  // A marker after it on the same actor.
  feed({1, 2});
  auto state = observe();
  EXPECT_FALSE(state.isConnected);
  EXPECT_FALSE(state.didWebSocketEverConnect);
}

TEST_F(DictationTest, AMissingStartSoundWarnsAndMutesAtOnce) {
  sounds_->fails = true;
  auto request = demoRequest();
  request.playStartSound = true;
  request.muteWhileRecording = true;
  start(request);
  EXPECT_TRUE(observe().hasCaptureSession);
  auto warning = log_->find("Failed to play dictation start sound");
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->underlying);
  // A sound that plays leaves a sleeper which delays the mute until its end. A failed sound must
  // leave none.
  EXPECT_EQ(clock_->sleeperCount(), 0U);
}

TEST_F(DictationTest, TheStartLogNamesWhatTheRequestGave) {
  auto request = demoRequest();
  request.keyterms = {"a", "b"};
  start(request);
  auto record = log_->find("Dictation started");
  ASSERT_TRUE(record);
  // The comparison covers the order of the keys as well. Transcription ID and Language are absent
  // because the request gives neither; the second start below does.
  const std::vector<std::string> expected{"Host",
                                          "Use System Default Input",
                                          "Available Input Device Count",
                                          "Input Device Selection Reason",
                                          "Resolved Input Device ID",
                                          "Resolved Input Device Name",
                                          "System Default Input Device ID",
                                          "System Default Input Device Name",
                                          "Keyterm Count",
                                          "Postprocess Enabled",
                                          "Microphone Permission"};
  EXPECT_EQ(metadataKeys(record->metadata), expected);
  EXPECT_EQ(metadataValue<std::string>(record->metadata, "Host"), "custom");
  EXPECT_EQ(metadataValue<std::int64_t>(record->metadata, "Keyterm Count"), 2);
  EXPECT_EQ(metadataValue<std::string>(record->metadata, "Microphone Permission"), "authorized");
  (void)stopNow();

  // The stop above has to come first: a start during a running dictation would be ignored and add
  // no record.
  request.transcriptionId = "t-1";
  request.language = "en";
  // Must be logged as "unknown", where the first start logged "authorized".
  capture_->setAuthorization(42);
  start(request);
  auto records = log_->records();
  std::optional<DictationLogRecord> second;
  // Keeps the last match, since the record of the first start is still in the log.
  for (const auto& r : records)
    if (r.message == "Dictation started") second = r;
  ASSERT_TRUE(second);
  auto keys = metadataKeys(second->metadata);
  // Guards the two reads by index that follow.
  ASSERT_GE(keys.size(), 3U);
  EXPECT_EQ(keys[1], "Transcription ID");
  EXPECT_EQ(keys[2], "Language");
  EXPECT_EQ(metadataValue<std::string>(second->metadata, "Microphone Permission"), "unknown");
}

}  // namespace
}  // namespace tolvane::testing::dictation
