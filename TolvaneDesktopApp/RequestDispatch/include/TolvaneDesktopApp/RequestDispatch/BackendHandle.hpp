#pragma once

#include <memory>

#include "TolvaneHostShared/Coordinator.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The backend as outgoing requests see it: the backend host implements it,
// and requests wait for its coordinator without knowing how it is started.
class BackendHandle {
 public:
  BackendHandle() = default;
  BackendHandle(const BackendHandle&) = delete;
  BackendHandle& operator=(const BackendHandle&) = delete;
  virtual ~BackendHandle() = default;

  // The coordinator, once the backend's start-up has made it. Throws the
  // start-up's error, for every caller, once it has failed.
  virtual Async<std::shared_ptr<CoordinatorInterface>> coordinator() = 0;

  // The developers' tests of the core library's crash reporting: a test
  // error, panic or crash raised inside the library. Nothing here; the
  // backend host's handle forwards them to its crash-report client.
  virtual void testError() const {}
  virtual void testPanic() const {}
  virtual void testCrash() const {}
};

}  // namespace tolvane
