#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CoreFoundation/PropertyList.hpp"
#include "TolvaneDesktopApp/Records/SystemRequests.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The backend's reads of values kept outside the core library's storage:
// the device tag fallback seed, an item of the login keychain (where the
// earlier edition kept its values), an item of the editions' shared
// keychain group, and a defaults domain as JSON text. Only the backend may
// ask (a page gets `unexpectedSource`); the values are never logged. Each
// runs on the request's executor, blocking it for the synchronous reads,
// and keeps no state.
namespace tolvane::SystemHandlers {

// Fails with `unexpectedSource` unless the backend sent the request.
void requireBackendSource(const IPCComponent& source);

struct SystemGetDeviceTagFallbackSeedHandler {
  static constexpr std::string_view method = "system.getDeviceTagFallbackSeed";
  using Output = std::string;
  static Async<Output> handle(IPCComponent source);
};

struct SystemReadClassicKeychainValueHandler {
  static constexpr std::string_view method = "system.readClassicKeychainValue";
  struct Input {
    std::string service;
    std::string account;
  };
  using Output = SystemReadClassicKeychainValueRequestOutput;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemReadClassicKeychainValueHandler::Input, (), (service, account))

struct SystemReadSharedKeychainValueHandler {
  static constexpr std::string_view method = "system.readSharedKeychainValue";
  struct Input {
    std::string service;
    std::string account;
  };
  using Output = SystemReadSharedKeychainValueRequestOutput;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemReadSharedKeychainValueHandler::Input, (), (service, account))

struct SystemReadClassicUserDefaultsHandler {
  static constexpr std::string_view method = "system.readClassicUserDefaults";
  struct Input {
    std::optional<std::string> suiteName;
  };
  using Output = SystemReadClassicUserDefaultsRequestOutput;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemReadClassicUserDefaultsHandler::Input, (), (suiteName))

// The domain as compact JSON, keys in the dictionary's order: dates as ISO
// 8601 text (UTC, whole seconds, "Z"), data as Base64 without line breaks,
// at any depth. Throws "Classic UserDefaults snapshot is not valid JSON"
// for a value JSON cannot hold (a number that is not finite, a date that
// cannot be written, a URL or another object) and for nesting deeper than
// 256.
std::string userDefaultsSnapshotJSON(const CoreFoundation::PropertyList::Dictionary& domain);

}  // namespace tolvane::SystemHandlers
