/*
 * Answers the AppleScript runs of simulated applications from a table of prepared answers instead
 * of executing the scripts. A run reads the target application from the source text, collects the
 * keys that application may be filed under, and looks for an entry matching the whole text or the
 * called handler. A browser may answer what the table does not. Each run is listed and journaled
 * before its outcome reaches the completion, at once or after the answer's delay. Setting,
 * clearing, listing and running all check that they are on the world's queue.
 */
#include "SimulatedDesktop/WorldScriptHost.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldBrowsers.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// The AppleScript suite's general script error.
constexpr std::int64_t kOSAScriptError = -2700;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether `source` at `at` holds `word` (ASCII, any case) followed by a
// blank; moves `at` past the word and the blanks after it.
bool takeWord(std::string_view source, std::size_t& at, std::string_view word) {
  // The subtraction is unsigned, so the caller must keep the position within the source; a
  // position equal to its size is allowed.
  if (source.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Only the source character is lowered, so the word must be passed in lower case.
    if (std::tolower(static_cast<unsigned char>(source[at + i])) != word[i]) return false;
  }
  std::size_t end = at + word.size();
  // The end of the source or an opening quote also ends a word, so app"Editor" is read like app
  // "Editor". On failure the position is unchanged, which lets a caller try another word at the
  // same place.
  if (end < source.size() && !isBlank(source[end]) && source[end] != '"') return false;
  at = end;
  while (at < source.size() && isBlank(source[at])) ++at;
  return true;
}

// The string literal at `at` (which holds its opening quote), as
// AppleScript reads it: a backslash escapes the character after it.
std::optional<std::string> takeLiteral(std::string_view source, std::size_t at) {
  if (at >= source.size() || source[at] != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = at + 1; i < source.size(); ++i) {
    char c = source[i];
    if (c == '"') return text;
    if (c == '\\' && i + 1 < source.size()) {
      char next = source[++i];
      // The letters n, t and r become control characters; any other escaped character stands for
      // itself, so an escaped quote joins the text instead of ending it.
      text.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next);
      continue;
    }
    text.push_back(c);
  }
  // The source ended before a closing quote, so the partial text is discarded.
  return std::nullopt;
}

bool startsWord(std::string_view source, std::size_t at) {
  if (at == 0) return true;
  auto before = static_cast<unsigned char>(source[at - 1]);
  // A letter, digit or underscore before the position means it is inside a longer word: the "tell"
  // in "retell" is not taken.
  return !std::isalnum(before) && before != '_';
}

}  // namespace

WorldScriptHost::WorldScriptHost(World& world) : world_(world) {}

WorldScriptHost::~WorldScriptHost() {
  // Cancelling goes through weak references, so sleeps that have already gone are passed over.
  for (const auto& timer : timers_) {
    if (auto sleeper = timer.lock()) sleeper->cancel();
  }
}

WorldScriptHost& World::scriptHost() {
  checkOnQueue();
  if (!scriptHost_) scriptHost_ = std::make_unique<WorldScriptHost>(*this);
  return *scriptHost_;
}

const WorldScriptHost& World::scriptHost() const {
  checkOnQueue();
  // Made at first use, also through a const world: it is the world's own part.
  if (!scriptHost_) scriptHost_ = std::make_unique<WorldScriptHost>(const_cast<World&>(*this));
  return *scriptHost_;
}

void WorldScriptHost::setAnswer(std::string target, ScriptMatch match, ScriptAnswer answer) {
  World::Access(world_).checkOnQueue();
  // Indexing creates the target's entry list on first use. Within it an equal match has its answer
  // replaced, so there is at most one answer for each target and match.
  auto& entries = answers_[std::move(target)];
  auto found =
      std::find_if(entries.begin(), entries.end(), [&match](const Entry& entry) { return entry.match == match; });
  if (found != entries.end()) {
    found->answer = std::move(answer);
  } else {
    entries.push_back(Entry{std::move(match), std::move(answer)});
  }
}

void WorldScriptHost::clearAnswers() {
  World::Access(world_).checkOnQueue();
  answers_.clear();
}

const std::vector<ScriptRunRecord>& WorldScriptHost::runs() const {
  World::Access(world_).checkOnQueue();
  return runs_;
}

// Returns the first target written as a literal: tell application "Editor" to activate gives
// Editor. A "tell" without a complete literal after the application word is passed over and the
// scan goes on.
std::optional<std::string> WorldScriptHost::scriptTarget(std::string_view source) {
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (!startsWord(source, i)) continue;
    std::size_t at = i;
    if (!takeWord(source, at, "tell")) continue;
    if (!takeWord(source, at, "application") && !takeWord(source, at, "app")) continue;
    // The word "id" is optional, so the result is ignored; a name and a bundle identifier are
    // returned in the same form.
    takeWord(source, at, "id");
    if (auto name = takeLiteral(source, at)) return name;
  }
  return std::nullopt;
}

Foundation::AnyError WorldScriptHost::failureError(const ScriptAnswer::Failure& failure) {
  std::string reason = failure.message;
  // The number is appended to the readable reason: the message "No document" with number -5 gives
  // "No document (-5)". The error's own code stays the general script error, and the number also
  // travels under its own key.
  if (failure.number) reason += " (" + std::to_string(*failure.number) + ")";
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedFailureReasonErrorKey, std::move(reason));
  info.emplace("NSAppleScriptErrorMessage", failure.message);
  if (failure.number) info.emplace("NSAppleScriptErrorNumber", *failure.number);
  return std::make_shared<Foundation::NSError>("NSOSStatusErrorDomain", kOSAScriptError, std::move(info));
}

// Keys are tried in order, so an answer under an earlier key wins. The pointer refers into the
// table and is valid only until the table is changed.
const ScriptAnswer* WorldScriptHost::find(const std::vector<std::string>& keys, const ScriptMatch& match) const {
  for (const auto& key : keys) {
    auto entries = answers_.find(key);
    if (entries == answers_.end()) continue;
    for (const auto& entry : entries->second) {
      if (entry.match == match) return &entry.answer;
    }
  }
  return nullptr;
}

void WorldScriptHost::run(pid_t runner, const std::string& source,
                          const std::optional<Foundation::NSAppleEventDescriptor>& event, Completion completion) {
  World::Access(world_).checkOnQueue();
  ScriptRunRecord record;
  record.runner = runner;
  record.target = scriptTarget(source).value_or("");
  record.length = source.size();

  // The target as the script wrote it comes first. The application's bundle identifier and name
  // follow, so an answer filed under the name also serves a script that used the identifier.
  std::vector<std::string> keys{record.target};
  if (!record.target.empty()) {
    for (const auto& application : World::Access(world_).applications()) {
      if (application.terminated) continue;
      if (application.localizedName != record.target && application.bundleIdentifier != record.target) continue;
      record.targetPid = application.pid;
      if (application.bundleIdentifier) keys.push_back(*application.bundleIdentifier);
      keys.push_back(application.localizedName);
      break;
    }
  }

  std::optional<ScriptMatch> match;
  if (event && event->eventClass == Foundation::kASAppleScriptSuite &&
      event->eventID == Foundation::kASSubroutineEvent) {
    record.handlerCall = true;
    auto name = event->paramDescriptorForKeyword(Foundation::keyASSubroutineName);
    // A handler call without a readable name leaves the match empty, so it counts as unanswered;
    // the browser is not asked for handler calls either.
    if (auto text = name ? name->stringValue() : std::nullopt) match = ScriptMatch::handler(*text);
  } else {
    match = ScriptMatch::wholeText(source);
  }
  const ScriptAnswer* answer = match ? find(keys, *match) : nullptr;
  // A browser answers its tab scripts that no test scripted.
  std::optional<ScriptAnswer> browserAnswer;
  if (!answer && !record.handlerCall && record.targetPid) {
    browserAnswer = world_.browsers().answerScript(*record.targetPid, source);
    // The answer points into the local optional above, which must therefore outlive its last use
    // below.
    if (browserAnswer) answer = &*browserAnswer;
  }
  record.answered = answer != nullptr;
  // The run is listed before the completion is called, so it can be seen while a delayed answer is
  // still waiting.
  runs_.push_back(record);

  std::map<std::string, std::string> fields{{"target", record.target},
                                            {"length", std::to_string(record.length)},
                                            {"handlerCall", record.handlerCall ? "true" : "false"},
                                            {"answered", record.answered ? "true" : "false"}};
  if (record.targetPid) fields.emplace("targetPid", std::to_string(*record.targetPid));
  World::Access(world_).record(runner, journal::kRunAppleScript, std::move(fields));

  ScriptOutcome outcome;
  tolvane::Duration delay{0};
  if (!answer) {
    // A script nobody scripted ran and gave no value.
    outcome.result = Foundation::NSAppleEventDescriptor::nullDescriptor();
  } else {
    // The delay and outcome are copied out of the table, so the completion may change the answers
    // without affecting this run.
    delay = answer->delay;
    if (const auto* result = std::get_if<ScriptAnswer::Result>(&answer->outcome)) {
      outcome.result = result->descriptor;
    } else if (const auto* failure = std::get_if<ScriptAnswer::Failure>(&answer->outcome)) {
      outcome.error = failureError(*failure);
      outcome.failure = *failure;
    }
  }
  if (delay <= tolvane::Duration{0}) {
    // Without a delay the completion is called before run returns, so the caller must be ready for
    // it at once.
    completion(std::move(outcome));
    return;
  }
  after(delay, [completion = std::move(completion), outcome = std::move(outcome)]() mutable {
    completion(std::move(outcome));
  });
}

void WorldScriptHost::after(tolvane::Duration delay, std::function<void()> work) {
  const auto& clock = world_.clocks().continuous;
  auto sleeper = std::make_shared<tolvane::detail::Sleeper>();
  std::weak_ptr<World> weak = world_.weak_from_this();
  // The wait ends on the clock's thread (the test's, under virtual time);
  // the work runs on the world's queue, if the world is still there. A
  // world that goes first cancels the wait and the run never ends, as a
  // script host that quit would leave it.
  sleeper->setCompletion([weak, work = std::move(work)](tolvane::SleepOutcome outcome) {
    if (outcome != tolvane::SleepOutcome::elapsed) return;
    auto world = weak.lock();
    if (!world) return;
    // Capturing the world strongly keeps it alive from here until the queued work has run.
    world->queue().async([world, work] { work(); });
  });
  // References to finished sleeps are removed first, so the list does not grow with each delayed
  // run.
  std::erase_if(timers_, [](const auto& timer) { return timer.expired(); });
  timers_.push_back(sleeper);
  tolvane::detail::startSleep(clock, clock->now() + delay, std::nullopt, sleeper, world_.queue().executor());
}

}  // namespace SimulatedDesktop
