#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::testing {

// The one ordered record of every step that the recording doubles were
// asked to take, shared by all of them: "Owner.member(arguments)" lines in
// call order. Any thread (harmonisation's tasks run on the shared pool).
class Transcript {
 public:
  void record(std::string line);
  std::vector<std::string> lines() const;
  // The lines that begin with `prefix`, in order.
  std::vector<std::string> linesStartingWith(std::string_view prefix) const;
  // How many lines equal `line`.
  std::size_t count(std::string_view line) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tolvane::testing
