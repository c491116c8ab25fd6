/*
 * Uploads a saved recording through the real URL session to an HTTP server on this machine,
 * instead of the scripted upload service. The fixture writes a small WAV file into a temporary
 * recordings folder, and a manager built on that folder retries it by its identifier. The tests
 * then compare the request the server received, the answer that came back and the logged failures.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DictationFixture.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationService.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/WAVEncoder.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "URLTransportTesting/LocalHTTPServer.hpp"

namespace tolvane::testing::dictation {
namespace {

using URLTransport::testing::LocalHTTPServer;

// A saved recording uploaded again through the process's shared session
// and the real transport, to a service on this machine.
class DictationTransportUploadTest : public DictationTest {
 protected:
  // Points the custom host at the local server, then builds a second manager that differs from the
  // fixture's environment in its recordings folder and its session. "abc" selects abc.wav, and
  // "demo" arrives as the bearer token.
  DictationStopResult retry(LocalHTTPServer& server) {
    Defaults(defaults_).setValue(kApiCustomDictationURLKey, Foundation::URL::fromString(server.url("/")));
    auto e = environment();
    e.recordingsFolder = recordings_.string();
    e.sharedURLSession = standardURLDataSession();
    retrying_ = DictationManager::make(e);
    auto m = retrying_;
    // The lambda holds its own shared pointer, so the manager lives as long as the call does.
    return runBlocking(
        [m] { return m->retrySavedRecordingTranscription("abc", "demo", std::nullopt, DictationHost::custom); });
  }

  // Must be declared before recordings_, whose initialiser uses it: members are initialised in
  // declaration order.
  TemporaryFolder folder_{"dictation-transport"};
  std::filesystem::path recordings_ = [this] {
    auto path = folder_ / "com.tolvane" / "dictation-recordings";
    std::filesystem::create_directories(path);
    // 64 bytes of 16-bit mono are 32 samples, or 2 ms at 16000 Hz.
    const auto wav = encodeWAV(std::vector<std::uint8_t>(64, 3), 16000, 1, 16);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test can read it.
    std::ofstream(path / "abc.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    return path;
  }();
  std::shared_ptr<DictationManager> retrying_;
};

TEST_F(DictationTransportUploadTest, TheUploadReachesTheServiceWithItsHeadersAndItsAnswerComesBack) {
  LocalHTTPServer server([](const LocalHTTPServer::Request&) {
    return LocalHTTPServer::Answer{200, R"({"text":"hello","raw_text":"Hello."})", {}, {}};
  });
  EXPECT_EQ(retry(server), (DictationStopResult{"hello", "Hello.", false, std::nullopt}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method_string(), "POST");
  EXPECT_EQ(requests[0].target(), "/transcribe/v1.4/prerecorded");
  EXPECT_EQ(requests[0][boost::beast::http::field::authorization], "Bearer demo");
  EXPECT_EQ(requests[0][boost::beast::http::field::content_type],
            std::string("multipart/form-data; boundary=") + kFixedBoundary);
  EXPECT_NE(requests[0].body().find("filename=\"recording.wav\""), std::string::npos);
}

TEST_F(DictationTransportUploadTest, AReplyBodyOverSixteenMebibytesIsATransportErrorOfEveryAttempt) {
  LocalHTTPServer server([](const LocalHTTPServer::Request&) {
    // One byte over the limit: 16 x 1048576 + 1 = 16777217. The status is 200, so the size alone
    // makes the attempt fail.
    return LocalHTTPServer::Answer{200, std::string((std::size_t{16} << 20U) + 1U, ' '), {}, {}};
  });
  EXPECT_EQ(retry(server), (DictationStopResult{"", "", false, std::string("Transcription failed")}));
  EXPECT_EQ(server.requests().size(), 3U);
  std::vector<std::string> errors;
  for (const auto& record : log_->records()) {
    if (record.message != "Prerecorded transcription attempt failed") continue;
    ASSERT_TRUE(record.underlying);
    const auto* error = dynamic_cast<const Foundation::NSError*>(record.underlying.get());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), kNSURLErrorDomain);
    EXPECT_EQ(error->code(), -1103);
    // No status is logged although the server answered 200, because the failure counts as one of
    // the transport.
    EXPECT_FALSE(metadataValue<std::int64_t>(record.metadata, "Status"));
    errors.push_back(record.message);
  }
  // One record for each of the three requests.
  EXPECT_EQ(errors.size(), 3U);
}

}  // namespace
}  // namespace tolvane::testing::dictation
