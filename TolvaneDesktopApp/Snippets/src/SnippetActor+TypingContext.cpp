#include "TolvaneDesktopApp/Snippets/SnippetActor+TypingContext.hpp"

#include <cmath>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::SnippetActor {

std::string InputSource::description() const {
  if (local_) return "Tolvane";
  return isKnownGlobal() ? *bundleIdentifier_ : std::string();
}

namespace Monitor {
namespace {

// A key press this soon after a click belongs to the same context.
constexpr double kClickGrace = 0.05;

}  // namespace

TypingContext::TypingContext(Parser parser, std::unordered_set<InputSource> excluded, std::string localBundleId,
                             FrontmostQuery frontmost, std::shared_ptr<const Clock> clock)
    : parser_(std::move(parser)),
      excludedSources_(std::move(excluded)),
      localBundleId_(std::move(localBundleId)),
      frontmost_(std::move(frontmost)),
      clock_(std::move(clock)),
      lastLocalEvent_(clock_->now()),
      lastGlobalEvent_(lastLocalEvent_) {}

void TypingContext::reload(Parser parser, std::unordered_set<InputSource> excluded) {
  parser_ = std::move(parser);
  excludedSources_ = std::move(excluded);
}

std::optional<InputSource> TypingContext::sourceOf(const std::optional<std::string>& bundleIdentifier) const {
  if (!bundleIdentifier || bundleIdentifier->empty()) return std::nullopt;
  if (*bundleIdentifier == localBundleId_) return InputSource::local();
  return InputSource::global(*bundleIdentifier);
}

void TypingContext::adoptFrontmost() {
  lastEventSource_ = sourceOf(frontmost_ ? frontmost_() : std::nullopt);
  lastLocalEvent_ = clock_->now();
  lastGlobalEvent_ = lastLocalEvent_;
}

void TypingContext::resetBuffer() {
  lastClickTimestamp_.reset();
  textBuffer_.clear();
}

void TypingContext::activate(const std::string& bundleIdentifier) {
  lastEventSource_ = sourceOf(bundleIdentifier);
  resetBuffer();
}

std::optional<ProcessedEvent> TypingContext::handle(const InputEvent& event) {
  const auto& source = event.source;
  auto previous = lastEventSource_;
  bool previousUnknownGlobal = !previous || (!previous->isLocal() && !previous->isKnownGlobal());
  if (source.isLocal()) {
    lastLocalEvent_ = clock_->now();
    if (!previous) {
      lastEventSource_ = source;
    } else if (!previous->isLocal()) {
      lastEventSource_ = source;
      resetBuffer();
    }
  } else if (source.isKnownGlobal()) {
    lastGlobalEvent_ = clock_->now();
    if (previousUnknownGlobal) {
      lastEventSource_ = source;
    } else if (*previous != source) {
      lastEventSource_ = source;
      resetBuffer();
    }
  } else {
    lastGlobalEvent_ = clock_->now();
    if (previousUnknownGlobal) {
      lastEventSource_ = source;
      auto frontmost = frontmost_ ? frontmost_() : std::nullopt;
      if (frontmost && *frontmost == localBundleId_) {
        lastEventSource_ = InputSource::local();
        resetBuffer();
      } else if (frontmost && !frontmost->empty()) {
        lastEventSource_ = InputSource::global(*frontmost);
      }
    } else if (previous->isLocal()) {
      lastEventSource_ = InputSource::global(std::nullopt);
      resetBuffer();
    }
  }
  if (!lastEventSource_) {
    Log::logger::warning(Log::Domains::App{}, "Snippet Input logic error - lastEventSource is nil");
    return std::nullopt;
  }
  if (excludedSources_.contains(*lastEventSource_)) {
    textBuffer_.clear();
    return ProcessedEvent{event.timestamp, *lastEventSource_, {}, std::nullopt, false};
  }
  if (!event.key) {
    lastClickTimestamp_ = event.timestamp;
    return std::nullopt;
  }
  if (lastClickTimestamp_ && std::fabs(event.timestamp - *lastClickTimestamp_) > kClickGrace) textBuffer_.clear();
  lastClickTimestamp_.reset();
  auto result = parser_.process(*event.key, textBuffer_);
  textBuffer_ = std::move(result.buffer);
  return ProcessedEvent{event.timestamp, *lastEventSource_, textBuffer_, std::move(result.keyword), result.backspaced};
}

void TypingContext::recordExpansion(const std::string& replacing, const std::string& content, bool cursorDidMove) {
  if (cursorDidMove) {
    resetBuffer();
    return;
  }
  auto buffer = characters(textBuffer_);
  auto window = characters(replacing);
  std::optional<std::size_t> found;
  if (!window.empty() && window.size() <= buffer.size()) {
    for (auto start = buffer.size() - window.size() + 1; start-- > 0;) {
      bool equal = true;
      for (std::size_t index = 0; index < window.size() && equal; ++index)
        equal = buffer[start + index] == window[index];
      if (equal) {
        found = start;
        break;
      }
    }
  }
  if (found) {
    auto begin = static_cast<std::size_t>(buffer[*found].data() - textBuffer_.data());
    auto end = begin + replacing.size();
    textBuffer_ = textBuffer_.substr(0, begin) + content + textBuffer_.substr(end);
  } else {
    textBuffer_ = content;
  }
  lastClickTimestamp_.reset();
}

}  // namespace Monitor
}  // namespace tolvane::SnippetActor
