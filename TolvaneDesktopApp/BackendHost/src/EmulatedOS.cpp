/*
 * Turns a small JSON file in the user's configuration folder into the operating system and version
 * to emulate, and formats these as text. current() runs read() once per process; read() picks the
 * folder by build flavour, loads the file with a size limit and hands the text to the decoder. A
 * missing, oversized or malformed file counts as no emulation, not as an error. gitCommitHash()
 * stands apart and reads a string from the main bundle.
 */
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "Foundation/Bundle.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kMacOS = "macOS";
constexpr std::string_view kWindows = "windows";
// A developer's small file; anything larger is not one.
constexpr std::size_t kFileLimit = std::size_t{64} * 1024;

// The whole file, read without following a link at its place; nothing when
// it is missing, unreadable or over the limit.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer{};
  while (true) {
    auto count = ::read(fd, buffer.data(), buffer.size());
    // A negative count is tested first, so the cast does not see one. Testing before the append
    // keeps text within the limit: exactly 65536 bytes pass, one more rejects the file.
    if (count < 0 || text.size() + static_cast<std::size_t>(count) > kFileLimit) {
      ::close(fd);
      return std::nullopt;
    }
    if (count == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::string EmulatedOS::versionString() const {
  return std::to_string(version) + (kind == Kind::macOS ? ".0.0" : ".0.0.0");
}

std::string EmulatedOS::displayName() const {
  return (kind == Kind::macOS ? "macOS " : "Windows ") + std::to_string(version);
}

std::filesystem::path EmulatedOS::configurationDirectory(BuildFlavor flavor, const std::filesystem::path& home) {
  switch (flavor) {
    case BuildFlavor::development:
      return home / ".config" / "tolvane-m-development";
    case BuildFlavor::internal:
      return home / ".config" / "tolvane-m-internal";
    case BuildFlavor::staging:
      return home / ".config" / "tolvane-m-staging";
    case BuildFlavor::production:
      break;
  }
  return home / ".config" / "tolvane-m";
}

std::optional<EmulatedOS> EmulatedOS::read(BuildFlavor flavor, const std::filesystem::path& home) {
  // Other flavours do not touch the file, even if one lies in their folder.
  if (flavor != BuildFlavor::development) return std::nullopt;
  auto text = readSmallFile(configurationDirectory(flavor, home) / ".emulated-os");
  if (!text) return std::nullopt;
  try {
    return JSONDecoder().decode<EmulatedOS>(*text);
  } catch (const Foundation::Error&) {
    return std::nullopt;
  }
}

const std::optional<EmulatedOS>& EmulatedOS::current() {
  // Read on first use; a later edit of the file needs a restart to show.
  static const std::optional<EmulatedOS> current =
      read(currentBuildFlavor(), Foundation::homeDirectoryForCurrentUser());
  return current;
}

void encode(Encoder& encoder, const EmulatedOS& value) {
  auto container = encoder.container();
  // Writes the keys and spellings that decode() expects, for example
  // {"type":"macOS","version":15}, so the two must change together.
  container.encode(std::string(value.kind == EmulatedOS::Kind::macOS ? kMacOS : kWindows), CodingKeyRef("type"));
  container.encode(value.version, CodingKeyRef("version"));
}

EmulatedOS decode(Decoder& decoder, Tag<EmulatedOS>) {
  auto container = decoder.container();
  auto version = container.decode<std::int64_t>(CodingKeyRef("version"));
  auto type = container.decode<std::string>(CodingKeyRef("type"));
  // The match is case-sensitive: "Windows" with a capital letter throws.
  if (type == kMacOS) return EmulatedOS::macOS(version);
  if (type == kWindows) return EmulatedOS::windows(version);
  throw DecodingError::dataCorrupted({decoder.codingPath(), "Unknown emulated operating system: " + type, nullptr});
}

std::optional<std::string> gitCommitHash() {
  const auto& bundle = Foundation::Bundle::main();
  if (!bundle) return std::nullopt;
  return bundle->stringForInfoDictionaryKey("GitCommitHash");
}

}  // namespace tolvane
