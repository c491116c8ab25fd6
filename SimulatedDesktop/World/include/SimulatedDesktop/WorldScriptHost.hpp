#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/NSAppleEventDescriptor.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane::detail {
class Sleeper;
}

namespace SimulatedDesktop {

class World;

// Which runs an answer is for: the handler a run calls (by its exact name),
// or a run of the whole script whose text is exactly this one.
struct ScriptMatch {
  struct Handler {
    std::string name;
    bool operator==(const Handler&) const = default;
  };
  struct WholeText {
    std::string text;
    bool operator==(const WholeText&) const = default;
  };
  std::variant<Handler, WholeText> value;

  static ScriptMatch handler(std::string name) { return ScriptMatch{Handler{std::move(name)}}; }
  static ScriptMatch wholeText(std::string text) { return ScriptMatch{WholeText{std::move(text)}}; }
  bool operator==(const ScriptMatch&) const = default;
};

// What a scripted run ends with: a result descriptor, an AppleScript error
// (its number, when it has one, and its message), or (a host's fault the
// runner must survive) neither; after `delay` on the world's continuous
// clock (none: at once).
struct ScriptAnswer {
  struct Result {
    Foundation::NSAppleEventDescriptor descriptor;
    bool operator==(const Result&) const = default;
  };
  struct Failure {
    std::optional<std::int64_t> number;
    std::string message;
    bool operator==(const Failure&) const = default;
  };
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  std::variant<Result, Failure, Nothing> outcome;
  tolvane::Duration delay{0};

  static ScriptAnswer result(Foundation::NSAppleEventDescriptor descriptor, tolvane::Duration delay = {}) {
    return ScriptAnswer{Result{std::move(descriptor)}, delay};
  }
  static ScriptAnswer error(std::optional<std::int64_t> number, std::string message, tolvane::Duration delay = {}) {
    return ScriptAnswer{Failure{number, std::move(message)}, delay};
  }
  static ScriptAnswer nothing(tolvane::Duration delay = {}) { return ScriptAnswer{Nothing{}, delay}; }
  bool operator==(const ScriptAnswer&) const = default;
};

// One script run the host saw: never its text.
struct ScriptRunRecord {
  // The process that ran the script.
  pid_t runner = 0;
  // The application the script addresses, as the script names it (its
  // first `tell application "…"`, or `tell application id "…"`); empty
  // when it names none.
  std::string target;
  // The running application of that name or bundle identifier, if any.
  std::optional<pid_t> targetPid;
  // The script's length in bytes.
  std::size_t length = 0;
  // Whether the run called a handler.
  bool handlerCall = false;
  // Whether a scripted answer was found.
  bool answered = false;
  bool operator==(const ScriptRunRecord&) const = default;
};

// The outcome handed back to the host: a result, or the platform error of a
// failed run, or neither (a `Nothing` answer).
struct ScriptOutcome {
  std::optional<Foundation::NSAppleEventDescriptor> result;
  Foundation::AnyError error;
  // The scripted failure the error was made from (`failureError`), so that
  // a host in another process can make the same error.
  std::optional<ScriptAnswer::Failure> failure;
};

// The world's AppleScript host: per target application the scripted answers
// for a handler or a whole text; each run journaled ("runAppleScript" with
// "target", "length", "handlerCall" and "answered"; never the text, the
// handler's name or the arguments) and recorded. Part of the `World`, on
// its queue (checked); reached through `World::scriptHost`.
//
// A run is answered by the first of: the answers for the target as the
// script names it, then for the bundle identifier, then the localized name,
// of the running application it resolves to. A handler call looks for its
// handler's answer, a whole run for its text's. A run nobody scripted ends
// at once with the null descriptor (a script whose last statement gives no
// value). A failure becomes the platform error the runner reads:
// "NSOSStatusErrorDomain" −2700 (a script error) with the failure reason
// "<message> (<number>)" (the message alone without a number), and the
// number and message under "NSAppleScriptErrorNumber" and
// "NSAppleScriptErrorMessage".
class WorldScriptHost {
 public:
  using Completion = std::function<void(ScriptOutcome)>;

  explicit WorldScriptHost(World& world);
  ~WorldScriptHost();
  WorldScriptHost(const WorldScriptHost&) = delete;
  WorldScriptHost& operator=(const WorldScriptHost&) = delete;

  // Controls: scripts the answer for runs of `match` addressed to `target`
  // (an application name as scripts name it, or a bundle identifier); a
  // later answer for the same target and match replaces it. Standing: every
  // matching run gets it.
  void setAnswer(std::string target, ScriptMatch match, ScriptAnswer answer);
  // Forgets every scripted answer.
  void clearAnswers();

  // Runs a script for process `runner`: `event` is the Apple event sent
  // with it, if any (a handler call is the subroutine event). `completion`
  // runs on the world's queue, at once or after the answer's delay; the
  // caller hands the outcome on.
  void run(pid_t runner, const std::string& source, const std::optional<Foundation::NSAppleEventDescriptor>& event,
           Completion completion);

  // The runs so far, in order.
  const std::vector<ScriptRunRecord>& runs() const;

  // The application a script addresses, as the script names it: the text
  // of its first `tell application "…"` or `tell application id "…"` (the
  // words in any case, `app` for `application`; a backslash in the literal
  // escapes the character after it, as AppleScript reads it); nothing when
  // it names none.
  static std::optional<std::string> scriptTarget(std::string_view source);
  // The platform error for a scripted failure.
  static Foundation::AnyError failureError(const ScriptAnswer::Failure& failure);

 private:
  struct Entry {
    ScriptMatch match;
    ScriptAnswer answer;
  };
  const ScriptAnswer* find(const std::vector<std::string>& keys, const ScriptMatch& match) const;
  void after(tolvane::Duration delay, std::function<void()> work);

  World& world_;
  // Everything below: on the world's queue.
  std::map<std::string, std::vector<Entry>> answers_;
  std::vector<ScriptRunRecord> runs_;
  std::vector<std::weak_ptr<tolvane::detail::Sleeper>> timers_;
};

}  // namespace SimulatedDesktop
