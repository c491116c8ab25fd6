#pragma once

#include <type_traits>

#include "Foundation/Error.hpp"
#include "TolvaneHostShared/HostCoding.hpp"
#include "TolvaneHostShared/HostFunctions.hpp"

namespace tolvane {

// Runs the contract check of the core library once per process (concurrent
// first callers wait for it) and registers the two callback tables. Stops the
// program when the library's version or a checksum differs from this build's.
void ensureBindingContract();

// Takes a declared error out of an error buffer and throws it.
using DeclaredErrorLifter = void (*)(HostBuffer);

template <class ErrorType>
[[noreturn]] void liftAndThrow(HostBuffer buffer) {
  throw lift<ErrorType>(buffer);
}

// Handles the status of a finished call: code 0 returns; 1 throws the
// declared error (or unexpectedHostCallError); 2 throws hostPanic; 3 stops the
// program; anything else throws unexpectedHostCallStatusCode.
void checkCallStatus(HostCallStatus& status, DeclaredErrorLifter lifter);

// Makes a synchronous call with a zeroed status and handles that status.
template <class Call>
auto hostCall(Call call, DeclaredErrorLifter lifter = nullptr) {
  HostCallStatus status{};
  if constexpr (std::is_void_v<decltype(call(&status))>) {
    call(&status);
    checkCallStatus(status, lifter);
  } else {
    auto result = call(&status);
    checkCallStatus(status, lifter);
    return result;
  }
}

// Stops the program, reporting the error of a call declared infallible.
[[noreturn]] void infallibleCallFailed(const Foundation::Error& error);

// A call that the interface declares infallible: any failure stops the program.
template <class Call>
auto hostCallInfallible(Call call) {
  try {
    return hostCall(call);
  } catch (const Foundation::Error& error) {
    infallibleCallFailed(error);
  }
}

// The three free functions of the library.
// Installs the log handler as the library's logger; returns whether it did.
class LogHandler;
bool initLogger(std::shared_ptr<LogHandler> handler, bool flag);
void shutdownLogger();
void shutdownCoordinatorRuntime(double timeoutSeconds);

}  // namespace tolvane
