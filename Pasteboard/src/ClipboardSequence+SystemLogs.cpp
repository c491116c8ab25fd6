// Log mode: the pasteboard server's lines of the unified log, the pending
// generations and their settling.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <charconv>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Error.hpp"
#include "Pasteboard/ClipboardSequence.hpp"
#include "Pasteboard/Log+Pasteboard.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"

namespace tolvane {

namespace {

constexpr const char* kGeneralLineText = "Apple CFPasteboard general has new generation";
constexpr const char* kTypeUpdateLineText = "[PBOARD CONTROLLER] Got type update from client, gen: ";
constexpr const char* kRemoteLineText = "Current generation after remote pasteboard change";
constexpr const char* kPromiseLineText = "Resolving promise for pboard 'Apple CFPasteboard general' generation:";

// A decimal number of the integer type, all of the text, in range.
template <class Integer>
std::optional<Integer> clipboardLogNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  Integer value{};
  const auto* end = text->data() + text->size();
  auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

// The four expressions, compiled once per run of the log stream.
class ClipboardSequence::LogLines {
 public:
  enum class Kind : std::uint8_t { general, remote, typeUpdate, promise };
  struct Match {
    Kind kind;
    std::optional<std::string> generation;
    std::optional<std::string> pid;
  };

  LogLines() {
    // Tried in this order; the first that matches decides.
    add(Kind::general, R"(generation\s+(?<generation>\d+).*?pid:\s+(?<pid>\d+))");
    add(Kind::remote, R"(Current generation after remote pasteboard change:\s+(?<generation>\d+))");
    add(Kind::typeUpdate, R"(\[PBOARD CONTROLLER\] Got type update from client, gen: (?<generation>\d+))");
    add(Kind::promise, R"(Resolving promise for pboard 'Apple CFPasteboard general' generation:(?<generation>\d+))");
  }

  std::optional<Match> match(const std::string& message) const {
    auto text = icu::UnicodeString::fromUTF8(message);
    for (const auto& expression : expressions_) {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::RegexMatcher> matcher(expression.pattern->matcher(text, status));
      if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) continue;
      Match found{expression.kind, capture(*matcher, *expression.pattern, "generation"),
                  capture(*matcher, *expression.pattern, "pid")};
      return found;
    }
    return std::nullopt;
  }

 private:
  struct Expression {
    Kind kind;
    std::unique_ptr<icu::RegexPattern> pattern;
  };

  void add(Kind kind, const char* source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, parseError, status));
    if (U_FAILURE(status) || !pattern) Foundation::fatalError("a clipboard log expression does not compile");
    expressions_.push_back(Expression{kind, std::move(pattern)});
  }

  static std::optional<std::string> capture(icu::RegexMatcher& matcher, const icu::RegexPattern& pattern,
                                            const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    auto number = pattern.groupNumberFromName(icu::UnicodeString::fromUTF8(name), status);
    if (U_FAILURE(status)) return std::nullopt;
    auto group = matcher.group(number, status);
    if (U_FAILURE(status) || matcher.start(number, status) < 0 || U_FAILURE(status)) return std::nullopt;
    std::string text;
    group.toUTF8String(text);
    return text;
  }

  std::vector<Expression> expressions_;
};

CoreServices::OSLogPredicate ClipboardSequence::makeLogStreamPredicate() {
  CoreServices::OSLogPredicate predicate;
  predicate.anyOf = {
      {{{"process", "pboard"}, {"category", "general"}}, std::string(kGeneralLineText)},
      {{{"process", "useractivityd"}, {"category", "pasteboard-server"}}, std::string(kTypeUpdateLineText)},
      {{{"process", "pboard"}, {"category", "remote"}}, std::string(kRemoteLineText)},
      {{{"process", "pboard"}, {"category", "promise"}}, std::string(kPromiseLineText)},
  };
  return predicate;
}

Async<void> ClipboardSequence::runLogStream(std::weak_ptr<ClipboardSequence> weak, OSLogStream stream) {
  auto events = stream.makeAsyncIterator();
  {
    // The stream is the iterator's alone: it ends with this task.
    OSLogStream dropped = std::move(stream);
  }
  const LogLines lines;
  while (!CurrentTask::isCancelled()) {
    auto event = co_await events.next();
    if (!event || CurrentTask::isCancelled()) break;
    if (!event->message) continue;
    // Held only while one line is handled, so that the sequence's owner
    // decides how long it lives.
    auto sequence = weak.lock();
    if (!sequence) break;
    sequence->handleLogMessage(lines, *event->message);
  }
  Log::logger::debug(Log::Domains::Pasteboard{}, "Clipboard Sequence (system logs) stopped");
}

void ClipboardSequence::handleLogMessage(const LogLines& lines, const std::string& message) {
  auto found = lines.match(message);
  if (!found) return;
  switch (found->kind) {
    case LogLines::Kind::general: {
      auto generation = clipboardLogNumber<std::int64_t>(found->generation).value_or(pasteboard_->changeCount());
      auto pid = clipboardLogNumber<std::int32_t>(found->pid);
      if (!pid) {
        auto pending = pendingGeneralGenerations_.find(generation);
        if (pending != pendingGeneralGenerations_.end()) pid = pending->second.sourcePid;
      }
      pendingGeneralGenerations_.insert_or_assign(generation, GeneralGeneration{generation, pid});
      discardGeneralGenerations(generation);
      scheduleGenerationSettle(generation);
      return;
    }
    case LogLines::Kind::remote: {
      auto generation = clipboardLogNumber<std::int64_t>(found->generation).value_or(pasteboard_->changeCount());
      pendingUniversalGenerations_.insert(generation);
      return;
    }
    case LogLines::Kind::typeUpdate: {
      auto generation = clipboardLogNumber<std::int64_t>(found->generation);
      if (!generation) return;
      if (recordTypeUpdate(*generation)) scheduleGenerationSettle(*generation);
      return;
    }
    case LogLines::Kind::promise: {
      auto generation = clipboardLogNumber<std::int64_t>(found->generation);
      if (!generation || pendingUniversalGenerations_.empty()) return;
      resolvePromise(*generation);
      return;
    }
  }
}

void ClipboardSequence::resolvePromise(std::int64_t resolved) {
  bool deliver = false;
  // The walk goes over a copy in the set's own order (ascending here).
  auto pending = pendingUniversalGenerations_;
  for (auto generation : pending) {
    if (generation < resolved) {
      Log::logger::debug(Log::Domains::Pasteboard{}, "A pending clipboard promise was never fulfilled", nullptr, false,
                         [&](Log::MessageEvent& event) {
                           event.metadata().set("Missed generation", generation);
                           event.metadata().set("New generation", resolved);
                         });
      pendingUniversalGenerations_.erase(generation);
      continue;
    }
    if (generation == resolved) {
      pendingUniversalGenerations_.erase(resolved);
      deliver = true;
      break;
    }
    Log::logger::debug(Log::Domains::Pasteboard{},
                       "An older clipboard promise was resolved after a newer generation was created", nullptr, false,
                       [&](Log::MessageEvent& event) {
                         event.metadata().set("Old generation", resolved);
                         event.metadata().set("New generation", generation);
                       });
    if (pendingUniversalGenerations_.erase(resolved) > 0) deliver = true;
  }
  if (!deliver) return;
  auto previous = std::exchange(changeCount_, resolved);
  if (resolved != previous) enqueueGeneration(resolved, std::nullopt, previous);
}

bool ClipboardSequence::recordTypeUpdate(std::int64_t generation) {
  if (generation < changeCount_) {
    pendingGeneralGenerations_.erase(generation);
    cancelGenerationSettle(generation);
    return false;
  }
  pendingGeneralGenerations_.try_emplace(generation, GeneralGeneration{generation, std::nullopt});
  discardGeneralGenerations(generation);
  return true;
}

void ClipboardSequence::discardGeneralGenerations(std::int64_t olderThan) {
  std::vector<std::int64_t> older;
  for (const auto& [id, generation] : pendingGeneralGenerations_) {
    if (id < olderThan) older.push_back(id);
  }
  for (auto id : older) {
    pendingGeneralGenerations_.erase(id);
    cancelGenerationSettle(id);
  }
}

void ClipboardSequence::cancelGenerationSettle(std::int64_t id) {
  auto found = pendingGeneralGenerationTimeoutTasks_.find(id);
  if (found == pendingGeneralGenerationTimeoutTasks_.end()) return;
  auto task = std::move(found->second.task);
  pendingGeneralGenerationTimeoutTasks_.erase(found);
  task.cancel();
}

void ClipboardSequence::scheduleGenerationSettle(std::int64_t id) {
  std::weak_ptr<ClipboardSequence> weak = weak_from_this();
  auto serial = nextSettleSerial_++;
  auto clock = environment_.continuousClock;
  // Stopped by a newer line for the id, an older-than discard, or the
  // sequence's destructor.
  auto task = MainActor::startTask(
      [weak, id, serial, clock]() -> Async<void> {
        try {
          co_await clock->sleep(kGenerationSettle, Duration::zero());
        } catch (const Foundation::CancellationError&) {
          co_return;
        }
        auto sequence = weak.lock();
        if (!sequence) co_return;
        auto stored = sequence->pendingGeneralGenerationTimeoutTasks_.find(id);
        // A replaced settle whose wake was already on its way does nothing.
        if (stored == sequence->pendingGeneralGenerationTimeoutTasks_.end() || stored->second.serial != serial) {
          co_return;
        }
        auto pending = sequence->pendingGeneralGenerations_.find(id);
        if (pending == sequence->pendingGeneralGenerations_.end()) co_return;
        auto generation = pending->second;
        sequence->pendingGeneralGenerations_.erase(pending);
        sequence->pendingGeneralGenerationTimeoutTasks_.erase(stored);
        sequence->enqueueTimedOutGeneration(generation.id, generation.sourcePid);
      },
      "Clipboard Sequence: Generation Settle");
  auto found = pendingGeneralGenerationTimeoutTasks_.find(id);
  if (found != pendingGeneralGenerationTimeoutTasks_.end()) found->second.task.cancel();
  pendingGeneralGenerationTimeoutTasks_.insert_or_assign(id, SettleTask{std::move(task), serial});
}

void ClipboardSequence::enqueueTimedOutGeneration(std::int64_t id, std::optional<std::int32_t> sourcePid) {
  auto types = NSPasteboard::typesOfEveryItem(*pasteboard_);
  if (!typesAllowDelivery(types)) return;
  if (pasteboard_->changeCount() != id) return;
  // The change count may move backwards here: a settled generation is the
  // pasteboard's current one.
  auto previous = std::exchange(changeCount_, id);
  if (previous >= id) return;
  Log::logger::debug(Log::Domains::Pasteboard{}, "Clipboard generation settled. Enqueueing generation...", nullptr,
                     false, [id](Log::MessageEvent& event) { event.metadata().set("Generation", id); });
  std::optional<std::int32_t> source;
  if (sourcePid && *sourcePid >= 1) source = sourcePid;
  enqueueGeneration(id, source, previous);
}

}  // namespace tolvane
