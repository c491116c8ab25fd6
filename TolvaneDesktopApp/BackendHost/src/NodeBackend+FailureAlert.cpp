#include "TolvaneDesktopApp/BackendHost/NodeBackend+FailureAlert.hpp"

#include "AppKit/NSAlert.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// Runs on the main actor.
Async<void> askAndCarryOut(BackendFailureAlert::Restart restart, std::shared_ptr<NormalTermination> termination,
                           bool duringStartup) {
  MainActor::preconditionIsolated();
  AppKit::NSAlert alert;
  alert.messageText =
      duringStartup ? "Tolvane failed to start." : "Tolvane crashed unexpectedly and failed to restart.";
  alert.addButton("Restart");
  alert.addButton("Quit");
  auto response = alert.runModal();
  if (response == AppKit::NSAlertSecondButtonReturn) {
    termination->terminate();
    co_return;
  }
  if (response != AppKit::NSAlertFirstButtonReturn) co_return;

  bool failed = false;
  try {
    co_await restart();
  } catch (...) {
    // The restart's error is not part of the record.
    failed = true;
  }
  // A restart that returned while the application still runs (the agent
  // ended the session without a step) leaves it without its backend: it
  // ends as a failed one does.
  if (failed || !termination->hasTerminationStarted()) {
    Log::logger::error(Log::Domains::App{}, "Failed to restart application, terminating");
    termination->terminate();
  }
}

}  // namespace

Async<void> BackendFailureAlert::handleUnrecoverableFailure(bool duringStartup) const {
  auto task = MainActor::startTask([restart = restart_, termination = termination_, duringStartup]() {
    return askAndCarryOut(restart, termination, duringStartup);
  });
  co_await task.value();
}

std::function<Async<void>(bool duringStartup)> BackendFailureAlert::handler() const {
  return [alert = *this](bool duringStartup) { return alert.handleUnrecoverableFailure(duringStartup); };
}

}  // namespace tolvane
