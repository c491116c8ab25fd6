#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"

namespace tolvane {

// What the running system says about itself, as the backend and the pages
// are told: the system's family ("macOS", "Linux"), its version text, its
// marketing name and the processor architecture in the runtime's naming
// ("arm64", "x64"). A plain value; `current()` is read once per process.
struct OperatingSystemFacts {
  std::string systemName;
  std::string versionString;
  std::string name;
  std::string architecture;

  bool operator==(const OperatingSystemFacts&) const = default;

  // A macOS system of that version: "<major>.<minor>.<patch>" and the name
  // from `macOSName`, on Apple silicon.
  static OperatingSystemFacts macOS(std::int64_t major, std::int64_t minor, std::int64_t patch);
  // A Linux system from the text of its os-release file: "VERSION_ID" as the
  // version (else `fallbackVersion`), "PRETTY_NAME" as the name (else
  // "NAME", else "Linux"); values may be quoted as the file's format allows.
  static OperatingSystemFacts fromOSRelease(std::string_view osRelease, std::string fallbackVersion,
                                            std::string architecture);
  // This machine's: /etc/os-release (else /usr/lib/os-release), the kernel's
  // release as the fallback version, the machine type from uname.
  static const OperatingSystemFacts& current();
};

// The marketing name of a macOS version: "Unknown" below 10; 10.14
// "Mojave", 10.15 "Catalina", 10.16 "Big Sur", other 10.x "Unknown"; 11
// "Big Sur", 12 "Monterey", 13 "Ventura", 14 "Sonoma", 15 "Sequoia", 16 and
// 26 "Tahoe"; every other major "[Unreleased] macOS <major>".
std::string macOSName(std::int64_t major, std::int64_t minor);

// The version text: the emulated one when there is an emulation, else the
// system's.
std::string operatingSystemVersionString(const OperatingSystemFacts& facts, const std::optional<EmulatedOS>& emulated);
// The system's version text, whatever is emulated (for crash reports).
std::string realOperatingSystemVersionString(const OperatingSystemFacts& facts);
// The name: the emulated system's display name when there is an emulation,
// else the system's.
std::string operatingSystemName(const OperatingSystemFacts& facts, const std::optional<EmulatedOS>& emulated);

// The same for this process (`OperatingSystemFacts::current()`,
// `EmulatedOS::current()`).
std::string operatingSystemVersionString();
std::string realOperatingSystemVersionString();
std::string operatingSystemName();

}  // namespace tolvane
