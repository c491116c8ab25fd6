#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AVFoundation/AVCaptureDevice.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationInputDevices.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationService.hpp"
#include "TolvaneLog/Level.hpp"
#include "TolvaneLog/Metadata.hpp"
#include "TolvaneLog/Submission.hpp"

// The dictation log's vocabulary: one record per event with its fixed
// message, level, source function and ordered metadata, written through a
// seam so that tests read the metadata itself. Plain functions; the
// manager builds every block on its actor at the moment of logging.
namespace tolvane::MediaAndDictation {

// One dictation log event.
struct DictationLogRecord {
  Log::Level level = Log::Level::info;
  std::string message;
  Log::Metadata metadata;
  Foundation::AnyError underlying;
  // None: the logger's default (errors are submitted); false: off.
  std::optional<Log::Submission> submit;
  // The manager's function that logs it (static text).
  const char* function = "";
};

// Where the manager's events go. Thread-safe.
class DictationLog {
 public:
  virtual ~DictationLog() = default;
  virtual void write(const DictationLogRecord& record) = 0;
};

// The shared logger in the application's domain, from the source file
// "TolvaneDesktopApp/TolvaneDictationHandler".
std::shared_ptr<DictationLog> standardDictationLog();

// "Host", then "Transcription ID" and "Language" when given.
void appendCommonBlock(Log::Metadata& metadata, DictationHost host, const std::optional<std::string>& transcriptionId,
                       const std::optional<std::string>& language);

// The input-device keys of a context, nothing without one.
void appendDeviceBlock(Log::Metadata& metadata, const std::optional<InputDeviceLoggingContext>& context);

// Whole milliseconds from `start` to `end`, truncated, never below 0; none
// without a start.
std::optional<std::int64_t> elapsedMilliseconds(const std::optional<Foundation::Date>& start,
                                                const std::optional<Foundation::Date>& end);

// The peak level as "%.3f" writes it.
std::string peakAudioLevelText(double level);

// "not_determined", "restricted", "denied", "authorized" or "unknown".
std::string microphonePermissionText(AVFoundation::AVAuthorizationStatus status);

}  // namespace tolvane::MediaAndDictation
