/*
 * Translates paths between firmlink sources and their places under the data volume, in both
 * directions, and checks whether files exist. The table is parsed from a tab-separated file on
 * first use; the free functions reach it through withFirmlinks, which prefers a replacement if one
 * is set. Paths that match no entry come back unchanged, so a file that can't be read, giving an
 * empty table, leaves paths as they are. The existence checks don't use the table.
 */
#include "TolvaneFoundation/FileManager+Firmlink.hpp"

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace tolvane::FileManager {

namespace {

constexpr std::string_view kDataVolume = "/System/Volumes/Data";

// Splits at every newline character and sequence the platform knows.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0, i = 0;
  // Ends the current line at `end`, skips a separator of `width` bytes and starts the next line
  // there. Empty lines are dropped. The pieces are views into `text`, which must outlive them.
  auto cut = [&](std::size_t end, std::size_t width) {
    if (end > start) result.push_back(text.substr(start, end - start));
    i = end + width;
    start = i;
  };
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f') {
      cut(i, 1);
    } else if (c == '\r') {
      // A carriage return followed by a newline is taken as one two-byte separator.
      cut(i, (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      // These are the UTF-8 forms of U+0085 here and of U+2028 and U+2029 below. The length checks
      // keep a sequence cut off at the end from being read past the text.
      cut(i, 2);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      cut(i, 3);
    } else {
      ++i;
    }
  }
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

std::string_view trimmed(std::string_view field) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!field.empty() && isSpace(field.front())) field.remove_prefix(1);
  while (!field.empty() && isSpace(field.back())) field.remove_suffix(1);
  // Drops one trailing slash, since mapPrefix expects the slash at the start of the remainder. A
  // lone "/" is kept.
  if (field.size() > 1 && field.back() == '/') field.remove_suffix(1);
  return field;
}

std::optional<std::string> mapPrefix(std::string_view path, std::string_view from, std::string_view to) {
  if (path.substr(0, from.size()) != from) return std::nullopt;
  // The prefix must end at a path component: "/Users" matches "/Users" and "/Users/a" but not
  // "/Users2".
  if (path.size() != from.size() && path[from.size()] != '/') return std::nullopt;
  return std::string(to) + std::string(path.substr(from.size()));
}

Foundation::URL mapURL(const Foundation::URL& url, std::string (FirmlinkTable::*map)(std::string_view) const,
                       const FirmlinkTable& table) {
  // Other URLs have no file path to translate and pass through.
  if (!url.isFileURL()) return url;
  auto path = (table.*map)(url.path());
  // Whether the result is a directory URL is judged from a trailing slash in the mapped path
  // alone, without asking the disk.
  bool isDirectory = !path.empty() && path.back() == '/';
  return Foundation::URL::fileURL(path, isDirectory);
}

}  // namespace

// The line "/Users", tab, "Users" becomes source "/Users" and destination
// "/System/Volumes/Data/Users". Lines without exactly two nonempty fields are skipped, so one bad
// line doesn't lose the rest.
std::vector<Firmlink> parseFirmlinks(std::string_view text) {
  std::vector<Firmlink> result;
  for (auto line : lines(text)) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      // Running one step past the end closes the last field, which has no tab after it. Repeated
      // tabs count as one, since empty fields aren't kept.
      if (i == line.size() || line[i] == '\t') {
        if (i > start) fields.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    }
    if (fields.size() != 2) continue;
    auto source = trimmed(fields[0]);
    auto destination = trimmed(fields[1]);
    if (source.empty() || destination.empty()) continue;
    std::string joined(kDataVolume);
    // Adds the slash only when the destination lacks one, so both spellings join the same way.
    if (destination.front() != '/') joined += '/';
    joined += destination;
    result.push_back(Firmlink{std::string(source), std::move(joined)});
  }
  return result;
}

FirmlinkTable FirmlinkTable::load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return FirmlinkTable();
  std::ostringstream text;
  text << file.rdbuf();
  // A read that breaks off partway gives an empty table rather than a partial one.
  if (file.bad()) return FirmlinkTable();
  return FirmlinkTable(parseFirmlinks(text.str()));
}

std::string FirmlinkTable::firmlink(std::string_view path) const {
  // The first matching entry wins, so the file's order decides when one source lies inside
  // another.
  for (const auto& link : firmlinks_) {
    if (auto mapped = mapPrefix(path, link.source, link.destination)) return *mapped;
  }
  return std::string(path);
}

// The reverse of firmlink: "/System/Volumes/Data/Users/a" becomes "/Users/a" with the entry from
// the parseFirmlinks example.
std::string FirmlinkTable::resolvingFirmlink(std::string_view path) const {
  for (const auto& link : firmlinks_) {
    if (auto mapped = mapPrefix(path, link.destination, link.source)) return *mapped;
  }
  return std::string(path);
}

Foundation::URL FirmlinkTable::firmlink(const Foundation::URL& url) const {
  return mapURL(url, static_cast<std::string (FirmlinkTable::*)(std::string_view) const>(&FirmlinkTable::firmlink),
                *this);
}

Foundation::URL FirmlinkTable::resolvingFirmlink(const Foundation::URL& url) const {
  return mapURL(url,
                static_cast<std::string (FirmlinkTable::*)(std::string_view) const>(&FirmlinkTable::resolvingFirmlink),
                *this);
}

const FirmlinkTable& firmlinks() {
  // Loaded once, on first use; later changes to the file aren't seen by this process.
  static const FirmlinkTable table = FirmlinkTable::load(std::string(kFirmlinksPath));
  return table;
}

namespace {

// A test's replacement of the process's table; nothing in the program.
// Never destroyed: pool threads may map paths while the process exits.
std::atomic<std::shared_ptr<const FirmlinkTable>>& replacedFirmlinks() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const FirmlinkTable>>> replaced;
  return *replaced;
}

// Runs `map` on the table in use, kept alive while it runs.
template <class F>
auto withFirmlinks(F map) {
  // The local shared pointer holds the replacement until `map` returns, even if another thread
  // swaps it meanwhile.
  if (auto replaced = replacedFirmlinks().load()) return map(*replaced);
  return map(firmlinks());
}

}  // namespace

void replaceFirmlinksForTesting(std::optional<FirmlinkTable> table) {
  // Passing no table stores null, which brings the loaded table back into use.
  replacedFirmlinks().store(table ? std::make_shared<const FirmlinkTable>(std::move(*table)) : nullptr);
}

std::string firmlink(std::string_view path) {
  return withFirmlinks([path](const FirmlinkTable& table) { return table.firmlink(path); });
}
std::string resolvingFirmlink(std::string_view path) {
  return withFirmlinks([path](const FirmlinkTable& table) { return table.resolvingFirmlink(path); });
}
Foundation::URL firmlink(const Foundation::URL& url) {
  return withFirmlinks([&url](const FirmlinkTable& table) { return table.firmlink(url); });
}
Foundation::URL resolvingFirmlink(const Foundation::URL& url) {
  return withFirmlinks([&url](const FirmlinkTable& table) { return table.resolvingFirmlink(url); });
}

std::string resolvingSymlinks(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath needs the path to exist, so a missing file keeps its path as given.
  if (::realpath(path.c_str(), resolved)) return resolved;
  return path;
}

namespace {
// Empty for URLs that aren't file URLs and for any stat failure, so a file that can't be reached
// looks the same as a missing one.
std::optional<struct stat> statOf(const Foundation::URL& url) {
  if (!url.isFileURL()) return std::nullopt;
  struct stat info {};
  if (::stat(resolvingSymlinks(url.path()).c_str(), &info) != 0) return std::nullopt;
  return info;
}
}  // namespace

// True for directories as well, since the type isn't examined.
bool fileExists(const Foundation::URL& url) { return statOf(url).has_value(); }

bool directoryExists(const Foundation::URL& url) {
  auto info = statOf(url);
  return info && S_ISDIR(info->st_mode);
}

}  // namespace tolvane::FileManager
