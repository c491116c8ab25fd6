/*
 * Turns path statuses and interface kinds into text and back, and tells whether a path lists a
 * given kind. Both directions search the same table for an enum, so a name given out is read back
 * as the same value. Text has to match exactly, including case.
 */
#include "Network/NWPath.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace Network {
namespace {

// A new enumerator needs a row here and a larger count; without a row its text would be empty and
// could not be read back.
constexpr std::array<std::pair<NWPathStatus, std::string_view>, 3> kStatuses{{
    {NWPathStatus::satisfied, "satisfied"},
    {NWPathStatus::unsatisfied, "unsatisfied"},
    {NWPathStatus::requiresConnection, "requiresConnection"},
}};
constexpr std::array<std::pair<NWInterfaceType, std::string_view>, 5> kInterfaceTypes{{
    {NWInterfaceType::other, "other"},
    {NWInterfaceType::wifi, "wifi"},
    {NWInterfaceType::cellular, "cellular"},
    {NWInterfaceType::wiredEthernet, "wiredEthernet"},
    {NWInterfaceType::loopback, "loopback"},
}};

template <class T, std::size_t N>
std::string_view textOf(const std::array<std::pair<T, std::string_view>, N>& table, T value) {
  // The views returned point at string literals, so they stay valid for the whole process.
  for (const auto& [entry, text] : table) {
    if (entry == value) return text;
  }
  return {};
}

template <class T, std::size_t N>
std::optional<T> valueOf(const std::array<std::pair<T, std::string_view>, N>& table, std::string_view text) {
  for (const auto& [entry, name] : table) {
    if (name == text) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(NWPathStatus status) { return textOf(kStatuses, status); }
std::optional<NWPathStatus> pathStatusFromRawValue(std::string_view text) { return valueOf(kStatuses, text); }
std::string_view rawValue(NWInterfaceType type) { return textOf(kInterfaceTypes, type); }
std::optional<NWInterfaceType> interfaceTypeFromRawValue(std::string_view text) {
  return valueOf(kInterfaceTypes, text);
}

bool NWPath::usesInterfaceType(NWInterfaceType type) const {
  return std::find(availableInterfaceTypes.begin(), availableInterfaceTypes.end(), type) !=
         availableInterfaceTypes.end();
}

}  // namespace Network
