// The call frame: the one-time contract check, call statuses, and the
// library's free functions.
#include <mutex>

#include "BindingCallbackTables.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneHostShared/BindingInternalError.hpp"
#include "TolvaneHostShared/CallbackInterfaces.hpp"
#include "TolvaneHostShared/HostCallFrame.hpp"

namespace tolvane {

namespace {

// Kept as a value so that the check runs once while each later caller still reacts to its outcome.
enum class ContractState { ok, contractVersionMismatch, checksumMismatch };

// Runs inside call_once, so nothing called from here may reach ensureBindingContract, which would
// wait on itself. The version is compared first, and the callback tables are registered only when
// every checksum matches.
ContractState checkContract() {
  const auto& functions = hostFunctions();
  if (functions.contractVersion() != kBindingContractVersion) return ContractState::contractVersionMismatch;
  // 21 is the length of kBindingChecksums and must change with it.
  for (std::size_t i = 0; i < 21; ++i) {
    if (functions.checksums[i]() != kBindingChecksums[i]) return ContractState::checksumMismatch;
  }
  registerBindingCallbackTables();
  return ContractState::ok;
}

}  // namespace

// Threads that arrive during the first check wait in call_once, so each of them reads a finished
// state.
void ensureBindingContract() {
  static std::once_flag once;
  static ContractState state = ContractState::ok;
  std::call_once(once, [] { state = checkContract(); });
  switch (state) {
    case ContractState::ok:
      return;
    // This case and the next have no break and rely on fatalError not returning.
    case ContractState::contractVersionMismatch:
      Foundation::fatalError("Binding contract version mismatch: try cleaning and rebuilding your project");
    case ContractState::checksumMismatch:
      Foundation::fatalError("Binding API checksum mismatch: try cleaning and rebuilding your project");
  }
}

// On a declared error the lifter receives the error buffer; without a lifter the buffer is
// released here and the error is thrown as an unexpected one.
void checkCallStatus(HostCallStatus& status, DeclaredErrorLifter lifter) {
  switch (status.code) {
    case TOLVANE_HOST_CALL_SUCCESS:
      return;
    case TOLVANE_HOST_CALL_ERROR:
      if (lifter != nullptr) lifter(status.errorBuf);  // throws the declared error
      releaseHostBuffer(status.errorBuf);
      throw BindingInternalError(BindingInternalError::Case::unexpectedHostCallError);
    case TOLVANE_HOST_CALL_UNEXPECTED: {
      // This text stands when the library sent no message. A message is copied out before the
      // release, after which the buffer must not be read.
      std::string message = "Host panic";
      if (status.errorBuf.len != 0) {
        message =
            status.errorBuf.data == nullptr ? std::string() : decodeUTF8(status.errorBuf.data, status.errorBuf.len);
      }
      releaseHostBuffer(status.errorBuf);
      throw BindingInternalError::hostPanic(std::move(message));
    }
    case TOLVANE_HOST_CALL_CANCELLED:
      Foundation::fatalError("Cancellation not supported yet");
    default:
      throw BindingInternalError(BindingInternalError::Case::unexpectedHostCallStatusCode);
  }
}

// Serves calls that have no way to report a failure to their caller; the error's description goes
// into the fatal message.
void infallibleCallFailed(const Foundation::Error& error) {
  Foundation::fatalError("Infallible binding call failed: " + error.debugDescription());
}

bool initLogger(std::shared_ptr<LogHandler> handler, bool flag) {
  ensureBindingContract();
  std::uint64_t handle = lowerLogHandler(handler);
  // Any nonzero answer from the library counts as true.
  return hostCallInfallible(
             [&](HostCallStatus* status) { return hostFunctions().initLogger(handle, flag ? 1 : 0, status); }) != 0;
}

void shutdownLogger() {
  ensureBindingContract();
  hostCallInfallible([&](HostCallStatus* status) { hostFunctions().shutdownLogger(status); });
}

// A timeout that cannot be coded, such as a negative one, is fatal and does not reach the library.
void shutdownCoordinatorRuntime(double timeoutSeconds) {
  ensureBindingContract();
  HostBuffer timeout;
  try {
    timeout = lower(HostDuration{timeoutSeconds});
  } catch (const Foundation::Error& error) {
    infallibleCallFailed(error);
  }
  hostCallInfallible([&](HostCallStatus* status) { hostFunctions().shutdownCoordinatorRuntime(timeout, status); });
}

}  // namespace tolvane
