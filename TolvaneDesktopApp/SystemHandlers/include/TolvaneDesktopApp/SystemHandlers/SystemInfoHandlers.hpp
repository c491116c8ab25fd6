#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/Records/SystemRequests.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The questions about the machine the pages cannot ask themselves: the
// selectable input sources, the machine's identity, the displays with their
// Dock and menu bar, and the memory of the application and its children.
namespace tolvane::SystemHandlers {

// "system.getAvailableInputSources" (main actor): the selectable keyboard
// sources, ASCII-capable ones only unless `asciiOnly` is false.
struct SystemGetAvailableInputSourcesHandler {
  struct Input {
    std::optional<bool> asciiOnly;
  };
  static constexpr std::string_view method = "system.getAvailableInputSources";
  using Output = SystemGetAvailableInputSourcesRequestOutput;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemGetAvailableInputSourcesHandler::Input, (), (asciiOnly))

// Whether every language of the list names a locale written in the Latin
// script (a code without a script takes its likely one); false for an
// empty list.
bool isExclusivelyLatin(const std::vector<std::string>& languages);

// "system.getComputerSystemInfo": the hardware identifiers and the
// computer's name; null without the identifiers.
struct SystemGetComputerSystemInfoHandler {
  static constexpr std::string_view method = "system.getComputerSystemInfo";
  using Output = std::optional<SystemGetComputerSystemInfoRequestOutput>;
  static Async<Output> handle(IPCComponent source);
};

// Where a screen's Dock sits, as its frames tell.
enum class DockPosition : std::uint8_t { left, bottom, right, none };
// None when the Dock's rectangle is empty or misses the frame; else by the
// side the visible frame gives up.
DockPosition dockPosition(const Foundation::CGRect& frame, const Foundation::CGRect& visibleFrame,
                          const Foundation::CGRect& dockRect);

// One display entry: `name` the screen's, its frames in platform
// coordinates converted to top-left ones against the primary screen's
// height `primaryHeight`, its Dock and menu bar as `chrome`.
SystemGetDisplaysRequestOutput::Display displayEntry(const std::string& name, const Foundation::CGRect& frame,
                                                     const Foundation::CGRect& visibleFrame,
                                                     const Foundation::CGRect& dockRect, double primaryHeight,
                                                     bool isCurrent);

// "system.getDisplays" (main actor): every screen in top-left points, with
// its Dock and menu bar.
struct SystemGetDisplaysHandler {
  static constexpr std::string_view method = "system.getDisplays";
  using Output = SystemGetDisplaysRequestOutput;
  static Async<Output> handle(IPCComponent source);
};

// Bytes in MiB, rounded to two places, halves away from zero.
double mebibytes(std::uint64_t bytes);
// The category of a memory region's user tag ("Heap", "Stack", …, "Other").
std::string_view vmRegionCategory(std::int64_t userTag);
// The user tag this system gives a mapping of /proc/<pid>/smaps by its name:
// the heap and anonymous memory 1, a stack 30, a shared object 33, another
// file 42, anything else 0.
std::int64_t mappingUserTag(std::string_view name);
// The process's own figures from its status and smaps texts; nothing when
// the status lacks them.
std::optional<ProcessMemoryDetailOutput> taskMemoryDetail(std::string_view status, std::string_view smaps);
// The physical footprint a status text gives (RssAnon + VmSwap), in bytes.
std::optional<std::uint64_t> statusFootprint(std::string_view status);
// Regions of an smaps text by category, largest dirty first.
std::vector<VMRegionOutput> vmRegionUsage(std::string_view smaps);
// The allocator's one zone ("DefaultMallocZone"); none when nothing is in use.
std::vector<MallocZoneOutput> mallocZoneUsage();
// A child's role by its executable path ("executable" without one).
std::string processRole(const std::optional<std::string>& executablePath);
// The direct children (at most 256) with their footprints, from `proc`.
std::vector<ProcessMemoryUsageEntryOutput> childProcessFootprints(const std::filesystem::path& proc);
// The memory reply from `proc` ("/proc"), or nothing when the process's
// own status cannot be read.
std::optional<SystemGetProcessMemoryUsageRequestOutput> processMemoryUsage(const std::filesystem::path& proc);

// "system.getProcessMemoryUsage": the application and its children, or
// null.
struct SystemGetProcessMemoryUsageHandler {
  static constexpr std::string_view method = "system.getProcessMemoryUsage";
  using Output = std::optional<SystemGetProcessMemoryUsageRequestOutput>;
  static Async<Output> handle(IPCComponent source);
};

}  // namespace tolvane::SystemHandlers
