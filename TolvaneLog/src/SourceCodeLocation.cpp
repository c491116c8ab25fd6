/*
 * Renders source locations and log levels as text, maps levels to system log types and byte codes,
 * and hashes locations for unordered containers.
 */
#include "TolvaneLog/SourceCodeLocation.hpp"

#include <fmt/format.h>

#include "TolvaneLog/Level.hpp"

namespace tolvane::Log {

// The separate flag tells "App/" with nothing after the slash from plain "App".
std::string FileID::text() const {
  std::string text(module_);
  if (hasSlash_) {
    text.push_back('/');
    text.append(rest_);
  }
  return text;
}

std::string SourceCodeLocation::description() const {
  std::string id = file.text();
  std::string_view whole(id);
  std::string_view module = whole;
  std::string_view name;
  if (auto slash = whole.find('/'); slash != std::string_view::npos) {
    module = whole.substr(0, slash);
    std::string_view afterSlash = whole.substr(slash + 1);
    auto dot = afterSlash.rfind('.');
    name = dot == std::string_view::npos ? afterSlash : afterSlash.substr(0, dot);
  }
  std::string text(module);
  if (!name.empty()) {
    if (!text.empty()) text.push_back('/');
    text.append(name);
  }
  if (!function.empty()) {
    if (!text.empty()) text.push_back('.');
    text.append(function);
  }
  return fmt::format("{} {}:{}", text, line, column);
}

std::string_view description(Level level) {
  switch (level) {
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::warning:
      return "warning";
    case Level::error:
      return "error";
    case Level::fault:
      return "fault";
  }
  return "debug";
}

SystemLogType system(Level level) {
  switch (level) {
    case Level::debug:
      return SystemLogType::debug;
    case Level::info:
      return SystemLogType::info;
    case Level::warning:
      // The default type stands for warnings and, below, for a value outside the enumeration.
      return SystemLogType::default_;
    case Level::error:
      return SystemLogType::error;
    case Level::fault:
      return SystemLogType::fault;
  }
  return SystemLogType::default_;
}

std::uint8_t logEntry(Level level) { return static_cast<std::uint8_t>(static_cast<int>(level) + 1); }

}  // namespace tolvane::Log

std::size_t std::hash<tolvane::Log::SourceCodeLocation>::operator()(
    const tolvane::Log::SourceCodeLocation& location) const noexcept {
  std::size_t h = std::hash<std::string>{}(location.file.text());
  h = h * 1000003u ^ std::hash<std::string_view>{}(location.function);
  h = h * 1000003u ^ std::hash<std::uint64_t>{}(location.line);
  return h * 1000003u ^ std::hash<std::uint64_t>{}(location.column);
}
