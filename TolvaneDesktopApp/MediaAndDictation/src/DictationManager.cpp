/*
 * Makes the dictation manager, privately or as one shared instance, and gives outside callers
 * access to its state. The asynchronous methods wrap a synchronous step in a closure and await it
 * on the manager's actor, so they touch the fields there and take no lock. make is the exception:
 * it works on the state directly, before the first task starts. The shared instance takes its
 * environment from a separate slot behind a mutex, which therefore has to be filled before the
 * first call to shared.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"

#include <mutex>
#include <utility>

#include "DictationManagerSteps.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationRecordings.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/WAVEncoder.hpp"

namespace tolvane::MediaAndDictation {

namespace {

// The environment of the shared manager, when the program set one before
// the manager's first use. Never destroyed.
struct SharedEnvironmentSlot {
  // Guards environment, since setSharedEnvironment and the first call to shared may come from
  // different threads and no actor orders them.
  std::mutex mutex;
  // Empty until setSharedEnvironment runs; shared then falls back to standardEnvironment().
  std::optional<DictationEnvironment> environment;
};

// A local static is initialised on first use and under the language's own lock, so the slot is
// ready even for a caller that runs during static initialisation.
SharedEnvironmentSlot& sharedEnvironmentSlot() {
  static Foundation::NoDestructor<SharedEnvironmentSlot> slot;
  return *slot;
}

}  // namespace

// Starts no work here: tasks need shared_from_this, which fails until a shared_ptr owns the
// object. make does the rest of the setup.
DictationManager::DictationManager(DictationEnvironment environment)
    : environment_(std::move(environment)),
      actor_("DictationManager"),
      audioCaptureQueue_("com.tolvane.dictation.audio-capture") {}

DictationManager::~DictationManager() = default;

// The manager is owned by a shared_ptr from the first line on, because startOnActor calls
// shared_from_this.
std::shared_ptr<DictationManager> DictationManager::make(DictationEnvironment environment) {
  std::shared_ptr<DictationManager> manager(new DictationManager(std::move(environment)));
  // Nothing else can reach the manager yet: its state is read here, before
  // the first task starts on its actor.
  manager->loadInputDeviceSettings();
  manager->startObservingInputDeviceChanges();
  // Nothing waits for this task, so make can return before the first refresh of the input devices
  // has run.
  manager->startOnActor([](DictationManager& self) { self.refreshInputDevices(); });
  return manager;
}

// Has no effect on a shared manager that already exists, because shared reads the slot just once.
// Before that, a later call replaces the earlier environment.
void DictationManager::setSharedEnvironment(DictationEnvironment environment) {
  auto& slot = sharedEnvironmentSlot();
  std::lock_guard lock(slot.mutex);
  slot.environment = std::move(environment);
}

const std::shared_ptr<DictationManager>& DictationManager::shared() {
  // Made once, on first use, and never destroyed: pool threads may still
  // reach it while the process exits.
  static const Foundation::NoDestructor<std::shared_ptr<DictationManager>> manager([] {
    auto& slot = sharedEnvironmentSlot();
    std::unique_lock lock(slot.mutex);
    auto environment = slot.environment ? *slot.environment : standardEnvironment();
    // Released before make, so the manager's setup does not run while the slot is locked.
    lock.unlock();
    return make(std::move(environment));
  }());
  return *manager;
}

// Joins the two parts with one space, but only when both have text: "hello" and "world" give
// "hello world", while an empty side leaves the other unchanged and adds no stray space.
std::string DictationManager::combineTranscript(const std::string& accumulated, const std::string& current) {
  if (accumulated.empty()) return current;
  if (current.empty()) return accumulated;
  return accumulated + " " + current;
}

// Reads two session fields without a lock, so call it from a step on the actor, as
// levelsAndTranscript does.
std::string DictationManager::combinedTranscript() const {
  return combineTranscript(accumulatedText_, currentSegmentText_);
}

// Without a log in the environment the call returns before a record is built, so callers need no
// check of their own.
void DictationManager::log(Log::Level level, const char* message, Log::Metadata metadata, const char* function,
                           std::optional<Log::Submission> submit, Foundation::AnyError underlying) {
  if (!environment_.log) return;
  DictationLogRecord record;
  record.level = level;
  record.message = message;
  record.metadata = std::move(metadata);
  record.underlying = std::move(underlying);
  record.submit = std::move(submit);
  record.function = function;
  environment_.log->write(record);
}

Log::Metadata DictationManager::sessionMetadata() const {
  Log::Metadata metadata;
  appendCommonBlock(metadata, currentHost_, currentTranscriptionId_, currentLanguage_);
  return metadata;
}

// Takes all values in a single step on the actor, so they describe the same moment and no other
// step can fall between two fields. Owned objects such as the capture session are reported only as
// present or absent.
Async<DictationManager::Observation> DictationManager::observe() {
  auto self = shared_from_this();
  auto operation = [self]() {
    return runIsolatedStep<Observation>(self, [](DictationManager& m) {
      Observation o;
      o.hasCaptureSession = m.captureSession_ != nullptr;
      o.hasWebSocketTask = m.webSocketTask_ != nullptr;
      o.hasURLSession = m.urlSession_ != nullptr;
      o.isConnected = m.isConnected_;
      o.didWebSocketEverConnect = m.didWebSocketEverConnect_;
      o.isSessionStarted = m.isSessionStarted_;
      o.hasCommitted = m.hasCommitted_;
      o.isStopping = m.isStopping_;
      o.hasDetectedSpeech = m.hasDetectedSpeech_;
      o.streamingFailed = m.streamingFailed_;
      o.hasEqualizerProcessor = m.equalizerProcessor_ != nullptr;
      o.captureSessionGeneration = m.captureSessionGeneration_;
      o.speechDetectionActiveFrameCount = m.speechDetectionActiveFrameCount_;
      o.capturedAudioChunkCount = m.capturedAudioChunkCount_;
      o.sentAudioChunkCount = m.sentAudioChunkCount_;
      o.reconnectionAttempts = m.reconnectionAttempts_;
      o.bufferedAudioBufferSize = m.bufferedAudioBufferSize_;
      o.peakAudioLevel = m.peakAudioLevel_;
      o.audioBuffer = m.audioBuffer_;
      o.recordedAudioBuffer = m.recordedAudioBuffer_;
      o.pendingTailByte = m.pendingTailByte_;
      o.accumulatedText = m.accumulatedText_;
      o.currentSegmentText = m.currentSegmentText_;
      o.latestRawTranscription = m.latestRawTranscription_;
      o.lastStreamingErrorSource = m.lastStreamingErrorSource_;
      o.lastStreamingErrorMessage = m.lastStreamingErrorMessage_;
      o.lastWebSocketCloseCode = m.lastWebSocketCloseCode_;
      o.currentRequest = m.currentRequest_;
      o.inputDeviceSettings = m.inputDeviceSettings();
      o.lastInputDevicesStateSnapshot = m.lastInputDevicesStateSnapshot_;
      o.audioLevels = m.audioLevels_;
      o.outputMuteState = m.outputMuteState_;
      return o;
    });
  };
  co_return co_await actor_.isolated(std::move(operation));
}

// Without an equalizer processor the count is dropped, not remembered for one made later. The
// processor limits it to 1 through 64.
Async<void> DictationManager::setBarCount(std::int64_t barCount) {
  auto self = shared_from_this();
  auto operation = [self, barCount]() {
    // The step answers true only to have a value to return; the caller discards it.
    return runIsolatedStep<bool>(self, [barCount](DictationManager& m) {
      if (m.equalizerProcessor_) m.equalizerProcessor_->setNumberOfBands(barCount);
      return true;
    });
  };
  (void)co_await actor_.isolated(std::move(operation));
}

// Levels and text come from the same step, so the caller never pairs the levels of one moment with
// the transcript of another.
Async<DictationManager::LevelsAndTranscript> DictationManager::levelsAndTranscript() {
  auto self = shared_from_this();
  auto operation = [self]() {
    return runIsolatedStep<LevelsAndTranscript>(self, [](DictationManager& m) {
      return LevelsAndTranscript{m.audioLevels_, m.combinedTranscript()};
    });
  };
  co_return co_await actor_.isolated(std::move(operation));
}

// Does nothing without recorded audio or a recordings folder. The failures caught below are logged
// and not passed on, so a failed write does not interrupt the caller.
void DictationManager::saveRecordingToDisk() {
  if (recordedAudioBuffer_.empty() || !environment_.recordingsFolder) return;
  try {
    // The samples are taken as 16000 Hz, mono, 16 bit, so one second of sound is 32000 bytes. A
    // buffer in another format would play at the wrong speed or as noise.
    saveRecordingFile(*environment_.recordingsFolder, recordingFileName(currentTranscriptionId_, now()),
                      encodeWAV(recordedAudioBuffer_, 16000, 1, 16));
  } catch (const Foundation::Error& error) {
    // Cloned because the caught reference ends with this handler, while the log record may be kept
    // longer.
    log(Log::Level::error, "Failed to save dictation recording", {}, "saveRecordingToDisk()", std::nullopt,
        error.clone());
  } catch (const std::exception&) {
    // Other exceptions carry no Foundation error, so a fixed one is logged as the cause; the
    // exception's own text is not recorded.
    log(Log::Level::error, "Failed to save dictation recording", {}, "saveRecordingToDisk()", std::nullopt,
        std::make_shared<Foundation::NSError>("NSCocoaErrorDomain", 512));
  }
}

}  // namespace tolvane::MediaAndDictation
