#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

// The records of the "system" namespace: the requests that keep the backend
// informed of the machine and the application's windows, and the replies of
// the natively served system queries. All are encoded only.
namespace tolvane {

// Requests to the backend. ("system.networkConfigurationChanged" and
// "system.powerSourceChanged" carry no argument.)

// "system.updateWindowClosed": a page window closed.
struct SystemUpdateWindowClosedRequestInput {
  FrontendIdentifier windowId = FrontendIdentifier::main;
  bool operator==(const SystemUpdateWindowClosedRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemUpdateWindowClosedRequestInput, (), (windowId))

// "system.updateWindowFocus": a page window gained or lost keyboard focus.
struct SystemUpdateWindowFocusRequestInput {
  FrontendIdentifier windowId = FrontendIdentifier::main;
  bool focused = false;
  bool operator==(const SystemUpdateWindowFocusRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemUpdateWindowFocusRequestInput, (), (windowId, focused))

// "system.updateWindowVisibility": a page window was shown or hidden.
struct SystemUpdateWindowVisibilityRequestInput {
  FrontendIdentifier windowId = FrontendIdentifier::main;
  bool visible = false;
  bool operator==(const SystemUpdateWindowVisibilityRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemUpdateWindowVisibilityRequestInput, (), (windowId, visible))

// "system.sessionStatusUpdate": the session or the power state changed.
struct SystemSessionStatusUpdateRequestInput {
  // The case names: "didResignActive", "didBecomeActive" (vocabulary only),
  // "willSleep", "didWake".
  enum class Status : std::uint8_t { didResignActive, didBecomeActive, willSleep, didWake };
  Status status = Status::didWake;
  bool operator==(const SystemSessionStatusUpdateRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemSessionStatusUpdateRequestInput, (), (status))

// "system.handleDeeplink": a URL the system asked the application to open,
// written as its absolute text.
struct SystemHandleDeeplinkRequestInput {
  Foundation::URL url = *Foundation::URL::fromString("about:blank");
  bool operator==(const SystemHandleDeeplinkRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemHandleDeeplinkRequestInput, (), (url))

// Replies of the system queries.

// "system.getAvailableInputSources": the input sources the user can select.
struct SystemGetAvailableInputSourcesRequestOutput {
  struct InputSourceInfo {
    std::string id;
    std::string localizedName;
    // Every language the source declares is written in the Latin script.
    bool isExclusivelyLatin = false;
    bool operator==(const InputSourceInfo&) const = default;
  };
  std::vector<InputSourceInfo> inputSources;
  bool operator==(const SystemGetAvailableInputSourcesRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemGetAvailableInputSourcesRequestOutput::InputSourceInfo, (),
                      (id, localizedName, isExclusivelyLatin))
BOOST_DESCRIBE_STRUCT(SystemGetAvailableInputSourcesRequestOutput, (), (inputSources))

// "system.getComputerSystemInfo": the machine's identity (the reply is null
// when it cannot be read).
struct SystemGetComputerSystemInfoRequestOutput {
  std::string uuid;
  // The serial number.
  std::string identifyingNumber;
  std::string name;
  bool operator==(const SystemGetComputerSystemInfoRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemGetComputerSystemInfoRequestOutput, (), (uuid, identifyingNumber, name))

// "system.getManagedSignInPolicy": the domain sign-in is restricted to.
struct SystemGetManagedSignInPolicyRequestOutput {
  std::optional<std::string> requiredDomain;
  bool operator==(const SystemGetManagedSignInPolicyRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemGetManagedSignInPolicyRequestOutput, (), (requiredDomain))

// One process of the memory report; figures in MiB.
struct ProcessMemoryUsageEntryOutput {
  // "executable", "backend" or "webview".
  std::string role;
  double footprint = 0;
  bool operator==(const ProcessMemoryUsageEntryOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(ProcessMemoryUsageEntryOutput, (), (role, footprint))

// Memory of one category of virtual memory regions, in MiB.
struct VMRegionOutput {
  std::string tag;
  double dirtyMB = 0;
  double swappedMB = 0;
  double residentMB = 0;
  bool operator==(const VMRegionOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(VMRegionOutput, (), (tag, dirtyMB, swappedMB, residentMB))

// One allocator zone, in MiB.
struct MallocZoneOutput {
  std::string name;
  double inUseMB = 0;
  double allocatedMB = 0;
  bool operator==(const MallocZoneOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(MallocZoneOutput, (), (name, inUseMB, allocatedMB))

// The application's own memory, in MiB.
struct ProcessMemoryDetailOutput {
  double virtualSizeMB = 0;
  double residentSizeMB = 0;
  double residentPeakMB = 0;
  double internalMB = 0;
  double externalMB = 0;
  double compressedMB = 0;
  double purgeableMB = 0;
  std::vector<VMRegionOutput> vmRegions;
  std::vector<MallocZoneOutput> mallocZones;
  bool operator==(const ProcessMemoryDetailOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(ProcessMemoryDetailOutput, (),
                      (virtualSizeMB, residentSizeMB, residentPeakMB, internalMB, externalMB, compressedMB, purgeableMB,
                       vmRegions, mallocZones))

// "system.getProcessMemoryUsage": the application first, then its children
// (the reply is null when the application's own figures cannot be read).
struct SystemGetProcessMemoryUsageRequestOutput {
  double totalFootprint = 0;
  std::vector<ProcessMemoryUsageEntryOutput> processes;
  std::optional<ProcessMemoryDetailOutput> detail;
  bool operator==(const SystemGetProcessMemoryUsageRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemGetProcessMemoryUsageRequestOutput, (), (totalFootprint, processes, detail))

// "system.readClassicKeychainValue": an item of the login keychain of an
// earlier edition; absent when there is no such item. A secret: it travels
// only in the reply.
struct SystemReadClassicKeychainValueRequestOutput {
  std::optional<std::string> value;
  bool operator==(const SystemReadClassicKeychainValueRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemReadClassicKeychainValueRequestOutput, (), (value))

// "system.readClassicUserDefaults": an earlier edition's defaults domain as
// JSON text; absent when the domain does not exist.
struct SystemReadClassicUserDefaultsRequestOutput {
  std::optional<std::string> json;
  bool operator==(const SystemReadClassicUserDefaultsRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemReadClassicUserDefaultsRequestOutput, (), (json))

// "system.readSharedKeychainValue": an item of the shared keychain group;
// absent when there is no such item. A secret, as above.
struct SystemReadSharedKeychainValueRequestOutput {
  std::optional<std::string> value;
  bool operator==(const SystemReadSharedKeychainValueRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemReadSharedKeychainValueRequestOutput, (), (value))

// "system.getDisplays": the connected displays.
struct SystemGetDisplaysRequestOutput {
  // A rectangle in points.
  struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
  };
  // "dock", "menu-bar".
  enum class ChromeName : std::uint8_t { dock, menuBar };
  // One system bar on a display.
  struct Chrome {
    ChromeName name = ChromeName::dock;
    Rect rect;
    bool operator==(const Chrome&) const = default;
  };
  struct Display {
    std::string id;
    std::string name;
    Rect rect;
    // The part not covered by the menu bar and the Dock.
    Rect visibleRect;
    bool isCurrent = false;
    std::optional<std::vector<Chrome>> chrome;
    bool operator==(const Display&) const = default;
  };

  std::vector<Display> displays;
  bool operator==(const SystemGetDisplaysRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemGetDisplaysRequestOutput::Rect, (), (x, y, width, height))
BOOST_DESCRIBE_STRUCT(SystemGetDisplaysRequestOutput::Chrome, (), (name, rect))
BOOST_DESCRIBE_STRUCT(SystemGetDisplaysRequestOutput::Display, (), (id, name, rect, visibleRect, isCurrent, chrome))
BOOST_DESCRIBE_STRUCT(SystemGetDisplaysRequestOutput, (), (displays))

std::string_view rawValue(SystemSessionStatusUpdateRequestInput::Status value);
std::optional<SystemSessionStatusUpdateRequestInput::Status> fromRawValue(
    Tag<SystemSessionStatusUpdateRequestInput::Status>, std::string_view text);
std::string_view rawValue(SystemGetDisplaysRequestOutput::ChromeName value);
std::optional<SystemGetDisplaysRequestOutput::ChromeName> fromRawValue(Tag<SystemGetDisplaysRequestOutput::ChromeName>,
                                                                       std::string_view text);

constexpr TypeNameDeclaration codingTypeName(Tag<SystemSessionStatusUpdateRequestInput::Status>) {
  return {"TolvaneDesktopApp", "SystemSessionStatusUpdateRequestInput.Status"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SystemGetDisplaysRequestOutput::ChromeName>) {
  return {"TolvaneDesktopApp", "SystemGetDisplaysRequestOutput.ChromeName"};
}

}  // namespace tolvane
