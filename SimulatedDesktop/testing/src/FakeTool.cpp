/*
 * Writes an executable shell script that records how it was called and then runs the body it was
 * given. The script leaves its arguments and one byte per run in two files beside it. The
 * accessors read those files afresh on each call, so a result reflects the runs made so far.
 */
#include "SimulatedDesktopTesting/FakeTool.hpp"

#include <fstream>
#include <sstream>

namespace SimulatedDesktop::testing {

namespace {

// Quotes a path for the shell script: the temporary folder's name has no
// quote of its own, but nothing here relies on that.
std::string quoted(const std::filesystem::path& path) {
  std::string text = "'";
  for (char c : path.string()) {
    // Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    if (c == '\'') {
      text += "'\\''";
    } else {
      text.push_back(c);
    }
  }
  return text + "'";
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

}  // namespace

FakeTool::FakeTool(std::string_view name, std::string_view body) : folder_("tolvane-fake-tool") {
  path_ = folder_ / name;
  const auto last = quoted(folder_ / "last-arguments");
  const auto count = quoted(folder_ / "runs");
  std::ofstream script(path_);
  // Recording comes before the body, so a body that exits early is still counted. The first
  // command empties the argument file, which therefore holds one run only, while the run file just
  // grows.
  script << "#!/bin/sh\n"
         << ": > " << last << "\n"
         << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> " << last << "; done\n"
         << "printf x >> " << count << "\n"
         << body << "\n";
  script.close();
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

bool FakeTool::ran() const { return runs() > 0; }

std::size_t FakeTool::runs() const {
  auto file = folder_ / "runs";
  return std::filesystem::exists(file) ? contents(file).size() : 0;
}

std::vector<std::string> FakeTool::arguments() const {
  std::vector<std::string> arguments;
  std::string all = contents(folder_ / "last-arguments");
  std::size_t start = 0;
  // Each argument ends in a NUL, so spaces, newlines and empty arguments survive: "a", NUL, NUL
  // gives "a" and "". A tool that never ran gives an empty list.
  for (std::size_t end = all.find('\0'); end != std::string::npos; end = all.find('\0', start)) {
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace SimulatedDesktop::testing
