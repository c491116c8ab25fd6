/*
 * Starts a dictation session on the manager's actor: clears what the previous one left, opens the
 * streaming WebSocket, then sets up microphone capture. Socket and audio callbacks hold the
 * manager weakly and hop onto the actor before they touch its state. Waiting for the start sound
 * lets other calls in, so isStarting_ keeps a second start out, while stopDuringStart_ and the
 * session generation tell the resumed start whether it is still wanted. When a start sound plays,
 * muting the output is left to a separate task that runs after it.
 */
#include <utility>

#include "DictationManagerSteps.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::MediaAndDictation {

namespace {

constexpr const char* kStartFunction =
    "start(accessToken:language:transcriptionId:postprocess:host:keyterms:muteWhileRecording:playStartSound:)";
constexpr const char* kSetupFunction = "setupMicrophoneCapture(muteWhileRecording:playStartSound:generation:)";

// The delayed mute: waits for the start sound to end, then mutes the
// output if the same session still records. Holds the manager weakly.
Async<void> muteAfterStartSound(std::weak_ptr<DictationManager> weak, std::shared_ptr<DictationSoundPlayer> sounds,
                                std::shared_ptr<const AppKit::NSSound> sound,
                                std::function<void(DictationManager&)> muteIfCurrent) {
  // A mute is no reason to disturb a dictation, so a failed or cancelled wait just ends the task
  // without muting.
  try {
    co_await sounds->waitUntilFinished(std::move(sound));
  } catch (...) {
    co_return;
  }
  // The wait can end normally although the task was cancelled meanwhile, as startIsolated does
  // with a task left by an earlier session.
  if (CurrentTask::isCancelled()) co_return;
  auto self = weak.lock();
  if (!self) co_return;
  // The task runs on the manager's actor.
  muteIfCurrent(*self);
}

}  // namespace

Async<void> DictationManager::start(DictationStartRequest request) {
  auto self = shared_from_this();
  auto operation = [self, request = std::move(request)]() mutable { return self->startIsolated(std::move(request)); };
  co_await actor_.isolated(std::move(operation));
}

Async<void> DictationManager::startIsolated(DictationStartRequest request) {
  actor_.preconditionIsolated();
  // A request made while another session records, starts or stops is dropped without an error; the
  // caller sees a normal return.
  if (captureSession_ || isStopping_ || isStarting_) co_return;
  // The mute of an earlier session is undone first, or this session's start sound could play into
  // a muted output.
  if (outputMuteTask_) outputMuteTask_->cancel();
  outputMuteTask_.reset();
  restoreOutputMuteAfterDictation();
  // Gives the session its own number. Work that was queued for an older session compares numbers
  // and gives up.
  const auto generation = ++captureSessionGeneration_;

  // Text, audio and counters are cleared before the new socket and capture exist, so no callback
  // of this session can find leftovers of the previous one.
  accumulatedText_.clear();
  currentSegmentText_.clear();
  latestRawTranscription_.reset();
  audioBuffer_.clear();
  bufferedAudioBufferSize_ = 0;
  recordedAudioBuffer_.clear();
  pendingTailByte_.reset();
  isConnected_ = isSessionStarted_ = hasCommitted_ = false;
  hasDetectedSpeech_ = false;
  speechDetectionActiveFrameCount_ = 0;
  peakAudioLevel_ = 0;
  streamingFailed_ = false;
  reconnectionAttempts_ = 0;

  currentAccessToken_ = request.accessToken;
  currentLanguage_ = request.language;
  currentTranscriptionId_ = request.transcriptionId;
  currentHost_ = request.host;
  postprocessEnabled_ = request.postprocess;
  postprocessSystemPromptToSend_.reset();
  postprocessUserPromptToSend_.reset();
  hasSentPostprocessPrompt_ = false;
  failedPrerecordedRetryContext_.reset();

  dictationStartedAt_ = now();
  capturedAudioChunkCount_ = sentAudioChunkCount_ = 0;
  didWebSocketEverConnect_ = didReceiveSessionStartedEvent_ = false;
  firstServerMessageAt_.reset();
  firstTranscriptEventAt_.reset();
  lastWebSocketCloseCode_.reset();
  lastStreamingErrorMessage_.reset();
  lastStreamingErrorSource_.reset();

  const auto devices = enumerateDevices();
  activeInputDeviceContext_ = loggingContext(devices);

  auto metadata = sessionMetadata();
  appendDeviceBlock(metadata, activeInputDeviceContext_);
  metadata.set("Keyterm Count", Log::MetadataValue(static_cast<std::int64_t>(request.keyterms.size())));
  metadata.set("Postprocess Enabled", Log::MetadataValue(request.postprocess));
  metadata.set("Microphone Permission",
               Log::MetadataValue(microphonePermissionText(environment_.capture->microphoneAuthorization())));
  log(Log::Level::info, "Dictation started", std::move(metadata), kStartFunction, Log::Submission(false));

  auto url = streamingTranscriptionURL(request.language, request.postprocess, request.keyterms, request.host,
                                       environment_.service);
  if (!url) throw CommonError(Log::Domains::App{}, "Failed to build WebSocket URL", ErrorSubmission::never);

  Foundation::URLRequest urlRequest(*url, Foundation::URLRequestCachePolicy::useProtocolCachePolicy, 60.0);
  urlRequest.allHTTPHeaderFields["Authorization"] = "Bearer " + request.accessToken;
  urlRequest.allHTTPHeaderFields["User-Agent"] = environment_.userAgent;
  currentRequest_ = urlRequest;

  std::weak_ptr<DictationManager> weak = weak_from_this();
  auto delegate = std::make_shared<WebSocketDelegate>();
  delegate->onOpen = [weak](std::shared_ptr<URLSessionWebSocketTask> task) {
    auto self = weak.lock();
    if (!self) return;
    self->startOnActor([task = std::move(task)](DictationManager& m) {
      // An open event can arrive late, for a task that has been replaced since; comparing the
      // tasks keeps it from marking the current one as connected.
      if (m.webSocketTask_ && m.webSocketTask_ == task) m.isConnected_ = m.didWebSocketEverConnect_ = true;
    });
  };
  delegate->onClose = [weak](std::shared_ptr<URLSessionWebSocketTask> task, std::int64_t closeCode) {
    auto self = weak.lock();
    if (!self) return;
    self->startOnActor(
        [task = std::move(task), closeCode](DictationManager& m) { m.handleWebSocketClosed(task, closeCode); });
  };
  webSocketDelegate_ = delegate;
  // Without a session factory both the session and the task stay null, and the start goes on to
  // microphone capture with no socket.
  urlSession_ = environment_.makeURLSession ? environment_.makeURLSession(delegate) : nullptr;
  webSocketTask_ = urlSession_ ? urlSession_->webSocketTask(urlRequest) : nullptr;
  if (webSocketTask_) {
    // URLSession creates its tasks suspended, so the connection is not attempted before this call.
    webSocketTask_->resume();
    startReceiving(webSocketTask_);
  }

  // Set before the first wait, because the actor can take other calls during it: a second start
  // then returns at its guard, and a stop can leave its mark in stopDuringStart_.
  isStarting_ = true;
  stopDuringStart_ = false;
  // The exception is set aside so that isStarting_ is cleared on both ways out; left set, it would
  // make the guard drop later starts.
  std::exception_ptr failure;
  try {
    co_await setupMicrophoneCapture(request.muteWhileRecording, request.playStartSound, generation);
  } catch (...) {
    failure = std::current_exception();
  }
  isStarting_ = false;
  if (failure) {
    cleanup();
    std::rethrow_exception(failure);
  }
}

Async<void> DictationManager::setupMicrophoneCapture(bool muteWhileRecording, bool playStartSound,
                                                     std::int64_t generation) {
  auto devices = enumerateDevices();
  auto context = loggingContext(devices);
  // This can change the stored selection, so the logging context above shows the settings as they
  // were before the choice.
  const auto chosen = effectiveInputDeviceId(devices);
  // Has to precede devices.front() below, which needs a list with at least one device.
  if (devices.empty()) {
    auto metadata = sessionMetadata();
    appendDeviceBlock(metadata, context);
    metadata.set("Microphone Permission",
                 Log::MetadataValue(microphonePermissionText(environment_.capture->microphoneAuthorization())));
    log(Log::Level::error, "Dictation microphone capture setup failed", std::move(metadata), kSetupFunction,
        std::nullopt);
    throw CommonError(Log::Domains::App{}, "No audio input device available");
  }
  // The first device stays in use when no id was chosen or the chosen one is not in the list. The
  // pointer refers into devices, which must not change while it is needed.
  const CaptureDevice* device = &devices.front();
  for (const auto& candidate : devices)
    if (chosen && candidate.uniqueID == *chosen) {
      device = &candidate;
      break;
    }

  auto session = environment_.capture->makeSession();
  session->addInput(*device);
  if (!session->canAddInput()) throw CommonError(Log::Domains::App{}, "Cannot add audio input to capture session");
  if (!session->canAddOutput()) throw CommonError(Log::Domains::App{}, "Cannot add audio output to capture session");

  auto meter = std::make_shared<EqualizerProcessor>(16000, 12);
  equalizerProcessor_ = meter;
  std::weak_ptr<DictationManager> weak = weak_from_this();
  // The callbacks only pass their data on to the actor; handling it in place would touch session
  // state from the audio queue.
  auto delegate = std::make_shared<AudioCaptureDelegate>(
      meter,
      [weak](std::vector<std::uint8_t> chunk, std::optional<std::vector<double>> levels) {
        auto self = weak.lock();
        if (!self) return;
        self->startOnActor([chunk = std::move(chunk), levels = std::move(levels)](DictationManager& m) mutable {
          m.processCapturedAudioStep(std::move(chunk), std::move(levels));
        });
      },
      [weak](CoreMedia::AudioStreamBasicDescription description) {
        auto self = weak.lock();
        if (!self) return;
        self->startOnActor([description](DictationManager& m) { m.logUnexpectedSourceAudioFormatStep(description); });
      });
  session->addOutput(delegate, audioCaptureQueue_);

  std::shared_ptr<const AppKit::NSSound> startSound;
  if (playStartSound && environment_.sounds) {
    // A sound that fails to play does not cost the dictation: the error is logged, startSound
    // stays null, and a requested mute then happens without delay.
    try {
      startSound = co_await environment_.sounds->playStartSound();
    } catch (const Foundation::Error& error) {
      log(Log::Level::warning, "Failed to play dictation start sound", {}, kSetupFunction, Log::Submission(false),
          error.clone());
    }
  }
  // The start sound was the one wait: a stop that came meanwhile has torn
  // the session down, so this start ends without capture.
  if (stopDuringStart_ || captureSessionGeneration_ != generation) {
    cleanup();
    co_return;
  }

  session->startRunning();
  // Set only once capture has been started. The guard in startIsolated reads it as a sign of an
  // active session, and isStarting_ covers the time before.
  captureSession_ = session;
  audioCaptureDelegate_ = delegate;
  // Replaces the context taken at the beginning of the start with the one this capture was set up
  // with.
  activeInputDeviceContext_ = context;

  if (muteWhileRecording) {
    // Muting at once would cut off the start sound, so the mute waits for its end; with no sound
    // there is nothing to wait for.
    if (startSound) {
      auto sounds = environment_.sounds;
      // Asks again when the sound has ended, since the session may be over by then: a task from
      // generation 4 that finds 5 does nothing. Muting regardless could silence the output for a
      // dictation that no longer runs.
      std::function<void(DictationManager&)> muteIfCurrent = [generation](DictationManager& m) {
        if (m.captureSession_ && !m.isStopping_ && m.captureSessionGeneration_ == generation)
          m.muteOutputForDictation();
      };
      auto run = [weak, sounds, startSound, muteIfCurrent]() {
        return muteAfterStartSound(weak, sounds, startSound, muteIfCurrent);
      };
      // Kept in a member so that the next start can cancel it, and run on the actor's executor
      // because muteIfCurrent reads session state directly.
      outputMuteTask_ = startDetachedTask(std::move(run), TaskOptions{std::nullopt, std::nullopt, actor_.executor()});
    } else {
      muteOutputForDictation();
    }
  }

  // Reached only when capture has been started; a start that was ended by a stop during the sound
  // leaves no such entry.
  auto metadata = sessionMetadata();
  appendDeviceBlock(metadata, activeInputDeviceContext_);
  metadata.set("Sample Rate", Log::MetadataValue(std::int64_t{16000}));
  metadata.set("Channels", Log::MetadataValue(std::int64_t{1}));
  metadata.set("Bits Per Sample", Log::MetadataValue(std::int64_t{16}));
  log(Log::Level::info, "Dictation microphone capture configured", std::move(metadata), kSetupFunction,
      Log::Submission(false));
}

}  // namespace tolvane::MediaAndDictation
