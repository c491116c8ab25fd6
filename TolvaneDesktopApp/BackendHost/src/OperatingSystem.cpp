#include "TolvaneDesktopApp/BackendHost/OperatingSystem.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <map>
#include <sstream>

namespace tolvane {

namespace {

// An os-release value: unquoted, or in double or single quotes; inside
// double quotes a backslash escapes the next character.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (value[index] == '\\' && index + 1 < value.size()) ++index;
      text.push_back(value[index]);
    }
    return text;
  }
  return std::string(value);
}

std::map<std::string, std::string, std::less<>> parseOSRelease(std::string_view text) {
  std::map<std::string, std::string, std::less<>> values;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    start = end + 1;
    auto equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
    values.insert_or_assign(std::string(line.substr(0, equals)), unquote(line.substr(equals + 1)));
  }
  return values;
}

// The machine type in the runtime's naming, as the runtime archives are
// named.
std::string architectureName(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x64";
  if (machine == "aarch64" || machine == "arm64") return "arm64";
  return std::string(machine);
}

std::optional<std::string> readText(const char* path) {
  std::ifstream stream(path);
  if (!stream) return std::nullopt;
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

}  // namespace

OperatingSystemFacts OperatingSystemFacts::macOS(std::int64_t major, std::int64_t minor, std::int64_t patch) {
  return {"macOS", std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch),
          macOSName(major, minor), "arm64"};
}

OperatingSystemFacts OperatingSystemFacts::fromOSRelease(std::string_view osRelease, std::string fallbackVersion,
                                                         std::string architecture) {
  auto values = parseOSRelease(osRelease);
  auto value = [&](std::string_view key) -> std::optional<std::string> {
    auto found = values.find(key);
    if (found == values.end() || found->second.empty()) return std::nullopt;
    return found->second;
  };
  return {"Linux", value("VERSION_ID").value_or(std::move(fallbackVersion)),
          value("PRETTY_NAME").value_or(value("NAME").value_or("Linux")), std::move(architecture)};
}

const OperatingSystemFacts& OperatingSystemFacts::current() {
  static const OperatingSystemFacts facts = [] {
    utsname names{};
    ::uname(&names);
    auto osRelease = readText("/etc/os-release");
    if (!osRelease) osRelease = readText("/usr/lib/os-release");
    return fromOSRelease(osRelease.value_or(""), names.release, architectureName(names.machine));
  }();
  return facts;
}

std::string macOSName(std::int64_t major, std::int64_t minor) {
  if (major < 10) return "Unknown";
  if (major == 10) {
    switch (minor) {
      case 14:
        return "Mojave";
      case 15:
        return "Catalina";
      case 16:
        return "Big Sur";
      default:
        return "Unknown";
    }
  }
  switch (major) {
    case 11:
      return "Big Sur";
    case 12:
      return "Monterey";
    case 13:
      return "Ventura";
    case 14:
      return "Sonoma";
    case 15:
      return "Sequoia";
    case 16:
    case 26:
      return "Tahoe";
    default:
      return "[Unreleased] macOS " + std::to_string(major);
  }
}

std::string operatingSystemVersionString(const OperatingSystemFacts& facts, const std::optional<EmulatedOS>& emulated) {
  return emulated ? emulated->versionString() : facts.versionString;
}

std::string realOperatingSystemVersionString(const OperatingSystemFacts& facts) { return facts.versionString; }

std::string operatingSystemName(const OperatingSystemFacts& facts, const std::optional<EmulatedOS>& emulated) {
  return emulated ? emulated->displayName() : facts.name;
}

std::string operatingSystemVersionString() {
  return operatingSystemVersionString(OperatingSystemFacts::current(), EmulatedOS::current());
}

std::string realOperatingSystemVersionString() {
  return realOperatingSystemVersionString(OperatingSystemFacts::current());
}

std::string operatingSystemName() {
  return operatingSystemName(OperatingSystemFacts::current(), EmulatedOS::current());
}

}  // namespace tolvane
