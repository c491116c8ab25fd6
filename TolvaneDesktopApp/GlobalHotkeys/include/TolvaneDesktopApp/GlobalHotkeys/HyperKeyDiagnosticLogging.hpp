#pragma once

#include <memory>
#include <string_view>

namespace tolvane {

// Where the hotkeys write a line into the Hyper key's diagnostic log, the
// log the user turns on in the settings (its purpose: key codes and
// characters may go there, and nowhere else). The diagnostic log's owner
// implements it; `NoHyperKeyDiagnosticLogging`, which writes nothing, stands
// in until it is connected. Implementations may be called from any thread.
class HyperKeyDiagnosticLogging {
 public:
  HyperKeyDiagnosticLogging() = default;
  HyperKeyDiagnosticLogging(const HyperKeyDiagnosticLogging&) = delete;
  HyperKeyDiagnosticLogging& operator=(const HyperKeyDiagnosticLogging&) = delete;
  virtual ~HyperKeyDiagnosticLogging() = default;

  // Writes one line when the log is on; nothing otherwise.
  virtual void log(std::string_view text) = 0;
};

// Writes nothing.
class NoHyperKeyDiagnosticLogging final : public HyperKeyDiagnosticLogging {
 public:
  void log(std::string_view) override {}
};

}  // namespace tolvane
