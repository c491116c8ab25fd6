#include "TolvaneDesktopApp/MediaAndDictation/DictationService.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Foundation/NSUserDefaults.hpp"

namespace tolvane::MediaAndDictation {
namespace {

class DictationServiceTest : public ::testing::Test {
 protected:
  DictationServiceTest() {
    // Shared by all fixtures in the process, so each test gets a suite name of its own and never
    // sees a custom address that another one stored.
    static std::atomic<int> number{0};
    settings_.productionBaseURL = "https://dictation.tolvane.invalid";
    settings_.stagingBaseURL = "https://dictation-staging.tolvane.invalid";
    settings_.defaults = Defaults(
        Foundation::NSUserDefaults::suite("com.tolvane.dictation-service-tests", "suite-" + std::to_string(++number)));
  }
  void setCustom(const std::string& text) {
    auto url = Foundation::URL::fromString(text);
    // Leaves only this helper when it fails, not the test that called it.
    ASSERT_TRUE(url) << text;
    // Stored as a URL, not as text, under the key from which the service code reads it.
    settings_.defaults.setValue(kApiCustomDictationURLKey, url);
  }
  // The defaults are the plainest request, so a test names only what it changes. An argument left
  // at its default adds nothing to the query.
  std::string streaming(DictationHost host = DictationHost::custom, std::optional<std::string> language = std::nullopt,
                        bool postprocess = false, std::vector<std::string> keyterms = {}) {
    auto url = streamingTranscriptionURL(language, postprocess, keyterms, host, settings_);
    return url ? url->absoluteString() : "<none>";
  }
  std::string prerecorded(DictationHost host = DictationHost::custom,
                          std::optional<std::string> language = std::nullopt) {
    auto url = prerecordedTranscriptionURL(language, host, settings_);
    return url ? url->absoluteString() : "<none>";
  }

  DictationServiceSettings settings_;
};

TEST_F(DictationServiceTest, CustomWithoutASettingIsTheLocalDevelopmentEndpoint) {
  EXPECT_EQ(streaming(), "ws://127.0.0.1:3001/transcribe/v1.4/stream?time_limit=360000&multi_channel=false");
  EXPECT_EQ(prerecorded(), "http://127.0.0.1:3001/transcribe/v1.4/prerecorded");
}

// No custom address is needed here. One https base serves both uses: its scheme becomes wss for
// the stream and stays https for the upload.
TEST_F(DictationServiceTest, ProductionAndStagingUseTheirBuildSettingsOverTLS) {
  EXPECT_EQ(streaming(DictationHost::production),
            "wss://dictation.tolvane.invalid/transcribe/v1.4/stream?time_limit=360000&multi_channel=false");
  EXPECT_EQ(prerecorded(DictationHost::staging),
            "https://dictation-staging.tolvane.invalid/transcribe/v1.4/prerecorded");
}

// One stored address and the two endpoints it must lead to. A refused address is refused for both.
struct CustomURLCase {
  const char* setting;
  const char* stream;
  const char* upload;
};

class DictationServiceCustomURLTest : public DictationServiceTest,
                                      public ::testing::WithParamInterface<CustomURLCase> {};

TEST_P(DictationServiceCustomURLTest, FormsBothEndpoints) {
  setCustom(GetParam().setting);
  EXPECT_EQ(streaming(), GetParam().stream);
  EXPECT_EQ(prerecorded(), GetParam().upload);
}

// The items that the stream's query starts with, whatever options follow.
constexpr const char* kQuery = "?time_limit=360000&multi_channel=false";

// The stored scheme only decides whether TLS is used: https, HTTPS and wss all give wss for the
// stream and https for the upload. The base path is kept, while its own query and fragment are
// dropped, as with x=1 and frag.
INSTANTIATE_TEST_SUITE_P(
    Settings, DictationServiceCustomURLTest,
    ::testing::Values(CustomURLCase{"https://h/api/",
                                    "wss://h/api/transcribe/v1.4/stream?time_limit=360000&multi_channel=false",
                                    "https://h/api/transcribe/v1.4/prerecorded"},
                      CustomURLCase{"HTTPS://h", "wss://h/transcribe/v1.4/stream?time_limit=360000&multi_channel=false",
                                    "https://h/transcribe/v1.4/prerecorded"},
                      CustomURLCase{"wss://h", "wss://h/transcribe/v1.4/stream?time_limit=360000&multi_channel=false",
                                    "https://h/transcribe/v1.4/prerecorded"},
                      CustomURLCase{"https://h/base?x=1#frag",
                                    "wss://h/base/transcribe/v1.4/stream?time_limit=360000&multi_channel=false",
                                    "https://h/base/transcribe/v1.4/prerecorded"},
                      // Without TLS only to this machine: the audio and the token never
                      // cross a network in the clear.
                      CustomURLCase{"http://example.com", "<none>", "<none>"},
                      CustomURLCase{"ftp://example.com", "<none>", "<none>"},
                      CustomURLCase{"http://localhost:4000",
                                    "ws://localhost:4000/transcribe/v1.4/stream?time_limit=360000&multi_channel=false",
                                    "http://localhost:4000/transcribe/v1.4/prerecorded"},
                      CustomURLCase{"http://[::1]:3001",
                                    "ws://[::1]:3001/transcribe/v1.4/stream?time_limit=360000&multi_channel=false",
                                    "http://[::1]:3001/transcribe/v1.4/prerecorded"},
                      // A path without a host names no service.
                      CustomURLCase{"file:///only/a/path", "<none>", "<none>"}));

// Key terms are joined with commas into one item, where the comma stays and the space becomes %20.
// The single postprocess flag adds two items. The upload address takes only the language and has
// no fixed items, so without a language it ends at the path.
TEST_F(DictationServiceTest, QueryCarriesTheConditionalItemsInOrder) {
  EXPECT_EQ(streaming(DictationHost::custom, std::string("en"), true, {"a", "b c"}),
            std::string("ws://127.0.0.1:3001/transcribe/v1.4/stream") + kQuery +
                "&keyterms=a,b%20c&language=en&postprocess=true&postprocess_async=true");
  EXPECT_EQ(prerecorded(DictationHost::custom, std::string("de")),
            "http://127.0.0.1:3001/transcribe/v1.4/prerecorded?language=de");
}

TEST_F(DictationServiceTest, ServiceURLKeepsTheBasePathOnce) {
  setCustom("https://h//deep/path//");
  // The flag picks the WebSocket scheme. Doubled slashes before the base path and at its end are
  // dropped, so exactly one joins it to the endpoint's path. The query is not part of this result.
  EXPECT_EQ(dictationServiceURL(kStreamingPath, true, DictationHost::custom, settings_),
            std::optional<std::string>("wss://h/deep/path/transcribe/v1.4/stream"));
  // Replaces the address set above. A base path of just a slash adds nothing.
  setCustom("https://h/");
  EXPECT_EQ(dictationServiceURL(kPrerecordedPath, false, DictationHost::custom, settings_),
            std::optional<std::string>("https://h/transcribe/v1.4/prerecorded"));
}

// Upper and lower case matter, and an unknown or empty name gives no host, with no default put in
// its place.
TEST(DictationHostCoding, MatchesTheThreeNamesExactly) {
  EXPECT_EQ(tolvane::fromRawValue<DictationHost>("custom"), DictationHost::custom);
  EXPECT_EQ(tolvane::fromRawValue<DictationHost>("staging"), DictationHost::staging);
  EXPECT_EQ(tolvane::fromRawValue<DictationHost>("Custom"), std::nullopt);
  EXPECT_EQ(tolvane::fromRawValue<DictationHost>(""), std::nullopt);
  EXPECT_EQ(rawValue(DictationHost::production), "production");
}

TEST(DictationUserAgent, IsMadeOnceAndNamesBothVersions) {
  EXPECT_EQ(makeDictationUserAgent("0.71.5.0", "26.1.0"), "Tolvane/0.71.5.0 (x-macOS Version 26.1.0)");
  const auto& first = dictationUserAgent();
  // Compares addresses, not text: both calls must return a reference to the same string.
  EXPECT_EQ(&first, &dictationUserAgent());
  // Looks only at position 0, so this is a check of the prefix. The versions after it depend on
  // the machine and are left out.
  EXPECT_EQ(first.rfind("Tolvane/", 0), 0U);
}

}  // namespace
}  // namespace tolvane::MediaAndDictation
