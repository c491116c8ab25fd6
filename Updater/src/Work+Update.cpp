// The update procedure. Only its entry is built: the step check, then a
// clear refusal, since this agent does not install updates yet.
#include <utility>

#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Work.hpp"

namespace tolvane::Updater {

using Domain = Log::Domains::Updater;

Async<void> Work::performUpdate(Foundation::URL bundle, Foundation::URL dmg, Foundation::URL target, bool silent,
                                std::optional<Foundation::URL> backendDirectory) {
  Log::logger::info(Domain{}, "Start update process", nullptr, false, [&](Log::MessageEvent& event) {
    event.metadata().set("Bundle to shutdown", bundle);
    event.metadata().set("Archive to install", dmg);
    event.metadata().set("Bundle to launch", target);
    if (backendDirectory) event.metadata().set("Backend directory", *backendDirectory);
    event.metadata().set("Silent update", silent);
  });
  auto self = shared_from_this();
  auto checking = MainActor::startTask([self]() -> Async<bool> {
    const auto* step = std::get_if<UpdateStep>(&self->kind());
    co_return step != nullptr && step->kind() == UpdateStep::Kind::kickstart;
  });
  if (!co_await checking.value()) {
    throw CommonError(Domain{}, "Invalid update step", ErrorSubmission::never);
  }
  // Nothing is announced or created: the installation is not part of this
  // agent yet.
  throw CommonError(Domain{}, "This agent can't install updates yet.", ErrorSubmission::never);
}

}  // namespace tolvane::Updater
