#include <utility>

#include "TolvaneDesktopApp/PersonalData/DictionaryLookup.hpp"

// Each look-up leaves the caller's executor for the shared pool (never the
// main actor) and runs there synchronously; several may run at once.
namespace tolvane::PersonalData {

namespace {

// The default number of suggestions looked up.
constexpr std::int64_t kDefaultSuggestionLimit = 8;

template <class F>
auto onSharedPool(F lookup) -> Async<std::invoke_result_t<F&>> {
  using Value = std::invoke_result_t<F&>;
  auto task =
      startChildTask([lookup = std::move(lookup)]() mutable -> Async<Value> { co_return lookup(); }, globalExecutor());
  auto value = task.value();
  co_return co_await std::move(value);
}

}  // namespace

Async<DictionaryExtractTermHandler::Output> DictionaryExtractTermHandler::handle(Input input, IPCComponent /*source*/) {
  auto lookup = onSharedPool([text = std::move(input.text)] { return DictionaryLookup::extractTerm(text); });
  co_return co_await std::move(lookup);
}

Async<DictionaryGetHtmlDefinitionsHandler::Output> DictionaryGetHtmlDefinitionsHandler::handle(
    Input input, IPCComponent /*source*/) {
  auto lookup = onSharedPool([word = std::move(input.word)] {
    return DictionaryLookup::definitions(word, WordDictionary::activeDictionaries());
  });
  co_return co_await std::move(lookup);
}

Async<DictionaryGetSuggestionsHandler::Output> DictionaryGetSuggestionsHandler::handle(Input input,
                                                                                       IPCComponent /*source*/) {
  auto lookup = onSharedPool([text = std::move(input.text), limit = input.limit.value_or(kDefaultSuggestionLimit)] {
    return DictionaryLookup::suggestions(text, limit);
  });
  co_return co_await std::move(lookup);
}

RequestHandlerSlots& replaceDictionaryHandlers(RequestHandlerSlots& slots) {
  return slots.replace<DictionaryExtractTermHandler>()
      .replace<DictionaryGetHtmlDefinitionsHandler>()
      .replace<DictionaryGetSuggestionsHandler>();
}

}  // namespace tolvane::PersonalData
