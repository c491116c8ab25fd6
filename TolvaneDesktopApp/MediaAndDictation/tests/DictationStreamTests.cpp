/*
 * Delivers server events and socket failures to a started dictation and checks the state they
 * leave behind. Text events build up a transcript of committed text and one open segment, while
 * errors and receive failures end the stream. Events are applied in order but asynchronously, so a
 * test delivers, waits for a visible change and then asserts. The later tests add a stop and
 * inspect the messages it sends, or what ends its wait.
 */
#include <gtest/gtest.h>

#include "DictationFixture.hpp"

namespace tolvane::testing::dictation {
namespace {

// Raw server messages and the transcript they must leave. Finals are gathered in the accumulated
// text, the latest partial is the current segment, and the raw text has no value until a final has
// been applied.
struct TranscriptCase {
  const char* name;
  std::vector<const char*> events;
  const char* accumulated;
  const char* current;
  std::optional<std::string> raw;
};

class DictationTranscriptTest : public DictationTest, public ::testing::WithParamInterface<TranscriptCase> {};

TEST_P(DictationTranscriptTest, AssemblesTheTranscriptFromTheEvents) {
  start(demoRequest());
  const auto& c = GetParam();
  // The socket task exists only after start, which is why that call comes first.
  for (const char* event : c.events) service_.task(0)->deliver(event);
  // A marker last: events apply in order, so once the session shows as
  // started every event before it has been applied.
  service_.task(0)->deliver(R"({"type":"session_started"})");
  ASSERT_TRUE(waitUntil([this] { return observe().isSessionStarted; }));
  auto state = observe();
  EXPECT_EQ(state.accumulatedText, c.accumulated);
  EXPECT_EQ(state.currentSegmentText, c.current);
  EXPECT_EQ(observe().latestRawTranscription, c.raw);
}

// A partial replaces the current segment unless it is shorter: "hello" (5) does not displace
// "hello wor" (9). A final joins the accumulated text after a space, so "one" and "two" give "one
// two", and an empty final commits the open partial instead. Without raw_text the final's own text
// becomes the raw text, even when it is empty; a segment_transcription adds text but leaves the
// raw text alone. Events whose text is missing or not a string change nothing. In the last row
// both partials are three characters long, so one of equal length replaces.
INSTANTIATE_TEST_SUITE_P(
    Events, DictationTranscriptTest,
    ::testing::Values(TranscriptCase{"shorterPartialDropped",
                                     {R"({"type":"partial_transcript","text":"hello wor"})",
                                      R"({"type":"partial_transcript","text":"hello"})"},
                                     "",
                                     "hello wor",
                                     std::nullopt},
                      TranscriptCase{"longerPartialReplaces",
                                     {R"({"type":"partial_transcript","text":"hello wor"})",
                                      R"({"type":"partial_transcript","text":"hello world"})"},
                                     "",
                                     "hello world",
                                     std::nullopt},
                      TranscriptCase{"emptyFinalCommitsThePartial",
                                     {R"({"type":"partial_transcript","text":"good morning"})",
                                      R"({"type":"final_transcript","text":""})"},
                                     "good morning",
                                     "",
                                     std::string("")},
                      TranscriptCase{"twoFinalsAndAPartial",
                                     {R"({"type":"final_transcript","text":"one","raw_text":"One."})",
                                      R"({"type":"final_transcript","text":"two"})",
                                      R"({"type":"partial_transcript","text":"thr"})"},
                                     "one two",
                                     "thr",
                                     std::string("two")},
                      TranscriptCase{"segmentKeepsTheRawText",
                                     {R"({"type":"final_transcript","text":"a","raw_text":"A!"})",
                                      R"({"type":"segment_transcription","text":"b"})"},
                                     "a b",
                                     "",
                                     std::string("A!")},
                      TranscriptCase{"textNotAString",
                                     {R"({"type":"partial_transcript","text":"x"})",
                                      R"({"type":"final_transcript","text":5})", R"({"type":"partial_transcript"})"},
                                     "",
                                     "x",
                                     std::nullopt},
                      TranscriptCase{"malformedAndUntypedIgnored",
                                     {"not json", "[1,2]", "{}", R"({"type":7,"text":"no"})",
                                      R"({"type":"partial_transcript","text":"kept"})"},
                                     "",
                                     "kept",
                                     std::nullopt},
                      // Characters, not bytes: "é" written as two scalars is one.
                      TranscriptCase{"charactersCounted",
                                     {R"({"type":"partial_transcript","text":"abc"})",
                                      "{\"type\":\"partial_transcript\",\"text\":\"ab\\u0065\\u0301\"}"},
                                     "",
                                     "abe\xCC\x81",
                                     std::nullopt}),
    [](const ::testing::TestParamInfo<TranscriptCase>& info) { return std::string(info.param.name); });

TEST_F(DictationTest, TooDeepAServiceMessageIsMalformed) {
  start(demoRequest());
  // The usable text stands before the nesting, so a parser that kept what it had read so far would
  // show "deep".
  std::string deep = R"({"type":"partial_transcript","text":"deep","x":)";
  for (int i = 0; i < 300; ++i) deep += "[";
  for (int i = 0; i < 300; ++i) deep += "]";
  deep += "}";
  service_.task(0)->deliver(deep);
  // Also proves that the deep message was dropped: had "deep" been applied, the shorter "ok" would
  // have been ignored and the wait below would fail.
  service_.task(0)->deliver(R"({"type":"partial_transcript","text":"ok"})");
  ASSERT_TRUE(waitUntil([this] { return observe().currentSegmentText == "ok"; }));
}

TEST_F(DictationTest, AnErrorEventRecordsTheFirstUsableTextAndClosesTheStream) {
  start(demoRequest());
  auto task = service_.task(0);
  // The candidates are passed over in turn: message is blank, error is a number, so detail
  // supplies the text.
  task->deliver(R"({"type":"error","message":"   ","error":3,"detail":"quota exceeded"})");
  ASSERT_TRUE(waitUntil([this] { return observe().streamingFailed; }));
  auto state = observe();
  EXPECT_EQ(state.lastStreamingErrorSource, "streaming_server_error");
  EXPECT_EQ(state.lastStreamingErrorMessage, "quota exceeded");
  // A server error marks the dictation as committed and gives up the socket, which is what lets
  // the stop below return without sending anything.
  EXPECT_TRUE(state.hasCommitted);
  EXPECT_FALSE(state.isSessionStarted);
  EXPECT_FALSE(state.hasWebSocketTask);
  EXPECT_EQ(task->cancelCode(), kCloseCodeGoingAway);
  auto record = log_->find("Dictation streaming error received");
  ASSERT_TRUE(record);
  EXPECT_EQ(metadataValue<std::string>(record->metadata, "Error Message"), "quota exceeded");
  // Already committed: the stop neither commits nor waits.
  auto result = stopNow();
  EXPECT_EQ(task->sent().size(), 0U);
  // A failed stream is not by itself an error of the stop; here no speech was fed, so no fallback
  // could fail either.
  EXPECT_FALSE(result.error);
}

TEST_F(DictationTest, AnErrorEventWithoutTextRecordsTheFixedMessage) {
  start(demoRequest());
  service_.task(0)->deliver(R"({"type":"error","message":""})");
  ASSERT_TRUE(waitUntil([this] { return observe().streamingFailed; }));
  EXPECT_EQ(observe().lastStreamingErrorMessage, "Server sent dictation error event");
  auto record = log_->find("Dictation streaming error received");
  ASSERT_TRUE(record);
  // The log record has no message text because the server sent none; the fixed sentence appears
  // only in the state.
  EXPECT_EQ(record->metadata["Error Message"], nullptr);
}

TEST_F(DictationTest, DropsBinaryFramesAndGoesOn) {
  start(demoRequest());
  service_.task(0)->deliverBinary("\x01\x02");
  // Events are applied in order, so once this text shows, the binary frame has already been passed
  // over.
  service_.task(0)->deliver(R"({"type":"partial_transcript","text":"after"})");
  ASSERT_TRUE(waitUntil([this] { return observe().currentSegmentText == "after"; }));
  EXPECT_FALSE(observe().streamingFailed);
}

TEST_F(DictationTest, AReceiveFailureBeforeTheCommitIsAStreamingFailure) {
  start(demoRequest());
  service_.task(0)->fail(std::make_shared<Foundation::NSError>(kNSURLErrorDomain, -1005));
  ASSERT_TRUE(waitUntil([this] { return observe().streamingFailed; }));
  EXPECT_EQ(observe().lastStreamingErrorSource, "websocket_receive");
  auto record = log_->find("Dictation WebSocket receive failed");
  ASSERT_TRUE(record);
  EXPECT_EQ(metadataValue<std::int64_t>(record->metadata, "Error Code"), -1005);
  // The failure is recorded as a streaming failure because no stop had committed yet.
  EXPECT_EQ(metadataValue<bool>(record->metadata, "Has Committed"), false);
}

TEST_F(DictationTest, ACancelledReceiveRecordsNothingButEndsTheWaitingStop) {
  start(demoRequest());
  sessionStarted();
  // Speech is fed so that the result is not empty, as the last check expects.
  speak();
  auto stop = startStop();
  ASSERT_TRUE(clock_->waitForSleepers(1));
  // The stop has committed and is sleeping by now. The clock is never advanced here, so the
  // cancelled receive, not the time-out, is what ends the wait.
  service_.task(0)->fail(std::make_shared<Foundation::NSError>(kNSURLErrorDomain, kNSURLErrorCancelled));
  auto result = waitForValue(stop);
  EXPECT_EQ(log_->count("Dictation WebSocket receive failed"), 0U);
  EXPECT_EQ(log_->count("Dictation stop timed out"), 0U);
  auto summary = log_->find("Dictation completed");
  ASSERT_TRUE(summary);
  EXPECT_EQ(metadataValue<bool>(summary->metadata, "Streaming Failed"), false);
  EXPECT_FALSE(result.isEmpty);
}

TEST_F(DictationTest, SendsThePromptOnceWithItsNonEmptyFieldsBeforeTheCommit) {
  auto request = demoRequest();
  request.postprocess = true;
  start(request);
  sessionStarted();
  // The first argument is the system prompt, the second the user prompt. The empty one is left out
  // of the message instead of being sent as "".
  auto stop = startStop(std::string(""), std::string("Tidy it"));
  // Once the stop sleeps it has sent its messages and committed. A final delivered before the
  // commit would not end its wait.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  service_.task(0)->deliver(R"({"type":"final_transcript","text":"done"})");
  auto result = waitForValue(stop);
  EXPECT_EQ(result.transcription, "done");
  auto sent = service_.task(0)->sentObjects();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].at("type").as_string(), "postprocess_prompt");
  EXPECT_EQ(sent[0].at("userPrompt").as_string(), "Tidy it");
  EXPECT_EQ(sent[0].if_contains("systemPrompt"), nullptr);
  // The commit is an ordinary audio chunk message with no audio and the commit flag set. It comes
  // after the prompt, so the service has the prompt before it finishes the text.
  EXPECT_EQ(sent[1].at("message_type").as_string(), "input_audio_chunk");
  EXPECT_EQ(sent[1].at("audio_base_64").as_string(), "");
  EXPECT_EQ(sent[1].at("commit").as_bool(), true);
  EXPECT_EQ(sent[1].at("sample_rate").as_int64(), 16000);
}

TEST_F(DictationTest, SendsNoPromptWhenBothAreEmptyOrAbsent) {
  start(demoRequest());
  sessionStarted();
  auto stop = startStop(std::string(""), std::string(""));
  ASSERT_TRUE(clock_->waitForSleepers(1));
  service_.task(0)->deliver(R"({"type":"final_transcript","text":"x"})");
  (void)waitForValue(stop);
  auto sent = service_.task(0)->sentObjects();
  // The single message is the commit; two empty prompts produce no prompt message.
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].at("commit").as_bool(), true);
  auto summary = log_->find("Dictation completed");
  ASSERT_TRUE(summary);
  EXPECT_EQ(metadataValue<bool>(summary->metadata, "Postprocess Prompt Sent"), false);
}

TEST_F(DictationTest, AFinalBeforeTheCommitWakesNobody) {
  start(demoRequest());
  sessionStarted();
  service_.task(0)->deliver(R"({"type":"final_transcript","text":"early"})");
  ASSERT_TRUE(waitUntil([this] { return observe().accumulatedText == "early"; }));
  auto stop = startStop();
  ASSERT_TRUE(clock_->waitForSleepers(1));
  // The early final is kept as text but not as an answer: the stop still waits for one that
  // arrives after its commit.
  EXPECT_FALSE(stop.isFinished());
  service_.task(0)->deliver(R"({"type":"final_transcript","text":"late"})");
  // The final that ends the wait is appended to the earlier one, so the result holds both.
  EXPECT_EQ(waitForValue(stop).transcription, "early late");
}

}  // namespace
}  // namespace tolvane::testing::dictation
