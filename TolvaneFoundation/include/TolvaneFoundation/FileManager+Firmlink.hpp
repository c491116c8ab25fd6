#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URL.hpp"

namespace tolvane::FileManager {

// A folder of the system volume and the same folder on the data volume.
struct Firmlink {
  std::string source;
  std::string destination;
  bool operator==(const Firmlink&) const = default;
};

// Where the operating system lists its firmlinks. Linux has none: the file
// does not exist here, so the table is empty and both mappings are the
// identity.
inline constexpr std::string_view kFirmlinksPath = "/usr/share/firmlinks";

// Parses the firmlinks file: one line per firmlink, two tab-separated
// fields (source, then the destination relative to "/System/Volumes/Data").
// Malformed lines are skipped.
std::vector<Firmlink> parseFirmlinks(std::string_view text);

// A list of firmlinks and the two mappings over it.
class FirmlinkTable {
 public:
  explicit FirmlinkTable(std::vector<Firmlink> firmlinks = {}) : firmlinks_(std::move(firmlinks)) {}
  // Reads and parses a firmlinks file; an unreadable file gives no firmlinks.
  static FirmlinkTable load(const std::string& path);

  const std::vector<Firmlink>& firmlinks() const { return firmlinks_; }

  // Returns the data-volume form of `path` (the first firmlink whose source
  // is a whole-component prefix), or `path` unchanged.
  std::string firmlink(std::string_view path) const;
  // The reverse mapping.
  std::string resolvingFirmlink(std::string_view path) const;
  // The same for file URLs; other URLs come back unchanged.
  Foundation::URL firmlink(const Foundation::URL& url) const;
  Foundation::URL resolvingFirmlink(const Foundation::URL& url) const;

 private:
  std::vector<Firmlink> firmlinks_;
};

// The process's table, read from `kFirmlinksPath` once, on first use.
const FirmlinkTable& firmlinks();

// Makes the four mappings below use `table` in place of the process's
// table (nothing: the process's table again). Tests only: the file cannot
// be supplied to them, and the program never calls it. Swapped atomically;
// any thread.
void replaceFirmlinksForTesting(std::optional<FirmlinkTable> table);

// The mappings of the process's table (or a test's replacement).
std::string firmlink(std::string_view path);
std::string resolvingFirmlink(std::string_view path);
Foundation::URL firmlink(const Foundation::URL& url);
Foundation::URL resolvingFirmlink(const Foundation::URL& url);

// Returns `path` with its symbolic links resolved (unchanged when it cannot
// be resolved).
std::string resolvingSymlinks(const std::string& path);

// Whether a file URL's item (symbolic links resolved) exists; false for
// other URLs.
bool fileExists(const Foundation::URL& url);
// Whether it exists and is a directory.
bool directoryExists(const Foundation::URL& url);

}  // namespace tolvane::FileManager
