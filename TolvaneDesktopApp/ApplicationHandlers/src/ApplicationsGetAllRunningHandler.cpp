#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationQueryHandlers.hpp"

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneLog/Trace.hpp"

namespace tolvane::ApplicationHandlers {

bool ApplicationsGetAllRunningHandler::showsIndicators() {
  auto dock = Defaults::suite("com.apple.dock");
  if (!dock) return true;
  return dock->value(Defaults::Key<bool>("show-process-indicators")).value_or(true);
}

ApplicationsGetAllRunningHandler::Output ApplicationsGetAllRunningHandler::currentApplications(
    const NSWorkspace::RunningApplications& model) {
  return Log::logger::trace(Log::Domains::App{}, "Get all running applications", "get-all-running-apps",
                            Trace::Exclusivity::unique(), Log::Submission(false), [&model](Trace::Event&) {
                              bool showIndicators = showsIndicators();
                              return Output{model.runningApplications(), showIndicators};
                            });
}

ApplicationsGetAllRunningHandler::Output ApplicationsGetAllRunningHandler::currentApplications() {
  return currentApplications(*NSWorkspace::RunningApplications::shared());
}

Async<ApplicationsGetAllRunningHandler::Output> ApplicationsGetAllRunningHandler::handle(IPCComponent /*source*/) {
  co_return currentApplications();
}

}  // namespace tolvane::ApplicationHandlers
