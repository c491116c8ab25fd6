/*
 * Sets up what scripts sent to a target will answer, and reads back the runs. Four helpers combine
 * two ways to match, by handler or by whole text, with two outcomes, a result or an error, and all
 * of them end in answer, which makes the query.
 */
#include "SimulatedDesktopTesting/ScriptControls.hpp"

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"

namespace SimulatedDesktop::testing {

void ScriptControls::answer(const std::string& target, const ScriptMatch& match, const ScriptAnswer& answer) {
  // The closure only refers to the three arguments, so they must live until the query returns.
  // This holds even for the temporaries that the helpers pass in.
  link_->query("setScriptAnswer",
               [&target, &match, &answer](World& world) { world.scriptHost().setAnswer(target, match, answer); });
}

void ScriptControls::answerHandler(const std::string& target, const std::string& handler,
                                   const Foundation::NSAppleEventDescriptor& result, tolvane::Duration delay) {
  answer(target, ScriptMatch::handler(handler), ScriptAnswer::result(result, delay));
}

void ScriptControls::answerScript(const std::string& target, const std::string& text,
                                  const Foundation::NSAppleEventDescriptor& result, tolvane::Duration delay) {
  answer(target, ScriptMatch::wholeText(text), ScriptAnswer::result(result, delay));
}

void ScriptControls::failScript(const std::string& target, const std::string& text, std::optional<std::int64_t> number,
                                const std::string& message, tolvane::Duration delay) {
  // The error number is optional and is passed on as given, so a failure can carry a message
  // alone.
  answer(target, ScriptMatch::wholeText(text), ScriptAnswer::error(number, message, delay));
}

void ScriptControls::failHandler(const std::string& target, const std::string& handler,
                                 std::optional<std::int64_t> number, const std::string& message,
                                 tolvane::Duration delay) {
  answer(target, ScriptMatch::handler(handler), ScriptAnswer::error(number, message, delay));
}

void ScriptControls::clear() {
  link_->query("clearScriptAnswers", [](World& world) { world.scriptHost().clearAnswers(); });
}

std::vector<ScriptRunRecord> ScriptControls::runs() {
  return link_->query("scriptRuns", [](World& world) { return world.scriptHost().runs(); });
}

}  // namespace SimulatedDesktop::testing
