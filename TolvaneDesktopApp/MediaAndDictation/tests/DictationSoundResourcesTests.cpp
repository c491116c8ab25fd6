/*
 * Writes the dictation sounds into a temporary folder and reads them back with libsndfile, so the
 * files are judged by what a decoder finds in them. A second case aims the same writer at a folder
 * that does not exist and expects an exception. Both cases hand the writer a plain folder path,
 * and each has a temporary folder of its own.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationSoundResources.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

TEST(DictationSoundResources, AreThreeShortMonoAIFFTonesBelowFullScale) {
  tolvane::testing::TemporaryFolder folder{"dictation-sounds"};
  const auto target = folder.path().string();
  tolvane::MediaAndDictation::writeDictationSoundResources(target);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // No partial file is left beside them.
  EXPECT_EQ(names, (std::vector<std::string>{"modern-failure.aif", "modern-start.aif", "modern-success.aif"}));
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // libsndfile expects the format field to be zero when a file is opened for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open((folder.path() / name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 44100);
    const double seconds = static_cast<double>(info.frames) / info.samplerate;
    EXPECT_GT(seconds, 0.1);
    EXPECT_LT(seconds, 0.5);
    std::vector<short> samples(static_cast<std::size_t>(info.frames));
    // sf_read_short counts samples, not frames; the two agree here because the file has one
    // channel.
    EXPECT_EQ(sf_read_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    int peak = 0;
    for (short sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    EXPECT_GT(peak, 8000);
    // Half of the 16-bit full scale: 32768 / 2.
    EXPECT_LT(peak, 16384);
    // Faded in and out: no click at either end.
    EXPECT_LT(std::abs(static_cast<int>(samples.front())), 200);
    // The end has a looser bound than the start: 2000 is about 6 % of full scale, 200 about 0.6 %.
    EXPECT_LT(std::abs(static_cast<int>(samples.back())), 2000);
  }
  // A second run replaces the three whole.
  tolvane::MediaAndDictation::writeDictationSoundResources(target);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3);
}

TEST(DictationSoundResources, AFolderThatIsNotThereFailsNamingTheFile) {
  tolvane::testing::TemporaryFolder folder{"dictation-sounds-missing"};
  try {
    tolvane::MediaAndDictation::writeDictationSoundResources((folder.path() / "absent").string());
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("modern-start.aif"), std::string::npos) << error.what();
  }
}

}  // namespace
