#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace SimulatedDesktop::testing {

// A recording stand-in for a command-line tool this machine lacks
// (`osascript`'s launcher, `pmset`, `shortcuts`): an executable shell script
// in a temporary folder of its own that records each run's arguments and
// then runs `body` (shell commands: what it prints, how it exits). Point the
// tool's setting at `path()`. The folder goes with the object. Test thread.
class FakeTool {
 public:
  explicit FakeTool(std::string_view name, std::string_view body = "exit 0");
  FakeTool(const FakeTool&) = delete;
  FakeTool& operator=(const FakeTool&) = delete;

  // The tool's path.
  const std::filesystem::path& path() const { return path_; }
  // Whether it has run since it was made.
  bool ran() const;
  // How many times it has run.
  std::size_t runs() const;
  // The arguments of its last run (without the program's own name).
  std::vector<std::string> arguments() const;

 private:
  tolvane::testing::TemporaryFolder folder_;
  std::filesystem::path path_;
};

}  // namespace SimulatedDesktop::testing
