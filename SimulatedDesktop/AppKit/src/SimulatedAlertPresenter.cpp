#include "SimulatedDesktop/SimulatedAlertPresenter.hpp"

#include <boost/asio/post.hpp>

#include <chrono>
#include <utility>

#include "AppKit/NSAlert.hpp"
#include "AppKit/NSApplication.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Dispatch/RuntimeActivity.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"

namespace SimulatedDesktop {

namespace {

// The world answers an alert at once (a scripted answer, its policy, or
// "none"), so only a broken world job could keep the answer away; the
// session then stops naming the alert instead of hanging.
constexpr std::chrono::seconds kAnswerBound{30};

}  // namespace

SimulatedAlertPresenter::SimulatedAlertPresenter(std::shared_ptr<WorldLink> link, pid_t presenter)
    : link_(std::move(link)), presenter_(presenter) {
  if (!link_) Foundation::fatalError("A simulated alert presenter needs a world link");
}

AppKit::NSModalResponse SimulatedAlertPresenter::runModal(const AppKit::NSAlert& alert) {
  Dispatch::preconditionMainThread("A modal alert");
  // The answer comes back to the main loop as an event; until then the
  // session runs the loop, so work that arrives meanwhile runs, as in a
  // modal session on the platform. Main thread only, like the box.
  struct Answer {
    bool arrived = false;
    std::optional<std::int64_t> response;
  };
  auto answer = std::make_shared<Answer>();
  // A world that went away answers nothing: the alert has no answer then.
  link_->send(PresentAlert{presenter_, alert.messageText, alert.informativeText, alert.buttons},
              [answer, main = Dispatch::DispatchQueue::main().executor()](
                  std::optional<std::optional<std::int64_t>> response, const std::exception_ptr&) {
                boost::asio::post(main, [answer, response = response.value_or(std::nullopt),
                                         activity = Dispatch::RuntimeActivity::Token()] {
                  answer->response = response;
                  answer->arrived = true;
                });
              });
  if (!AppKit::NSApplication::runMainLoopUntil([&answer] { return answer->arrived; }, kAnswerBound)) {
    Foundation::fatalError("The world did not answer the alert \"presentAlert\" in 30 seconds");
  }
  if (!answer->response) Foundation::fatalError("modal alert shown without an answer");
  return *answer->response;
}

}  // namespace SimulatedDesktop
