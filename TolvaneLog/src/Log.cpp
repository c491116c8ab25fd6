#include "TolvaneLog/Log.hpp"

#include <atomic>
#include <strings.h>

extern "C" const char* _build_identifier(void);
extern "C" const char* _build_flavor(void);

namespace tolvane::Log {

namespace {

// 0: not read yet; 1: false; 2: true.
std::atomic<int> redactState{0};

// TODO(issue 4 follow-up): ask `BuildFlavor::current()` once TolvaneKit has it.
bool isDevelopmentBuild() {
  const char* flavor = _build_flavor();
  return flavor != nullptr && strcasecmp(flavor, "development") == 0;
}

}  // namespace

bool shouldRedactData() {
  int state = redactState.load(std::memory_order_acquire);
  if (state == 0) {
    int initial = isDevelopmentBuild() ? 1 : 2;
    // A concurrent write wins over the default.
    redactState.compare_exchange_strong(state, initial, std::memory_order_acq_rel);
    state = redactState.load(std::memory_order_acquire);
  }
  return state == 2;
}

void setShouldRedactData(bool redact) {
  redactState.store(redact ? 2 : 1, std::memory_order_seq_cst);
}

const std::string& currentBundleIdentifier() {
  static const std::string identifier = [] {
    const char* text = _build_identifier();
    return std::string(text != nullptr ? text : "");
  }();
  return identifier;
}

}  // namespace tolvane::Log
