#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "TolvaneDesktopApp/Snippets/SnippetActor+Configuration.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+CuratedEvent.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Monitor+Runtime.hpp"
#include "TolvaneDesktopApp/Snippets/SystemSnippet.hpp"

namespace tolvane::SnippetActor::Monitor {

// The keystroke monitor: turns the user's typing in every application into
// curated events for one consumer. It owns its runtime's life: it starts
// one when there is a keyword, keeps it across reloads (new parser and
// excluded sources only), waits while another copy holds the expansion
// lease, and drops it when the last keyword goes.
//
// Lives on the snippet actor; every task and handler it hands out holds it
// weakly. Owned by the director's runtime.
class KeystrokeMonitor : public std::enable_shared_from_this<KeystrokeMonitor> {
 public:
  enum class State { idle, initializing, waitingForLease, active };

  // On the snippet actor. Starts the runtime when there is a keyword.
  static std::shared_ptr<KeystrokeMonitor> make(Configuration configuration, std::vector<KeywordSnippet> snippets,
                                                const std::vector<SystemSnippet>& systemSnippets,
                                                std::string localBundleId,
                                                RuntimeEnvironment environment = RuntimeEnvironment::standard());
  ~KeystrokeMonitor();
  KeystrokeMonitor(const KeystrokeMonitor&) = delete;
  KeystrokeMonitor& operator=(const KeystrokeMonitor&) = delete;

  // Replaces what is given, rebuilds the parser, and starts, reloads or
  // drops the runtime.
  void reload(std::optional<Configuration> configuration = std::nullopt,
              std::optional<std::vector<KeywordSnippet>> snippets = std::nullopt,
              const std::optional<std::vector<SystemSnippet>>& systemSnippets = std::nullopt);

  // The one iterator, the same on every call.
  CuratedEventIterator& iterator() { return *iterator_; }
  const std::shared_ptr<CuratedEventIterator>& sharedIterator() const { return iterator_; }

  State state() const { return state_; }
  // The runtime while active, else nothing.
  const std::shared_ptr<Runtime>& runtime() const { return runtime_; }
  const std::set<std::string>& systemKeywords() const { return systemKeywords_; }

 private:
  KeystrokeMonitor(Configuration configuration, std::vector<KeywordSnippet> snippets,
                   std::set<std::string> systemKeywords, std::string localBundleId, RuntimeEnvironment environment);
  std::optional<Parser> makeParser() const;
  std::unordered_set<InputSource> excludedSources() const;
  void becomeIdle();
  void startCreation(Parser parser);
  void waitForLeaseRetry(std::optional<SnippetExpansionLease::Holder> holder);
  void handleEvent(const InputEvent& event);

  std::string localBundleId_;
  std::shared_ptr<CuratedEventIterator> iterator_;
  Configuration configuration_;
  std::vector<KeywordSnippet> snippets_;
  std::set<std::string> systemKeywords_;
  RuntimeEnvironment environment_;
  State state_ = State::idle;
  // The creation or lease-wait task while initializing or waiting.
  std::optional<Task<void>> task_;
  std::shared_ptr<Runtime> runtime_;
};

}  // namespace tolvane::SnippetActor::Monitor
