/*
 * Tests how a dictation is kept on disk: the WAV bytes, the file and folder names, and the saving
 * itself. The first tests call the encoder and the naming functions directly.
 * DictationRecordingSaveTest runs whole dictations through a manager whose recordings folder lies
 * in a temporary folder, then looks at the files, their permissions and the log. That folder does
 * not exist beforehand, so each test decides what the manager finds in its place.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationRecordings.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "DictationFixture.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/WAVEncoder.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::testing::dictation {
namespace {

// WAV numbers are stored lowest byte first. Each byte is widened to unsigned before its shift,
// because a promoted int could not hold a byte of 128 or more shifted by 24. The caller must make
// sure that four bytes exist at this offset.
std::uint32_t readU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}
std::uint16_t readU16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
// Reads one four-character chunk tag.
std::string readText(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// A file that cannot be opened gives an empty vector, so a missing recording shows up as a wrong
// size.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WAVEncoder, WritesTheHeaderBeforeThePCM) {
  std::vector<std::uint8_t> pcm(96000);
  // The values count up and wrap at 256, so lost or shifted audio bytes would show in the
  // comparison at the end.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i);
  auto file = encodeWAV(pcm, 16000, 1, 16);
  // Fatal on purpose, since the reads below index the bytes directly.
  ASSERT_EQ(file.size(), 96044U);
  EXPECT_EQ(readText(file, 0), "RIFF");
  // The size of all that follows this field: 96044 less the 8 bytes of tag and size.
  EXPECT_EQ(readU32(file, 4), 96036U);
  EXPECT_EQ(readText(file, 8), "WAVE");
  EXPECT_EQ(readText(file, 12), "fmt ");
  EXPECT_EQ(readU32(file, 16), 16U);
  EXPECT_EQ(readU16(file, 20), 1U);
  EXPECT_EQ(readU16(file, 22), 1U);
  EXPECT_EQ(readU32(file, 24), 16000U);
  // Bytes a second: 16000 samples × 1 channel × 2 bytes. The next field is the size of one sample
  // frame, 2 bytes.
  EXPECT_EQ(readU32(file, 28), 32000U);
  EXPECT_EQ(readU16(file, 32), 2U);
  EXPECT_EQ(readU16(file, 34), 16U);
  EXPECT_EQ(readText(file, 36), "data");
  EXPECT_EQ(readU32(file, 40), 96000U);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + 44));
}

// RIFF normally pads a chunk of odd length to an even one. Here three bytes stay three: the file
// is 44 + 3 = 47 bytes, and its RIFF size is 47 - 8 = 39. No audio leaves the bare header.
TEST(WAVEncoder, AddsNoPadByteAfterAnOddLength) {
  auto file = encodeWAV({1, 2, 3}, 16000, 1, 16);
  EXPECT_EQ(file.size(), 47U);
  EXPECT_EQ(readU32(file, 40), 3U);
  EXPECT_EQ(readU32(file, 4), 39U);
  EXPECT_EQ(encodeWAV({}, 16000, 1, 16).size(), 44U);
}

TEST(DictationRecordingNames, UseOnlyASafeIdentifier) {
  const auto date = Foundation::Date::fromTimeIntervalSince1970(1772874341.027);
  // The dated name is written in local time, so the zone is fixed, and tzset() makes the C library
  // read the changed variable.
  ScopedEnvironment zone("TZ", "UTC");
  tzset();
  EXPECT_EQ(recordingFileName(std::string("abc"), date), "abc.wav");
  EXPECT_EQ(recordingFileName(std::string("a.b_c-1"), date), "a.b_c-1.wav");
  const auto dated = "dictation-2026-03-07_09-05-41_027.wav";
  // None of these reports an error: the recording is kept under the dated name instead. Dots are
  // fine inside an identifier but not in front. The explicit length keeps the NUL byte, which
  // would otherwise end the string at "a".
  for (const auto& unsafe : {std::string(""), std::string("../x"), std::string("a/b"), std::string(".hidden"),
                             std::string("a\\b"), std::string("a\0b", 3), std::string("sp ace"), std::string(300, 'a')})
    EXPECT_EQ(recordingFileName(unsafe, date), dated) << unsafe;
  EXPECT_EQ(recordingFileName(std::nullopt, date), dated);
  // With ".wav" added, 251 characters make a name of 255, the usual limit of file systems. One
  // more would pass it.
  EXPECT_TRUE(isSafeRecordingIdentifier(std::string(251, 'a')));
  EXPECT_FALSE(isSafeRecordingIdentifier(std::string(252, 'a')));
}

// The identifier given becomes the folder's name, and a fixed one is used when there is none. A
// slash at the end of the base path is not doubled.
TEST(DictationRecordingNames, FolderFallsBackToTheProductWord) {
  EXPECT_EQ(recordingsFolder("/data", std::string("com.tolvane-m.macos")),
            "/data/com.tolvane-m.macos/dictation-recordings");
  EXPECT_EQ(recordingsFolder("/data/", std::nullopt), "/data/com.tolvane/dictation-recordings");
}

class DictationRecordingSaveTest : public DictationTest {
 protected:
  DictationRecordingSaveTest() = default;
  std::shared_ptr<DictationManager> managerSaving() {
    auto e = environment();
    e.recordingsFolder = folderPath();
    saving_ = DictationManager::make(e);
    return saving_;
  }
  std::string folderPath() const { return (root_.path() / "com.tolvane" / "dictation-recordings").string(); }
  // Runs one whole dictation, after which the recording has been saved or the failure logged. The
  // identifier becomes the file's name. Empty audio is not sent at all, so the recording stays
  // empty.
  DictationStopResult dictate(const std::shared_ptr<DictationManager>& m, std::optional<std::string> id,
                              std::vector<std::uint8_t> audio) {
    auto request = demoRequest();
    request.transcriptionId = std::move(id);
    runBlocking([m, request] { return m->start(request); });
    if (!audio.empty()) runBlocking([m, audio] { return m->processCapturedAudio(audio, std::nullopt); });
    return runBlocking([m] { return m->stop(std::nullopt, std::nullopt, false); });
  }
  // Also runs when a fatal assertion ends a test early, and does nothing if the test made no
  // manager.
  ~DictationRecordingSaveTest() override {
    if (saving_) (void)runBlocking([m = saving_] { return m->stop(std::nullopt, std::nullopt, true); });
  }

  TemporaryFolder root_{"dictation-recordings"};
  std::shared_ptr<DictationManager> saving_;
};

TEST_F(DictationRecordingSaveTest, SavesTheRecordingPrivatelyAndReplacesItWhole) {
  auto m = managerSaving();
  (void)dictate(m, std::string("abc"), std::vector<std::uint8_t>(100, 7));
  const auto path = std::filesystem::path(folderPath()) / "abc.wav";
  auto first = fileBytes(path);
  // The 44-byte header and 100 bytes of audio.
  ASSERT_EQ(first.size(), 144U);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits. Only the owner may read or write the recording, and only
  // the owner may enter its folder.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(folderPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  (void)dictate(m, std::string("abc"), std::vector<std::uint8_t>(10, 9));
  // The second recording is shorter on purpose: 44 + 10 bytes. Writing over the old file without
  // cutting it would have left 144.
  EXPECT_EQ(fileBytes(path).size(), 54U);
  // Only the file: no temporary left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folderPath()), std::filesystem::directory_iterator()), 1);
}

// Nothing to save is not a failure: not even the folder is made, and nothing is logged.
TEST_F(DictationRecordingSaveTest, AnEmptyRecordingWritesNothing) {
  auto m = managerSaving();
  (void)dictate(m, std::string("empty"), {});
  EXPECT_FALSE(std::filesystem::exists(folderPath()));
  EXPECT_EQ(log_->count("Failed to save dictation recording"), 0U);
}

// A plain file in the folder's place makes saving fail whoever runs the tests, while permission
// bits would not stop root. The stop must still return its result.
TEST_F(DictationRecordingSaveTest, AnUnwritableFolderIsLoggedAndTheStopStillAnswers) {
  std::filesystem::create_directories(root_.path() / "com.tolvane");
  // A file where the folder should be.
  std::ofstream(folderPath()) << "x";
  auto m = managerSaving();
  auto result = dictate(m, std::string("abc"), std::vector<std::uint8_t>(10, 1));
  EXPECT_TRUE(result.isEmpty);
  auto record = log_->find("Failed to save dictation recording");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->level, Log::Level::error);
  EXPECT_TRUE(record->underlying);
}

TEST_F(DictationRecordingSaveTest, ALinkInTheFolderPlaceIsNeverWrittenThrough) {
  std::filesystem::create_directories(root_.path() / "elsewhere");
  std::filesystem::create_directories(root_.path() / "com.tolvane");
  std::filesystem::create_directory_symlink(root_.path() / "elsewhere", folderPath());
  auto m = managerSaving();
  (void)dictate(m, std::string("abc"), std::vector<std::uint8_t>(10, 1));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "elsewhere" / "abc.wav"));
  EXPECT_TRUE(log_->find("Failed to save dictation recording"));
}

}  // namespace
}  // namespace tolvane::testing::dictation
