// The window-server stand-in library: what the system finds when it loads
// the private window-server framework here. It holds no state of the desktop
// itself and forwards every call to the backend the simulated side connects
// (`SimulatedDesktop::connectSkyLight`). Built in variants that leave out a
// function, for the tests of callers that must cope with a missing one.

#include <mutex>
#include <optional>

#include "SimulatedDesktop/SkyLightBackend.h"

namespace {

// The connected backend. Calls hold the lock while they run, so replacing the
// backend waits for them. Trivially destructible, so nothing of it is torn
// down at exit: a pool thread may still call while the process exits.
struct State {
  std::mutex mutex;
  std::optional<TolvaneSkyLightBackend> backend;
};

State& state() {
  static State shared;
  return shared;
}

// The window server's "failure" code, for calls made before any backend.
constexpr int32_t kFailure = 1000;

}  // namespace

// The window server's names and the connection's C names, kept.
// NOLINTBEGIN(readability-identifier-naming)

extern "C" __attribute__((visibility("default"))) void TolvaneSkyLightConnect(const TolvaneSkyLightBackend* backend) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (backend) {
    shared.backend = *backend;
  } else {
    shared.backend.reset();
  }
}

extern "C" __attribute__((visibility("default"))) void TolvaneSkyLightDisconnect(void* context) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (shared.backend && shared.backend->context == context) shared.backend.reset();
}

#ifndef SKYLIGHT_WITHOUT_REGISTER
extern "C" __attribute__((visibility("default"))) int32_t SLSRegisterNotifyProc(SLSNotifyProc proc, uint32_t type,
                                                                                void* userData) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.backend) return kFailure;
  return shared.backend->registerNotifyProc(shared.backend->context, proc, type, userData);
}
#endif

#ifndef SKYLIGHT_WITHOUT_REMOVE
extern "C" __attribute__((visibility("default"))) int32_t SLSRemoveNotifyProc(SLSNotifyProc proc, uint32_t type,
                                                                              void* userData) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.backend) return kFailure;
  return shared.backend->removeNotifyProc(shared.backend->context, proc, type, userData);
}
#endif

#ifndef SKYLIGHT_WITHOUT_TYPING_FOCUS
extern "C" __attribute__((visibility("default"))) int32_t SLPSGetTypingFocusProcess() {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.backend) return 0;
  return shared.backend->typingFocusProcess(shared.backend->context);
}
#endif
// NOLINTEND(readability-identifier-naming)
