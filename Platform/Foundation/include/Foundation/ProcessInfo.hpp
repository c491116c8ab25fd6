#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

// What the running process knows about itself: its arguments and its
// environment. Immutable once made; safe from any thread.
class ProcessInfo {
 public:
  // The running process's information, read once (its arguments from
  // /proc/self/cmdline) on first use.
  static const ProcessInfo& processInfo();

  // Information with the given arguments (the program path first), for
  // code that is handed a process's facts rather than reading its own.
  explicit ProcessInfo(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

  const std::vector<std::string>& arguments() const { return arguments_; }

  // Returns the value of an environment variable of the process (an empty
  // value is a value), or nothing when it is not set. Read at each call.
  std::optional<std::string> environmentValue(std::string_view name) const;

 private:
  std::vector<std::string> arguments_;
};

}  // namespace Foundation
