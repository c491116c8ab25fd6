#include "Foundation/FileManager.hpp"

#include <fcntl.h>
#include <stdio.h>  // NOLINT(modernize-deprecated-headers): renameat2 is declared here
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include "Foundation/Bundle.hpp"
#include "Foundation/PrivateFolder.hpp"
#include "Foundation/SystemFacts.hpp"
#include "Foundation/UUID.hpp"

namespace Foundation::FileManager {
namespace {

// Bounds the search for a free name: a Trash with this many items of one
// name is full for that name.
constexpr int kTrashNameAttempts = 10000;

// "a.txt" → "a 2.txt"; a leading dot does not start an extension.
std::string numberedName(const std::string& name, int number) {
  if (number == 1) return name;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + " " + std::to_string(number);
  return name.substr(0, dot) + " " + std::to_string(number) + name.substr(dot);
}

std::string deletionDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Writes `contents` to a private temporary file of `folder`, then links it
// under `name` (which fails with EEXIST when the name is taken, so the
// name is reserved and the file appears whole). Returns the error number,
// 0 on success.
int writeReserving(int folder, const std::string& name, const std::string& contents) {
  auto temporary = "." + UUID().uuidString() + ".tmp";
  int file = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return errno;
  std::string_view rest = contents;
  int failure = 0;
  while (!rest.empty()) {
    auto written = ::write(file, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (failure == 0 && ::fsync(file) != 0) failure = errno;
  ::close(file);
  if (failure == 0 && ::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0) failure = errno;
  ::unlinkat(folder, temporary.c_str(), 0);
  return failure;
}

}  // namespace

std::string trashInfoEncodedPath(const std::string& path) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.' || c == '~' || c == '/';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4U];
      encoded += kHex[c & 0x0FU];
    }
  }
  return encoded;
}

bool isApplication(const URL& url) {
  if (!url.isFileURL()) throwFileError(EINVAL, url.absoluteString());
  auto path = url.path();
  // A directory URL's trailing "/" would make a file's look-up fail.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) throwFileError(errno, path);
  if (!S_ISDIR(facts.st_mode)) return false;
  auto bundle = Bundle::at(path);
  return bundle && bundle->stringForInfoDictionaryKey("CFBundlePackageType") == "APPL";
}

URL trashItem(const URL& url) {
  if (!url.isFileURL()) throwFileError(EINVAL, url.absoluteString());
  std::string path = url.path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path.front() != '/' || path == "/") throwFileError(EINVAL, path);
  auto slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") throwFileError(EINVAL, path);

  struct stat item {};
  if (::lstat(path.c_str(), &item) != 0) throwFileError(errno, path);

  auto trash = applicationSupportDirectory().path();
  while (trash.size() > 1 && trash.back() == '/') trash.pop_back();
  trash += "/Trash";
  // "Trash", "files" and "info" are the user's own: made 0700, never a link.
  auto files = openPrivateFolder(trash + "/files", 2);
  auto info = openPrivateFolder(trash + "/info", 1);
  struct stat filesFacts {};
  if (::fstat(files.get(), &filesFacts) != 0) throwFileError(errno, trash + "/files");
  // A rename cannot cross file systems; copying and deleting is not ours to do.
  if (filesFacts.st_dev != item.st_dev) throwFileError(EXDEV, path);

  auto contents = "[Trash Info]\nPath=" + trashInfoEncodedPath(path) + "\nDeletionDate=" + deletionDate() + "\n";
  for (int number = 1; number <= kTrashNameAttempts; ++number) {
    auto candidate = numberedName(name, number);
    auto infoName = candidate + ".trashinfo";
    int reserved = writeReserving(info.get(), infoName, contents);
    if (reserved == EEXIST) continue;
    if (reserved != 0) throwFileError(reserved, trash + "/info/" + infoName);
    if (::renameat2(AT_FDCWD, path.c_str(), files.get(), candidate.c_str(), RENAME_NOREPLACE) == 0) {
      return URL::fileURL(trash + "/files/" + candidate, S_ISDIR(item.st_mode));
    }
    int failure = errno;
    ::unlinkat(info.get(), infoName.c_str(), 0);
    // An item of that name in "files" without its info file: try the next.
    if (failure == EEXIST) continue;
    throwFileError(failure, path);
  }
  throwFileError(EEXIST, path);
}

}  // namespace Foundation::FileManager
