#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationService.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The dictation requests of the pages and the backend: start, stop, retry
// and the levels. Stateless; each hands its work to the dictation manager
// and maps the answer.
namespace tolvane::MediaAndDictation {

// The manager the handlers use: the shared one, or the one a test put in
// its place. Any thread.
std::shared_ptr<DictationManager> dictationManager();
void setDictationManagerForTesting(std::shared_ptr<DictationManager> manager);

// "tolvane.startDictation": starts a dictation and answers once capture
// runs (at once when one runs already).
struct TolvaneStartDictationHandler {
  struct Input {
    std::string accessToken;
    std::optional<std::string> language;
    std::optional<std::string> transcriptionId;
    std::optional<bool> postprocess;
    std::optional<DictationHost> host;
    std::optional<std::vector<std::string>> keyterms;
    std::optional<bool> muteWhileRecording;
    std::optional<bool> playStartSound;
  };
  static constexpr std::string_view method = "tolvane.startDictation";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(TolvaneStartDictationHandler::Input, (),
                      (accessToken, language, transcriptionId, postprocess, host, keyterms, muteWhileRecording,
                       playStartSound))

struct TolvaneStopDictationInput {
  std::optional<std::string> systemPrompt;
  std::optional<std::string> userPrompt;
  std::optional<bool> retryPrerecordedOnly;
};
BOOST_DESCRIBE_STRUCT(TolvaneStopDictationInput, (), (systemPrompt, userPrompt, retryPrerecordedOnly))

// "tolvane.stopDictation": ends the dictation; never fails once decoded.
struct TolvaneStopDictationHandler {
  using Input = std::optional<TolvaneStopDictationInput>;
  struct Output {
    std::string transcription;
    std::string rawTranscription;
    bool isEmpty = true;
    std::optional<std::string> error;
  };
  static constexpr std::string_view method = "tolvane.stopDictation";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(TolvaneStopDictationHandler::Output, (), (transcription, rawTranscription, isEmpty, error))

// "tolvane.retryDictationTranscription": transcribes a saved recording
// again.
struct TolvaneRetryDictationTranscriptionHandler {
  struct Input {
    std::string transcriptionId;
    std::string accessToken;
    std::optional<std::string> language;
    std::optional<DictationHost> host;
  };
  struct Output {
    std::string transcription;
    std::string rawTranscription;
    std::optional<std::string> error;
  };
  static constexpr std::string_view method = "tolvane.retryDictationTranscription";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(TolvaneRetryDictationTranscriptionHandler::Input, (),
                      (transcriptionId, accessToken, language, host))
BOOST_DESCRIBE_STRUCT(TolvaneRetryDictationTranscriptionHandler::Output, (), (transcription, rawTranscription, error))

// "tolvane.getDictationAudioLevels": optionally changes the running
// meter's bar count, then answers the newest levels and the live text.
struct TolvaneGetDictationAudioLevelsHandler {
  struct Input {
    // 32 bits: a count past that is no bar count but a decoding error.
    std::optional<std::int32_t> barCount;
  };
  struct Output {
    std::vector<double> levels;
    std::string transcription;
  };
  static constexpr std::string_view method = "tolvane.getDictationAudioLevels";
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(TolvaneGetDictationAudioLevelsHandler::Input, (), (barCount))
BOOST_DESCRIBE_STRUCT(TolvaneGetDictationAudioLevelsHandler::Output, (), (levels, transcription))

// Puts the four dictation handlers into their slots.
RequestHandlerSlots& replaceDictationHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::MediaAndDictation
