/*
 * Creates a uniquely named folder on construction and deletes the whole tree on destruction.
 */
#include "TolvaneKitTesting/TemporaryFolder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tolvane::testing {

TemporaryFolder::TemporaryFolder(std::string_view prefix) {
  // mkdtemp makes the folder 0700 and never reuses an existing name.
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  // mkdtemp replaces the six X characters in place, so the buffer must be writable and holds the
  // real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::filesystem::filesystem_error("Cannot make a temporary folder", pattern,
                                            std::error_code(errno, std::generic_category()));
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tolvane::testing
