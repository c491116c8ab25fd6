/*
 * Holds one process-wide redaction flag, which takes its default from the build flavor on the
 * first read unless a setter has already decided it, and gives access to the current bundle
 * identifier.
 */
#include "TolvaneLog/Log.hpp"

#include <atomic>

#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"

namespace tolvane::Log {

namespace {

// 0: not read yet; 1: false; 2: true.
std::atomic<int> redactState{0};

bool isDevelopmentBuild() { return isDevelopment(currentBuildFlavor()); }

}  // namespace

bool shouldRedactData() {
  int state = redactState.load(std::memory_order_acquire);
  if (state == 0) {
    int initial = isDevelopmentBuild() ? 1 : 2;
    // A concurrent write wins over the default.
    redactState.compare_exchange_strong(state, initial, std::memory_order_acq_rel);
    // A successful exchange leaves `state` at 0, so the flag is read again.
    state = redactState.load(std::memory_order_acquire);
  }
  return state == 2;
}

void setShouldRedactData(bool redact) { redactState.store(redact ? 2 : 1, std::memory_order_seq_cst); }

const std::string& currentBundleIdentifier() { return ReverseDNS::current().rawValue(); }

}  // namespace tolvane::Log
