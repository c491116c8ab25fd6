#pragma once

namespace tolvane::MacOSAccessibility {

// What every worker of the helper is: the router owns one of each kind per
// session, made on first need and released when the session ends.
class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  Worker(Worker&&) = delete;
  Worker& operator=(Worker&&) = delete;
  virtual ~Worker() = default;
};

}  // namespace tolvane::MacOSAccessibility
