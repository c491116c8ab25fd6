#pragma once

#include <cstdint>

#include "TolvaneHostShared/HostCallFrame.hpp"

namespace tolvane {

// The application's wrapper of one core-library object: holds the library's
// handle and frees it when destroyed. `Entries` names the library's clone and
// free entries for the type. Not copyable: share the wrapper itself.
template <class Entries>
class HostObject {
 public:
  // Makes a placeholder without a library object (handle 0).
  struct NoHandle {};

  // Takes over a handle that the library handed out.
  explicit HostObject(std::uint64_t handle) : handle_(handle) {}
  explicit HostObject(NoHandle) : handle_(0) {}
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  virtual ~HostObject() {
    if (handle_ == 0) return;
    ensureBindingContract();
    hostCallInfallible([&](HostCallStatus* status) { Entries::free(hostFunctions())(handle_, status); });
  }

  std::uint64_t handle() const { return handle_; }

  // Returns a second handle to the same library object (infallible).
  std::uint64_t cloneHandle() const {
    ensureBindingContract();
    return hostCallInfallible([&](HostCallStatus* status) { return Entries::clone(hostFunctions())(handle_, status); });
  }

 private:
  std::uint64_t handle_;
};

}  // namespace tolvane
