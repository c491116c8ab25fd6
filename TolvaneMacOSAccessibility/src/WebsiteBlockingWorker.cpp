#include "TolvaneMacOSAccessibility/WebsiteBlockingWorker.hpp"

#include <optional>
#include <utility>

#include "MainThread.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSAccessibility/Log+Accessibility.hpp"

namespace tolvane::MacOSAccessibility {

struct WebsiteBlockingWorker::State {
  std::shared_ptr<WebsiteBlocker> websiteBlocker;
  // The running loop; on the main actor.
  std::optional<Task<void>> blockingTask;
};

WebsiteBlockingWorker::WebsiteBlockingWorker(WebsiteBlocker::Environment environment)
    : state_(std::make_shared<State>(State{WebsiteBlocker::make(std::move(environment)), std::nullopt})) {}

WebsiteBlockingWorker::~WebsiteBlockingWorker() {
  stop();
  Log::logger::debug(Log::Domains::Accessibility{}, Log::Message("WebsiteBlockingWorker deinitialized"));
}

const std::shared_ptr<WebsiteBlocker>& WebsiteBlockingWorker::websiteBlocker() const { return state_->websiteBlocker; }

void WebsiteBlockingWorker::start(XPC::WebsiteBlockingConfiguration configuration) {
  requireMainThread();
  stop();
  // The task holds the blocker while it runs; `stop`, the next start or
  // the worker's release cancels it.
  auto loop = [blocker = state_->websiteBlocker, configuration = std::move(configuration)]() -> Async<void> {
    auto running = blocker->start(configuration);
    co_await std::move(running);
  };
  state_->blockingTask = MainActor::startTask(std::move(loop));
}

void WebsiteBlockingWorker::stop() {
  if (!state_->blockingTask) return;
  state_->blockingTask->cancel();
  state_->blockingTask.reset();
}

Async<void> WebsiteBlockingWorker::restoreWebsiteInBrowser(Foundation::URL websiteURL, std::string browserBundleId) {
  auto browser = NSWorkspace::WebBrowser::fromRawValue(browserBundleId);
  if (!browser) co_return;
  auto blocker = state_->websiteBlocker;
  auto replacing = blocker->replaceActiveTab(std::move(websiteURL), *browser);
  co_await std::move(replacing);
}

}  // namespace tolvane::MacOSAccessibility
