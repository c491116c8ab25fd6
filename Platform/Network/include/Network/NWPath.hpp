#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Network {

// Whether the path can carry traffic now.
enum class NWPathStatus : std::uint8_t { satisfied, unsatisfied, requiresConnection };

// The kind of an interface a path may use.
enum class NWInterfaceType : std::uint8_t { other, wifi, cellular, wiredEthernet, loopback };

std::string_view rawValue(NWPathStatus status);
std::optional<NWPathStatus> pathStatusFromRawValue(std::string_view text);
std::string_view rawValue(NWInterfaceType type);
std::optional<NWInterfaceType> interfaceTypeFromRawValue(std::string_view text);

// The network path as the monitor reports it: its status, the kinds of the
// interfaces it may use (in the system's order of preference), and whether
// it is expensive (cellular, a personal hotspot) or constrained (low data
// mode). A value: copies are independent.
struct NWPath {
  NWPathStatus status = NWPathStatus::unsatisfied;
  std::vector<NWInterfaceType> availableInterfaceTypes;
  bool isExpensive = false;
  bool isConstrained = false;

  bool usesInterfaceType(NWInterfaceType type) const;
  bool operator==(const NWPath&) const = default;
};

}  // namespace Network
