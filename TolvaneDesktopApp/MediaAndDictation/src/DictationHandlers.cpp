/*
 * Answers the four dictation requests by turning decoded input into calls on a dictation manager
 * and its results into replies. Each handler asks `dictationManager()` for the manager anew, which
 * prefers an override to the shared one. The handler then holds its own shared pointer across the
 * awaits, so replacing the override does not disturb a request under way.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationHandlers.hpp"

#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace tolvane::MediaAndDictation {

namespace {

// The mutex guards the pointer, which every handler reads and the setter writes.
struct ManagerOverride {
  std::mutex mutex;
  std::shared_ptr<DictationManager> manager;
};

ManagerOverride& managerOverride() {
  static Foundation::NoDestructor<ManagerOverride> slot;
  return *slot;
}

}  // namespace

std::shared_ptr<DictationManager> dictationManager() {
  {
    // The pointer is copied under the lock, and the block ends before `DictationManager::shared()`
    // is called, so that call runs without the lock.
    auto& slot = managerOverride();
    std::lock_guard lock(slot.mutex);
    if (slot.manager) return slot.manager;
  }
  return DictationManager::shared();
}

// A null pointer removes the override, and later requests get the shared manager again.
void setDictationManagerForTesting(std::shared_ptr<DictationManager> manager) {
  auto& slot = managerOverride();
  std::lock_guard lock(slot.mutex);
  slot.manager = std::move(manager);
}

Async<void> TolvaneStartDictationHandler::handle(Input input, IPCComponent /*source*/) {
  DictationStartRequest request;
  request.accessToken = std::move(input.accessToken);
  request.language = std::move(input.language);
  request.transcriptionId = std::move(input.transcriptionId);
  // From here on, fields the request left out get their defaults: flags are off, the host is
  // production and the key terms are empty.
  request.postprocess = input.postprocess.value_or(false);
  request.host = input.host.value_or(DictationHost::production);
  request.keyterms = input.keyterms.value_or(std::vector<std::string>{});
  request.muteWhileRecording = input.muteWhileRecording.value_or(false);
  request.playStartSound = input.playStartSound.value_or(false);
  auto manager = dictationManager();
  co_await manager->start(std::move(request));
}

Async<TolvaneStopDictationHandler::Output> TolvaneStopDictationHandler::handle(Input input, IPCComponent /*source*/) {
  std::optional<std::string> systemPrompt;
  std::optional<std::string> userPrompt;
  bool retryOnly = false;
  // The whole input may be absent, which means no prompts and `retryOnly` false, the same as an
  // input with empty fields.
  if (input) {
    systemPrompt = std::move(input->systemPrompt);
    userPrompt = std::move(input->userPrompt);
    retryOnly = input->retryPrerecordedOnly.value_or(false);
  }
  auto manager = dictationManager();
  auto result = co_await manager->stop(std::move(systemPrompt), std::move(userPrompt), retryOnly);
  // An error held in the result travels inside the reply, beside any text; an exception from
  // `stop` fails the request instead.
  co_return Output{std::move(result.transcription), std::move(result.rawTranscription), result.isEmpty,
                   std::move(result.error)};
}

Async<TolvaneRetryDictationTranscriptionHandler::Output> TolvaneRetryDictationTranscriptionHandler::handle(
    Input input, IPCComponent /*source*/) {
  auto manager = dictationManager();
  // A missing host means production, as in the start request, so a recording started on another
  // host needs it named here again.
  auto result = co_await manager->retrySavedRecordingTranscription(
      std::move(input.transcriptionId), std::move(input.accessToken), std::move(input.language),
      input.host.value_or(DictationHost::production));
  co_return Output{std::move(result.transcription), std::move(result.rawTranscription), std::move(result.error)};
}

Async<TolvaneGetDictationAudioLevelsHandler::Output> TolvaneGetDictationAudioLevelsHandler::handle(
    Input input, IPCComponent /*source*/) {
  auto manager = dictationManager();
  // Awaited before the levels are asked for; without a bar count the manager's setting is left
  // alone.
  if (input.barCount) co_await manager->setBarCount(*input.barCount);
  auto answer = co_await manager->levelsAndTranscript();
  co_return Output{std::move(answer.levels), std::move(answer.transcription)};
}

RequestHandlerSlots& replaceDictationHandlers(RequestHandlerSlots& slots) {
  return slots.replace<TolvaneStartDictationHandler>()
      .replace<TolvaneStopDictationHandler>()
      .replace<TolvaneRetryDictationTranscriptionHandler>()
      .replace<TolvaneGetDictationAudioLevelsHandler>();
}

}  // namespace tolvane::MediaAndDictation
