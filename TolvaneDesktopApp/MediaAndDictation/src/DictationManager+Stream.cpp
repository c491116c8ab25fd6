/*
 * Carries captured audio to the transcription server over a WebSocket and turns its JSON replies
 * into transcript state. Chunks are aligned to whole samples, recorded in full, and either sent at
 * once or held until the server reports the session started. One receive loop per socket feeds
 * handleMessage(), which gathers text and ends a waiting stop. Sockets lost before the commit are
 * reopened with growing delays. Session members belong to the manager's actor: loops and timers
 * run on its executor, and the public async methods enter it first. Background tasks hold the
 * manager weakly and recheck it after each suspension.
 */
#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "DictationManagerSteps.hpp"
#include "Foundation/Data.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::MediaAndDictation {

namespace {

constexpr const char* kSendFunction = "sendAudioMessage(_:commit:)";
constexpr const char* kReceiveFunction = "receiveWebSocketMessages(from:)";
constexpr const char* kHandleMessageFunction = "handleMessage(_:)";
constexpr const char* kClosedFunction = "handleWebSocketClosed(_:closeCode:)";
constexpr const char* kReconnectFunction = "attemptReconnection()";
constexpr const char* kFormatFunction = "logUnexpectedSourceAudioFormat(_:)";

// Service messages nest no deeper than this; a deeper one is malformed.
constexpr std::size_t kMaximumMessageDepth = 256;

// Builds one JSON audio message. Two zero bytes, a single silent 16-bit sample, become "AAA=" in
// audio_base_64, and an empty chunk becomes an empty string.
std::string audioChunkMessage(const std::vector<std::uint8_t>& chunk, bool commit) {
  boost::json::object message;
  message["message_type"] = "input_audio_chunk";
  message["audio_base_64"] = chunk.empty() ? std::string() : Foundation::Data(chunk).base64EncodedString();
  message["commit"] = commit;
  message["sample_rate"] = 16000;
  return boost::json::serialize(message);
}

}  // namespace

// An odd-sized chunk is reported but still sent. appendCapturedAudio() passes on even sizes only,
// so the warning concerns callers that bypass it, such as sendAudioMessageForTesting().
void DictationManager::sendAudioMessage(const std::vector<std::uint8_t>& chunk, bool commit) {
  ++sentAudioChunkCount_;
  if (chunk.size() % 2 != 0) {
    auto metadata = sessionMetadata();
    metadata.set("Chunk Bytes", Log::MetadataValue(static_cast<std::int64_t>(chunk.size())));
    log(Log::Level::warning, "Dictation audio chunk is not 16-bit aligned", std::move(metadata), kSendFunction,
        Log::Submission(false));
  }
  if (webSocketTask_) webSocketTask_->send(audioChunkMessage(chunk, commit));
}

void DictationManager::sendCommitMessage() {
  // The commit is a message with no audio and the flag set. It does not go through
  // sendAudioMessage(), so it is left out of the sent chunk count.
  if (webSocketTask_) webSocketTask_->send(audioChunkMessage({}, true));
}

void DictationManager::sendPostprocessPromptIfNeeded() {
  // Sends at most once until the flag is cleared, which stopIsolated() does when the stop brings
  // its own prompts.
  if (hasSentPostprocessPrompt_) return;
  // An empty prompt counts as absent. With only one usable prompt the other key is left out of the
  // message, and with none nothing is sent and the flag stays clear.
  const bool hasSystem = postprocessSystemPromptToSend_ && !postprocessSystemPromptToSend_->empty();
  const bool hasUser = postprocessUserPromptToSend_ && !postprocessUserPromptToSend_->empty();
  if (!hasSystem && !hasUser) return;
  boost::json::object message;
  message["type"] = "postprocess_prompt";
  if (hasSystem) message["systemPrompt"] = *postprocessSystemPromptToSend_;
  if (hasUser) message["userPrompt"] = *postprocessUserPromptToSend_;
  if (webSocketTask_) webSocketTask_->send(boost::json::serialize(message));
  hasSentPostprocessPrompt_ = true;
}

void DictationManager::startReceiving(const std::shared_ptr<URLSessionWebSocketTask>& task) {
  // The loop owns the socket task but not the manager, so a connection waiting for data does not
  // keep the manager alive.
  auto run = [weak = weak_from_this(), task]() { return receiveWebSocketMessages(weak, task); };
  (void)startDetachedTask(std::move(run), TaskOptions{std::nullopt, std::nullopt, actor_.executor()});
}

// Reads one socket until it fails, is replaced or the manager goes away. A strong reference is
// taken only after each receive and released before the next.
Async<void> DictationManager::receiveWebSocketMessages(std::weak_ptr<DictationManager> weak,
                                                       std::shared_ptr<URLSessionWebSocketTask> task) {
  for (;;) {
    // Each way the receive can end is recorded first and judged after the try block, so that all
    // of them pass the same two checks on the manager and the socket.
    std::optional<URLSessionWebSocketMessage> message;
    Foundation::AnyError failure;
    bool cancelled = false;
    try {
      message = co_await task->receive();
    } catch (const Foundation::CancellationError&) {
      cancelled = true;
    } catch (const Foundation::Error& error) {
      failure = error.clone();
    } catch (...) {
      // An exception of unknown type still becomes an error object, so the report below has a
      // domain and a code.
      failure = std::make_shared<Foundation::NSError>(kNSURLErrorDomain, -1);
    }
    // The loop runs on the manager's actor; a manager that went away ends it.
    auto self = weak.lock();
    if (!self) co_return;
    // A reconnect, a streaming error or cleanup() has replaced or dropped this socket. Its outcome
    // must not touch the state of the current one.
    if (self->webSocketTask_ != task) co_return;
    if (message) {
      // Only text messages carry events; other kinds are skipped and the loop goes on.
      if (message->kind == URLSessionWebSocketMessage::Kind::string) self->handleMessage(message->payload);
      continue;
    }
    // Cancellation can also arrive as a URL error, and that counts the same as CancellationError.
    // After a CancellationError failure is null, and the cast then simply gives null.
    const auto* nsError = dynamic_cast<const Foundation::NSError*>(failure.get());
    if (nsError != nullptr && nsError->domain() == kNSURLErrorDomain && nsError->code() == kNSURLErrorCancelled)
      cancelled = true;
    // Once the commit is sent, a dropped connection is not marked as a streaming failure; the stop
    // just goes on with the text received.
    if (!cancelled && !self->hasCommitted_) {
      self->streamingFailed_ = true;
      self->lastStreamingErrorSource_ = "websocket_receive";
      self->lastStreamingErrorMessage_ = failure ? failure->localizedDescription() : std::string();
      auto metadata = self->sessionMetadata();
      if (auto elapsed = elapsedMilliseconds(self->dictationStartedAt_, self->now()))
        metadata.set("Elapsed Ms", Log::MetadataValue(*elapsed));
      metadata.set("Error Domain", Log::MetadataValue(failure ? failure->errorDomain() : std::string()));
      metadata.set("Error Code", Log::MetadataValue(failure ? failure->errorCode() : std::int64_t{0}));
      metadata.set("Has Committed", Log::MetadataValue(self->hasCommitted_));
      metadata.set("Reconnect Attempts", Log::MetadataValue(self->reconnectionAttempts_));
      self->log(Log::Level::error, "Dictation WebSocket receive failed", std::move(metadata), kReceiveFunction,
                std::nullopt, failure);
    }
    // No more text can come from this socket, so a waiting stop is released now and not left to
    // its timer. Does nothing if no stop is waiting.
    self->resumeStopContinuation();
    co_return;
  }
}

// Applies one server event. Text that is not valid JSON, is not a non-empty object or has no
// string "type" is dropped without a log entry, and an unknown type only counts as the first
// server message.
void DictationManager::handleMessage(const std::string& text) {
  boost::json::parse_options options;
  options.max_depth = kMaximumMessageDepth;
  boost::system::error_code error;
  auto value = boost::json::parse(text, error, {}, options);
  if (error || !value.is_object() || value.as_object().empty()) return;
  const auto& object = value.as_object();
  const auto* typeValue = object.if_contains("type");
  if (typeValue == nullptr || !typeValue->is_string()) return;
  const std::string type(typeValue->as_string());
  if (!firstServerMessageAt_) firstServerMessageAt_ = now();

  const auto textOf = [&object](std::string_view key) -> std::optional<std::string> {
    const auto* field = object.if_contains(key);
    if (field == nullptr || !field->is_string()) return std::nullopt;
    return std::string(field->as_string());
  };

  if (type == "session_started") {
    // There is no suspension between setting the flag and flushing, so held chunks go out before
    // any newer chunk that is sent directly.
    isSessionStarted_ = didReceiveSessionStartedEvent_ = true;
    flushBufferedAudio();
  } else if (type == "partial_transcript") {
    if (!firstTranscriptEventAt_) firstTranscriptEventAt_ = now();
    // A partial replaces the current one only if it is at least as long. After "hello world" a
    // late "hello" is ignored, so the text a stop might return does not shrink.
    if (auto partial = textOf("text"); partial && characterCount(*partial) >= characterCount(currentSegmentText_))
      currentSegmentText_ = std::move(*partial);
  } else if (type == "segment_transcription" || type == "final_transcript") {
    if (!firstTranscriptEventAt_) firstTranscriptEventAt_ = now();
    auto segment = textOf("text");
    if (!segment) return;
    const bool isFinal = type == "final_transcript";
    if (isFinal) {
      auto raw = textOf("raw_text");
      // Without raw_text the final text serves as the raw one. Each final transcript overwrites
      // the previous value.
      latestRawTranscription_ = raw ? std::move(*raw) : *segment;
    }
    commitCurrentSegment(*segment);
    // A segment adds text but never ends the wait. A final transcript ends it only after the
    // commit, and only once its own text has been added.
    if (isFinal && hasCommitted_) resumeStopContinuation();
  } else if (type == "error") {
    std::optional<std::string> message;
    // The first key holding a non-blank string wins, so a blank "message" falls through to
    // "error".
    for (const char* key : {"message", "error", "detail", "description"}) {
      if (auto candidate = textOf(key); candidate && !isBlank(*candidate)) {
        message = std::move(candidate);
        break;
      }
    }
    lastStreamingErrorSource_ = "streaming_server_error";
    lastStreamingErrorMessage_ = message ? *message : std::string("Server sent dictation error event");
    auto metadata = sessionMetadata();
    if (auto elapsed = elapsedMilliseconds(dictationStartedAt_, now()))
      metadata.set("Elapsed Ms", Log::MetadataValue(*elapsed));
    if (message) metadata.set("Error Message", Log::MetadataValue(*message));
    log(Log::Level::error, "Dictation streaming error received", std::move(metadata), kHandleMessageFunction,
        std::nullopt);
    // Marks the stream as finished. streamingFailed_ steers the stop to the recorded audio, a
    // cleared isSessionStarted_ sends later chunks to the holding buffer, and hasCommitted_ makes
    // a later stop skip its commit and wait.
    streamingFailed_ = true;
    isSessionStarted_ = false;
    hasCommitted_ = true;
    if (webSocketTask_) webSocketTask_->cancel(kCloseCodeGoingAway);
    // With the member empty, the receive loop and the close handler no longer recognise this
    // socket and report no second failure.
    webSocketTask_.reset();
  }
}

// Moves a finished segment into the accumulated text, joined by one space: "Hello." then "World."
// gives "Hello. World.". An empty text promotes the current partial instead, and if that is empty
// too nothing is added.
void DictationManager::commitCurrentSegment(const std::string& text) {
  // May refer to currentSegmentText_ itself, so that member can be cleared only after the text has
  // been appended.
  const std::string& segment = text.empty() ? currentSegmentText_ : text;
  if (!segment.empty()) {
    if (accumulatedText_.empty()) {
      accumulatedText_ = segment;
    } else {
      accumulatedText_ += " ";
      accumulatedText_ += segment;
    }
  }
  currentSegmentText_.clear();
}

// Ends a waiting stop with the text gathered so far and cancels its timer. The member is emptied
// before the resume, so the continuation is resumed only once.
void DictationManager::resumeStopContinuation() {
  if (!stopContinuation_) return;
  if (stopTimeoutTask_) stopTimeoutTask_->cancel();
  stopTimeoutTask_.reset();
  auto continuation = std::move(*stopContinuation_);
  stopContinuation_.reset();
  continuation.resume(combinedTranscript());
}

void DictationManager::handleWebSocketClosed(const std::shared_ptr<URLSessionWebSocketTask>& task,
                                             std::int64_t closeCode) {
  // Ignores a close report for a socket that has already been replaced or dropped.
  if (!webSocketTask_ || webSocketTask_ != task) return;
  isConnected_ = false;
  lastWebSocketCloseCode_ = closeCode;
  if (!hasCommitted_) {
    // Reconnects only while dictation is still running and attempts remain. It returns early
    // because the stream has not failed yet.
    if (!isStopping_ && reconnectionAttempts_ < kMaxReconnectionAttempts) {
      auto run = [weak = weak_from_this(), generation = captureSessionGeneration_]() {
        return attemptReconnection(weak, generation);
      };
      (void)startDetachedTask(std::move(run), TaskOptions{std::nullopt, std::nullopt, actor_.executor()});
      return;
    }
    streamingFailed_ = true;
    // Keeps a cause already recorded by the receive loop or an error event, which says more than a
    // plain close.
    if (!lastStreamingErrorSource_) lastStreamingErrorSource_ = "websocket_close";
    if (!lastStreamingErrorMessage_) lastStreamingErrorMessage_ = "WebSocket closed before dictation commit";
    auto metadata = sessionMetadata();
    if (auto elapsed = elapsedMilliseconds(dictationStartedAt_, now()))
      metadata.set("Elapsed Ms", Log::MetadataValue(*elapsed));
    metadata.set("Close Code", Log::MetadataValue(closeCode));
    metadata.set("Is Stopping", Log::MetadataValue(isStopping_));
    metadata.set("Reconnect Attempts", Log::MetadataValue(reconnectionAttempts_));
    log(Log::Level::warning, "Dictation WebSocket closed before commit", std::move(metadata), kClosedFunction,
        Log::Submission(false));
  }
  resumeStopContinuation();
}

// Waits, then opens a new socket for the same request. The generation is compared before and after
// the sleep, so an attempt scheduled for one capture session cannot open a socket for another.
Async<void> DictationManager::attemptReconnection(std::weak_ptr<DictationManager> weak, std::int64_t generation) {
  std::shared_ptr<const Clock> clock;
  Duration delay{};
  {
    auto self = weak.lock();
    if (!self) co_return;
    // A reconnection belongs to the session that scheduled it.
    if (self->captureSessionGeneration_ != generation) co_return;
    if (!self->currentRequest_) {
      self->streamingFailed_ = true;
      co_return;
    }
    const auto attempt = self->reconnectionAttempts_;
    self->reconnectionAttempts_ = attempt + 1;
    // The delay doubles from one second: attempts counted 0, 1 and 2 wait 1 s, 2 s and 4 s, logged
    // as 1000, 2000 and 4000 ms.
    const double seconds = std::pow(2.0, static_cast<double>(attempt));
    delay = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    auto metadata = self->sessionMetadata();
    metadata.set("Reconnect Attempt", Log::MetadataValue(attempt + 1));
    metadata.set("Max Reconnect Attempts", Log::MetadataValue(kMaxReconnectionAttempts));
    metadata.set("Backoff Delay Ms", Log::MetadataValue(static_cast<std::int64_t>(seconds * 1000.0)));
    self->log(Log::Level::info, "Dictation WebSocket reconnect scheduled", std::move(metadata), kReconnectFunction,
              Log::Submission(false));
    // The clock is copied out so that the sleep needs no manager; the strong reference ends with
    // this block.
    clock = self->environment_.clock;
  }
  try {
    co_await clock->sleep(delay);
  } catch (const Foundation::CancellationError&) {
    co_return;
  }
  auto self = weak.lock();
  if (!self || self->captureSessionGeneration_ != generation) co_return;
  // A stop began during the sleep. The stream is marked failed, which lets that stop turn to the
  // recorded audio.
  if (self->isStopping_) {
    self->streamingFailed_ = true;
    co_return;
  }
  // cleanup() clears both of these, so an attempt that outlives its session ends here.
  if (!self->urlSession_ || !self->currentRequest_) {
    self->webSocketTask_.reset();
    co_return;
  }
  // Replacing the member also retires the old receive loop, which sees a different task and quits.
  // The new socket needs a loop of its own.
  self->webSocketTask_ = self->urlSession_->webSocketTask(*self->currentRequest_);
  if (self->webSocketTask_) {
    self->webSocketTask_->resume();
    self->startReceiving(self->webSocketTask_);
  }
}

Async<void> DictationManager::processCapturedAudio(std::vector<std::uint8_t> chunk,
                                                   std::optional<std::vector<double>> levels) {
  auto self = shared_from_this();
  auto operation = [self, chunk = std::move(chunk), levels = std::move(levels)]() mutable {
    // The step has nothing to report, so it returns a dummy true that the caller discards.
    return runIsolatedStep<bool>(self,
                                 [chunk = std::move(chunk), levels = std::move(levels)](DictationManager& m) mutable {
                                   m.processCapturedAudioStep(std::move(chunk), std::move(levels));
                                   return true;
                                 });
  };
  (void)co_await actor_.isolated(std::move(operation));
}

// Enters the actor and sends the chunk as given, without the alignment, recording and holding done
// in appendCapturedAudio().
Async<void> DictationManager::sendAudioMessageForTesting(std::vector<std::uint8_t> chunk) {
  auto self = shared_from_this();
  auto operation = [self, chunk = std::move(chunk)]() mutable {
    return runIsolatedStep<bool>(self, [chunk = std::move(chunk)](DictationManager& m) {
      m.sendAudioMessage(chunk, false);
      return true;
    });
  };
  (void)co_await actor_.isolated(std::move(operation));
}

Async<void> DictationManager::logUnexpectedSourceAudioFormat(CoreMedia::AudioStreamBasicDescription description) {
  auto self = shared_from_this();
  auto operation = [self, description]() {
    return runIsolatedStep<bool>(self, [description](DictationManager& m) {
      m.logUnexpectedSourceAudioFormatStep(description);
      return true;
    });
  };
  (void)co_await actor_.isolated(std::move(operation));
}

void DictationManager::processCapturedAudioStep(std::vector<std::uint8_t> chunk,
                                                std::optional<std::vector<double>> levels) {
  // Without levels the meter and the speech detection keep their state, and the audio is still
  // processed.
  if (levels) {
    audioLevels_ = *levels;
    // The empty case is handled apart because max_element would return the end iterator, which
    // must not be read. The average below is guarded for the same reason: it would divide by zero.
    const double peak = levels->empty() ? 0.0 : *std::max_element(levels->begin(), levels->end());
    if (peak > peakAudioLevel_) peakAudioLevel_ = peak;
    bool active = false;
    if (!levels->empty()) {
      const double average = std::accumulate(levels->begin(), levels->end(), 0.0) / static_cast<double>(levels->size());
      // Both limits must be exceeded: a short click may have a high peak but a low average.
      active = peak > kSpeechDetectionPeakThreshold && average > kSpeechDetectionAverageThreshold;
    }
    if (active) {
      // Counts active updates in a row. If the minimum were 3, active, active, quiet would start
      // again from zero. Once speech is detected, later quiet does not undo it.
      ++speechDetectionActiveFrameCount_;
      if (!hasDetectedSpeech_ && speechDetectionActiveFrameCount_ >= kSpeechDetectionMinimumActiveFrames)
        hasDetectedSpeech_ = true;
    } else {
      speechDetectionActiveFrameCount_ = 0;
    }
  }
  appendCapturedAudio(std::move(chunk));
}

// Keeps the stream aligned to 16-bit samples by carrying an odd last byte into the next chunk.
// Chunks of 5 and 3 bytes come out as 4 and 4: the fifth byte is held, then put in front of the
// next three.
void DictationManager::appendCapturedAudio(std::vector<std::uint8_t> chunk) {
  ++capturedAudioChunkCount_;
  if (pendingTailByte_) {
    chunk.insert(chunk.begin(), *pendingTailByte_);
    pendingTailByte_.reset();
  }
  if (chunk.size() % 2 != 0) {
    pendingTailByte_ = chunk.back();
    chunk.pop_back();
  }
  // A lone byte leaves nothing to send yet; it waits in pendingTailByte_.
  if (chunk.empty()) return;
  // The full recording is kept whatever happens to the stream, because the prerecorded fallback
  // transcribes it.
  recordedAudioBuffer_.insert(recordedAudioBuffer_.end(), chunk.begin(), chunk.end());
  if (isSessionStarted_) {
    sendAudioMessage(chunk, false);
    return;
  }
  bufferedAudioBufferSize_ += static_cast<std::int64_t>(chunk.size());
  audioBuffer_.push_back(std::move(chunk));
  // Drops whole chunks, oldest first, until the held audio fits the limit. They are lost only to
  // the stream, as recordedAudioBuffer_ still has them.
  while (bufferedAudioBufferSize_ > kMaximumBufferedAudioBytes && !audioBuffer_.empty()) {
    bufferedAudioBufferSize_ -= static_cast<std::int64_t>(audioBuffer_.front().size());
    audioBuffer_.erase(audioBuffer_.begin());
  }
}

void DictationManager::flushBufferedAudio() {
  // Takes the held chunks out and zeroes the byte count with them, since the two must agree for
  // the limit in appendCapturedAudio(). Each chunk then goes out as its own message, in capture
  // order.
  auto held = std::move(audioBuffer_);
  audioBuffer_.clear();
  bufferedAudioBufferSize_ = 0;
  for (const auto& chunk : held) sendAudioMessage(chunk, false);
}

void DictationManager::logUnexpectedSourceAudioFormatStep(const CoreMedia::AudioStreamBasicDescription& description) {
  auto metadata = sessionMetadata();
  appendDeviceBlock(metadata, activeInputDeviceContext_);
  metadata.set("Source Sample Rate", Log::MetadataValue(description.mSampleRate));
  metadata.set("Source Channels", Log::MetadataValue(description.mChannelsPerFrame));
  metadata.set("Source Bits Per Channel", Log::MetadataValue(description.mBitsPerChannel));
  metadata.set("Source Format Flags", Log::MetadataValue(description.mFormatFlags));
  metadata.set("Source Bytes Per Frame", Log::MetadataValue(description.mBytesPerFrame));
  log(Log::Level::warning, "Dictation source audio format does not match requested format", std::move(metadata),
      kFormatFunction, Log::Submission(false));
}

}  // namespace tolvane::MediaAndDictation
