#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSSound.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Foundation/URLRequest.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/AudioCaptureDelegate.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationCapture.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationDiagnostics.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationInputDevices.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationService.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationTransport.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/EqualizerProcessor.hpp"
#include "TolvaneKit/Concurrency/Actor.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Audio/Audio.hpp"

namespace tolvane::MediaAndDictation {

// The start sound as the capture set-up plays and waits for it (on the
// main actor); `waitUntilFinished` throws only on cancellation.
class DictationSoundPlayer {
 public:
  virtual ~DictationSoundPlayer() = default;
  virtual Async<std::shared_ptr<const AppKit::NSSound>> playStartSound() = 0;
  virtual Async<void> waitUntilFinished(std::shared_ptr<const AppKit::NSSound> sound) = 0;
};

// What the manager reaches outside itself. Every member is safe from any
// thread; the manager keeps them for its life.
struct DictationEnvironment {
  DictationServiceSettings service;
  // The clock of every wait: the stop's time-out, the reconnection delays
  // and the device-change debounce.
  std::shared_ptr<const Clock> clock;
  // The wall clock of the diagnostics' time stamps.
  std::function<Foundation::Date()> now;
  URLSessionFactory makeURLSession;
  std::shared_ptr<DictationCaptureSystem> capture;
  std::shared_ptr<DictationSoundPlayer> sounds;
  std::shared_ptr<DictationLog> log;
  // The standard user defaults, for the three plain device keys.
  std::shared_ptr<Foundation::NSUserDefaults> defaults;
  // Sends "media.inputDevicesChanged" (null data) to every page.
  std::function<Async<void>()> sendInputDevicesChanged;
  std::string userAgent;
  // The folder the recordings are saved in; none saves nothing.
  std::optional<std::string> recordingsFolder;
  // The shared session of the uploads; none fails every upload.
  std::shared_ptr<URLDataSession> sharedURLSession;
  // A new multipart boundary (an upper-case UUID) per upload.
  std::function<std::string()> makeBoundary;
};

// A transcript and its raw text, from an upload.
struct PrerecordedTranscriptionResult {
  std::string transcription;
  std::string rawTranscription;
  bool operator==(const PrerecordedTranscriptionResult&) const = default;
};

// An upload answered with a status outside 200 … 299.
class PrerecordedTranscriptionRequestError final : public Foundation::ErrorBase<PrerecordedTranscriptionRequestError> {
 public:
  PrerecordedTranscriptionRequestError(std::string url, std::int64_t statusCode, std::optional<std::string> message)
      : url_(std::move(url)), statusCode_(statusCode), message_(std::move(message)) {}
  std::string typeName() const override { return "TolvaneDesktopApp.PrerecordedTranscriptionRequestError"; }
  std::optional<std::string> errorDescription() const override;
  std::string debugDescription() const override { return *errorDescription(); }
  const std::string& url() const { return url_; }
  std::int64_t statusCode() const { return statusCode_; }
  const std::optional<std::string>& message() const { return message_; }

 private:
  std::string url_;
  std::int64_t statusCode_;
  std::optional<std::string> message_;
};

// The message of an error reply's body: the first usable text under
// "message", "error", "detail" or "description" (searched into objects and
// arrays, nesting at most 256), else the body's trimmed text; cut to 300
// characters; none for an empty, blank or non-UTF-8 body.
std::optional<std::string> errorMessage(const Foundation::Data& body);

// The upload's multipart body for a boundary (see the request's layout).
std::vector<std::uint8_t> multipartBody(const std::vector<std::uint8_t>& wav, const std::string& boundary,
                                        const std::optional<std::string>& prompt);

// The first `count` characters of `text`.
std::string characterPrefix(std::string_view text, std::size_t count);

// The sample ranges [begin, end) of a split recording of `samples` samples.
std::vector<std::pair<std::size_t, std::size_t>> recordingChunks(std::size_t samples);

// What a stop answers.
struct DictationStopResult {
  std::string transcription;
  std::string rawTranscription;
  bool isEmpty = true;
  std::optional<std::string> error;
  bool operator==(const DictationStopResult&) const = default;
};

// What a retry of a failed prerecorded transcription needs.
struct FailedPrerecordedRetryContext {
  std::vector<std::uint8_t> pcmData;
  std::string accessToken;
  std::optional<std::string> language;
  DictationHost host = DictationHost::production;
};

// The output device a dictation muted and its mute state before (false
// whenever one is stored: an output muted already is left alone).
struct DictationOutputMuteState {
  Audio::Device device;
  bool originalIsMuted = false;
  bool operator==(const DictationOutputMuteState&) const = default;
};

// The start's arguments.
struct DictationStartRequest {
  std::string accessToken;
  std::optional<std::string> language;
  std::optional<std::string> transcriptionId;
  bool postprocess = false;
  DictationHost host = DictationHost::production;
  std::vector<std::string> keyterms;
  bool muteWhileRecording = false;
  bool playStartSound = false;
};

// The listed devices with the flag and order ("media.getInputDevices").
struct InputDevicesState {
  std::vector<DictationInputDevice> inputDevices;
  bool useSystemDefaultInput = true;
  std::vector<std::string> inputDevicePriorityOrder;
};

// The actor that owns dictation: the capture session and its delegate, the
// streaming connection, the captured audio, the transcript, the
// diagnostics and the input-device settings. All its state lives on its
// own strand; callbacks from the capture queue, the session's delegate
// queue and the device listeners hold it weakly and start a task that hops
// onto it. Shared by every dictation request; `shared()` is made once and
// never destroyed.
class DictationManager : public std::enable_shared_from_this<DictationManager> {
 public:
  // Makes a manager: reads the device settings (writing the flag true when
  // absent), starts the device-change watch and a first refresh.
  static std::shared_ptr<DictationManager> make(DictationEnvironment environment);
  // The process's manager, on the standard environment.
  static const std::shared_ptr<DictationManager>& shared();
  // The environment `shared()` is made with, when set before its first use
  // (the program sets the pages' notification fan-out).
  static void setSharedEnvironment(DictationEnvironment environment);
  static DictationEnvironment standardEnvironment();

  DictationManager(const DictationManager&) = delete;
  DictationManager& operator=(const DictationManager&) = delete;
  ~DictationManager();

  // Starts a dictation; a no-op while one runs, starts or stops. Throws
  // "Failed to build WebSocket URL" and the capture set-up's errors.
  Async<void> start(DictationStartRequest request);
  // Ends the dictation and answers its transcript; never throws.
  Async<DictationStopResult> stop(std::optional<std::string> systemPrompt, std::optional<std::string> userPrompt,
                                  bool retryPrerecordedOnly);
  // Transcribes a saved recording again (gives nothing until uploads exist).
  Async<DictationStopResult> retrySavedRecordingTranscription(std::string transcriptionId, std::string accessToken,
                                                              std::optional<std::string> language, DictationHost host);
  // Changes the running meter's band count (dropped when none runs), then
  // answers the newest levels and the combined transcript.
  Async<void> setBarCount(std::int64_t barCount);
  struct LevelsAndTranscript {
    std::vector<double> levels;
    std::string transcription;
  };
  Async<LevelsAndTranscript> levelsAndTranscript();

  Async<InputDevicesState> inputDevicesState();
  Async<void> setUseSystemDefaultInput(bool value);
  Async<void> setInputDevicePriorityOrder(std::vector<std::string> order);

  // The capture side's entries, for the delegate's callbacks (each starts a
  // task that hops onto the actor).
  Async<void> processCapturedAudio(std::vector<std::uint8_t> chunk, std::optional<std::vector<double>> levels);
  Async<void> logUnexpectedSourceAudioFormat(CoreMedia::AudioStreamBasicDescription description);
  // Sends one chunk (the intake passes false).
  Async<void> sendAudioMessageForTesting(std::vector<std::uint8_t> chunk);

  // A snapshot of the state that tests look at, read on the actor.
  struct Observation {
    bool hasCaptureSession = false;
    bool hasWebSocketTask = false;
    bool hasURLSession = false;
    bool isConnected = false;
    bool didWebSocketEverConnect = false;
    bool isSessionStarted = false;
    bool hasCommitted = false;
    bool isStopping = false;
    bool hasDetectedSpeech = false;
    bool streamingFailed = false;
    bool hasEqualizerProcessor = false;
    std::int64_t captureSessionGeneration = 0;
    std::int64_t speechDetectionActiveFrameCount = 0;
    std::int64_t capturedAudioChunkCount = 0;
    std::int64_t sentAudioChunkCount = 0;
    std::int64_t reconnectionAttempts = 0;
    std::int64_t bufferedAudioBufferSize = 0;
    double peakAudioLevel = 0;
    std::vector<std::vector<std::uint8_t>> audioBuffer;
    std::vector<std::uint8_t> recordedAudioBuffer;
    std::optional<std::uint8_t> pendingTailByte;
    std::string accumulatedText;
    std::string currentSegmentText;
    std::optional<std::string> latestRawTranscription;
    std::optional<std::string> lastStreamingErrorSource;
    std::optional<std::string> lastStreamingErrorMessage;
    std::optional<std::int64_t> lastWebSocketCloseCode;
    std::optional<Foundation::URLRequest> currentRequest;
    InputDeviceSettings inputDeviceSettings;
    std::optional<InputDevicesStateSnapshot> lastInputDevicesStateSnapshot;
    std::vector<double> audioLevels;
    std::optional<DictationOutputMuteState> outputMuteState;
  };
  Async<Observation> observe();

  // The combined transcript: the completed and the current segment, the
  // non-empty ones joined by one space.
  static std::string combineTranscript(const std::string& accumulated, const std::string& current);

 private:
  explicit DictationManager(DictationEnvironment environment);

  // All below run on the actor.
  Async<void> startIsolated(DictationStartRequest request);
  Async<void> setupMicrophoneCapture(bool muteWhileRecording, bool playStartSound, std::int64_t generation);
  Async<DictationStopResult> stopIsolated(std::optional<std::string> systemPrompt,
                                          std::optional<std::string> userPrompt, bool retryPrerecordedOnly);
  Async<std::string> waitForFinalTranscript();
  void handleStopTimeout();
  void cleanup();

  // The stream.
  void sendAudioMessage(const std::vector<std::uint8_t>& chunk, bool commit);
  void sendCommitMessage();
  void sendPostprocessPromptIfNeeded();
  static Async<void> receiveWebSocketMessages(std::weak_ptr<DictationManager> weak,
                                              std::shared_ptr<URLSessionWebSocketTask> task);
  void handleMessage(const std::string& text);
  void commitCurrentSegment(const std::string& text);
  void resumeStopContinuation();
  std::string combinedTranscript() const;

  // Reconnection.
  void handleWebSocketClosed(const std::shared_ptr<URLSessionWebSocketTask>& task, std::int64_t closeCode);
  static Async<void> attemptReconnection(std::weak_ptr<DictationManager> weak, std::int64_t generation);
  void startReceiving(const std::shared_ptr<URLSessionWebSocketTask>& task);

  // Intake.
  void processCapturedAudioStep(std::vector<std::uint8_t> chunk, std::optional<std::vector<double>> levels);
  void logUnexpectedSourceAudioFormatStep(const CoreMedia::AudioStreamBasicDescription& description);
  void appendCapturedAudio(std::vector<std::uint8_t> chunk);
  void flushBufferedAudio();

  // Output mute: mutes the default output unless it is muted already and
  // remembers the change; the restore undoes only that change, on the
  // device it muted. Device errors are warnings, never a failed dictation.
  void muteOutputForDictation();
  void restoreOutputMuteAfterDictation();
  // Uploads and the recording's save.
  Async<std::optional<PrerecordedTranscriptionResult>> transcribePrerecorded(std::vector<std::uint8_t> pcmData,
                                                                             std::string accessToken,
                                                                             std::optional<std::string> language,
                                                                             DictationHost host);
  Async<PrerecordedTranscriptionResult> transcribePrerecordedSingle(std::vector<std::uint8_t> wavData,
                                                                    std::string accessToken,
                                                                    std::optional<std::string> language,
                                                                    DictationHost host,
                                                                    std::optional<std::string> prompt);
  Async<std::optional<PrerecordedTranscriptionResult>> transcribeSingleWithRetries(std::vector<std::uint8_t> wavData,
                                                                                   std::string accessToken,
                                                                                   std::optional<std::string> language,
                                                                                   DictationHost host,
                                                                                   std::optional<std::string> prompt);
  void saveRecordingToDisk();
  static Async<DictationStopResult> retrySaved(std::shared_ptr<DictationManager> self, std::string transcriptionId,
                                               std::string accessToken, std::optional<std::string> language,
                                               DictationHost host);

  // Input devices.
  std::vector<CaptureDevice> enumerateDevices();
  void recordNewInputDevices(const std::vector<CaptureDevice>& devices);
  std::optional<std::string> effectiveInputDeviceId(const std::vector<CaptureDevice>& devices);
  InputDevicesStateSnapshot inputDevicesStateSnapshot(const std::vector<CaptureDevice>& devices);
  InputDeviceLoggingContext loggingContext(const std::vector<CaptureDevice>& devices);
  void persistInputDeviceSettings();
  void loadInputDeviceSettings();
  void refreshInputDevices();
  void startObservingInputDeviceChanges();
  void scheduleInputDevicesChanged();
  Async<void> handleInputDevicesChanged();
  InputDeviceSettings inputDeviceSettings() const;

  // Diagnostics.
  Log::Metadata sessionMetadata() const;
  void log(Log::Level level, const char* message, Log::Metadata metadata, const char* function,
           std::optional<Log::Submission> submit, Foundation::AnyError underlying = nullptr);
  Foundation::Date now() const { return environment_.now(); }

  template <class F>
  void startOnActor(F operation);

  DictationEnvironment environment_;
  Actor actor_;
  Dispatch::DispatchQueue audioCaptureQueue_;

  // Every member below is touched only on actor_.
  std::shared_ptr<DictationCaptureSession> captureSession_;
  std::shared_ptr<AudioCaptureDelegate> audioCaptureDelegate_;
  std::shared_ptr<URLSessionWebSocketTask> webSocketTask_;
  std::shared_ptr<URLSession> urlSession_;
  std::shared_ptr<const WebSocketDelegate> webSocketDelegate_;
  std::vector<double> audioLevels_;
  std::shared_ptr<EqualizerProcessor> equalizerProcessor_;
  std::string accumulatedText_;
  std::string currentSegmentText_;
  std::vector<std::vector<std::uint8_t>> audioBuffer_;
  std::int64_t bufferedAudioBufferSize_ = 0;
  std::vector<std::uint8_t> recordedAudioBuffer_;
  std::optional<std::uint8_t> pendingTailByte_;
  bool isConnected_ = false;
  bool isSessionStarted_ = false;
  bool hasCommitted_ = false;
  bool isStopping_ = false;
  // A start is waiting in its capture set-up (for the start sound): a
  // second start is a no-op, and a stop meanwhile ends that start.
  bool isStarting_ = false;
  bool stopDuringStart_ = false;
  std::optional<Foundation::Date> dictationStartedAt_;
  std::int64_t capturedAudioChunkCount_ = 0;
  std::int64_t sentAudioChunkCount_ = 0;
  bool didWebSocketEverConnect_ = false;
  bool didReceiveSessionStartedEvent_ = false;
  std::optional<Foundation::Date> firstServerMessageAt_;
  std::optional<Foundation::Date> firstTranscriptEventAt_;
  std::optional<std::int64_t> lastWebSocketCloseCode_;
  std::optional<std::string> lastStreamingErrorMessage_;
  std::optional<std::string> lastStreamingErrorSource_;
  std::optional<InputDeviceLoggingContext> activeInputDeviceContext_;
  std::optional<Task<void>> outputMuteTask_;
  std::optional<DictationOutputMuteState> outputMuteState_;
  std::int64_t captureSessionGeneration_ = 0;
  bool hasDetectedSpeech_ = false;
  std::int64_t speechDetectionActiveFrameCount_ = 0;
  double peakAudioLevel_ = 0;
  bool streamingFailed_ = false;
  std::optional<std::string> currentAccessToken_;
  std::optional<std::string> currentLanguage_;
  std::optional<std::string> currentTranscriptionId_;
  DictationHost currentHost_ = DictationHost::production;
  std::optional<FailedPrerecordedRetryContext> failedPrerecordedRetryContext_;
  std::optional<std::string> latestRawTranscription_;
  bool postprocessEnabled_ = false;
  std::optional<std::string> postprocessSystemPromptToSend_;
  std::optional<std::string> postprocessUserPromptToSend_;
  bool hasSentPostprocessPrompt_ = false;
  std::int64_t reconnectionAttempts_ = 0;
  std::optional<Foundation::URLRequest> currentRequest_;
  std::optional<Continuation<std::string>> stopContinuation_;
  std::optional<Task<void>> stopTimeoutTask_;
  bool useSystemDefaultInput_ = true;
  std::optional<std::string> selectedInputDeviceId_;
  std::vector<std::string> inputDevicePriorityOrder_;
  std::optional<Task<void>> inputDevicesChangedTask_;
  std::optional<InputDevicesStateSnapshot> lastInputDevicesStateSnapshot_;

 public:
  static constexpr double kSpeechDetectionPeakThreshold = 0.5;
  static constexpr double kSpeechDetectionAverageThreshold = 0.2;
  static constexpr std::int64_t kSpeechDetectionMinimumActiveFrames = 4;
  static constexpr std::int64_t kMaxReconnectionAttempts = 3;
  static constexpr std::int64_t kMaximumBufferedAudioBytes = 819200;
};

}  // namespace tolvane::MediaAndDictation
