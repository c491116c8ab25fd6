/*
 * Tests how a recording becomes text when it is uploaded instead of streamed, from the bytes of
 * the form up to the manager's answer. The plain tests check the helpers on their own: the form
 * body, the message taken from an error reply and the cutting of long audio. DictationUploadTest
 * lets a dictation's stream fail first, so that the stop uploads the recording, then reads
 * requests from the scripted upload service and records from the log. DictationSavedRetryTest
 * builds its own manager over a temporary folder and retries files placed there. Replies must be
 * scripted before the stop, since the stop sends the requests.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DictationFixture.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationRecordings.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/WAVEncoder.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::testing::dictation {
namespace {

// Copies the body into a string so that text searches run over all of it, the binary WAV bytes
// included. The request must have a body, since httpBody is dereferenced here.
std::string bodyText(const Foundation::URLRequest& request) {
  const auto& bytes = request.httpBody->bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The field of a multipart body, or none.
std::optional<std::string> field(const std::string& body, const std::string& name) {
  // The blank line belongs to the marker, so only a part with no header after its name matches.
  // The file part, which adds a filename and a content type, is not found this way.
  const auto marker = "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
  auto at = body.find(marker);
  if (at == std::string::npos) return std::nullopt;
  at += marker.size();
  // The value ends at the next CRLF, so a value that itself held a CRLF would come back cut short.
  return body.substr(at, body.find("\r\n", at) - at);
}

TEST(DictationMultipartBody, IsTheFormByteForByte) {
  const std::string b = kFixedBoundary;
  // The parts every body here shares, in their fixed order: file, model, temperature,
  // response_format. An optional prompt goes between these and the closing boundary.
  const std::string head = "--" + b +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n"
                           "Content-Type: audio/wav\r\n\r\nWAV\r\n"
                           "--" +
                           b +
                           "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-large-v3-turbo\r\n"
                           "--" +
                           b +
                           "\r\nContent-Disposition: form-data; name=\"temperature\"\r\n\r\n0\r\n"
                           "--" +
                           b + "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n";
  // The closing boundary carries two more dashes after the boundary text. A form without them
  // would count as unfinished.
  const std::string tail = "--" + b + "--\r\n";
  const std::vector<std::uint8_t> wav{'W', 'A', 'V'};
  auto text = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  // An absent prompt leaves the whole part out, so the body is just head and tail.
  EXPECT_EQ(text(multipartBody(wav, b, std::nullopt)), head + tail);
  // Quotes inside a value stay as they are, because only header parameters are quoted in a form.
  EXPECT_EQ(text(multipartBody(wav, b, std::string("Hi \"there\""))),
            head + "--" + b + "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nHi \"there\"\r\n" + tail);
  // An empty prompt is not the same as none: the part is still written, with nothing between its
  // blank line and the CRLF that ends it.
  EXPECT_EQ(text(multipartBody(wav, b, std::string(""))),
            head + "--" + b + "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n\r\n" + tail);
}

// One reply body and the message expected from it, where nullopt means that the reply gives no
// usable text.
struct MessageCase {
  const char* name;
  std::string body;
  std::optional<std::string> message;
};

class DictationErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DictationErrorMessageTest, FindsTheReplysMessage) {
  EXPECT_EQ(errorMessage(Foundation::Data::fromString(GetParam().body)), GetParam().message);
}

// Text is trimmed, and a blank value counts as missing: in keyOrder the message is a single space,
// so detail wins, and it also comes before description. A body without a known text key falls back
// to the raw body, which is why bareString keeps its quotes and the object with only a code comes
// back whole. Long text is cut, here from 400 to 300 characters. Empty, blank and non-UTF-8 bodies
// give none.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DictationErrorMessageTest,
    ::testing::Values(MessageCase{"empty", "", std::nullopt},
                      MessageCase{"nested", R"({"error":{"message":"  overloaded "}})", std::string("overloaded")},
                      MessageCase{"keyOrder", R"({"description":"d","detail":"x","message":" "})", std::string("x")},
                      MessageCase{"array", R"([1,{"detail":"in array"}])", std::string("in array")},
                      MessageCase{"bareString", R"("just text")", std::string("\"just text\"")},
                      MessageCase{"html", "  <html>Bad gateway</html>\n", std::string("<html>Bad gateway</html>")},
                      MessageCase{"long", std::string(400, 'x'), std::string(300, 'x')},
                      MessageCase{"blank", " \n\t", std::nullopt}, MessageCase{"notUTF8", "\xFF\xFE", std::nullopt},
                      MessageCase{"objectWithoutText", R"({"code":5})", std::string(R"({"code":5})")}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// The colon and the message appear together or not at all, so a status without a message leaves no
// dangling separator.
TEST(DictationRequestError, NamesTheStatusAndAMessageOnlyWhenThereIsOne) {
  EXPECT_EQ(PrerecordedTranscriptionRequestError("u", 401, std::nullopt).localizedDescription(),
            "Prerecorded transcription request failed with status 401");
  EXPECT_EQ(PrerecordedTranscriptionRequestError("u", 500, std::string("overloaded")).localizedDescription(),
            "Prerecorded transcription request failed with status 500: overloaded");
}

TEST(DictationRecordingSplit, CutsFiveMinuteChunksTenSecondsApartInOverlap) {
  using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;
  // Offsets count samples at 16000 a second, with the end excluded. A chunk is 300 s or 4,800,000
  // samples, and the next starts 290 s or 4,640,000 samples after the last start. 328 s therefore
  // gives 0 to 300 s and 290 to 328 s.
  EXPECT_EQ(recordingChunks(std::size_t{328} * 16000), (Chunks{{0, 4'800'000}, {4'640'000, 5'248'000}}));
  // Chunks go on while a start lies before the end. At 590 s the second chunk already reaches the
  // end, yet the start at 580 s still gives a third one, made of the 10 s overlap alone.
  EXPECT_EQ(recordingChunks(std::size_t{590} * 16000),
            (Chunks{{0, 4'800'000}, {4'640'000, 9'440'000}, {9'280'000, 9'440'000}}));
  // Starts run from 0 to 1740 s in steps of 290 s, which makes seven. The next would be 2030 s,
  // past the end at 1800 s.
  EXPECT_EQ(recordingChunks(std::size_t{1800} * 16000).size(), 7U);
  EXPECT_TRUE(recordingChunks(0).empty());
}

// Uploads through the stop's fallback: speech, a failed stream and a token.
class DictationUploadTest : public DictationTest {
 protected:
  // Returns the answer of a stop whose stream has already failed, which is what sends the
  // recording to the upload service. With the default of one second nothing is added after
  // speak(), so the recording is just its 256 bytes.
  DictationStopResult fallBack(std::size_t seconds = 1) {
    start(demoRequest());
    service_.task(0)->deliver(R"({"type":"error","message":"down"})");
    // The failure must have reached the manager before the stop, or the stop could still treat the
    // stream as working.
    EXPECT_TRUE(waitUntil([this] { return observe().streamingFailed; }));
    speak();
    // Fills up with silence to the full length at 32000 bytes a second, less the 256 bytes that
    // speak() has already recorded. For 590 s the whole recording is 18,880,000 bytes.
    if (seconds > 1) feed(std::vector<std::uint8_t>(seconds * 32000 - 256, 0));
    return stopNow();
  }
};

TEST_F(DictationUploadTest, SendsOneAuthorisedMultipartPost) {
  auto result = fallBack();
  // No reply is scripted here, so "ok" is what the upload service answers by default.
  EXPECT_EQ(result, (DictationStopResult{"ok", "ok", false, std::nullopt}));
  auto requests = uploads_->requests();
  ASSERT_EQ(requests.size(), 1U);
  const auto& request = requests[0];
  EXPECT_EQ(request.httpMethod, "POST");
  EXPECT_EQ(request.url->absoluteString(), "http://127.0.0.1:3001/transcribe/v1.4/prerecorded");
  EXPECT_EQ(request.value("Authorization"), "Bearer demo");
  EXPECT_EQ(request.value("User-Agent"), "Tolvane/1.2.3.4 (x-macOS Version 26.0.0)");
  EXPECT_EQ(request.value("Content-Type"), std::string("multipart/form-data; boundary=") + kFixedBoundary);
  EXPECT_EQ(field(bodyText(request), "prompt"), std::nullopt);
  // The file part is the recording as WAV.
  const auto body = bodyText(request);
  // Encodes the expected file from the 256 bytes that speak() feeds, with the same rate, channel
  // count and sample size as the upload.
  const auto wav = encodeWAV(std::vector<std::uint8_t>(256, 1), 16000, 1, 16);
  EXPECT_NE(body.find(std::string(wav.begin(), wav.end())), std::string::npos);
}

// Scripted replies in the order they are used, and what must follow from them. No transcription
// means that the stop must report an error. The status and the logged message describe the first
// failed attempt, and both are absent when no attempt fails.
struct ReplyCase {
  const char* name;
  std::vector<ScriptedUploadService::Reply> replies;
  std::optional<std::string> transcription;
  std::optional<std::string> raw;
  std::size_t requests;
  std::optional<std::int64_t> status;
  std::optional<std::string> loggedMessage;
};

class DictationUploadReplyTest : public DictationUploadTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(DictationUploadReplyTest, MapsTheReply) {
  const auto& c = GetParam();
  // Set before fallBack(), whose stop makes the requests and uses up these replies.
  uploads_->script(c.replies);
  auto result = fallBack();
  if (c.transcription) {
    EXPECT_EQ(result.transcription, *c.transcription);
    EXPECT_EQ(result.rawTranscription, *c.raw);
    EXPECT_EQ(result.error, std::nullopt);
  } else {
    EXPECT_EQ(result.error, "Transcription failed");
  }
  EXPECT_EQ(uploads_->requests().size(), c.requests);
  auto failure = log_->find("Prerecorded transcription attempt failed");
  // With neither a status nor a message expected, the first attempt succeeded and nothing may be
  // logged as failed.
  if (!c.loggedMessage && !c.status) {
    EXPECT_FALSE(failure);
    return;
  }
  ASSERT_TRUE(failure);
  // The lookup gives the earliest matching record, so the values below belong to attempt 1 even
  // when three attempts failed.
  EXPECT_EQ(metadataValue<std::int64_t>(failure->metadata, "Attempt"), 1);
  // Both sides are optional, so a case without a status also proves that the record carries none.
  EXPECT_EQ(metadataValue<std::int64_t>(failure->metadata, "Status"), c.status);
  EXPECT_EQ(metadataValue<std::string>(failure->metadata, "Error Message"), c.loggedMessage);
  if (c.status) {
    EXPECT_EQ(metadataValue<std::string>(failure->metadata, "URL"),
              "http://127.0.0.1:3001/transcribe/v1.4/prerecorded");
  }
}

using Reply = ScriptedUploadService::Reply;

// One success ends the attempts, as in overloadedThenText, which needs two requests. Otherwise
// three attempts are made, and a 401 is repeated just like a 500. A 200 whose text is not a string
// counts as a failed attempt too, logged with the decoding error and no status. The same holds for
// a reply that is not HTTP, marked by the false flag.
INSTANTIATE_TEST_SUITE_P(
    Replies, DictationUploadReplyTest,
    ::testing::Values(
        ReplyCase{"text",
                  {Reply{200, R"({"text":"hello"})", nullptr, true}},
                  "hello",
                  "hello",
                  1,
                  std::nullopt,
                  std::nullopt},
        ReplyCase{"rawText",
                  {Reply{200, R"({"text":"hello","raw_text":"Hello."})", nullptr, true}},
                  "hello",
                  "Hello.",
                  1,
                  std::nullopt,
                  std::nullopt},
        ReplyCase{"overloadedThenText",
                  {Reply{500, R"({"error":{"message":"  overloaded "}})", nullptr, true},
                   Reply{200, R"({"text":"second"})", nullptr, true}},
                  "second",
                  "second",
                  2,
                  500,
                  std::string("overloaded")},
        ReplyCase{"unauthorised",
                  {Reply{401, "", nullptr, true}, Reply{401, "", nullptr, true}, Reply{401, "", nullptr, true}},
                  std::nullopt,
                  std::nullopt,
                  3,
                  401,
                  std::nullopt},
        ReplyCase{"textNotAString",
                  {Reply{200, R"({"text":5})", nullptr, true}, Reply{200, R"({"text":5})", nullptr, true},
                   Reply{200, R"({"text":5})", nullptr, true}},
                  std::nullopt,
                  std::nullopt,
                  3,
                  std::nullopt,
                  std::string("The data couldn’t be read because it isn’t in the correct format.")},
        ReplyCase{"notHTTP",
                  {Reply{0, "", nullptr, false}, Reply{0, "", nullptr, false}, Reply{0, "", nullptr, false}},
                  std::nullopt,
                  std::nullopt,
                  3,
                  std::nullopt,
                  std::string("Prerecorded transcription request returned an unexpected response")}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The key must be missing altogether, not present with an empty value. The status still reaches
// the log through the underlying error's description.
TEST_F(DictationUploadTest, AFailedStatusWithoutAMessageLogsNoErrorMessage) {
  Reply unauthorised{401, "", nullptr, true};
  uploads_->script({unauthorised, unauthorised, unauthorised});
  (void)fallBack();
  auto failure = log_->find("Prerecorded transcription attempt failed");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->metadata["Error Message"], nullptr);
  EXPECT_EQ(failure->underlying->localizedDescription(), "Prerecorded transcription request failed with status 401");
  EXPECT_EQ(log_->count("Prerecorded transcription attempt failed"), 3U);
}

// 590 s gives three chunks, each answered at its first attempt, and their texts are joined with
// single spaces. The prompt is the text of the chunk just before, not everything so far: the third
// request carries "b", not "a b". The last chunk's data size is 10 × 32000 = 320000 bytes,
// 0x0004E200, stored lowest byte first.
TEST_F(DictationUploadTest, SplitsALongRecordingAndPromptsEachChunkWithTheLastText) {
  uploads_->script({Reply{200, R"({"text":"a"})", nullptr, true}, Reply{200, R"({"text":"b"})", nullptr, true},
                    Reply{200, R"({"text":"c"})", nullptr, true}});
  auto result = fallBack(590);
  EXPECT_EQ(result.transcription, "a b c");
  auto requests = uploads_->requests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(field(bodyText(requests[0]), "prompt"), std::nullopt);
  EXPECT_EQ(field(bodyText(requests[1]), "prompt"), "a");
  EXPECT_EQ(field(bodyText(requests[2]), "prompt"), "b");
  // The last chunk holds 580 … 590 s: 10 s of samples as WAV.
  EXPECT_NE(bodyText(requests[2]).find(std::string("data") + std::string("\x00\xE2\x04\x00", 4)), std::string::npos);
}

// Text already gained is kept and returned without an error. The four requests are one for the
// first chunk and three for the second, so the third chunk is never sent.
TEST_F(DictationUploadTest, ASecondChunkFailingThriceEndsTheSplitWithTheFirstText) {
  Reply failed{503, "", nullptr, true};
  uploads_->script({Reply{200, R"({"text":"first"})", nullptr, true}, failed, failed, failed});
  auto result = fallBack(590);
  EXPECT_EQ(result, (DictationStopResult{"first", "first", false, std::nullopt}));
  EXPECT_EQ(uploads_->requests().size(), 4U);
}

// With no text to keep, the failure becomes the stop's error. 328 s makes two chunks, but the
// three requests all belong to the first.
TEST_F(DictationUploadTest, AFirstChunkFailingThriceIsATranscriptionFailure) {
  Reply failed{503, "", nullptr, true};
  uploads_->script({failed, failed, failed});
  auto result = fallBack(328);
  EXPECT_EQ(result.error, "Transcription failed");
  EXPECT_EQ(uploads_->requests().size(), 3U);
}

// The first chunk's 100-character answer becomes the second chunk's prompt. That chunk fails twice
// and succeeds at its third attempt, each time with a shorter prompt.
TEST_F(DictationUploadTest, ALongPromptShrinksToEightyThenSixtyCharacters) {
  const std::string hundred(100, 'p');
  Reply failed{500, "", nullptr, true};
  uploads_->script({Reply{200, R"({"text":")" + hundred + "\"}", nullptr, true}, failed, failed,
                    Reply{200, R"({"text":"z"})", nullptr, true}});
  (void)fallBack(328);
  auto requests = uploads_->requests();
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(field(bodyText(requests[1]), "prompt"), hundred);
  EXPECT_EQ(field(bodyText(requests[2]), "prompt"), std::string(80, 'p'));
  EXPECT_EQ(field(bodyText(requests[3]), "prompt"), std::string(60, 'p'));
  auto records = log_->records();
  std::vector<std::int64_t> lengths;
  // Only failed attempts leave this record, so the lengths are 100 and 80. The successful attempt
  // with 60 characters is missing from the list.
  for (const auto& r : records)
    if (r.message == "Prerecorded transcription attempt failed")
      lengths.push_back(*metadataValue<std::int64_t>(r.metadata, "Prompt Length"));
  EXPECT_EQ(lengths, (std::vector<std::int64_t>{100, 80}));
}

// Retries recordings from disk through a manager of its own, made from the fixture's environment
// with only the recordings folder changed.
class DictationSavedRetryTest : public DictationTest {
 protected:
  std::shared_ptr<DictationManager> retrying() {
    auto e = environment();
    e.recordingsFolder = recordings_.string();
    retrying_ = DictationManager::make(e);
    return retrying_;
  }
  DictationStopResult retry(const std::string& id) {
    // Uses the manager that a test has already made, so that a retry can meet a dictation running
    // in it, and makes one otherwise.
    auto m = retrying_ ? retrying_ : retrying();
    return runBlocking(
        [m, id] { return m->retrySavedRecordingTranscription(id, "demo", std::nullopt, DictationHost::custom); });
  }
  // Must stay declared before recordings_, because members are initialised in declaration order
  // and that initialiser builds its path below this folder.
  TemporaryFolder folder_{"dictation-retry"};
  // Where the application keeps them: the two folders the manager makes
  // private, below the shared temporary folder.
  std::filesystem::path recordings_ = [this] {
    auto path = folder_ / "com.tolvane" / "dictation-recordings";
    std::filesystem::create_directories(path);
    return path;
  }();
  std::shared_ptr<DictationManager> retrying_;
};

TEST_F(DictationSavedRetryTest, UploadsTheSavedFileAsItIs) {
  const auto wav = encodeWAV(std::vector<std::uint8_t>(64, 3), 16000, 1, 16);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the retry opens the file.
  std::ofstream(recordings_ / "abc.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  EXPECT_EQ(retry("abc"), (DictationStopResult{"ok", "ok", false, std::nullopt}));
  ASSERT_EQ(uploads_->requests().size(), 1U);
  // The saved bytes appear in the form unchanged, header included, so the file is not wrapped in a
  // second WAV header.
  EXPECT_NE(bodyText(uploads_->requests()[0]).find(std::string(wav.begin(), wav.end())), std::string::npos);
}

// "missing" is a well-formed identifier without a file. The others are refused for their form: a
// path separator, nothing at all or a leading dot. All get the same answer.
TEST_F(DictationSavedRetryTest, AnUnsafeOrMissingIdentifierIsNotFoundWithoutARequest) {
  for (const char* id : {"missing", "../x", "a/b", "", ".hidden"})
    EXPECT_EQ(retry(id), (DictationStopResult{"", "", false, std::string("Recording not found")})) << id;
  EXPECT_TRUE(uploads_->requests().empty());
}

// Both names exist, so the answer differs from a missing recording. The link is refused although
// its target is a regular file in the same folder. An ordinary open of a FIFO for reading would
// block until a writer came, which would hang the retry.
TEST_F(DictationSavedRetryTest, ALinkOrAFIFOFailsToLoad) {
  std::ofstream(recordings_ / "target.wav") << "RIFF";
  std::filesystem::create_symlink(recordings_ / "target.wav", recordings_ / "link.wav");
  ASSERT_EQ(::mkfifo((recordings_ / "fifo.wav").c_str(), 0600), 0);
  for (const char* id : {"link", "fifo"})
    EXPECT_EQ(retry(id), (DictationStopResult{"", "", false, std::string("Failed to load recording")})) << id;
  EXPECT_EQ(log_->count("Failed to load dictation recording for retry"), 2U);
  EXPECT_TRUE(uploads_->requests().empty());
}

TEST_F(DictationSavedRetryTest, ARecordingPastTheLargestWAVFailsToLoadUnread) {
  // Sparse: one byte past a WAV header and 4 GiB of audio, never read.
  const auto path = recordings_ / "huge.wav";
  std::ofstream(path).put('R');
  // The 4 is widened before the shift because 4 << 30 does not fit a 32-bit int. The 45 is the
  // 44-byte header and the one byte too many.
  std::filesystem::resize_file(path, (std::uintmax_t{4} << 30U) + 45U);
  EXPECT_EQ(retry("huge"), (DictationStopResult{"", "", false, std::string("Failed to load recording")}));
  EXPECT_EQ(log_->count("Failed to load dictation recording for retry"), 1U);
  EXPECT_TRUE(uploads_->requests().empty());
}

// The retry goes through the very manager that holds a running session, and must neither take over
// its state nor end it.
TEST_F(DictationSavedRetryTest, RunsDuringAnotherDictationAndLeavesItAlone) {
  const auto wav = encodeWAV(std::vector<std::uint8_t>(8, 3), 16000, 1, 16);
  std::ofstream(recordings_ / "old.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  auto m = retrying();
  runBlocking([m, request = demoRequest()] { return m->start(request); });
  runBlocking([m] { return m->processCapturedAudio({1, 2}, std::vector<double>{0.9, 0.6}); });
  EXPECT_EQ(retry("old").transcription, "ok");
  auto state = runBlocking([m] { return m->observe(); });
  EXPECT_TRUE(state.hasCaptureSession);
  EXPECT_EQ(state.recordedAudioBuffer, (std::vector<std::uint8_t>{1, 2}));
  // Still the number of the one start above. A retry that opened a capture session of its own
  // would have raised it.
  EXPECT_EQ(state.captureSessionGeneration, 1);
  runBlocking([m] { return m->stop(std::nullopt, std::nullopt, false); });
}

}  // namespace
}  // namespace tolvane::testing::dictation
