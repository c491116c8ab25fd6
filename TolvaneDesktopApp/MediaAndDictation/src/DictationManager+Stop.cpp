/*
 * Ends a dictation session: asks the streaming server for its last text, transcribes the recorded
 * audio instead when streaming failed or came back blank after speech, logs a summary and resets
 * the session state. stop() hops onto the manager's actor and runs stopIsolated(), which suspends
 * in waitForFinalTranscript(). The wait ends when a final transcript, a socket failure, cleanup()
 * or the timer resumes stopContinuation_; whichever comes first moves it out, so later ones find
 * nothing. On the full path cleanup() must come last, because the result, the summary, the saved
 * recording and the retry context all read state that it clears.
 */
#include <utility>

#include "DictationManagerSteps.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::MediaAndDictation {

namespace {

// Labels handed to log(). They are plain text that nothing checks against the methods, so a rename
// has to be repeated here by hand.
constexpr const char* kStopFunction = "stop(systemPrompt:userPrompt:retryPrerecordedOnly:)";
constexpr const char* kTimeoutFunction = "handleStopTimeout()";

// The stop's time-out: sleeps on the manager's clock, then ends the wait
// unless it was cancelled first. Runs on the manager's actor; holds it
// weakly.
Async<void> stopTimeout(std::weak_ptr<DictationManager> weak, std::shared_ptr<const Clock> clock, Duration delay,
                        std::function<void(DictationManager&)> onTimeout) {
  try {
    co_await clock->sleep(delay);
  } catch (const Foundation::CancellationError&) {
    co_return;
  }
  // The sleep can finish normally just as the task is cancelled. Without this second check a stale
  // timer could end the wait of a later stop.
  if (CurrentTask::isCancelled()) co_return;
  if (auto self = weak.lock()) onTimeout(*self);
}

}  // namespace

Async<DictationStopResult> DictationManager::stop(std::optional<std::string> systemPrompt,
                                                  std::optional<std::string> userPrompt, bool retryPrerecordedOnly) {
  // Keeps the manager alive until the whole stop has finished, even if the caller drops its
  // reference meanwhile. The manager must be owned by a shared_ptr, or shared_from_this() throws.
  auto self = shared_from_this();
  auto operation = [self, systemPrompt = std::move(systemPrompt), userPrompt = std::move(userPrompt),
                    retryPrerecordedOnly]() mutable {
    return self->stopIsolated(std::move(systemPrompt), std::move(userPrompt), retryPrerecordedOnly);
  };
  co_return co_await actor_.isolated(std::move(operation));
}

Async<std::string> DictationManager::waitForFinalTranscript() {
  // Postprocessing gets ten times the wait: 5 s against 500 ms.
  const auto delay = postprocessEnabled_ ? Duration(std::chrono::seconds(5)) : Duration(std::chrono::milliseconds(500));
  auto body = [this, delay](Continuation<std::string> continuation) {
    // On the actor: the body runs as the stop suspends.
    stopContinuation_ = std::move(continuation);
    // The timer gets the manager as a parameter and holds only a weak reference, so a pending
    // time-out never prolongs the manager's life.
    std::function<void(DictationManager&)> onTimeout = [](DictationManager& m) { m.handleStopTimeout(); };
    auto run = [weak = weak_from_this(), clock = environment_.clock, delay, onTimeout]() {
      return stopTimeout(weak, clock, delay, onTimeout);
    };
    // Running on the actor's executor lets the time-out touch members without a lock. The handle
    // is kept so that resumeStopContinuation() or cleanup() can cancel the timer.
    stopTimeoutTask_ = startDetachedTask(std::move(run), TaskOptions{std::nullopt, std::nullopt, actor_.executor()});
  };
  co_return co_await withCheckedContinuation<std::string>("DictationManager.stop", std::move(body));
}

// Ends the wait with whatever text has arrived so far. If that text is blank but speech, audio and
// a token are present, stopIsolated() goes on to the prerecorded fallback, so a time-out is not
// itself an error result.
void DictationManager::handleStopTimeout() {
  // The timer is this very task and has run its course, so its handle is dropped without a cancel.
  stopTimeoutTask_.reset();
  if (!stopContinuation_) return;
  auto metadata = sessionMetadata();
  if (auto elapsed = elapsedMilliseconds(dictationStartedAt_, now()))
    metadata.set("Elapsed Ms", Log::MetadataValue(*elapsed));
  metadata.set("Has Committed", Log::MetadataValue(hasCommitted_));
  metadata.set("Streaming Failed", Log::MetadataValue(streamingFailed_));
  metadata.set("Transcript Length",
               Log::MetadataValue(static_cast<std::int64_t>(characterCount(combinedTranscript()))));
  log(Log::Level::warning, "Dictation stop timed out", std::move(metadata), kTimeoutFunction, Log::Submission(false));
  // Emptying the member before resuming keeps a second party from resuming the same continuation.
  auto continuation = std::move(*stopContinuation_);
  stopContinuation_.reset();
  continuation.resume(combinedTranscript());
}

Async<DictationStopResult> DictationManager::stopIsolated(std::optional<std::string> systemPrompt,
                                                          std::optional<std::string> userPrompt,
                                                          bool retryPrerecordedOnly) {
  // Everything below reads and writes session members without locking, which is valid only on the
  // actor.
  actor_.preconditionIsolated();
  // Also turns off reconnection: handleWebSocketClosed() and attemptReconnection() both give up
  // once this is set.
  isStopping_ = true;
  if (isStarting_) stopDuringStart_ = true;
  if (outputMuteTask_) outputMuteTask_->cancel();
  outputMuteTask_.reset();

  // The quick path skips streaming and the summary and only repeats a failed prerecorded
  // transcription. It can run after cleanup() because cleanup() leaves
  // failedPrerecordedRetryContext_ alone. With no saved context the result is the same
  // "Transcription failed".
  if (retryPrerecordedOnly) {
    cleanup();
    DictationStopResult result{"", "", false, std::string("Transcription failed")};
    if (failedPrerecordedRetryContext_) {
      // A copy, since other work on the actor may change the member while the transcription is
      // awaited.
      auto context = *failedPrerecordedRetryContext_;
      auto transcribed =
          co_await transcribePrerecorded(context.pcmData, context.accessToken, context.language, context.host);
      // Only success drops the context; after another failure the same audio can be retried again.
      if (transcribed) {
        failedPrerecordedRetryContext_.reset();
        result = DictationStopResult{transcribed->transcription, transcribed->rawTranscription, false, std::nullopt};
      }
    }
    isStopping_ = false;
    co_return result;
  }

  // Taken now because the return value needs it after cleanup() has cleared the member.
  const bool speech = hasDetectedSpeech_;
  // Capture ends before the commit is sent, as the commit marks the end of the audio.
  if (captureSession_) captureSession_->stopRunning();
  captureSession_.reset();
  audioCaptureDelegate_.reset();
  restoreOutputMuteAfterDictation();

  std::string transcript;
  // A streaming error event clears isSessionStarted_ and sets hasCommitted_, so such a session
  // skips the wait and uses the text it already has.
  if (isSessionStarted_ && !hasCommitted_) {
    // Giving either prompt replaces both stored ones. With only userPrompt set, for example, an
    // earlier system prompt is removed. Clearing the sent flag lets the new pair go out even if a
    // prompt was sent before.
    if (systemPrompt || userPrompt) {
      postprocessSystemPromptToSend_ = systemPrompt;
      postprocessUserPromptToSend_ = userPrompt;
      hasSentPostprocessPrompt_ = false;
    }
    // The prompt goes ahead of the commit so that it reaches the server before the request to
    // finish.
    sendPostprocessPromptIfNeeded();
    sendCommitMessage();
    // Must be set before waiting: handleMessage() lets a final transcript end the wait only when
    // this is true.
    hasCommitted_ = true;
    transcript = co_await waitForFinalTranscript();
  } else {
    transcript = combinedTranscript();
  }
  // Read after the wait, since the final transcript is what fills it in.
  std::string raw = latestRawTranscription_.value_or("");

  const bool blank = isBlank(transcript);
  const bool failedOrBlank = blank || streamingFailed_;
  const bool audio = !recordedAudioBuffer_.empty();
  const bool token = currentAccessToken_.has_value();
  std::string reason;
  std::string outcome;
  bool usedFallback = false;
  bool fallbackFailed = false;
  // Outcome when no fallback can be tried. Any text counts as success, even after a streaming
  // failure: "hello" with no access token logs the reason missing_access_token and the outcome
  // success.
  const auto ruleA = [&]() -> std::string {
    if (!isBlank(transcript)) return "success";
    return streamingFailed_ ? "streaming_failed" : "empty_transcription";
  };
  // The order decides which reason is logged. Missing speech outranks everything, and a fallback
  // is tried only with speech, a failed or blank stream, recorded audio and a token.
  if (!speech) {
    reason = outcome = "no_speech_detected";
  } else if (!failedOrBlank) {
    reason = "streaming_succeeded";
    outcome = "success";
  } else if (!audio) {
    reason = "no_recorded_audio";
    outcome = ruleA();
  } else if (!token) {
    reason = "missing_access_token";
    outcome = ruleA();
  } else {
    // A failed stream leads here even if it left some text, since that text may be incomplete.
    reason = streamingFailed_ ? "streaming_failed_with_speech" : "streaming_empty_with_speech";
    usedFallback = true;
    auto transcribed =
        co_await transcribePrerecorded(recordedAudioBuffer_, *currentAccessToken_, currentLanguage_, currentHost_);
    // The streaming text stays in transcript, so the caller gets it together with the error
    // message.
    if (!transcribed) {
      fallbackFailed = true;
      outcome = "prerecorded_failed";
    } else {
      transcript = transcribed->transcription;
      raw = transcribed->rawTranscription;
      if (!isBlank(transcript)) {
        outcome = "success_after_prerecorded_fallback";
      } else {
        outcome = streamingFailed_ ? "streaming_failed" : "empty_transcription";
      }
    }
  }
  // Without a separate raw text the raw result repeats the transcript, so it is empty only when
  // the transcript is.
  if (raw.empty()) raw = transcript;
  // Copies the audio and the request details before cleanup() clears them, for a later
  // retryPrerecordedOnly stop. Any other ending discards an older context, so that a retry cannot
  // return the text of an earlier recording.
  if (fallbackFailed) {
    failedPrerecordedRetryContext_ =
        FailedPrerecordedRetryContext{recordedAudioBuffer_, *currentAccessToken_, currentLanguage_, currentHost_};
  } else {
    failedPrerecordedRetryContext_.reset();
  }

  // Bytes were recorded but no level above zero was ever measured, which differs from speech too
  // quiet to pass the thresholds.
  if (!speech && audio && peakAudioLevel_ == 0) {
    auto metadata = sessionMetadata();
    appendDeviceBlock(metadata, activeInputDeviceContext_);
    metadata.set("Recorded Audio Bytes", Log::MetadataValue(static_cast<std::int64_t>(recordedAudioBuffer_.size())));
    metadata.set("Captured Audio Chunk Count", Log::MetadataValue(capturedAudioChunkCount_));
    metadata.set("Peak Audio Level", Log::MetadataValue(peakAudioLevelText(peakAudioLevel_)));
    log(Log::Level::warning, "Dictation captured silent audio", std::move(metadata), kStopFunction,
        Log::Submission(false));
  }

  auto summary = sessionMetadata();
  appendDeviceBlock(summary, activeInputDeviceContext_);
  const auto stoppedAt = now();
  if (auto elapsed = elapsedMilliseconds(dictationStartedAt_, stoppedAt))
    summary.set("Elapsed Ms", Log::MetadataValue(*elapsed));
  // The timing, close code and error entries are added only when a value exists, so a missing key
  // means it did not happen or could not be measured.
  if (firstServerMessageAt_)
    if (auto value = elapsedMilliseconds(dictationStartedAt_, firstServerMessageAt_))
      summary.set("Time To First Server Message Ms", Log::MetadataValue(*value));
  if (firstTranscriptEventAt_)
    if (auto value = elapsedMilliseconds(dictationStartedAt_, firstTranscriptEventAt_))
      summary.set("Time To First Transcript Event Ms", Log::MetadataValue(*value));
  summary.set("Outcome", Log::MetadataValue(outcome));
  summary.set("Fallback Decision Reason", Log::MetadataValue(reason));
  summary.set("Has Detected Speech", Log::MetadataValue(speech));
  summary.set("Peak Audio Level", Log::MetadataValue(peakAudioLevelText(peakAudioLevel_)));
  summary.set("Peak Threshold", Log::MetadataValue(kSpeechDetectionPeakThreshold));
  summary.set("Average Threshold", Log::MetadataValue(kSpeechDetectionAverageThreshold));
  summary.set("Minimum Active Frames", Log::MetadataValue(kSpeechDetectionMinimumActiveFrames));
  summary.set("Recorded Audio Bytes", Log::MetadataValue(static_cast<std::int64_t>(recordedAudioBuffer_.size())));
  summary.set("Captured Audio Chunk Count", Log::MetadataValue(capturedAudioChunkCount_));
  summary.set("Sent Audio Chunk Count", Log::MetadataValue(sentAudioChunkCount_));
  summary.set("Did WebSocket Ever Connect", Log::MetadataValue(didWebSocketEverConnect_));
  summary.set("Did Session Start", Log::MetadataValue(didReceiveSessionStartedEvent_));
  summary.set("Has Committed", Log::MetadataValue(hasCommitted_));
  summary.set("Postprocess Enabled", Log::MetadataValue(postprocessEnabled_));
  summary.set("Postprocess Prompt Sent", Log::MetadataValue(hasSentPostprocessPrompt_));
  summary.set("Streaming Failed", Log::MetadataValue(streamingFailed_));
  summary.set("Used Prerecorded Fallback", Log::MetadataValue(usedFallback));
  summary.set("Retry Context Saved", Log::MetadataValue(failedPrerecordedRetryContext_.has_value()));
  summary.set("Transcription Length", Log::MetadataValue(static_cast<std::int64_t>(characterCount(transcript))));
  summary.set("Raw Transcription Length", Log::MetadataValue(static_cast<std::int64_t>(characterCount(raw))));
  summary.set("Reconnect Attempts", Log::MetadataValue(reconnectionAttempts_));
  if (lastWebSocketCloseCode_) summary.set("WebSocket Close Code", Log::MetadataValue(*lastWebSocketCloseCode_));
  if (lastStreamingErrorSource_)
    summary.set("Last Streaming Error Source", Log::MetadataValue(*lastStreamingErrorSource_));
  if (lastStreamingErrorMessage_)
    summary.set("Last Streaming Error Message", Log::MetadataValue(*lastStreamingErrorMessage_));
  log(Log::Level::info, "Dictation completed", std::move(summary), kStopFunction, Log::Submission(false));

  // Has to precede cleanup(), which empties recordedAudioBuffer_.
  saveRecordingToDisk();
  cleanup();
  isStopping_ = false;
  co_return DictationStopResult{std::move(transcript), std::move(raw), !speech,
                                fallbackFailed ? std::optional<std::string>("Transcription failed") : std::nullopt};
}

// Returns the session members to their idle values. Each handle is tested first, so it can follow
// the partial teardown in stopIsolated() or run with nothing active.
void DictationManager::cleanup() {
  if (outputMuteTask_) outputMuteTask_->cancel();
  outputMuteTask_.reset();
  if (captureSession_) captureSession_->stopRunning();
  captureSession_.reset();
  audioCaptureDelegate_.reset();
  restoreOutputMuteAfterDictation();
  // Once the member is empty, a late close callback or receive result for this socket fails the
  // task comparison and is ignored.
  if (webSocketTask_) webSocketTask_->cancel(kCloseCodeNormalClosure);
  webSocketTask_.reset();
  if (urlSession_) urlSession_->invalidateAndCancel();
  urlSession_.reset();
  webSocketDelegate_.reset();
  if (stopTimeoutTask_) stopTimeoutTask_->cancel();
  stopTimeoutTask_.reset();
  // A stop still waiting (a second stop took the quick path) ends with the
  // transcript it would have had.
  if (stopContinuation_) {
    // Resumed before the text members below are cleared, so the value still holds the transcript.
    auto continuation = std::move(*stopContinuation_);
    stopContinuation_.reset();
    continuation.resume(combinedTranscript());
  }

  audioBuffer_.clear();
  bufferedAudioBufferSize_ = 0;
  recordedAudioBuffer_.clear();
  // An odd byte still held is half a sample and must not be joined to the next session's audio.
  pendingTailByte_.reset();
  audioLevels_.clear();
  equalizerProcessor_.reset();
  accumulatedText_.clear();
  currentSegmentText_.clear();
  latestRawTranscription_.reset();
  isConnected_ = isSessionStarted_ = hasCommitted_ = hasDetectedSpeech_ = isStopping_ = streamingFailed_ = false;
  speechDetectionActiveFrameCount_ = 0;
  peakAudioLevel_ = 0;
  currentAccessToken_.reset();
  currentLanguage_.reset();
  currentTranscriptionId_.reset();
  currentHost_ = DictationHost::production;
  currentRequest_.reset();
  reconnectionAttempts_ = 0;
  postprocessEnabled_ = false;
  postprocessSystemPromptToSend_.reset();
  postprocessUserPromptToSend_.reset();
  hasSentPostprocessPrompt_ = false;
  dictationStartedAt_.reset();
  capturedAudioChunkCount_ = sentAudioChunkCount_ = 0;
  didWebSocketEverConnect_ = didReceiveSessionStartedEvent_ = false;
  firstServerMessageAt_.reset();
  firstTranscriptEventAt_.reset();
  lastWebSocketCloseCode_.reset();
  lastStreamingErrorMessage_.reset();
  lastStreamingErrorSource_.reset();
  activeInputDeviceContext_.reset();
}

}  // namespace tolvane::MediaAndDictation
