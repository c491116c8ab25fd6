#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace Foundation {

// The platform's exception object, raised by platform calls to report
// misuse. Not an error of the system's error model: code that calls such
// platform functions catches it (`tolvane::catchingNSException`).
class NSException : public std::exception {
 public:
  NSException(std::string name, std::optional<std::string> reason, std::vector<std::string> callStackSymbols = {})
      : name_(std::move(name)), reason_(std::move(reason)), callStackSymbols_(std::move(callStackSymbols)) {}

  // Throws an exception with this name and reason.
  [[noreturn]] static void raise(std::string name, std::optional<std::string> reason) {
    throw NSException(std::move(name), std::move(reason));
  }

  const std::string& name() const { return name_; }
  const std::optional<std::string>& reason() const { return reason_; }
  const std::vector<std::string>& callStackSymbols() const { return callStackSymbols_; }

  const char* what() const noexcept override { return reason_ ? reason_->c_str() : name_.c_str(); }

 private:
  std::string name_;
  std::optional<std::string> reason_;
  std::vector<std::string> callStackSymbols_;
};

}  // namespace Foundation
