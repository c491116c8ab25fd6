#pragma once

#include "tolvane_host/tolvane_host.h"

namespace tolvane {

using HostBuffer = TolvaneHostBuffer;
using HostByteView = TolvaneHostByteView;
using HostCallStatus = TolvaneHostCallStatus;
using HostFuture = TolvaneHostFuture;
using HostFutureContinuation = TolvaneHostFutureContinuation;
using BindingForeignFuture = TolvaneHostForeignFuture;
using BindingForeignFutureResultHostBuffer = TolvaneHostForeignFutureResultBuffer;
using BindingForeignFutureCompleteHostBuffer = TolvaneHostForeignFutureCompleteBuffer;
using EventHandlerVTable = TolvaneHostEventHandlerVTable;
using LogHandlerVTable = TolvaneHostLogHandlerVTable;

// The core library's entries, by role. The binding layer calls the library
// only through this table, so that tests can stand in for the library at the
// byte level. Thread-safe to read; replaced only by tests, before use.
struct HostFunctions {
  uint32_t (*contractVersion)(void);
  // In the order of the contract check.
  uint16_t (*checksums[21])(void);

  HostBuffer (*bufferFromBytes)(HostByteView, HostCallStatus*);
  void (*bufferFree)(HostBuffer, HostCallStatus*);
  void (*registerEventHandlerVTable)(const EventHandlerVTable*);
  void (*registerLogHandlerVTable)(const LogHandlerVTable*);

  void (*futurePollBuffer)(HostFuture, HostFutureContinuation, uint64_t);
  HostBuffer (*futureCompleteBuffer)(HostFuture, HostCallStatus*);
  void (*futureFreeBuffer)(HostFuture);
  void (*futurePollVoid)(HostFuture, HostFutureContinuation, uint64_t);
  void (*futureCompleteVoid)(HostFuture, HostCallStatus*);
  void (*futureFreeVoid)(HostFuture);

  uint64_t (*coordinatorNew)(HostBuffer, uint64_t, HostCallStatus*);
  uint64_t (*coordinatorClone)(uint64_t, HostCallStatus*);
  void (*coordinatorFree)(uint64_t, HostCallStatus*);
  HostFuture (*coordinatorGetState)(uint64_t);
  HostFuture (*coordinatorSend)(uint64_t, HostBuffer, HostBuffer, HostBuffer, HostBuffer, HostBuffer);
  HostFuture (*coordinatorStart)(uint64_t);
  HostFuture (*coordinatorStop)(uint64_t);

  uint64_t (*sentryClientNew)(HostBuffer, HostBuffer, HostBuffer, int8_t, int8_t, double, double, HostBuffer,
                              HostCallStatus*);
  uint64_t (*sentryClientClone)(uint64_t, HostCallStatus*);
  void (*sentryClientFree)(uint64_t, HostCallStatus*);
  void (*sentryClientAddBreadcrumb)(uint64_t, HostBuffer, HostBuffer, HostBuffer, HostBuffer, HostCallStatus*);
  void (*sentryClientSetUserId)(uint64_t, HostBuffer, HostCallStatus*);
  void (*sentryClientTestCrash)(uint64_t, HostCallStatus*);
  void (*sentryClientTestError)(uint64_t, HostCallStatus*);
  void (*sentryClientTestPanic)(uint64_t, HostCallStatus*);

  uint64_t (*eventHandlerClone)(uint64_t, HostCallStatus*);
  void (*eventHandlerFree)(uint64_t, HostCallStatus*);
  void (*eventHandlerOnBackendLog)(uint64_t, HostBuffer, HostBuffer, HostCallStatus*);
  void (*eventHandlerOnBackendPerformanceLog)(uint64_t, HostBuffer, HostBuffer, HostCallStatus*);
  void (*eventHandlerOnFailure)(uint64_t, HostCallStatus*);
  HostFuture (*eventHandlerOnRequest)(uint64_t, HostBuffer, HostBuffer, HostBuffer, HostBuffer);
  void (*eventHandlerOnNotification)(uint64_t, HostBuffer, HostBuffer, HostBuffer, HostCallStatus*);
  uint64_t (*logHandlerClone)(uint64_t, HostCallStatus*);
  void (*logHandlerFree)(uint64_t, HostCallStatus*);
  void (*logHandlerOnLog)(uint64_t, HostBuffer, HostBuffer, HostCallStatus*);
  void (*logHandlerOnPanic)(uint64_t, HostBuffer, HostCallStatus*);

  int8_t (*initLogger)(uint64_t, int8_t, HostCallStatus*);
  void (*shutdownLogger)(HostCallStatus*);
  void (*shutdownCoordinatorRuntime)(HostBuffer, HostCallStatus*);
};

// The version and checksums this binding layer was built for.
inline constexpr uint32_t kBindingContractVersion = TOLVANE_HOST_CONTRACT_VERSION;
extern const uint16_t kBindingChecksums[21];

// The real library's entries.
HostFunctions libraryHostFunctions();

// The table in use.
const HostFunctions& hostFunctions();

// Replaces the table. For tests; call before the first binding operation
// when the contract check should see the replacement.
void setHostFunctionsForTesting(const HostFunctions& functions);

}  // namespace tolvane
