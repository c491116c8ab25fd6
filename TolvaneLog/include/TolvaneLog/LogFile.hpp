#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Values/OrderedDictionary.hpp"

namespace tolvane {

// The user's logs folder: "Logs" in the user's state folder, which is
// $XDG_STATE_HOME when that is an absolute path, else ~/.local/state. None of
// these helpers creates a folder.
Foundation::URL logsDirectory();
// The logs folder of the running program: `logsDirectory()` and its
// identifier (`ReverseDNS::current()`).
Foundation::URL tolvaneLogsDirectory();
// The logs folder of the program with the given identifier.
Foundation::URL tolvaneLogsDirectory(const ReverseDNS& identifier);

}  // namespace tolvane

namespace tolvane::Log {

// The plain-text log of one run: a header report, then one entry per record.
// Entries are written in call order on the file's own serial queue; the
// caller never waits for the disk. The file is capped at `maxLogFileSize` by
// emptying it. Safe to use from any thread.
class File {
 public:
  // The size beyond which an append empties the file first (2 MiB).
  // NOLINTNEXTLINE(readability-identifier-naming): the limit's fixed name.
  static constexpr std::int64_t maxLogFileSize = 2097152;

  // The extra rows of the header, label to value, in the caller's order.
  using CustomHeader = OrderedDictionary<std::string, std::string>;

  // Opens an existing file for writing; writes nothing. Throws the
  // platform's error (`NSPOSIXErrorDomain`) when it cannot be opened (it does
  // not exist, access is denied, it is a symbolic link, or it is not a
  // regular file: every form refuses a FIFO without blocking).
  explicit File(const Foundation::URL& url);
  // Creates the folder (0700, with any missing parents) and the file when
  // missing, opens it and queues the header as the first write. The name is
  // `fileName(stem, startTime)`. The folder is opened without following a
  // link and made 0700, the file 0600, whatever existed before; both must
  // belong to the user. Throws the platform's error when the folder cannot
  // be created or made private or the file cannot be opened.
  File(std::string_view fileName, const Foundation::URL& directory, Foundation::Date startTime,
       const CustomHeader& customHeader = {});
  // The same in `tolvaneLogsDirectory(appIdentifier)`, where both "Logs" and
  // the identifier's folder are the logger's own.
  File(std::string_view fileName, const ReverseDNS& appIdentifier, Foundation::Date startTime,
       const CustomHeader& customHeader = {});
  // Opens the file at `url` for appending as one of the logger's own,
  // writing nothing: its folder is created when missing (with any missing
  // parents, 0700), the last `ownedFolderLevels` folders are opened without
  // following a link and made 0700, and the file is created when missing
  // or opened, never through a link, and made 0600; all must belong to the
  // user. Throws the platform's error.
  static std::unique_ptr<File> openPrivate(const Foundation::URL& url, int ownedFolderLevels);
  // Closing is queued behind the pending writes; nobody waits for it.
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The stem, "-", the start time as "yyyy-MM-dd HH.mm.ss" with the zone
  // offset after the seconds ("+0100"), and ".log".
  static std::string fileName(std::string_view stem, Foundation::Date startTime);

  const Foundation::URL& url() const { return url_; }

  // Queues `text` and a line feed as one write and returns at once. Never
  // fails to the caller; write errors are ignored.
  void append(std::string_view text) const;

  // Waits until every entry appended before the call has been written (for
  // start-up hand-offs, tests and benchmarks). Not to be called on the
  // file's own queue.
  void flush() const;

  // Deletes old log files in `directory` at any depth: every item created
  // before `olderThan` (default: one calendar month ago), and in each file
  // name category ("app" for "app-2026-12-15 14.25.07+0100.log") all but the
  // `maxFilesPerCategory` newest files. Hidden items are skipped (hidden
  // folders are not walked), symbolic links are removed, never followed,
  // folders more than 256 levels down are not walked, and an item's
  // modification time stands in for a creation time the file system does
  // not record. Never fails to the caller.
  static void clearOldEntries(const Foundation::URL& directory, std::optional<Foundation::Date> olderThan,
                              std::int64_t maxFilesPerCategory);

  struct Handle;

 private:
  File(std::string_view fileName, const Foundation::URL& directory, Foundation::Date startTime,
       const CustomHeader& customHeader, int ownedFolderLevels);
  File(Foundation::URL url, int ownedFolderLevels);
  void adopt(int descriptor);

  Foundation::URL url_;
  Dispatch::DispatchQueue queue_;
  std::shared_ptr<Handle> handle_;
};

// The file that the file sink writes to; none at the start. Setting none
// turns the sink off; entries already queued for the old file are still
// written.
std::shared_ptr<File> fileLogs();
void setFileLogs(std::shared_ptr<File> file);

}  // namespace tolvane::Log
