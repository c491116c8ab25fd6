#include "TolvaneDesktopApp/ApplicationObservers/SnippetKeywordsObserver.hpp"

#include <utility>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Director.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

SnippetKeywordsObserver::Environment SnippetKeywordsObserver::Environment::standard() {
  Environment environment;
  environment.fetchKeywordSnippets = []() -> Async<std::vector<KeywordSnippetOutput>> {
    auto asking = IPCClientMetadata::request<std::vector<KeywordSnippetOutput>>(
        IPCComponent::backend(), "snippets.getAllKeywordSnippets", AbsentArgument());
    co_return co_await std::move(asking);
  };
  environment.startDirector = [](SnippetActor::Configuration configuration,
                                 std::vector<KeywordSnippet> snippets) -> Async<void> {
    auto starting = SnippetActor::Director::shared()->start(std::move(configuration), std::move(snippets));
    co_await std::move(starting);
  };
  return environment;
}

SnippetKeywordsObserver::SnippetKeywordsObserver(Environment environment) : environment_(std::move(environment)) {}

void SnippetKeywordsObserver::setUp(SnippetActor::Configuration configuration) {
  MainActor::preconditionIsolated();
  if (task_) task_->cancel();
  auto environment = environment_;
  task_ = startTask(
      [environment, configuration = std::move(configuration)]() -> Async<void> {
        std::vector<KeywordSnippet> snippets;
        try {
          auto reply = co_await environment.fetchKeywordSnippets();
          for (auto& snippet : reply) snippets.push_back({std::move(snippet.id), std::move(snippet.keyword)});
          // A newer call replaced this one while it waited.
          CurrentTask::checkCancellation();
        } catch (const Foundation::CancellationError&) {
          co_return;
        } catch (...) {
          Log::logger::warning(Log::Domains::App{}, "Unable to start snippets keyword observer",
                               Foundation::currentError(), false);
          co_return;
        }
        Log::logger::info(Log::Domains::App{}, "Starting snippets keyword observer", nullptr, false,
                          [&snippets](Log::MessageEvent& event) {
                            event.metadata().set("Count", static_cast<std::int64_t>(snippets.size()));
                          });
        auto starting = environment.startDirector(configuration, std::move(snippets));
        co_await std::move(starting);
      },
      TaskOptions{std::string("Snippets Keywords Observer"), std::nullopt, SnippetActor::shared().executor()});
}

}  // namespace tolvane
