// The privacy-decision stand-in library: what the system finds when it
// loads the private privacy framework here. It holds no decisions itself and
// forwards every call to the backend the simulated side connects
// (`SimulatedDesktop::connectTCC`). Built in variants that leave out a
// function, or whose request completes twice (as a faulty system might),
// for the tests of the bridge that must cope with them.

#include <mutex>
#include <optional>

#include "SimulatedDesktop/TCCBackend.h"

namespace {

// The connected backend. Calls hold the lock while they run, so replacing the
// backend waits for them. Trivially destructible, so nothing of it is torn
// down at exit: a pool thread may still call while the process exits.
struct State {
  std::mutex mutex;
  std::optional<TolvaneTCCBackend> backend;
};

State& state() {
  static State shared;
  return shared;
}

#ifndef TCC_WITHOUT_PREFLIGHT
// The decision's "denied", for calls made before any backend.
constexpr int32_t kDenied = 1;
#endif

#ifdef TCC_COMPLETES_TWICE
// The caller's completion, called twice for each answer.
struct Twice {
  TCCAccessRequestCompletion completion;
  void* context;
};

void completeTwice(void* context, bool granted) {
  auto* twice = static_cast<Twice*>(context);
  twice->completion(twice->context, granted);
  twice->completion(twice->context, granted);
  delete twice;  // NOLINT(cppcoreguidelines-owning-memory): made by the request below
}
#endif

}  // namespace

// The framework's names and the connection's C names, kept.
// NOLINTBEGIN(readability-identifier-naming)

extern "C" __attribute__((visibility("default"))) void TolvaneTCCConnect(const TolvaneTCCBackend* backend) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (backend) {
    shared.backend = *backend;
  } else {
    shared.backend.reset();
  }
}

extern "C" __attribute__((visibility("default"))) void TolvaneTCCDisconnect(void* context) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (shared.backend && shared.backend->context == context) shared.backend.reset();
}

#ifndef TCC_WITHOUT_PREFLIGHT
extern "C" __attribute__((visibility("default"))) int32_t TCCAccessPreflight(const char* service,
                                                                             const void* /*options*/) {
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.backend || !service) return kDenied;
  return shared.backend->preflight(shared.backend->context, service);
}
#endif

#ifndef TCC_WITHOUT_REQUEST
extern "C" __attribute__((visibility("default"))) void TCCAccessRequest(const char* service, const void* /*options*/,
                                                                        TCCAccessRequestCompletion completion,
                                                                        void* context) {
  if (!completion) return;
  auto& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!shared.backend || !service) {
    completion(context, false);
    return;
  }
#ifdef TCC_COMPLETES_TWICE
  auto* twice = new Twice{completion, context};  // NOLINT(cppcoreguidelines-owning-memory): freed by completeTwice
  shared.backend->request(shared.backend->context, service, &completeTwice, twice);
#else
  shared.backend->request(shared.backend->context, service, completion, context);
#endif
}
#endif
// NOLINTEND(readability-identifier-naming)
