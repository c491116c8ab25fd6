/*
 * Chooses the folder for a user's runtime files: an absolute XDG_RUNTIME_DIR is returned as it
 * stands, otherwise a per-user folder under /tmp is used. The fallback goes through
 * openPrivateChildFolder on every call, while its warning is printed once per process.
 */
#include "Foundation/RuntimeFolder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Foundation/PrivateFolder.hpp"

namespace Foundation {

std::string fallbackRuntimeFolderIn(const std::string& temporaryFolder) {
  // The effective user id keeps users apart in a shared parent: id 1000 gives
  // tolvane-runtime-1000.
  const std::string name = "tolvane-runtime-" + std::to_string(::geteuid());
  FolderDescriptor parent(::open(temporaryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) throwFileError(errno, temporaryFolder);
  std::string path = temporaryFolder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += name;
  // Made 0700, opened without following a link, this user's, set to 0700.
  (void)openPrivateChildFolder(parent.get(), name, path);
  return path;
}

std::string userRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  // An empty or relative value falls through to the fallback.
  if (runtime != nullptr && runtime[0] == '/') return runtime;
  auto folder = fallbackRuntimeFolderIn("/tmp");
  static std::once_flag warned;
  std::call_once(warned, [&folder] {
    std::fprintf(stderr, "warning: XDG_RUNTIME_DIR is not set; using %s as the runtime folder\n", folder.c_str());
  });
  return folder;
}

}  // namespace Foundation
