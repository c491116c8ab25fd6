/*
 * Synthesises the dictation sounds from sine notes and writes them as mono 16-bit AIFF files. For
 * each resource name it picks the notes, renders them into one run of samples, writes these under
 * a partial name and renames the file when it is complete. A failure throws and ends the loop,
 * leaving the sounds already finished in place.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationSoundResources.hpp"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace tolvane::MediaAndDictation {

namespace {

// One note: a frequency for a duration, with short fades so it never clicks.
struct Note {
  double frequency;
  double seconds;
};

// Notes follow each other without a gap, and each starts its sine at phase zero.
std::vector<short> render(const std::vector<Note>& notes) {
  // Peaks near 9830, well inside the range of a short, so the rounded sample cannot overflow.
  constexpr double kAmplitude = 0.3 * 32767;
  constexpr double kFadeSeconds = 0.01;
  std::vector<short> samples;
  for (const auto& note : notes) {
    const auto count = static_cast<std::size_t>(note.seconds * kDictationSoundSampleRate);
    const auto fade = static_cast<std::size_t>(kFadeSeconds * kDictationSoundSampleRate);
    for (std::size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / kDictationSoundSampleRate;
      double envelope = 1.0;
      // With a fade of 100 samples, sample 0 is silent and sample 50 plays at half level; the end
      // of the note mirrors this.
      if (i < fade) envelope = static_cast<double>(i) / static_cast<double>(fade);
      if (count - i < fade) envelope = static_cast<double>(count - i) / static_cast<double>(fade);
      samples.push_back(
          static_cast<short>(std::lround(kAmplitude * envelope * std::sin(2 * std::numbers::pi * note.frequency * t))));
    }
  }
  return samples;
}

// A name without its own entry gets the falling pair, so an added resource name still yields a
// sound.
std::vector<Note> notesOf(std::string_view name) {
  if (name == "modern-start") return {{660, 0.09}, {880, 0.12}};
  if (name == "modern-success") return {{880, 0.08}, {1175, 0.08}, {1319, 0.14}};
  return {{440, 0.12}, {330, 0.18}};
}

void writeAIFF(const std::string& path, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = kDictationSoundSampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // No handle exists after a failed open, so the error text is asked for with a null handle.
  if (file == nullptr) throw std::runtime_error("Cannot write " + path + ": " + sf_strerror(nullptr));
  const auto written = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  // Closed before the check, so the handle is released on failure too; an error while closing also
  // counts as a failed write.
  const int closed = sf_close(file);
  if (written != static_cast<sf_count_t>(samples.size()) || closed != 0)
    throw std::runtime_error("Cannot write " + path);
}

}  // namespace

// The folder must already exist, as nothing here creates it.
void writeDictationSoundResources(const std::string& folder) {
  for (auto name : kDictationSoundResourceNames) {
    const std::string path = folder + "/" + std::string(name) + ".aif";
    const std::string temporary = path + ".partial";
    writeAIFF(temporary, render(notesOf(name)));
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
      std::remove(temporary.c_str());
      throw std::runtime_error("Cannot write " + path);
    }
  }
}

}  // namespace tolvane::MediaAndDictation
