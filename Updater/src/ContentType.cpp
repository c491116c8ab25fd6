/*
 * Finds a file URL's content type from one `stat` of its path, which follows symbolic links, and
 * for anything but a folder from the extension alone; the file's bytes are not read.
 */
#include "Updater/ContentType.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "Foundation/Error.hpp"
#include "Foundation/FileManager.hpp"
#include "Foundation/POSIXError.hpp"

namespace tolvane::Updater {

namespace {

[[noreturn]] void raiseFileError(int code, const std::string& /*path*/) { Foundation::throwPOSIXError(code); }

}  // namespace

std::optional<UniformTypeIdentifiers::UTType> contentType(const Foundation::URL& url) {
  using UniformTypeIdentifiers::UTType;
  auto path = url.isFileURL() ? url.path() : std::string();
  // `stat` takes a C string, so a path with a NUL inside would be cut there and another item
  // looked at.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    raiseFileError(EINVAL, url.absoluteString());
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) raiseFileError(errno, path);
  if (S_ISDIR(status.st_mode)) {
    if (Foundation::FileManager::isApplication(url)) return UTType::applicationBundle();
    return UTType::folder();
  }
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A name's leading dot starts no extension: "/a/.b" has slash 2 and dot 3, below 4, so it is
  // plain data, while "/a/b.c" has dot 4 and gives "c".
  if (dot == std::string::npos || dot < slash + 2) return UTType::data();
  return UTType::withFilenameExtension(path.substr(dot + 1));
}

std::string bundleLocation(const Foundation::URL& url) { return url.isFileURL() ? url.path() : url.absoluteString(); }

}  // namespace tolvane::Updater
