#include "TolvaneKit/Build/Version.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <boost/container_hash/hash.hpp>

#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Build/BuildIdentity.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneKit/Coding/Encoder.hpp"
#include "Values/DecimalInteger.hpp"

namespace tolvane {

Version::Version(std::int64_t major, std::int64_t minor, std::int64_t hotfix, std::optional<std::int64_t> internal)
    : major(major), minor(minor), hotfix(hotfix), internal(internal) {
  if (major < 0 || minor < 0 || hotfix < 0 || (internal && *internal < 0)) {
    Foundation::fatalError(fmt::format("Invalid semantic version: negative component in {}.{}.{}{}", major, minor,
                                       hotfix, internal ? fmt::format(".{}", *internal) : std::string()));
  }
}

Version::Version(const char* literal) {
  std::string_view text = literal ? literal : "";
  auto version = from(text);
  if (!version) Foundation::fatalError(fmt::format("Invalid semantic version '{}'", text));
  *this = *version;
}

std::optional<Version> Version::from(std::string_view text) {
  // At most three splits from the left: the fourth piece keeps any further
  // full stops and so never reads as a number when it has one.
  std::array<std::string_view, 4> pieces;
  std::size_t pieceCount = 0;
  while (true) {
    auto dot = text.find('.');
    if (pieceCount == 3 || dot == std::string_view::npos) {
      pieces[pieceCount++] = text;
      break;
    }
    pieces[pieceCount++] = text.substr(0, dot);
    text.remove_prefix(dot + 1);
  }
  std::vector<std::int64_t> numbers;
  for (std::size_t i = 0; i < pieceCount; ++i) {
    auto number = detail::parseDecimalInteger(pieces[i]);
    if (number && *number >= 0) numbers.push_back(*number);
  }
  if (numbers.size() == 3) return Version(numbers[0], numbers[1], numbers[2]);
  if (numbers.size() == 4) return Version(numbers[0], numbers[1], numbers[2], numbers[3]);
  return std::nullopt;
}

const Version& Version::current() {
  // Computed once, at the first read, from this program's own build text.
  static const Version version = [] {
    const char* text = _build_version();
    auto parsed = text ? from(text) : std::nullopt;
    if (!parsed) Foundation::fatalError(fmt::format("Invalid build version '{}'", text ? text : "(null)"));
    return *parsed;
  }();
  return version;
}

std::string Version::description() const {
  if (internal) return fmt::format("{}.{}.{}.{}", major, minor, hotfix, *internal);
  return fmt::format("{}.{}.{}", major, minor, hotfix);
}

void encode(Encoder& encoder, const Version& version) { encoder.singleValueContainer().encode(version.description()); }

Version decode(Decoder& decoder, Tag<Version>) {
  auto& container = decoder.singleValueContainer();
  auto version = Version::from(container.decode<std::string>());
  if (!version) throw dataCorruptedError(container, "Invalid semantic version");
  return *version;
}

}  // namespace tolvane

std::size_t std::hash<tolvane::Version>::operator()(const tolvane::Version& version) const noexcept {
  std::size_t seed = 0;
  boost::hash_combine(seed, version.major);
  boost::hash_combine(seed, version.minor);
  boost::hash_combine(seed, version.hotfix);
  boost::hash_combine(seed, version.internal.has_value());
  if (version.internal) boost::hash_combine(seed, *version.internal);
  return seed;
}
