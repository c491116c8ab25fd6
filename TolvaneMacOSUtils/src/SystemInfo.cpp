#include "TolvaneMacOSUtils/SystemInfo.hpp"

#include <system_error>
#include <vector>

#include "Foundation/SystemFacts.hpp"

namespace tolvane::SystemInfo {

namespace {

struct PowerSupply {
  std::string type;
  std::optional<std::string> scope;
  bool online = false;
};

// The supplies under the folder, in the folder's order; unreadable entries
// are skipped.
std::vector<PowerSupply> powerSupplies(const std::filesystem::path& folder) {
  std::vector<PowerSupply> supplies;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return supplies;
  for (const auto& entry : entries) {
    auto type = Foundation::readSystemText((entry.path() / "type").string());
    if (!type) continue;
    PowerSupply supply{*type, Foundation::readSystemText((entry.path() / "scope").string()), false};
    supply.online = Foundation::readSystemText((entry.path() / "online").string()) == "1";
    supplies.push_back(std::move(supply));
  }
  return supplies;
}

bool isInternalBattery(const PowerSupply& supply) {
  return supply.type == "Battery" && (!supply.scope || *supply.scope == "System");
}

}  // namespace

std::optional<ProcessTranslation> fromRawValue(Tag<ProcessTranslation>, std::int32_t raw) {
  switch (raw) {
    case 0:
      return ProcessTranslation::native;
    case 1:
      return ProcessTranslation::emulated;
    case -1:
      return ProcessTranslation::unknown;
    default:
      return std::nullopt;
  }
}

std::string_view description(ProcessTranslation translation) {
  switch (translation) {
    case ProcessTranslation::native:
      return "native";
    case ProcessTranslation::emulated:
      return "emulated";
    case ProcessTranslation::unknown:
      return "unknown";
  }
  return "unknown";
}

std::string_view rawValue(CPU cpu) { return cpu == CPU::x86_64 ? "x86_64" : "arm64"; }

std::optional<CPU> fromRawValue(Tag<CPU>, std::string_view text) {
  if (text == "x86_64") return CPU::x86_64;
  if (text == "arm64") return CPU::arm64;
  return std::nullopt;
}

std::optional<std::string> modelName() { return Foundation::hardwareModel(); }

bool hasBattery(const std::filesystem::path& supplies) {
  for (const auto& supply : powerSupplies(supplies)) {
    if (isInternalBattery(supply)) return true;
  }
  return false;
}

bool isOnBatteryPower(const std::filesystem::path& supplies) {
  bool battery = false;
  for (const auto& supply : powerSupplies(supplies)) {
    if (isInternalBattery(supply)) {
      battery = true;
    } else if (supply.type != "Battery" && supply.online) {
      return false;
    }
  }
  return battery;
}

ProcessTranslation processTranslation() { return ProcessTranslation::native; }

}  // namespace tolvane::SystemInfo
