#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "Foundation/NSUserAppleScriptTask.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The AppleScript host over the world: every script compiles (nothing here
// can compile AppleScript), and each run is a one-way message to the world's
// script host (`WorldScriptHost`), which answers from its scripted answers
// and journals the run by target and length. The completion runs on the
// shared pool, never on the world's queue. Any thread; shares the link.
class SimulatedAppleScriptHost final : public Foundation::AppleScriptHost {
 public:
  // The host of process `self` (the pid the world knows this process by).
  SimulatedAppleScriptHost(std::shared_ptr<WorldLink> link, pid_t self);

  void prepare(const Foundation::URL& scriptURL, const std::string& source) override;
  void execute(Foundation::AppleScriptRun run, Foundation::NSUserAppleScriptTaskCompletionHandler completion) override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

}  // namespace SimulatedDesktop
