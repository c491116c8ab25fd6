#pragma once

namespace tolvane {

// The application's normal termination path: a terminate request with no
// sender on the main actor, which runs the termination handlers (stopping
// the backend among them) before the process ends. The launch sequence's
// termination coordinator fills it; the program and tests give their own.
// Called on the main actor.
class NormalTermination {
 public:
  virtual ~NormalTermination() = default;

  // Asks the application to terminate; returns at once, the termination
  // goes on by itself.
  virtual void terminate() = 0;
  // Whether termination has started (the coordinator left its running
  // state).
  virtual bool hasTerminationStarted() const = 0;
};

}  // namespace tolvane
