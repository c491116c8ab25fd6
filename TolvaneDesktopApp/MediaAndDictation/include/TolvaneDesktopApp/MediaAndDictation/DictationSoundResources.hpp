#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tolvane::MediaAndDictation {

// The three sounds of a dictation as the application ships them: AIFF,
// 16-bit mono at 44.1 kHz, short tones well below full scale.
inline constexpr std::array<std::string_view, 3> kDictationSoundResourceNames{"modern-start", "modern-success",
                                                                              "modern-failure"};
inline constexpr int kDictationSoundSampleRate = 44100;

// Writes "<name>.aif" for each of the three into `folder` (which must
// exist), each whole: a temporary file in the folder, then renamed over the
// old one. Throws `std::runtime_error` naming the file on a failure.
void writeDictationSoundResources(const std::string& folder);

}  // namespace tolvane::MediaAndDictation
