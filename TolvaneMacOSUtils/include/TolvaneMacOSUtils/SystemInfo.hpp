#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane::SystemInfo {

// Facts about the machine, read from Linux's sources at each call; safe
// from any thread.

// Whether the process runs translated for another processor.
enum class ProcessTranslation : std::int32_t { native = 0, emulated = 1, unknown = -1 };
constexpr std::int32_t rawValue(ProcessTranslation translation) { return static_cast<std::int32_t>(translation); }
// 0, 1 and -1 only.
std::optional<ProcessTranslation> fromRawValue(Tag<ProcessTranslation>, std::int32_t raw);
// "native", "emulated" or "unknown".
std::string_view description(ProcessTranslation translation);

enum class CPU : std::uint8_t { x86_64, arm64 };
std::string_view rawValue(CPU cpu);
std::optional<CPU> fromRawValue(Tag<CPU>, std::string_view text);

// The machine's model name from DMI (or the device tree); nothing when the
// system does not say.
std::optional<std::string> modelName();

// Where the kernel lists the power supplies.
inline const std::filesystem::path& powerSupplyFolder() {
  static const std::filesystem::path folder = "/sys/class/power_supply";
  return folder;
}

// Whether the machine has an internal battery: a supply of type "Battery"
// whose scope is the system's (a device's own battery, such as a mouse's,
// does not count; nor does an uninterruptible power supply).
bool hasBattery(const std::filesystem::path& supplies = powerSupplyFolder());
// Whether the machine runs on its internal battery: it has one and no other
// supply (mains, USB, a UPS) reports itself online.
bool isOnBatteryPower(const std::filesystem::path& supplies = powerSupplyFolder());

// Always `native`: Linux runs no process translated for another processor
// in a way the process can see.
ProcessTranslation processTranslation();

}  // namespace tolvane::SystemInfo
