#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tolvane {

// The machine's hardware UUID and serial number: both, or nothing. They are
// identifiers, not secrets, but they never travel in a program's arguments.
struct HardwareIdentifiers {
  std::string uuid;
  std::string serialNumber;

  bool operator==(const HardwareIdentifiers&) const = default;
};

// Where the two identifiers come from: the system's sources by default,
// scripted ones in tests. Each gives nothing when it cannot be read.
struct HardwareIdentifierSources {
  std::function<std::optional<std::string>()> serialNumber;
  std::function<std::optional<std::string>()> platformUUID;

  // The serial from DMI's product serial (readable only by root, so a normal
  // user gets nothing) and the UUID from `machineAppSpecificUUID`.
  static HardwareIdentifierSources system();

  // The machine's identifier as this application sees it: libsystemd's
  // application-specific hash of the machine id, written as a UUID in
  // upper-case hexadecimal. The machine id itself is confidential and is
  // never used as it is, since this value leaves the program.
  static std::optional<std::string> machineAppSpecificUUID();
  // The first line of the file at `path` (at most 256 bytes, surrounding
  // white space removed); nothing when it cannot be read or is empty.
  static std::optional<std::string> readProductSerial(
      const std::filesystem::path& path = "/sys/class/dmi/id/product_serial");
};

// The hardware UUID and serial number, or nothing when either is missing.
// Reads the sources again at each call; never fails, logs nothing.
std::optional<HardwareIdentifiers> platformHardwareIdentifiers(
    const HardwareIdentifierSources& sources = HardwareIdentifierSources::system());

}  // namespace tolvane
