#include "TolvaneDesktopApp/BackendHost/PlatformHardwareIdentifiers.hpp"

#include <fcntl.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace tolvane {

namespace {

// This application's key for the machine's identifier: the same machine
// gives the same UUID to every edition, and nothing else can derive it from
// another program's value.
constexpr std::array<std::uint8_t, 16> kApplicationId{0x34, 0x95, 0x92, 0xab, 0xeb, 0xc8, 0x46, 0x19,
                                                      0x84, 0xa6, 0x53, 0xe8, 0x9b, 0xe7, 0xe7, 0x5b};

constexpr std::size_t kMaximumSerialLength = 256;
constexpr const char* kWhiteSpace = " \t\r\v\f";

}  // namespace

HardwareIdentifierSources HardwareIdentifierSources::system() {
  return HardwareIdentifierSources{[] { return readProductSerial(); }, machineAppSpecificUUID};
}

std::optional<std::string> HardwareIdentifierSources::machineAppSpecificUUID() {
  sd_id128_t application{};
  std::copy(kApplicationId.begin(), kApplicationId.end(), std::begin(application.bytes));
  sd_id128_t identifier{};
  if (sd_id128_get_machine_app_specific(application, &identifier) < 0) return std::nullopt;
  std::array<char, 37> text{};
  const auto& bytes = identifier.bytes;
  std::snprintf(text.data(), text.size(), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return std::string(text.data());
}

std::optional<std::string> HardwareIdentifierSources::readProductSerial(const std::filesystem::path& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return std::nullopt;
  std::array<char, kMaximumSerialLength> buffer{};
  ssize_t count = 0;
  do {
    count = ::read(descriptor, buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
  ::close(descriptor);
  if (count <= 0) return std::nullopt;
  std::string text(buffer.data(), static_cast<std::size_t>(count));
  text = text.substr(0, text.find('\n'));
  auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string::npos) return std::nullopt;
  auto last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

std::optional<HardwareIdentifiers> platformHardwareIdentifiers(const HardwareIdentifierSources& sources) {
  auto serialNumber = sources.serialNumber ? sources.serialNumber() : std::nullopt;
  if (!serialNumber) return std::nullopt;
  auto uuid = sources.platformUUID ? sources.platformUUID() : std::nullopt;
  if (!uuid) return std::nullopt;
  return HardwareIdentifiers{std::move(*uuid), std::move(*serialNumber)};
}

}  // namespace tolvane
