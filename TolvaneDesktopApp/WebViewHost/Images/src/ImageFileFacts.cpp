/*
 * Answers questions about a path from the file system and its name: what kind of file it is, which
 * content type suits it, and where its symbolic links lead. Both content type functions build on
 * the facts and the extension, and differ only for paths that are not regular files.
 */
#include "TolvaneDesktopApp/WebViewImages/ImageFileFacts.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace tolvane {

std::optional<ImageFileFacts> imageFileFacts(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a regular file counts as a regular file.
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  ImageFileFacts facts;
  facts.isRegularFile = S_ISREG(info.st_mode);
  facts.isDirectory = S_ISDIR(info.st_mode);
  facts.contentModificationDate =
      static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  return facts;
}

std::string imagePathExtension(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  // "photo.tar.gz" gives "gz", while ".profile", "name." and a path ending in a slash give an
  // empty string.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

std::optional<UniformTypeIdentifiers::UTType> regularFileContentType(const std::string& path) {
  auto facts = imageFileFacts(path);
  if (!facts || !facts->isRegularFile) return std::nullopt;
  using UniformTypeIdentifiers::UTType;
  if (auto type = UTType::withFilenameExtension(imagePathExtension(path), UTType::data())) return type;
  return UTType::data();
}

UniformTypeIdentifiers::UTType iconContentType(const std::string& path) {
  using UniformTypeIdentifiers::UTType;
  if (auto type = regularFileContentType(path)) return *type;
  if (auto type = UTType::withFilenameExtension(imagePathExtension(path), UTType::data())) return *type;
  // A missing path without a known extension also ends here.
  return UTType::folder();
}

std::string resolvingSymlinksInPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return path;
  // The longest prefix that exists is resolved; the rest stays as written.
  std::string prefix = path;
  std::string rest;
  while (!prefix.empty()) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(prefix.c_str(), nullptr), &std::free);
    if (resolved) {
      std::string result(resolved.get());
      // If "/a" leads to "/x" and "/a/b" does not exist, "/a/b/c" becomes "/x/b/c". The check for
      // "/" prevents a doubled slash.
      if (!rest.empty()) result += (result == "/" ? "" : "/") + rest;
      return result;
    }
    auto slash = prefix.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    rest = prefix.substr(slash + 1) + (rest.empty() ? "" : "/" + rest);
    prefix.resize(slash);
  }
  return path;
}

}  // namespace tolvane
