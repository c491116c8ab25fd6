/*
 * Checks how the diagnostics helpers turn dictation values into log text and metadata. The plain
 * tests call the helpers directly with fixed inputs, while the fixture tests run a dictation and
 * read the outcome back from the recording log. Texts and key order are compared exactly, so
 * changing either in the diagnostics code breaks a test here.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationDiagnostics.hpp"

#include <gtest/gtest.h>

#include "DictationFixture.hpp"

namespace tolvane::testing::dictation {
namespace {

TEST(DictationDiagnosticsText, WritesThePeakWithThreeDecimals) {
  EXPECT_EQ(peakAudioLevelText(0.5), "0.500");
  // Rounding and cutting both give 0.734 here, so this pins the number of decimals and not the
  // rounding mode.
  EXPECT_EQ(peakAudioLevelText(0.7344), "0.734");
  EXPECT_EQ(peakAudioLevelText(0.0), "0.000");
}

TEST(DictationDiagnosticsText, NamesTheMicrophonePermission) {
  EXPECT_EQ(microphonePermissionText(AVFoundation::AVAuthorizationStatusNotDetermined), "not_determined");
  EXPECT_EQ(microphonePermissionText(AVFoundation::AVAuthorizationStatusRestricted), "restricted");
  EXPECT_EQ(microphonePermissionText(AVFoundation::AVAuthorizationStatusDenied), "denied");
  EXPECT_EQ(microphonePermissionText(AVFoundation::AVAuthorizationStatusAuthorized), "authorized");
  // 7 matches none of the four statuses above, so it reaches the fallback text.
  EXPECT_EQ(microphonePermissionText(7), "unknown");
}

TEST(DictationDiagnosticsElapsed, TruncatesAndNeverGoesBelowZero) {
  const auto start = Foundation::Date::fromTimeIntervalSinceReferenceDate(1000);
  // 1.2349 s is 1234.9 ms: cutting gives 1234 where rounding would give 1235. An end five seconds
  // before the start is held at 0 instead of -5000, and a missing date on either side gives no
  // value instead of a zero.
  EXPECT_EQ(elapsedMilliseconds(start, start.addingTimeInterval(1.2349)), 1234);
  EXPECT_EQ(elapsedMilliseconds(start, start.addingTimeInterval(-5)), 0);
  EXPECT_EQ(elapsedMilliseconds(std::nullopt, start), std::nullopt);
  EXPECT_EQ(elapsedMilliseconds(start, std::nullopt), std::nullopt);
}

TEST(DictationDiagnosticsBlocks, LeaveUnsetKeysOut) {
  Log::Metadata metadata;
  appendCommonBlock(metadata, DictationHost::staging, std::nullopt, std::nullopt);
  appendDeviceBlock(metadata, std::nullopt);
  EXPECT_EQ(metadataKeys(metadata), std::vector<std::string>{"Host"});
  EXPECT_EQ(metadataValue<std::string>(metadata, "Host"), "staging");

  InputDeviceLoggingContext context;
  context.availableDeviceCount = 2;
  context.useSystemDefaultInput = false;
  context.configuredSelectedDeviceId = "A";
  context.resolvedDeviceId = "B";
  context.selectionReason = "preferred_device_fallback_connected_device";
  Log::Metadata devices;
  appendCommonBlock(devices, DictationHost::custom, std::string("t"), std::string("fr"));
  appendDeviceBlock(devices, context);
  // The vectors are compared element by element, so this fixes the order of the keys as well as
  // their presence. The common block's keys come first because it is appended first.
  const std::vector<std::string> expected{"Host",
                                          "Transcription ID",
                                          "Language",
                                          "Use System Default Input",
                                          "Available Input Device Count",
                                          "Input Device Selection Reason",
                                          "Configured Input Device ID",
                                          "Resolved Input Device ID"};
  EXPECT_EQ(metadataKeys(devices), expected);
}

TEST_F(DictationTest, ThePeakOfHalfIsLoggedAsText) {
  start(demoRequest());
  feed({1, 2}, std::vector<double>{0.5, 0.1});
  (void)stopNow();
  auto summary = log_->find("Dictation completed");
  ASSERT_TRUE(summary);
  // Reading the value as a string is part of the check: metadataValue() would come back empty if
  // the peak had been stored as a number.
  EXPECT_EQ(metadataValue<std::string>(summary->metadata, "Peak Audio Level"), "0.500");
}

TEST_F(DictationTest, AnUnexpectedSourceFormatIsReportedOncePerSession) {
  start(demoRequest());
  auto session = capture_->session(0);
  auto buffer = dictationFormatBuffer(std::vector<std::int16_t>(64, 10));
  // Only the declared rate changes; the sample bytes and the single channel stay as built, which
  // is why the record below still shows one channel.
  buffer.formatDescription->audioStreamBasicDescription->mSampleRate = 44100;
  session->deliver(buffer);
  session->deliver(buffer);
  // Both chunks must have been counted before the log is read, or the single record could just
  // mean that the second buffer had not been handled yet.
  ASSERT_TRUE(waitUntil([this] { return observe().capturedAudioChunkCount == 2; }));
  EXPECT_EQ(log_->count("Dictation source audio format does not match requested format"), 1U);
  auto record = log_->find("Dictation source audio format does not match requested format");
  ASSERT_TRUE(record);
  EXPECT_EQ(metadataValue<double>(record->metadata, "Source Sample Rate"), 44100.0);
  EXPECT_EQ(metadataValue<std::uint32_t>(record->metadata, "Source Channels"), 1U);
}

}  // namespace
}  // namespace tolvane::testing::dictation
