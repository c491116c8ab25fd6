#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "TolvaneIPC/FrontendIdentifier.hpp"

namespace tolvane {

// One IPC endpoint: the page of one window (`frontend`), or the backend. Its
// raw value is "backend" or "frontend:" followed by the page's raw value;
// senders name destinations by it in their timings and logs. It has no JSON
// coding of its own.
class IPCComponent {
 public:
  struct Frontend {
    FrontendIdentifier identifier;
    bool operator==(const Frontend&) const = default;
  };
  struct Backend {
    bool operator==(const Backend&) const = default;
  };
  using Case = std::variant<Frontend, Backend>;

  IPCComponent(Frontend frontend) : value_(frontend) {}
  IPCComponent(Backend backend) : value_(backend) {}
  static IPCComponent frontend(FrontendIdentifier identifier) { return Frontend{identifier}; }
  static IPCComponent backend() { return Backend{}; }

  const Case& value() const { return value_; }
  bool isBackend() const { return std::holds_alternative<Backend>(value_); }
  // The page's identifier, or none for the backend.
  std::optional<FrontendIdentifier> frontendIdentifier() const;

  std::string rawValue() const;
  // Reads a raw value: "backend" exactly, or "frontend:" followed by a page's
  // raw value; anything else (also "frontend" alone, "backend:x" or other
  // letter case) gives none.
  static std::optional<IPCComponent> fromRawValue(std::string_view text);

  // Equal exactly when the raw values are equal.
  bool operator==(const IPCComponent&) const = default;

 private:
  Case value_;
};

}  // namespace tolvane
