#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The operating system a development build presents itself as, set by a
// developer in the ".emulated-os" file: a macOS or Windows major version.
// Other builds never emulate. A plain value; equal when kind and version are.
struct EmulatedOS {
  enum class Kind : std::uint8_t { macOS, windows };

  Kind kind = Kind::macOS;
  std::int64_t version = 0;

  static EmulatedOS macOS(std::int64_t version) { return {Kind::macOS, version}; }
  static EmulatedOS windows(std::int64_t version) { return {Kind::windows, version}; }

  bool operator==(const EmulatedOS&) const = default;

  // The version followed by ".0.0" (macOS) or ".0.0.0" (Windows).
  std::string versionString() const;
  // "macOS <version>" or "Windows <version>".
  std::string displayName() const;

  // The build's configuration folder: "<home>/.config/tolvane-m" followed by
  // "-<flavor>" for every flavor but production.
  static std::filesystem::path configurationDirectory(BuildFlavor flavor, const std::filesystem::path& home);
  // The emulation a build of `flavor` reads from "<configuration folder>/
  // .emulated-os": nothing outside development (the file is not read), and
  // nothing for a missing, unreadable or malformed file, a missing key, a
  // version that is no integer or a type other than "macOS" and "windows".
  // Nothing is logged.
  static std::optional<EmulatedOS> read(BuildFlavor flavor, const std::filesystem::path& home);
  // The process's emulation, read once on first use and fixed afterwards.
  static const std::optional<EmulatedOS>& current();
};

// The file's form: {"type": "macOS" | "windows", "version": <integer>},
// "type" written first; decoding reads "version" first, then "type"; other
// keys are ignored.
void encode(Encoder& encoder, const EmulatedOS& value);
EmulatedOS decode(Decoder& decoder, Tag<EmulatedOS>);
constexpr TypeNameDeclaration codingTypeName(Tag<EmulatedOS>) { return {"TolvaneDesktopApp", "EmulatedOS"}; }

// The build's source revision: the main bundle's information property-list
// text "GitCommitHash"; nothing when the program runs outside a bundle or
// the bundle lacks the key.
std::optional<std::string> gitCommitHash();

}  // namespace tolvane
