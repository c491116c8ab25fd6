#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Date.hpp"

// Where and how the dictation recordings are kept: the folder, the file
// names and the whole-file save. Plain functions; any thread.
namespace tolvane::MediaAndDictation {

// "<application support>/<bundle identifier or "com.tolvane">/dictation-recordings".
std::string recordingsFolder(const std::string& applicationSupport, const std::optional<std::string>& bundleIdentifier);

// Whether a transcription identifier may name a file: one component of
// letters, digits, ".", "_" and "-", not starting with ".", at most 251
// bytes (with ".wav" one file name).
bool isSafeRecordingIdentifier(std::string_view identifier);

// "<identifier>.wav" for a safe identifier, else "dictation-" and the
// date in the user's time zone as "yyyy-MM-dd_HH-mm-ss_SSS", then ".wav".
std::string recordingFileName(const std::optional<std::string>& transcriptionId, Foundation::Date date);

// Writes `bytes` as `name` in `folder` whole: the folder is made private
// (0700, its last two components owned, never through a link), the bytes
// go to a new temporary file (0600, `O_EXCL|O_NOFOLLOW`) that then
// replaces the file of that name. Throws the file error of the step that
// failed, the temporary file removed.
void saveRecordingFile(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes);

}  // namespace tolvane::MediaAndDictation
