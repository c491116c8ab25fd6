#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane {

// The URL scheme of the build's deep links ("tolvane-m"). Never empty; no
// other rule applies. A plain value.
class BuildURLScheme {
 public:
  // Stops the process when `rawValue` is empty (a programming error).
  explicit BuildURLScheme(std::string rawValue);

  // The scheme of the running program, read once from its build text; an
  // empty text stops the process at the first read.
  static const BuildURLScheme& tolvane();

  const std::string& rawValue() const { return rawValue_; }
  const std::string& description() const { return rawValue_; }

  friend bool operator==(const BuildURLScheme&, const BuildURLScheme&) = default;

 private:
  std::string rawValue_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::BuildURLScheme> {
  std::size_t operator()(const tolvane::BuildURLScheme& scheme) const noexcept {
    return std::hash<std::string>{}(scheme.rawValue());
  }
};
