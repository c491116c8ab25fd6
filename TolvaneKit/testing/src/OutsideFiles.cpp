/*
 * Builds the files and links in the temporary folder, then lists them with /dev/zero as cases that
 * can be walked or looked up by kind. The device itself is not made, only named, so making the set
 * needs no special rights.
 */
#include "TolvaneKitTesting/OutsideFiles.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

namespace tolvane::testing {

OutsideFiles::OutsideFiles(std::size_t cap, std::string regular) : regular_(std::move(regular)) {
  namespace fs = std::filesystem;
  const fs::path fifo = folder_ / "pipe";
  if (::mkfifo(fifo.c_str(), 0600) != 0) {
    throw fs::filesystem_error("Cannot make a FIFO", fifo, std::error_code(errno, std::generic_category()));
  }
  fs::create_symlink("/dev/zero", folder_ / "zero-link");
  fs::create_symlink(fifo, folder_ / "pipe-link");
  {
    // Both streams close at the end of this block, so the regular bytes are written out before
    // anyone reads them and the empty large file is closed before it is resized.
    std::ofstream large(folder_ / "large", std::ios::binary);
    std::ofstream file(folder_ / "regular", std::ios::binary);
    file << regular_;
  }
  fs::resize_file(folder_ / "large", cap + 1);
  fs::create_symlink(folder_ / "regular", folder_ / "regular-link");
  cases_ = {
      {Kind::device, "device", "/dev/zero"},
      {Kind::fifo, "fifo", fifo},
      {Kind::linkToDevice, "link to the device", folder_ / "zero-link"},
      {Kind::linkToFifo, "link to the FIFO", folder_ / "pipe-link"},
      {Kind::tooLarge, "larger than the cap", folder_ / "large"},
      {Kind::regular, "regular", folder_ / "regular"},
      {Kind::linkToRegular, "link to the regular file", folder_ / "regular-link"},
  };
}

const OutsideFiles::Case& OutsideFiles::operator[](Kind kind) const {
  for (const auto& file : cases_) {
    if (file.kind == kind) return file;
  }
  // The constructor lists a case for each Kind, so only a value outside the enum gets here.
  return cases_.front();
}

}  // namespace tolvane::testing
