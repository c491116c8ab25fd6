#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Codecs.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Error.hpp"

// The two ways to run AppleScript: as a child process (`osascript`, the
// script on its command line) and in-process (a user script task, the
// whole script or one handler called with typed arguments). Every run
// starts on the caller's executor and continues there after its wait; runs
// keep no state between them and any number may run at once.
//
// Callers that await a run pass named values (`co_await runAsAppleEvent(
// std::move(script), …)`), never temporaries that own memory: g++ 12 may
// destroy such temporaries of an awaited call twice.
namespace tolvane::AppleScript {

// Where the runners find what they need. A process-wide setting, swapped
// whole and atomically (`setSettings`); read once at the start of each run.
struct Settings {
  // The program that starts `osascript` (its first argument is
  // "osascript", found on the inherited PATH): "/usr/bin/env".
  Foundation::URL osascriptLauncher = Foundation::URL::fileURL("/usr/bin/env");
  // The private folder the text runs write their script files to; nothing:
  // the application's private temporary folder "<caches>/<bundle id>/tmp".
  // Either way each of its last two components is made 0700 (or checked to
  // be a real folder of this user, made 0700), never followed as a link;
  // the shared temporary folder is never used.
  std::optional<std::filesystem::path> temporaryDirectory = std::nullopt;
};

Settings settings();
void setSettings(Settings settings);

// A handler call: the handler's name, exactly as given (no change of case),
// and its arguments in order, each of an `Input` type.
template <Input... Arguments>
struct Function {
  std::string name;
  std::tuple<Arguments...> arguments;
};

// Makes a handler call: `function("openTab", std::string("a"), true)`.
template <class... Arguments>
requires(Input<std::decay_t<Arguments>>&&...) Function<std::decay_t<Arguments>...> function(std::string name,
                                                                                            Arguments&&... arguments) {
  return {std::move(name), std::tuple<std::decay_t<Arguments>...>(std::forward<Arguments>(arguments)...)};
}

// The result type of a run, passed as a value: `output<std::string>`.
template <Output T>
struct OutputType {};
template <Output T>
inline constexpr OutputType<T> output{};  // NOLINT(readability-identifier-naming): reads as the run's `output:`

// --- Child process ----------------------------------------------------------

// The argument vector of a child-process run: "osascript", then "-e" and
// the line for each line of `script` in order. Lines end at a line feed,
// vertical tab, form feed, carriage return, carriage return plus line feed
// (one break), U+0085, U+2028 or U+2029; empty lines are dropped, a line of
// blanks is kept.
std::vector<std::string> subprocessArguments(std::string_view script);

// Runs `script` with `osascript` as a child process: the launcher of the
// settings ("/usr/bin/env") with `subprocessArguments(script)`, through
// `NSTask::run` (never a shell), in this process's working folder and
// environment, at the calling task's priority. Returns the child's standard
// output as UTF-8 text (ill-formed pieces replaced), exactly as written:
// the trailing line break is the caller's to trim. Fails with whatever the
// process runner throws (its error carries the exit status and both
// outputs; a cancelled task stops before the start or ends the child); its
// standard error is not read. No time limit of its own.
Async<std::string> runAsSubprocess(std::string script);

// --- In process ---------------------------------------------------------------

namespace detail {

// A handler call with its arguments' encoding put off until the task is
// made and the name checked.
struct HandlerCall {
  std::string name;
  std::function<std::vector<Descriptor>()> encodeArguments;
};

template <Input... Arguments>
HandlerCall handlerCall(Function<Arguments...> function) {
  auto arguments = std::move(function.arguments);
  return HandlerCall{std::move(function.name), [arguments = std::move(arguments)] {
                       std::vector<Descriptor> descriptors;
                       descriptors.reserve(sizeof...(Arguments));
                       std::apply(
                           [&descriptors](const auto&... each) {
                             (descriptors.push_back(Codec<std::decay_t<decltype(each)>>::serializeForAppleScript(each)),
                              ...);
                           },
                           arguments);
                       return descriptors;
                     }};
}

template <Input... Arguments>
std::optional<HandlerCall> handlerCall(std::optional<Function<Arguments...>> function) {
  if (!function) return std::nullopt;
  return handlerCall(std::move(*function));
}

// The runs without a result type: the result descriptor as it came.
// Both throw `AppleScript::Error` only.
Async<Descriptor> runText(std::string script, std::optional<HandlerCall> call);
Async<Descriptor> runFile(Foundation::URL script, std::optional<HandlerCall> call);
// A text run whose result is dropped (decoded as `EmptyResut`).
Async<void> runTextDroppingResult(std::string script, std::optional<HandlerCall> call);

template <Output T>
T decode(const Descriptor& descriptor) {
  auto value = Codec<T>::deserializeFromAppleScript(descriptor);
  if (!value) throw Error::invalidResult();
  return std::move(*value);
}

}  // namespace detail

// The event that calls a handler: class 'ascr', id 'psbr', sent to the
// current process (a 'psn ' target of the eight bytes {0, kCurrentProcess}),
// return id −1, transaction 0, 'snam' the name as a text and '----' the
// argument list (the descriptors at positions 1, 2, … in order).
Descriptor subroutineEvent(const std::string& name, const std::vector<Descriptor>& arguments);

// Runs the script text whole, in-process, and drops its result. The text is
// written to a new file "<UUID>.scpt" in the private temporary folder
// (created exclusively, not following a link, 0600), run, and removed after
// the run whether it succeeded or failed. Throws `AppleScript::Error` only:
// `invalidScript` for an empty text (nothing written), `scriptWriteFailed`,
// `scriptTaskFailed`, `executionFailed` (the message by the error number).
// Not cancellable: the wait ends when the script task reports its end.
Async<void> runAsAppleEvent(std::string script);

// The same, returning the result decoded as `T` (`invalidResult` when it
// cannot be).
template <Output T>
Async<T> runAsAppleEvent(std::string script, OutputType<T>) {
  std::optional<detail::HandlerCall> none;
  auto run = detail::runText(std::move(script), std::move(none));
  auto descriptor = co_await std::move(run);
  co_return detail::decode<T>(descriptor);
}

// The same, calling the handler when one is given (`invalidFunctionName`
// for an empty name, checked once the task is made), dropping its result.
template <Input... Arguments>
Async<void> runAsAppleEvent(std::string script, std::optional<Function<Arguments...>> function) {
  return detail::runTextDroppingResult(std::move(script), detail::handlerCall(std::move(function)));
}
template <Input... Arguments>
Async<void> runAsAppleEvent(std::string script, Function<Arguments...> function) {
  return detail::runTextDroppingResult(std::move(script), detail::handlerCall(std::move(function)));
}

// The same, returning the result decoded as `T`.
template <Output T, Input... Arguments>
Async<T> runAsAppleEvent(std::string script, std::optional<Function<Arguments...>> function, OutputType<T>) {
  auto call = detail::handlerCall(std::move(function));
  auto run = detail::runText(std::move(script), std::move(call));
  auto descriptor = co_await std::move(run);
  co_return detail::decode<T>(descriptor);
}
template <Output T, Input... Arguments>
Async<T> runAsAppleEvent(std::string script, Function<Arguments...> function, OutputType<T>) {
  auto call = std::optional<detail::HandlerCall>(detail::handlerCall(std::move(function)));
  auto run = detail::runText(std::move(script), std::move(call));
  auto descriptor = co_await std::move(run);
  co_return detail::decode<T>(descriptor);
}

// Runs a script file already on disk (nothing is written or removed):
// `scriptTaskFailed` when no task can be made for it, then as above.
template <Output T, Input... Arguments>
Async<T> runAsAppleEvent(Foundation::URL script, std::optional<Function<Arguments...>> function, OutputType<T>) {
  auto call = detail::handlerCall(std::move(function));
  auto run = detail::runFile(std::move(script), std::move(call));
  auto descriptor = co_await std::move(run);
  co_return detail::decode<T>(descriptor);
}
template <Output T, Input... Arguments>
Async<T> runAsAppleEvent(Foundation::URL script, Function<Arguments...> function, OutputType<T>) {
  auto call = std::optional<detail::HandlerCall>(detail::handlerCall(std::move(function)));
  auto run = detail::runFile(std::move(script), std::move(call));
  auto descriptor = co_await std::move(run);
  co_return detail::decode<T>(descriptor);
}
template <Output T>
Async<T> runAsAppleEvent(Foundation::URL script, OutputType<T>) {
  std::optional<detail::HandlerCall> none;
  auto run = detail::runFile(std::move(script), std::move(none));
  auto descriptor = co_await std::move(run);
  co_return detail::decode<T>(descriptor);
}

}  // namespace tolvane::AppleScript
