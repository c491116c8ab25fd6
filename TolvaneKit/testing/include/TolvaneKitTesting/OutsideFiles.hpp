#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::testing {

// The files a hostile page, request or pasteboard may name, made in a
// temporary folder of their own: a reader is shown each in turn and must
// fail at once (no blocking on the FIFO, no growth on the device) or give
// the regular file's bytes.
class OutsideFiles {
 public:
  enum class Kind { device, fifo, linkToDevice, linkToFifo, tooLarge, regular, linkToRegular };

  struct Case {
    Kind kind;
    std::string name;
    std::filesystem::path path;
  };

  // `tooLarge` is `cap` + 1 bytes long (sparse, so a large cap costs no
  // disk); `regular` holds `regular`.
  explicit OutsideFiles(std::size_t cap, std::string regular = "regular bytes\n");

  const std::vector<Case>& cases() const { return cases_; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  const std::string& regularBytes() const { return regular_; }
  // The case of that kind.
  const Case& operator[](Kind kind) const;

 private:
  TemporaryFolder folder_{"tolvane-outside"};
  std::string regular_;
  std::vector<Case> cases_;
};

}  // namespace tolvane::testing
