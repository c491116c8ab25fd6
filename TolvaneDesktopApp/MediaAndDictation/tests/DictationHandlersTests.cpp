/*
 * Runs the dictation and sound request handlers from raw JSON to encoded reply, on a manager built
 * over the scripted fixture. Handlers are looked up by method name in a table, and the manager
 * they use is set for testing before each test and cleared after it. Whole replies are mostly
 * compared as text, so key order and left-out keys count.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationHandlers.hpp"

#include <gtest/gtest.h>

#include "DictationFixture.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/SoundHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace tolvane::testing::dictation {
namespace {

struct DictationHandlersProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    // Starts from the general set of slots and then swaps in the dictation and sound handlers;
    // done the other way round, the general set would overwrite them.
    auto slots = RequestHandlersProvider::requestHandlerSlots();
    replaceDictationHandlers(slots);
    replaceSoundHandlers(slots);
    return slots;
  }
};

class DictationHandlersTest : public DictationTest {
 protected:
  // The base constructor has already made the manager here. On the way out this class's destructor
  // runs first, so the handlers let go of the manager before the base stops it.
  DictationHandlersTest() { setDictationManagerForTesting(manager()); }
  ~DictationHandlersTest() override { setDictationManagerForTesting(nullptr); }

  // The reply's JSON, or "error: <text>".
  std::string call(std::string_view method, std::string data) {
    // The lookup stays outside the try, so a failed one is not mistaken for a handler's error
    // reply.
    auto entry = table_.at(std::string(method));
    try {
      auto result = runBlocking([entry, data]() { return entry(data, IPCComponent::backend(), RequestOptions{}); });
      // This marker is not valid JSON, so no result at all can't be confused with an encoded null.
      if (!result) return "<none>";
      return JSON::encoder().encodeRef(result->ref());
    } catch (const Foundation::Error& error) {
      return "error: " + error.localizedDescription();
    }
  }

  RequestHandlerTable table_ = makeRequestHandlerTable<DictationHandlersProvider>();
};

TEST_F(DictationHandlersTest, OnlyATokenStartsAPlainProductionDictation) {
  EXPECT_EQ(call("tolvane.startDictation", R"({"accessToken":"demo"})"), "<none>");
  ASSERT_TRUE(service_.waitForTasks(1));
  const auto url = service_.task(0)->request().url->absoluteString();
  EXPECT_EQ(url, "wss://dictation.tolvane.invalid/transcribe/v1.4/stream?time_limit=360000&multi_channel=false");
  auto record = log_->find("Dictation started");
  ASSERT_TRUE(record);
  EXPECT_EQ(metadataValue<bool>(record->metadata, "Postprocess Enabled"), false);
  EXPECT_EQ(metadataValue<std::int64_t>(record->metadata, "Keyterm Count"), 0);
  EXPECT_EQ(sounds_->plays.load(), 0);
}

TEST_F(DictationHandlersTest, RefusesBadStartDataBeforeTheManager) {
  // In order: a host in the wrong case (lowercase custom is accepted in other tests), a token that
  // is not a string, no token, and keyterms that are not a list.
  for (const char* data : {R"({"accessToken":"demo","host":"Custom"})", R"({"accessToken":123})", R"({})",
                           R"({"accessToken":"demo","keyterms":"a"})"}) {
    EXPECT_EQ(call("tolvane.startDictation", data), "error: Failed to decode request") << data;
  }
  EXPECT_TRUE(service_.tasks().empty());
}

TEST_F(DictationHandlersTest, StopWithNullDataHasNoPromptsAndNoErrorKey) {
  EXPECT_EQ(call("tolvane.startDictation", R"({"accessToken":"demo","host":"custom"})"), "<none>");
  EXPECT_EQ(call("tolvane.stopDictation", "null"), R"({"transcription":"","rawTranscription":"","isEmpty":true})");
}

TEST_F(DictationHandlersTest, ARetryOnlyStopCarriesItsError) {
  // No dictation ran before this. isEmpty is false although both texts are empty, which sets a
  // failure apart from a recording without speech.
  EXPECT_EQ(call("tolvane.stopDictation", R"({"retryPrerecordedOnly":true})"),
            R"({"transcription":"","rawTranscription":"","isEmpty":false,"error":"Transcription failed"})");
}

TEST_F(DictationHandlersTest, LevelsOutsideADictationAreEmptyAndTheBarCountIsDropped) {
  EXPECT_EQ(call("tolvane.getDictationAudioLevels", R"({"barCount":20})"), R"({"levels":[],"transcription":""})");
  EXPECT_EQ(call("tolvane.getDictationAudioLevels", "{}"), R"({"levels":[],"transcription":""})");
  // A huge number in exponent form, a fraction and a quoted number fail to decode, while the plain
  // 20 above is accepted.
  for (const char* data : {R"({"barCount":1e12})", R"({"barCount":1.5})", R"({"barCount":"3"})"})
    EXPECT_EQ(call("tolvane.getDictationAudioLevels", data), "error: Failed to decode request") << data;
}

TEST_F(DictationHandlersTest, LevelsDuringADictationComeFromTheMeterWithTheLiveText) {
  EXPECT_EQ(call("tolvane.startDictation", R"({"accessToken":"demo","host":"custom"})"), "<none>");
  auto session = capture_->session(0);
  ASSERT_TRUE(session);
  EXPECT_EQ(call("tolvane.getDictationAudioLevels", R"({"barCount":5})"), R"({"levels":[],"transcription":""})");
  session->deliver(dictationFormatBuffer(std::vector<std::int16_t>(1024, 0)));
  service_.task(0)->deliver(R"({"type":"partial_transcript","text":"live"})");
  // Audio and transcript arrive by separate routes, so both are waited for before the reply is
  // read. The 1024 silent samples give five levels of zero.
  ASSERT_TRUE(
      waitUntil([this] { return observe().audioLevels.size() == 5 && observe().currentSegmentText == "live"; }));
  // A null bar count is accepted and five levels still come back.
  EXPECT_EQ(call("tolvane.getDictationAudioLevels", R"({"barCount":null})"),
            R"({"levels":[0,0,0,0,0],"transcription":"live"})");
}

TEST_F(DictationHandlersTest, RetryWithoutASavedRecordingFindsNone) {
  // An unknown ID is a normal reply with the error inside it; a missing ID is already refused at
  // decoding.
  EXPECT_EQ(call("tolvane.retryDictationTranscription", R"({"transcriptionId":"abc","accessToken":"demo"})"),
            R"({"transcription":"","rawTranscription":"","error":"Recording not found"})");
  EXPECT_EQ(call("tolvane.retryDictationTranscription", R"({"accessToken":"demo"})"),
            "error: Failed to decode request");
}

TEST_F(DictationHandlersTest, SystemSoundNamesThatReachAFileAreNoSound) {
  // A parent path, a single backslash once the JSON is decoded, an embedded NUL, and a plain name
  // that has no sound.
  for (const char* data : {R"({"soundName":"../Basso"})", R"({"soundName":"a\\b"})", R"({"soundName":"a\u0000b"})",
                           R"({"soundName":"NoSuchSound"})"}) {
    auto reply = call("media.playSystemSound", data);
    // rfind() from position 0 tests for a prefix, so the wording after it is left open.
    EXPECT_EQ(reply.rfind("error: ", 0), 0U) << data << reply;
  }
  EXPECT_EQ(call("media.playCustomSound", R"({"soundName":"Dictation-Start"})").rfind("error: ", 0), 0U);
}

}  // namespace
}  // namespace tolvane::testing::dictation
