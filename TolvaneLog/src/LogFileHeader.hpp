#pragma once

#include <sys/stat.h>
#include <cstdint>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Bundle.hpp"
#include "Foundation/Date.hpp"
#include "TolvaneLog/LogFile.hpp"

// The parts of the log file that tests reach directly: the header report as
// data, the formats, the Linux facts and the pruning walk.
namespace tolvane::Log::FileDetail {

// The rows of the header; the raw value is the row label.
enum class HeaderField {
  process,
  path,
  identifier,
  version,
  dateTime,
  launchTime,
  hardwareModel,
  osVersion,
  memory,
  cpu,
  architecture,
  driveCapacity,
  driveFreeSpace,
  timeAwakeSinceBoot,
  timeSinceWake,
};

std::string_view rawValue(HeaderField field);
std::optional<HeaderField> headerFieldFromRawValue(std::string_view text);

using HeaderValues = std::map<HeaderField, std::string>;

// The report: title and dash lines, the three sections, the caller's rows,
// the closing dash line and a final line feed. A field missing in `values`
// reads "unknown".
std::string headerReport(std::string_view displayName, const HeaderValues& values,
                         const File::CustomHeader& customHeader);

// The display name: the localised, then the plain "CFBundleDisplayName", the
// localised, then the plain "CFBundleName", the bundle identifier, else the
// process name.
std::string displayName(const std::optional<Foundation::Bundle>& bundle, std::string_view processName);

// Gathers every value of the running process and machine for a header dated
// `date`.
HeaderValues gatherHeaderValues(Foundation::Date date, const std::optional<Foundation::Bundle>& bundle);

// "ARM", "Intel" or the machine name in capitals; "unknown" without one.
std::string architectureName(const std::optional<std::string>& machine);

// The distribution's pretty name and, in brackets, the kernel release.
std::string osVersionText(const std::optional<std::string>& prettyName,
                          const std::optional<std::string>& kernelRelease);

// Reads PRETTY_NAME from an os-release file's text.
std::optional<std::string> prettyNameFromOSRelease(std::string_view text);

// Whole seconds from `wake` to `date`, negative results as 0; "unknown"
// without a wake moment.
std::string timeSinceWakeText(Foundation::Date date, std::optional<Foundation::Date> wake);

// Byte counts in 1,024-based units ("16 GB", "1.5 MB", "512 bytes").
std::string byteCountString(std::int64_t bytes);

// "yyyy-MM-dd HH:mm:ss.SSSS Z" in the current time zone.
std::string headerDateString(Foundation::Date date);
// "yyyy-MM-dd HH.mm.ss" and the zone offset ("+0100") in the current zone.
std::string fileNameDateString(Foundation::Date date);

// Reads an item's creation time, or its modification time where the file
// system records no creation time; none when its attributes cannot be read.
// Never follows a symbolic link.
using CreationDateReader = std::function<std::optional<Foundation::Date>(const std::filesystem::path&)>;
std::optional<Foundation::Date> creationDate(const std::filesystem::path& path);
// The same from attributes already read.
std::optional<Foundation::Date> creationDateFromAttributes(const struct statx& attributes);

// Where the category of a dated log file's name ends: the first "-" that
// starts "YYYY-MM-DD HH.MM.SS" (ASCII digits) with ".log" ending the name
// after it; none for a name of no category.
std::optional<std::size_t> datedLogNameCategoryEnd(std::string_view name);

// The pruning walk with a given reader of creation times.
void clearOldEntries(const std::filesystem::path& directory, std::optional<Foundation::Date> olderThan,
                     std::int64_t maxFilesPerCategory, const CreationDateReader& readCreationDate);

// One calendar month before `now` in the current calendar and zone.
std::optional<Foundation::Date> oneMonthBefore(Foundation::Date now);

}  // namespace tolvane::Log::FileDetail
