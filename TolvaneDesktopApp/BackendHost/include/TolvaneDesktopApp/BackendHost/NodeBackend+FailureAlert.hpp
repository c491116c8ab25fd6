#pragma once

#include <functional>
#include <memory>

#include "TolvaneDesktopApp/BackendHost/NormalTermination.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The question the user is asked when the backend cannot run: at start-up
// ("Tolvane failed to start.") or after the core library gave up restarting
// it ("Tolvane crashed unexpectedly and failed to restart."), with the
// buttons "Restart" (the default) and "Quit". Restart restarts the whole
// application through the updater agent; Quit terminates it normally. The
// application never keeps running without its backend: a restart that
// fails, or returns without termination having started, logs "Failed to
// restart application, terminating" and terminates. No state: every call
// shows its own alert. A value; the handler it gives may outlive it.
class BackendFailureAlert {
 public:
  // Restarts the application (`Application::restart` in the program).
  using Restart = std::function<Async<void>()>;

  BackendFailureAlert(Restart restart, std::shared_ptr<NormalTermination> termination)
      : restart_(std::move(restart)), termination_(std::move(termination)) {}

  // Shows the alert on the main actor and carries out the answer; returns
  // when that is done. Never throws.
  Async<void> handleUnrecoverableFailure(bool duringStartup) const;

  // The failure handler of the backend host.
  std::function<Async<void>(bool duringStartup)> handler() const;

 private:
  Restart restart_;
  std::shared_ptr<NormalTermination> termination_;
};

}  // namespace tolvane
