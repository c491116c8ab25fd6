/*
 * Builds the header text of a log file from facts about the running process and the Linux machine
 * it runs on. Gathering and layout are separate steps: one pass collects strings into a map keyed
 * by field, leaving out most of what it cannot read, and a pure formatter later turns that map
 * into aligned rows. The small text helpers between them take plain values, so they work without
 * touching the system. Dates go through two formatters that live for the whole process and follow
 * the host's time zone under a lock.
 */
#include "LogFileHeader.hpp"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "Foundation/SystemFacts.hpp"
#include "HostTimeZone.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::Log::FileDetail {

namespace {

// Serves lookups in both directions and sets the label column width, so labels must be unique and
// every field needs an entry. The count is part of the type: with an entry missing the array still
// compiles and ends in a zeroed pair whose label is empty.
constexpr std::array<std::pair<HeaderField, std::string_view>, 15> kLabels{{
    {HeaderField::process, "Process"},
    {HeaderField::path, "Path"},
    {HeaderField::identifier, "Identifier"},
    {HeaderField::version, "Version"},
    {HeaderField::dateTime, "Date/Time"},
    {HeaderField::launchTime, "Launch Time"},
    {HeaderField::hardwareModel, "Hardware Model"},
    {HeaderField::osVersion, "OS Version"},
    {HeaderField::memory, "Memory"},
    {HeaderField::cpu, "CPU"},
    {HeaderField::architecture, "Architecture"},
    {HeaderField::driveCapacity, "Drive Capacity"},
    {HeaderField::driveFreeSpace, "Drive Free Space"},
    {HeaderField::timeAwakeSinceBoot, "Time Awake Since Boot"},
    {HeaderField::timeSinceWake, "Time Since Wake"},
}};

// Decides what is printed and in which order. A field left out here does not reach the report even
// when a value was gathered for it.
constexpr std::array<std::initializer_list<HeaderField>, 3> kSections{{
    {HeaderField::process, HeaderField::path, HeaderField::identifier, HeaderField::version},
    {HeaderField::dateTime, HeaderField::launchTime, HeaderField::hardwareModel, HeaderField::osVersion,
     HeaderField::memory, HeaderField::cpu, HeaderField::architecture, HeaderField::driveCapacity,
     HeaderField::driveFreeSpace},
    {HeaderField::timeAwakeSinceBoot, HeaderField::timeSinceWake},
}};

constexpr std::string_view kUnknown = "unknown";

std::string trimmed(std::string_view text) {
  // The cast matters because isspace is undefined for negative values, which bytes of UTF-8 text
  // can be where char is signed.
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A date format of the current time zone, guarded by a lock (ICU formats are
// not safe for concurrent use) and re-zoned when the host's zone changes.
class ZonedDateFormat {
 public:
  explicit ZonedDateFormat(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern),
                                                      icu::Locale("en_US_POSIX@calendar=iso8601"), status);
    if (U_FAILURE(status)) format_.reset();
  }

  std::string string(Foundation::Date date) {
    // Rounds to whole microseconds before cutting down to milliseconds. A time such as 1.001 s may
    // be stored as a double slightly below that value, and flooring it directly could give 1000
    // ms; rounding first gives 1001000 µs and so 1001 ms. A true fraction is still cut: 0.0019 s
    // becomes 1 ms.
    UDate millis = std::floor(std::round(date.timeIntervalSince1970() * 1e6) / 1000.0);
    // The zone is looked up on each call and before the lock is taken, so other threads do not
    // wait for the detection.
    std::unique_ptr<icu::TimeZone> zone = detectHostTimeZone();
    std::lock_guard lock(mutex_);
    if (!format_) return {};
    // Without a detected zone the formatter keeps the one it last used.
    if (zone) {
      icu::UnicodeString id;
      zone->getID(id);
      // The flag covers the first call, when an empty stored ID could otherwise compare equal and
      // the zone would not be set.
      if (!zoneSet_ || id != zoneID_) {
        zoneID_ = id;
        zoneSet_ = true;
        // The formatter takes ownership of the zone, hence the release. The ID was copied out
        // beforehand because the pointer is empty from here on.
        format_->adoptTimeZone(zone.release());
      }
    }
    icu::UnicodeString text;
    format_->format(millis, text);
    std::string out;
    text.toUTF8String(out);
    return out;
  }

 private:
  // Guards the formatter together with the zone ID and flag that describe its current zone; the
  // three must change as one.
  std::mutex mutex_;
  std::unique_ptr<icu::SimpleDateFormat> format_;
  icu::UnicodeString zoneID_;
  bool zoneSet_ = false;
};

struct UnameFacts {
  std::optional<std::string> machine;
  std::optional<std::string> release;
};

// When uname fails both facts are absent, which later gives an architecture of "unknown" and an OS
// text without a kernel release in brackets.
UnameFacts unameFacts() {
  utsname names{};
  if (uname(&names) != 0) return {};
  auto field = [](const char* text) -> std::optional<std::string> {
    std::string value = trimmed(text);
    if (value.empty()) return std::nullopt;
    return value;
  };
  return {field(names.machine), field(names.release)};
}

// The first usable line in file order wins, whichever of the three keys it carries.
std::optional<std::string> cpuModelName() {
  std::ifstream stream("/proc/cpuinfo");
  std::string line;
  while (std::getline(stream, line)) {
    for (std::string_view key : {"model name", "Model", "Hardware"}) {
      if (line.rfind(key, 0) != 0) continue;
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string_view name = std::string_view(line).substr(key.size(), colon - key.size());
      // Only blanks may stand between the key and the colon, as in "model name : X". This rejects
      // longer names that merely begin with a key.
      if (!trimmed(name).empty()) continue;
      std::string value = trimmed(std::string_view(line).substr(colon + 1));
      if (!value.empty()) return value;
    }
  }
  return std::nullopt;
}

// The process's start time: its start in clock ticks after boot
// (/proc/self/stat) plus the boot time (/proc/stat).
std::optional<Foundation::Date> launchDate() {
  std::ifstream statStream("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(statStream)), std::istreambuf_iterator<char>());
  // The second field is the program name in brackets, which may itself hold spaces or brackets.
  // Searching for the last ")" skips it whole, so the remaining fields split cleanly on blanks and
  // begin at field 3.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // The state is field 3; the start time is field 22.
  unsigned long long startTicks = 0;
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return std::nullopt;
    if (index == 22) startTicks = std::stoull(field);
  }
  std::ifstream procStat("/proc/stat");
  std::string line;
  long long bootTime = -1;
  while (std::getline(procStat, line)) {
    if (line.rfind("btime ", 0) == 0) {
      bootTime = std::stoll(line.substr(6));
      break;
    }
  }
  long ticks = sysconf(_SC_CLK_TCK);
  if (bootTime < 0 || ticks <= 0) return std::nullopt;
  // With a boot time of 1000 s, 250 start ticks and 100 ticks per second, the result is 1002.5 s
  // after the epoch.
  return Foundation::Date::fromTimeIntervalSince1970(static_cast<double>(bootTime) +
                                                     static_cast<double>(startTicks) / static_cast<double>(ticks));
}

std::optional<std::string> executableFolder() {
  std::error_code error;
  // The overload with an error code reports a failed read through that code instead of throwing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path.parent_path().string();
}

}  // namespace

std::string_view rawValue(HeaderField field) {
  for (const auto& [candidate, label] : kLabels) {
    if (candidate == field) return label;
  }
  return {};
}

// The match is exact and case-sensitive: "CPU" finds its field, "cpu" finds none.
std::optional<HeaderField> headerFieldFromRawValue(std::string_view text) {
  for (const auto& [field, label] : kLabels) {
    if (label == text) return field;
  }
  return std::nullopt;
}

std::string headerReport(std::string_view displayName, const HeaderValues& values,
                         const File::CustomHeader& customHeader) {
  std::string title = std::string(displayName) + " Report";
  // The rule is 37 dashes wide and grows with a longer title, counted in characters so that it
  // fits names outside ASCII.
  std::string dashes(std::max<std::size_t>(37, characterCount(title)), '-');
  std::size_t longest = 0;
  for (const auto& [field, label] : kLabels) longest = std::max(longest, characterCount(label));
  // The caller's labels count towards the width too, so their values line up with the built-in
  // rows.
  for (const auto& [label, value] : customHeader) longest = std::max(longest, characterCount(label));
  std::size_t width = longest + 1;

  std::string text;
  auto line = [&text](std::string_view content) {
    text.append(content);
    text.push_back('\n');
  };
  auto row = [&](std::string_view label, std::string_view value) {
    std::size_t used = characterCount(label) + 1;
    // Values start in one column. With the built-in labels alone the longest has 21 characters, so
    // width is 22: "Path" uses 5 with its colon and gets 19 spaces, the longest uses 22 and gets
    // 2. The unsigned subtraction cannot wrap, because the longest label was taken over all the
    // labels printed here.
    std::size_t spaces = std::max<std::size_t>(2, width + 2 - used);
    text.append(label);
    text.push_back(':');
    text.append(spaces, ' ');
    text.append(value);
    text.push_back('\n');
  };
  line(dashes);
  line(title);
  line(dashes);
  line("");
  for (const auto& section : kSections) {
    for (HeaderField field : section) {
      auto found = values.find(field);
      row(rawValue(field), found == values.end() ? kUnknown : std::string_view(found->second));
    }
    line("");
  }
  // These rows follow the blank line that ends the last section, and the closing rule comes
  // straight after them.
  for (const auto& [label, value] : customHeader) row(label, value);
  line(dashes);
  return text;
}

std::string displayName(const std::optional<Foundation::Bundle>& bundle, std::string_view processName) {
  if (bundle) {
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
      if (auto name = bundle->localizedStringForInfoDictionaryKey(key)) return *name;
      if (auto name = bundle->stringForInfoDictionaryKey(key)) return *name;
    }
    if (auto identifier = bundle->bundleIdentifier()) return *identifier;
  }
  return std::string(processName);
}

// Matching is by substring in lower case, so "armv7l" gives "ARM" and "x86_64" gives "Intel",
// while "riscv64" falls through to "RISCV64".
std::string architectureName(const std::optional<std::string>& machine) {
  if (!machine) return std::string(kUnknown);
  std::string lower = *machine;
  std::string upper = *machine;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // Linux names 64-bit ARM "aarch64".
  if (lower.find("arm") != std::string::npos || lower.find("aarch64") != std::string::npos) return "ARM";
  if (lower.find("x86_64") != std::string::npos || lower.find("i386") != std::string::npos) return "Intel";
  return upper;
}

std::string osVersionText(const std::optional<std::string>& prettyName,
                          const std::optional<std::string>& kernelRelease) {
  std::string text = prettyName.value_or("Linux");
  if (kernelRelease) text += " (" + *kernelRelease + ")";
  return text;
}

std::optional<std::string> prettyNameFromOSRelease(std::string_view text) {
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = trimmed(std::string_view(line).substr(12));
    // One pair of matching quotes is removed before escapes are resolved, so an escaped quote
    // inside the value survives as a plain character.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Skips the backslash and keeps the character after it. A lone backslash at the very end has
      // nothing to escape and is kept.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped.push_back(value[i]);
    }
    unescaped = trimmed(unescaped);
    // The first PRETTY_NAME line settles the result; when its value is empty, later lines are not
    // tried.
    if (unescaped.empty()) return std::nullopt;
    return unescaped;
  }
  return std::nullopt;
}

std::string timeSinceWakeText(Foundation::Date date, std::optional<Foundation::Date> wake) {
  if (!wake) return std::string(kUnknown);
  double seconds = std::floor(date.timeIntervalSince(*wake));
  if (!std::isfinite(seconds)) return std::string(kUnknown);
  // Written as a negated test so that negative zero also becomes 0 and does not print with a minus
  // sign. An interval of 12.9 s reads "12 seconds", one of -3 s reads "0 seconds".
  if (!(seconds > 0)) seconds = 0;
  // Written from the double itself: no conversion to an integer can overflow.
  return fmt::format("{:.0f} seconds", seconds);
}

std::string byteCountString(std::int64_t bytes) {
  if (bytes == 0) return "Zero KB";
  if (bytes < 0) return fmt::format("{} bytes", bytes);
  if (bytes == 1) return "1 byte";
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  static constexpr std::array<std::string_view, 6> kUnits{"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // The bound keeps the index inside the unit table. The largest 64-bit count is about 8 EB, so
  // the table covers the whole range.
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  // Kilobytes without a fraction, megabytes with one digit, larger units with
  // two; trailing zeros are dropped.
  int digits = unit == 0 ? 0 : unit == 1 ? 1 : 2;
  std::string number = fmt::format("{:.{}f}", value, digits);
  // Zeros are dropped only after a decimal point; otherwise "10" KB would shrink to "1". For
  // 17179869184 bytes the value "16.00" becomes "16 GB", and 1572864 bytes give "1.5 MB".
  if (number.find('.') != std::string::npos) {
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
  }
  return number + " " + std::string(kUnits[unit]);
}

std::string headerDateString(Foundation::Date date) {
  // The static formatter is built once, on the first call. Times reach it in whole milliseconds,
  // so the fourth fraction digit is a padding zero: 123 ms prints as ".1230".
  static ZonedDateFormat format("yyyy-MM-dd HH:mm:ss.SSSS Z");
  return format.string(date);
}

std::string fileNameDateString(Foundation::Date date) {
  // Dots replace the colons in the time, and the offset is numeric even for UTC, where it reads
  // "+0000": a time ends like "14.07.09+0100".
  static ZonedDateFormat format("y-MM-dd HH.mm.ssxx");
  return format.string(date);
}

// Facts that cannot be read are mostly left out of the map, and the report then prints "unknown"
// for them. Architecture and time since wake store that word themselves.
HeaderValues gatherHeaderValues(Foundation::Date date, const std::optional<Foundation::Bundle>& bundle) {
  HeaderValues values;
  values[HeaderField::process] =
      fmt::format("{} [{}]", displayName(bundle, program_invocation_short_name), static_cast<long>(getpid()));
  if (bundle) {
    values[HeaderField::path] = bundle->bundlePath();
    if (auto identifier = bundle->bundleIdentifier()) values[HeaderField::identifier] = *identifier;
    if (auto version = bundle->stringForInfoDictionaryKey("CFBundleShortVersionString")) {
      values[HeaderField::version] = *version;
    }
  }
  values[HeaderField::dateTime] = headerDateString(date);
  if (auto launch = launchDate()) values[HeaderField::launchTime] = headerDateString(*launch);
  if (auto model = Foundation::hardwareModel()) values[HeaderField::hardwareModel] = *model;

  auto names = unameFacts();
  auto osRelease = Foundation::readSystemText("/etc/os-release");
  // The second path is tried only when the first cannot be read; a readable file without a pretty
  // name does not trigger it.
  if (!osRelease) osRelease = Foundation::readSystemText("/usr/lib/os-release");
  values[HeaderField::osVersion] =
      osVersionText(osRelease ? prettyNameFromOSRelease(*osRelease) : std::nullopt, names.release);

  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    // One factor is widened to 64 bits before multiplying, so the product does not depend on the
    // width of long. For example, 4194304 pages of 4096 bytes give "16 GB".
    values[HeaderField::memory] = byteCountString(static_cast<std::int64_t>(pages) * pageSize);
  }
  if (auto cpu = cpuModelName()) values[HeaderField::cpu] = *cpu;
  values[HeaderField::architecture] = architectureName(names.machine);

  // The volume of the bundle, or of the executable outside a bundle.
  std::optional<std::string> volumePath = bundle ? std::optional(bundle->bundlePath()) : executableFolder();
  struct statvfs volume {};
  if (volumePath && statvfs(volumePath->c_str(), &volume) == 0) {
    // Block counts from statvfs are in fragment units, so the fragment size comes first and the
    // block size only stands in when it is zero.
    auto blockSize = static_cast<std::int64_t>(volume.f_frsize ? volume.f_frsize : volume.f_bsize);
    values[HeaderField::driveCapacity] = byteCountString(static_cast<std::int64_t>(volume.f_blocks) * blockSize);
    // Uses the blocks available to unprivileged processes, which can be fewer than all the free
    // blocks.
    values[HeaderField::driveFreeSpace] = byteCountString(static_cast<std::int64_t>(volume.f_bavail) * blockSize);
  }

  // CLOCK_MONOTONIC does not count time spent asleep.
  timespec awake{};
  if (clock_gettime(CLOCK_MONOTONIC, &awake) == 0) {
    values[HeaderField::timeAwakeSinceBoot] = fmt::format("{} seconds", static_cast<std::int64_t>(awake.tv_sec));
  }
  // Linux keeps no wake moment.
  values[HeaderField::timeSinceWake] = timeSinceWakeText(date, std::nullopt);
  return values;
}

std::optional<Foundation::Date> oneMonthBefore(Foundation::Date now) {
  UErrorCode status = U_ZERO_ERROR;
  // The calendar adopts the released zone and becomes responsible for deleting it.
  std::unique_ptr<icu::Calendar> calendar(
      icu::Calendar::createInstance(detectHostTimeZone().release(), icu::Locale::getDefault(), status));
  if (U_FAILURE(status) || !calendar) return std::nullopt;
  calendar->setTime(now.timeIntervalSince1970() * 1000.0, status);
  // Calendar arithmetic, not a fixed number of days: in the Gregorian calendar, 31 March goes back
  // to the last day of February.
  calendar->add(UCAL_MONTH, -1, status);
  UDate result = calendar->getTime(status);
  // ICU calls do nothing once the status holds a failure, so a single check covers the three steps
  // above.
  if (U_FAILURE(status)) return std::nullopt;
  return Foundation::Date::fromTimeIntervalSince1970(result / 1000.0);
}

}  // namespace tolvane::Log::FileDetail
