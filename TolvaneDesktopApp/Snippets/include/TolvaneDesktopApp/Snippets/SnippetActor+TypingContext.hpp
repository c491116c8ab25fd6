#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "TolvaneDesktopApp/Snippets/SnippetActor+InputSource.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Parser.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane::SnippetActor::Monitor {

// What the keystroke monitor's runtime knows about the typing: which
// application receives it, the typed buffer of that field, the last click,
// and when each event monitor last saw an event. It parses each key press
// and empties the buffer whenever the typing context changes. Lives on the
// snippet actor with its runtime; not shared.
class TypingContext {
 public:
  // The workspace's frontmost application's bundle identifier, if any.
  using FrontmostQuery = std::function<std::optional<std::string>()>;

  TypingContext(Parser parser, std::unordered_set<InputSource> excluded, std::string localBundleId,
                FrontmostQuery frontmost, std::shared_ptr<const Clock> clock);

  // Replaces the parser and the excluded sources; keeps everything else.
  void reload(Parser parser, std::unordered_set<InputSource> excluded);

  // Takes the frontmost application as the source, at creation.
  void adoptFrontmost();
  // Tracks the source, then parses a key press; a click only notes its
  // time. Nothing for a click or without a known source.
  std::optional<ProcessedEvent> handle(const InputEvent& event);
  // Another application became active: it becomes the source, and the
  // buffer is reset.
  void activate(const std::string& bundleIdentifier);
  // Secure input switched: the buffer is reset.
  void resetBuffer();
  // Brings the buffer in line with the field after an injection.
  void recordExpansion(const std::string& replacing, const std::string& content, bool cursorDidMove);

  const std::string& buffer() const { return textBuffer_; }
  const std::optional<InputSource>& source() const { return lastEventSource_; }
  const Parser& parser() const { return parser_; }
  // When the local and the global monitor last saw an event (continuous
  // clock); creation time at first.
  ClockInstant lastLocalEvent() const { return lastLocalEvent_; }
  ClockInstant lastGlobalEvent() const { return lastGlobalEvent_; }

 private:
  std::optional<InputSource> sourceOf(const std::optional<std::string>& bundleIdentifier) const;

  Parser parser_;
  std::unordered_set<InputSource> excludedSources_;
  std::string localBundleId_;
  FrontmostQuery frontmost_;
  std::shared_ptr<const Clock> clock_;
  std::optional<InputSource> lastEventSource_;
  std::optional<double> lastClickTimestamp_;
  ClockInstant lastLocalEvent_;
  ClockInstant lastGlobalEvent_;
  std::string textBuffer_;
};

}  // namespace tolvane::SnippetActor::Monitor
