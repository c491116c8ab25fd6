#include "SimulatedDesktop/SimulatedAppleScriptHost.hpp"

#include <boost/asio/post.hpp>

#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

SimulatedAppleScriptHost::SimulatedAppleScriptHost(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("A simulated AppleScript host needs a world link");
}

void SimulatedAppleScriptHost::prepare(const Foundation::URL&, const std::string&) {
  // Nothing here compiles AppleScript: every script is taken as it is.
}

void SimulatedAppleScriptHost::execute(Foundation::AppleScriptRun run,
                                       Foundation::NSUserAppleScriptTaskCompletionHandler completion) {
  link_->post(
      "runAppleScript", [self = self_, run = std::move(run), completion = std::move(completion)](World& world) mutable {
        world.scriptHost().run(self, run.source, run.event, [completion](ScriptOutcome outcome) {
          if (!completion) return;
          // Never on the world's queue: the completion may ask the world again.
          boost::asio::post(Dispatch::sharedThreadPool(), [completion, outcome = std::move(outcome),
                                                           activity = Dispatch::RuntimeActivity::Token()]() mutable {
            completion(std::move(outcome.result), std::move(outcome.error));
          });
        });
      });
}

}  // namespace SimulatedDesktop
