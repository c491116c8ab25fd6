#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TolvaneLog/Log.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"

namespace tolvane::test {

// Sets the redaction switch and a shared redactor of known names for one
// test, and restores the system's afterwards.
class RedactionScope {
 public:
  explicit RedactionScope(bool redact, const std::string& username = "alice",
                          const std::string& hostName = "workstation",
                          std::optional<std::string> computerName = std::string("Alice Desk")) {
    Log::setShouldRedactData(redact);
    SensitiveDataRedactor::setSharedForTesting(std::make_shared<const SensitiveDataRedactor>(
        SensitiveDataRedactor::makeSystemLabels(username, hostName, computerName)));
  }
  ~RedactionScope() { SensitiveDataRedactor::setSharedForTesting(nullptr); }
  RedactionScope(const RedactionScope&) = delete;
  RedactionScope& operator=(const RedactionScope&) = delete;
};

}  // namespace tolvane::test
