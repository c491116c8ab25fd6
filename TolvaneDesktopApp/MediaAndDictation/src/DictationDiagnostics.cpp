/*
 * Builds the metadata and text values of dictation log records and forwards finished records to
 * the application's logger. The block functions add keys to metadata the caller owns and leave out
 * values that are absent, rather than logging them as empty. The remaining functions turn times,
 * levels and permission states into loggable values and keep no state.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationDiagnostics.hpp"

#include <fmt/format.h>

#include <cmath>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::MediaAndDictation {

namespace {

class StandardDictationLog final : public DictationLog {
 public:
  void write(const DictationLogRecord& record) override {
    // All records carry the same file ID and zero for line and column; only the function name
    // tells their origins apart.
    const Log::SourceCodeLocation location{Log::FileID("TolvaneDesktopApp/TolvaneDictationHandler"), record.function, 0,
                                           0};
    // The callback refers to the record instead of copying it, so it must run before `write`
    // returns.
    Log::logger::log(
        Log::Domains::App{}, record.level, Log::Message(record.message), record.underlying, record.submit,
        [&record](Log::MessageEvent& event) {
          for (const auto& [key, value] : record.metadata) event.metadata().set(key, value);
        },
        location);
  }
};

}  // namespace

std::shared_ptr<DictationLog> standardDictationLog() { return std::make_shared<StandardDictationLog>(); }

void appendCommonBlock(Log::Metadata& metadata, DictationHost host, const std::optional<std::string>& transcriptionId,
                       const std::optional<std::string>& language) {
  metadata.set("Host", Log::MetadataValue(std::string(rawValue(host))));
  if (transcriptionId) metadata.set("Transcription ID", Log::MetadataValue(*transcriptionId));
  if (language) metadata.set("Language", Log::MetadataValue(*language));
}

// Without a context no key is written at all. With one, the first three keys are present in every
// case and the six ID and name keys only where a value is known.
void appendDeviceBlock(Log::Metadata& metadata, const std::optional<InputDeviceLoggingContext>& context) {
  if (!context) return;
  metadata.set("Use System Default Input", Log::MetadataValue(context->useSystemDefaultInput));
  metadata.set("Available Input Device Count", Log::MetadataValue(context->availableDeviceCount));
  metadata.set("Input Device Selection Reason", Log::MetadataValue(context->selectionReason));
  const auto text = [&metadata](const char* key, const std::optional<std::string>& value) {
    if (value) metadata.set(key, Log::MetadataValue(*value));
  };
  text("Configured Input Device ID", context->configuredSelectedDeviceId);
  text("Configured Input Device Name", context->configuredSelectedDeviceName);
  text("Resolved Input Device ID", context->resolvedDeviceId);
  text("Resolved Input Device Name", context->resolvedDeviceName);
  text("System Default Input Device ID", context->systemDefaultDeviceId);
  text("System Default Input Device Name", context->systemDefaultDeviceName);
}

std::optional<std::int64_t> elapsedMilliseconds(const std::optional<Foundation::Date>& start,
                                                const std::optional<Foundation::Date>& end) {
  if (!start || !end) return std::nullopt;
  // Fractions are cut off, not rounded: 1.2345 s gives 1234. The negated comparison that follows
  // also sends NaN to 0.
  const double milliseconds = end->timeIntervalSince(*start) * 1000.0;
  // A clock set back gives 0; a span past what an integer holds is capped.
  if (!(milliseconds > 0)) return 0;
  // The cap lies below the 64-bit maximum of about 9.22e18; casting a double beyond that range
  // would be undefined.
  if (milliseconds >= 9.0e18) return std::int64_t{9'000'000'000'000'000'000};
  return static_cast<std::int64_t>(std::trunc(milliseconds));
}

// Fixed at three decimals, so 0.12345 reads "0.123" and 1 reads "1.000".
std::string peakAudioLevelText(double level) { return fmt::format("{:.3f}", level); }

std::string microphonePermissionText(AVFoundation::AVAuthorizationStatus status) {
  switch (status) {
    case AVFoundation::AVAuthorizationStatusNotDetermined:
      return "not_determined";
    case AVFoundation::AVAuthorizationStatusRestricted:
      return "restricted";
    case AVFoundation::AVAuthorizationStatusDenied:
      return "denied";
    case AVFoundation::AVAuthorizationStatusAuthorized:
      return "authorized";
    default:
      // Covers a raw status outside the four named ones, so the log field is never left empty.
      return "unknown";
  }
}

}  // namespace tolvane::MediaAndDictation
