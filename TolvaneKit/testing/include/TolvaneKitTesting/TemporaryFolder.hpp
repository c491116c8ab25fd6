#pragma once

#include <filesystem>
#include <string_view>

namespace tolvane::testing {

// A private folder (0700) of one test's own, made with a unique name in the
// system's temporary folder and removed with everything in it when the
// object goes. It uses nothing of the system, so that the tests of the
// platform layer and of the core library link it too.
class TemporaryFolder {
 public:
  // Makes the folder, named `prefix` and six random characters. Throws
  // `std::filesystem::filesystem_error` when it cannot be made.
  explicit TemporaryFolder(std::string_view prefix = "tolvane-test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Returns the path of `name` inside the folder.
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace tolvane::testing
