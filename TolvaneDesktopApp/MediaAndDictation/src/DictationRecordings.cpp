/*
 * Decides where dictation recordings go and what they are called, and writes them so that a reader
 * finds a whole file under the final name or none. The name comes from the transcription id when
 * it passes the character check, otherwise from the local time. Saving writes a hidden temporary
 * file in the same folder, syncs and closes it, and renames it last.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationRecordings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <random>

#include <fmt/format.h>

#include "Foundation/PrivateFolder.hpp"

namespace tolvane::MediaAndDictation {

namespace {

constexpr std::size_t kMaximumIdentifierBytes = 251;

// Tests plain ASCII ranges, so the locale has no influence. The slash is not in the set, which
// keeps an identifier from naming another folder.
bool isIdentifierCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

// A trailing slash on the first part makes no difference: "/data" and "/data/" without a bundle
// identifier both give "/data/com.tolvane/dictation-recordings". An empty identifier counts as
// missing.
std::string recordingsFolder(const std::string& applicationSupport,
                             const std::optional<std::string>& bundleIdentifier) {
  std::string folder = applicationSupport;
  if (!folder.empty() && folder.back() != '/') folder += "/";
  folder += bundleIdentifier && !bundleIdentifier->empty() ? *bundleIdentifier : std::string("com.tolvane");
  folder += "/dictation-recordings";
  return folder;
}

// Refusing a leading dot rules out "." and ".." as well as hidden names.
bool isSafeRecordingIdentifier(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > kMaximumIdentifierBytes || identifier.front() == '.') return false;
  for (char c : identifier)
    if (!isIdentifierCharacter(c)) return false;
  return true;
}

// The same id gives the same name each time, so a second save for it replaces the first file.
std::string recordingFileName(const std::optional<std::string>& transcriptionId, Foundation::Date date) {
  if (transcriptionId && isSafeRecordingIdentifier(*transcriptionId)) return *transcriptionId + ".wav";
  // Whole milliseconds, to the nearest (the double's last bits are noise);
  // a date no calendar field holds is clamped to what time_t holds.
  const double since1970 = std::clamp(date.timeIntervalSince1970(), -6.0e13, 6.0e13);
  const auto totalMilliseconds = std::llround(since1970 * 1000.0);
  auto wholeSeconds = totalMilliseconds / 1000;
  auto milliseconds = static_cast<int>(totalMilliseconds % 1000);
  // Division truncates toward zero, so dates before 1970 need a borrow: -250 ms splits into 0 s
  // and -250 ms, and becomes -1 s and 750 ms.
  if (milliseconds < 0) {
    milliseconds += 1000;
    wholeSeconds -= 1;
  }
  const auto seconds = static_cast<std::time_t>(wholeSeconds);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fmt::format("dictation-{:04d}-{:02d}-{:02d}_{:02d}-{:02d}-{:02d}_{:03d}.wav", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
}

void saveRecordingFile(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  auto directory = Foundation::openPrivateFolder(folder, 2);
  std::random_device random;
  // The random part keeps two saves of one name apart; should the names still collide, O_EXCL
  // makes the open fail instead of sharing the file.
  const auto temporary = fmt::format(".{}.{:08x}.tmp", name, random());
  const auto temporaryPath = folder + "/" + temporary;
  const int file =
      ::openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) Foundation::throwFileError(errno, temporaryPath);
  std::size_t written = 0;
  int failure = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped, and an
  // interrupted call is simply repeated.
  while (written < bytes.size()) {
    const auto result = ::write(file, bytes.data() + written, bytes.size() - written);
    if (result < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    written += static_cast<std::size_t>(result);
  }
  // Synced before the rename, so that the final name does not appear ahead of the contents.
  if (failure == 0 && ::fsync(file) != 0) failure = errno;
  // Closed even after a failure, to release the descriptor; the first error is the one kept.
  if (::close(file) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0)
    failure = errno;
  if (failure != 0) {
    ::unlinkat(directory.get(), temporary.c_str(), 0);
    Foundation::throwFileError(failure, folder + "/" + name);
  }
}

}  // namespace tolvane::MediaAndDictation
