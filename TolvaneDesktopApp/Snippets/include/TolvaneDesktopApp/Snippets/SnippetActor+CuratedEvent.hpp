#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "TolvaneDesktopApp/Snippets/SystemSnippet.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::SnippetActor {

// One event of the keystroke monitor for the director. A plain value.
struct CuratedEvent {
  // The key press completed `keyword`, the keyword of `snippet`.
  struct Snippet {
    KeywordSnippet snippet;
    std::string keyword;
    bool operator==(const Snippet&) const = default;
  };
  struct Backspace {
    bool operator==(const Backspace&) const = default;
  };
  // Any other key press, and every switch of application.
  struct Text {
    bool operator==(const Text&) const = default;
  };
  using Target = std::variant<Snippet, Backspace, Text>;

  // Seconds of system uptime.
  double timestamp = 0;
  std::optional<std::string> bundleId;
  std::string buffer;
  Target target = Text{};
  bool operator==(const CuratedEvent&) const = default;
};

namespace Monitor {

// Hands the monitor's events to exactly one consumer through one slot: a
// send never waits, and the newest untaken event replaces an older one. The
// slot is touched only on the snippet actor (`SnippetActor::shared()`);
// `send` must be called there, `next` may be awaited from any task. Shared
// ownership: work that a cancellation posts holds the state.
class CuratedEventIterator {
 public:
  CuratedEventIterator();
  // A consumer still parked gets nothing.
  ~CuratedEventIterator();
  CuratedEventIterator(const CuratedEventIterator&) = delete;
  CuratedEventIterator& operator=(const CuratedEventIterator&) = delete;

  // On the snippet actor: resumes a parked consumer with `event`, or puts it
  // in the slot in place of an untaken one.
  void send(CuratedEvent event);

  // The next event, or nothing once the calling task is cancelled. Takes a
  // pending event or parks in one step on the snippet actor; a second
  // consumer while one is parked stops the process with
  // "CuratedEventIterator cannot be subscribed twice".
  Async<std::optional<CuratedEvent>> next();

  // Whether an event waits in the slot / a consumer is parked (snippet actor).
  bool hasPendingEvent() const;
  bool hasParkedConsumer() const;

  struct State;

 private:
  static Async<std::optional<CuratedEvent>> nextOf(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace Monitor
}  // namespace tolvane::SnippetActor
