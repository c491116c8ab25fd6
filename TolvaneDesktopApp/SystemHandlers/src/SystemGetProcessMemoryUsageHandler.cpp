#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "TolvaneDesktopApp/SystemHandlers/SystemInfoHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

namespace {

// The most of one /proc file read: a large process's smaps is a few MiB.
constexpr std::size_t kProcFileCap = std::size_t{64} << 20;
constexpr std::size_t kMaximumChildren = 256;

// The whole text of a /proc file: opened without blocking and without
// following a link, only a regular file, up to the cap; nothing otherwise.
std::optional<std::string> readProcFile(const std::filesystem::path& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return std::nullopt;
  }
  std::string text;
  std::array<char, 65536> buffer{};
  while (text.size() < kProcFileCap) {
    auto count = ::read(descriptor, buffer.data(), std::min(buffer.size(), kProcFileCap - text.size()));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      ::close(descriptor);
      return std::nullopt;
    }
    if (count == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  return text;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// "<number> kB" in bytes; nothing for anything else (or one too large).
std::optional<std::uint64_t> kilobytes(std::string_view value) {
  value = trimmed(value);
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end == value.data()) return std::nullopt;
  if (trimmed(std::string_view(end, static_cast<std::size_t>(value.data() + value.size() - end))) != "kB") {
    return std::nullopt;
  }
  if (number > UINT64_MAX / 1024) return std::nullopt;
  return number * 1024;
}

// The "Key: value kB" lines of a status or smaps text.
template <class F>
void forEachSizeLine(std::string_view text, F&& body) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    start = end + 1;
    if (trimmed(line).empty()) continue;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      body(line, std::string_view{}, std::optional<std::uint64_t>{}, false);
      continue;
    }
    auto key = line.substr(0, colon);
    // A mapping's header line holds no colon before its address range ends.
    const bool header = key.find(' ') != std::string_view::npos || key.find('-') != std::string_view::npos;
    body(line, key, header ? std::nullopt : kilobytes(line.substr(colon + 1)), header);
  }
}

std::map<std::string, std::uint64_t, std::less<>> statusSizes(std::string_view status) {
  std::map<std::string, std::uint64_t, std::less<>> sizes;
  forEachSizeLine(status, [&](std::string_view, std::string_view key, std::optional<std::uint64_t> size, bool header) {
    if (!header && size) sizes.insert_or_assign(std::string(key), *size);
  });
  return sizes;
}

std::uint64_t sizeOr0(const std::map<std::string, std::uint64_t, std::less<>>& sizes, std::string_view key) {
  auto found = sizes.find(key);
  return found == sizes.end() ? 0 : found->second;
}

double roundedToHundredths(double value) { return std::round(value * 100) / 100; }

}  // namespace

double mebibytes(std::uint64_t bytes) { return roundedToHundredths(static_cast<double>(bytes) / 1024.0 / 1024.0); }

std::string_view vmRegionCategory(std::int64_t userTag) {
  switch (userTag) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
      return "Heap";
    case 11:
    case 30:
      return "Stack";
    case 33:
    case 36:
    case 40:
    case 41:
    case 43:
    case 62:
    case 63:
      return "Frameworks";
    case 42:
    case 45:
    case 46:
    case 65:
      return "Images";
    case 51:
    case 67:
      return "IOKit";
    case 53:
    case 54:
    case 55:
    case 80:
      return "JavaScript";
    case 60:
    case 61:
    case 240:
    case 242:
    case 243:
    case 244:
      return "Graphics";
    case 73:
      return "Network";
    default:
      return "Other";
  }
}

std::int64_t mappingUserTag(std::string_view name) {
  if (name.empty() || name == "[heap]") return 1;
  if (name == "[stack]") return 30;
  if (!name.starts_with('/')) return 0;
  auto base = name.substr(name.rfind('/') + 1);
  // "libc.so.6", "libz.so"; a deleted file keeps its kind.
  auto so = base.find(".so");
  if (so != std::string_view::npos && (so + 3 == base.size() || base[so + 3] == '.' || base[so + 3] == ' ')) return 33;
  return 42;
}

std::vector<VMRegionOutput> vmRegionUsage(std::string_view smaps) {
  struct Sums {
    std::uint64_t dirty = 0;
    std::uint64_t swapped = 0;
    std::uint64_t resident = 0;
  };
  std::vector<std::pair<std::string_view, Sums>> categories;
  Sums* current = nullptr;
  forEachSizeLine(smaps,
                  [&](std::string_view line, std::string_view key, std::optional<std::uint64_t> size, bool header) {
                    if (header || key.empty()) {
                      // "address perms offset dev inode [name]": the name is the sixth field.
                      std::string_view rest = line;
                      for (int field = 0; field < 5; ++field) {
                        rest = trimmed(rest);
                        auto space = rest.find_first_of(" \t");
                        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space);
                      }
                      auto category = vmRegionCategory(mappingUserTag(trimmed(rest)));
                      auto found = std::find_if(categories.begin(), categories.end(),
                                                [&](const auto& entry) { return entry.first == category; });
                      if (found == categories.end()) {
                        categories.emplace_back(category, Sums{});
                        current = &categories.back().second;
                      } else {
                        current = &found->second;
                      }
                      return;
                    }
                    if (!current || !size) return;
                    if (key == "Shared_Dirty" || key == "Private_Dirty") current->dirty += *size;
                    if (key == "Swap") current->swapped += *size;
                    if (key == "Rss") current->resident += *size;
                  });
  std::vector<VMRegionOutput> rows;
  for (const auto& [category, sums] : categories) {
    rows.push_back({std::string(category), mebibytes(sums.dirty), mebibytes(sums.swapped), mebibytes(sums.resident)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.dirtyMB > b.dirtyMB; });
  return rows;
}

std::vector<MallocZoneOutput> mallocZoneUsage() {
  const auto info = ::mallinfo2();
  const std::uint64_t inUse = info.uordblks + info.hblkhd;
  if (inUse == 0) return {};
  return {{"DefaultMallocZone", mebibytes(inUse), mebibytes(info.arena + info.hblkhd)}};
}

std::optional<std::uint64_t> statusFootprint(std::string_view status) {
  auto sizes = statusSizes(status);
  if (!sizes.contains("RssAnon")) return std::nullopt;
  return sizeOr0(sizes, "RssAnon") + sizeOr0(sizes, "VmSwap");
}

std::optional<ProcessMemoryDetailOutput> taskMemoryDetail(std::string_view status, std::string_view smaps) {
  auto sizes = statusSizes(status);
  for (std::string_view required : {"VmSize", "VmRSS", "RssAnon"}) {
    if (!sizes.contains(required)) return std::nullopt;
  }
  ProcessMemoryDetailOutput detail;
  detail.virtualSizeMB = mebibytes(sizeOr0(sizes, "VmSize"));
  detail.residentSizeMB = mebibytes(sizeOr0(sizes, "VmRSS"));
  detail.residentPeakMB = mebibytes(sizeOr0(sizes, "VmHWM"));
  detail.internalMB = mebibytes(sizeOr0(sizes, "RssAnon"));
  detail.externalMB = mebibytes(sizeOr0(sizes, "RssFile") + sizeOr0(sizes, "RssShmem"));
  detail.compressedMB = mebibytes(sizeOr0(sizes, "VmSwap"));
  detail.purgeableMB = 0;
  detail.vmRegions = vmRegionUsage(smaps);
  detail.mallocZones = mallocZoneUsage();
  return detail;
}

std::string processRole(const std::optional<std::string>& executablePath) {
  if (!executablePath) return "executable";
  std::string lower = *executablePath;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (lower.find("node") != std::string::npos) return "backend";
  if (lower.find("webcontent") != std::string::npos || lower.find("webkit") != std::string::npos) return "webview";
  return "executable";
}

std::vector<ProcessMemoryUsageEntryOutput> childProcessFootprints(const std::filesystem::path& proc) {
  std::vector<std::string> pids;
  std::error_code error;
  std::filesystem::directory_iterator tasks(proc / "self" / "task", error);
  for (auto end = std::filesystem::directory_iterator(); !error && tasks != end && pids.size() < kMaximumChildren;
       tasks.increment(error)) {
    auto children = readProcFile(tasks->path() / "children");
    if (!children) continue;
    std::string_view rest = *children;
    while (pids.size() < kMaximumChildren) {
      rest = trimmed(rest);
      if (rest.empty()) break;
      auto space = rest.find(' ');
      auto pid = rest.substr(0, space);
      // Process ids are digits only: anything else names no folder of ours.
      if (!pid.empty() && std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        pids.emplace_back(pid);
      }
      if (space == std::string_view::npos) break;
      rest = rest.substr(space);
    }
  }
  std::vector<ProcessMemoryUsageEntryOutput> entries;
  for (const auto& pid : pids) {
    auto status = readProcFile(proc / pid / "status");
    auto footprint = status ? statusFootprint(*status) : std::nullopt;
    if (!footprint) continue;
    std::optional<std::string> path;
    std::error_code linkError;
    auto target = std::filesystem::read_symlink(proc / pid / "exe", linkError);
    if (!linkError) path = target.string();
    entries.push_back({processRole(path), mebibytes(*footprint)});
  }
  return entries;
}

std::optional<SystemGetProcessMemoryUsageRequestOutput> processMemoryUsage(const std::filesystem::path& proc) {
  auto status = readProcFile(proc / "self" / "status");
  if (!status) return std::nullopt;
  auto footprint = statusFootprint(*status);
  auto smaps = readProcFile(proc / "self" / "smaps");
  auto detail = taskMemoryDetail(*status, smaps ? *smaps : std::string());
  if (!footprint || !detail) return std::nullopt;
  SystemGetProcessMemoryUsageRequestOutput output;
  output.processes.push_back({"executable", mebibytes(*footprint)});
  for (auto& child : childProcessFootprints(proc)) output.processes.push_back(std::move(child));
  double total = 0;
  for (const auto& entry : output.processes) total += entry.footprint;
  output.totalFootprint = roundedToHundredths(total);
  output.detail = std::move(*detail);
  return output;
}

Async<std::optional<SystemGetProcessMemoryUsageRequestOutput>> SystemGetProcessMemoryUsageHandler::handle(
    IPCComponent /*source*/) {
  co_return processMemoryUsage(*services().procFolder);
}

}  // namespace tolvane::SystemHandlers
