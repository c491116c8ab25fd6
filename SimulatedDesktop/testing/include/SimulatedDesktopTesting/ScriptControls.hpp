#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSAppleEventDescriptor.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace SimulatedDesktop::testing {

// What scripted applications answer to AppleScript, and what ran, from the
// test thread (each a synchronous world query). `target` is an application
// as scripts name it ("Finder") or a bundle identifier ("com.apple.finder").
class ScriptControls {
 public:
  explicit ScriptControls(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}

  // Scripts the answer for runs of `match` addressed to `target`.
  void answer(const std::string& target, const ScriptMatch& match, const ScriptAnswer& answer);
  // The same, for a handler call or a whole text: a result, or an error.
  void answerHandler(const std::string& target, const std::string& handler,
                     const Foundation::NSAppleEventDescriptor& result, tolvane::Duration delay = {});
  void answerScript(const std::string& target, const std::string& text,
                    const Foundation::NSAppleEventDescriptor& result, tolvane::Duration delay = {});
  void failScript(const std::string& target, const std::string& text, std::optional<std::int64_t> number,
                  const std::string& message, tolvane::Duration delay = {});
  void failHandler(const std::string& target, const std::string& handler, std::optional<std::int64_t> number,
                   const std::string& message, tolvane::Duration delay = {});
  // Forgets every scripted answer.
  void clear();
  // The runs so far, in order (never their texts).
  std::vector<ScriptRunRecord> runs();

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop::testing
