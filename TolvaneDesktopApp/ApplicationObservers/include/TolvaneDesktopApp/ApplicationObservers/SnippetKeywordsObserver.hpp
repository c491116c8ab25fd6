#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "TolvaneDesktopApp/Records/SnippetsRequests.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Configuration.hpp"
#include "TolvaneDesktopApp/Snippets/SystemSnippet.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The application object's `setUpSnippetActorsObserver`: fetches the
// backend's keyword snippets and hands them with the configuration to the
// snippet director. Each call replaces the task of the one before, so a
// burst of calls leaves, in the common case, only the last one reaching the
// director. Main actor; the task runs on the snippet actor.
class SnippetKeywordsObserver {
 public:
  struct Environment {
    // "snippets.getAllKeywordSnippets" to the backend.
    std::function<Async<std::vector<KeywordSnippetOutput>>()> fetchKeywordSnippets;
    // The shared director's `start` (on the snippet actor).
    std::function<Async<void>(SnippetActor::Configuration, std::vector<KeywordSnippet>)> startDirector;
    static Environment standard();
  };

  explicit SnippetKeywordsObserver(Environment environment = Environment::standard());

  // Cancels the previous task and starts "Snippets Keywords Observer".
  void setUp(SnippetActor::Configuration configuration);

  // The latest task, kept after it ended.
  const std::optional<Task<void>>& task() const { return task_; }

 private:
  Environment environment_;
  std::optional<Task<void>> task_;
};

}  // namespace tolvane
