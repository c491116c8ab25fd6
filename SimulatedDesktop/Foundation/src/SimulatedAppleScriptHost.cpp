#include "SimulatedDesktop/SimulatedAppleScriptHost.hpp"

#include <boost/asio/post.hpp>

#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"
#include "SimulatedDesktop/WorldScriptHostRequests.hpp"

namespace SimulatedDesktop {

namespace {

// The Apple event error for a connection that is gone ("connectionInvalid").
constexpr std::int64_t kConnectionInvalid = -609;

// A world that went away (or sent a result that does not decode) ends the
// run with the platform's error for a lost connection, never not at all.
Foundation::AnyError unreachable(std::string description) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::move(description));
  return std::make_shared<Foundation::NSError>("NSOSStatusErrorDomain", kConnectionInvalid, std::move(info));
}

}  // namespace

SimulatedAppleScriptHost::SimulatedAppleScriptHost(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("A simulated AppleScript host needs a world link");
}

void SimulatedAppleScriptHost::prepare(const Foundation::URL&, const std::string&) {
  // Nothing here compiles AppleScript: every script is taken as it is.
}

void SimulatedAppleScriptHost::execute(Foundation::AppleScriptRun run,
                                       Foundation::NSUserAppleScriptTaskCompletionHandler completion) {
  // Never on the world's queue (or the link's strand): the completion may
  // ask the world again.
  auto complete = [completion = std::move(completion)](std::optional<Foundation::NSAppleEventDescriptor> result,
                                                       Foundation::AnyError error) {
    if (!completion) return;
    boost::asio::post(Dispatch::sharedThreadPool(), [completion, result = std::move(result), error = std::move(error),
                                                     activity = Dispatch::RuntimeActivity::Token()]() mutable {
      completion(std::move(result), std::move(error));
    });
  };
  RunAppleScript request{self_, std::move(run.source), std::nullopt};
  if (run.event) request.event = codedScriptEvent(*run.event);
  link_->call(
      std::move(request),
      [complete](const ScriptRunReply& reply) {
        std::optional<Foundation::NSAppleEventDescriptor> result;
        Foundation::AnyError error;
        try {
          if (reply.result) result = appleEventDescriptor(*reply.result);
        } catch (const std::exception& failure) {
          error = unreachable(failure.what());
        }
        if (reply.failure) error = WorldScriptHost::failureError(*reply.failure);
        complete(std::move(result), std::move(error));
      },
      [complete](const std::exception_ptr& failure) {
        std::string why = "The script host could not be reached";
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& thrown) {
          why = thrown.what();
        } catch (...) {
        }
        complete(std::nullopt, unreachable(why));
      });
}

}  // namespace SimulatedDesktop
