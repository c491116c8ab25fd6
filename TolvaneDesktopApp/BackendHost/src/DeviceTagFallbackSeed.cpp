/*
 * Finds the device's fallback seed or creates one. read() tries the shared keychain item, then the
 * legacy item, which it copies to the shared one, then the defaults, and at last makes a new UUID.
 * A seed taken from the defaults or newly made is written to the shared item too, so later reads
 * normally stop at the first step. Failed keychain calls do not end the search; read() moves on to
 * the next source.
 */
#include "TolvaneDesktopApp/BackendHost/DeviceTagFallbackSeed.hpp"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Foundation/Bundle.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace tolvane {

namespace {

bool isNoSeed(std::string_view value) { return value.empty() || value == DeviceTagFallbackSeed::kDeletionMarker; }

// The main bundle's name; the program's file name when it runs outside a
// bundle.
std::string mainBundleName() {
  if (const auto& bundle = Foundation::Bundle::main()) return Foundation::bundleName(*bundle);
  std::error_code error;
  // /proc/self/exe links to the running program: a target of /opt/app/host.bin gives "host", and a
  // failed read gives an empty name.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : executable.stem().string();
}

std::string lowercaseUUID() {
  auto text = Foundation::UUID().uuidString();
  // tolower() is undefined for negative values other than EOF, so a char goes through unsigned
  // char first.
  for (char& character : text) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  return text;
}

}  // namespace

DeviceTagFallbackSeed::DeviceTagFallbackSeed(Environment environment) : environment_(std::move(environment)) {}

DeviceTagFallbackSeed DeviceTagFallbackSeed::current(Keychain keychain) {
  return DeviceTagFallbackSeed(
      Environment{std::move(keychain), Defaults().storage(), currentBuildFlavor(), mainBundleName(), lowercaseUUID});
}

std::string_view DeviceTagFallbackSeed::sharedService(BuildFlavor flavor) {
  // Production and staging share one service name and so one stored seed; internal and development
  // each have their own.
  switch (flavor) {
    case BuildFlavor::internal:
      return "com.tolvane.macos.internal";
    case BuildFlavor::development:
      return "com.tolvane.macos.development";
    case BuildFlavor::production:
    case BuildFlavor::staging:
      break;
  }
  return "com.tolvane.macos";
}

std::optional<std::string> DeviceTagFallbackSeed::readSharedDeviceTagFallbackSeed() const {
  try {
    return environment_.keychain.readSharedString(kAccount, sharedService(environment_.flavor));
  } catch (const OSError& error) {
    // A missing item is a normal answer here; every other status goes up to the caller.
    if (error.status() == Security::errSecItemNotFound) return std::nullopt;
    throw;
  }
}

std::string DeviceTagFallbackSeed::readDeviceTagFallbackSeed() const {
  if (auto shared = readSharedDeviceTagFallbackSeed()) return std::move(*shared);
  // Throws when the legacy item is missing too; read() takes that as no seed.
  auto legacy = environment_.keychain.readString(kAccount, environment_.legacyService);
  // A failed copy does not lose the seed: the legacy value is still returned, and the next read
  // tries the copy again while the shared item is missing.
  try {
    environment_.keychain.saveSharedString(legacy, kAccount, sharedService(environment_.flavor));
    Log::logger::info(Log::Domains::App{}, "Migrated device tag fallback seed into the shared keychain access group",
                      nullptr, false);
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::App{},
                       "Failed to migrate device tag fallback seed into the shared keychain access group",
                       error.clone());
  }
  // The legacy item stays: earlier editions still read it.
  return legacy;
}

std::string DeviceTagFallbackSeed::read() const {
  try {
    auto value = readDeviceTagFallbackSeed();
    if (!isNoSeed(value)) return value;
  } catch (const OSError& error) {
    // Not found is expected on a first run and is not logged.
    if (error.status() != Security::errSecItemNotFound) {
      Log::logger::error(Log::Domains::App{}, "Failed to read device tag fallback seed", error.clone());
    }
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::App{}, "Failed to read device tag fallback seed", error.clone());
  }
  // Reached alike for a missing item, an empty or marker value and a failed read.
  return restoreDeviceTagFallbackSeedFromDefaults();
}

std::string DeviceTagFallbackSeed::restoreDeviceTagFallbackSeedFromDefaults() const {
  if (environment_.defaults) {
    auto stored = environment_.defaults->objectForKey(kDefaultsKey);
    const auto* text = stored ? stored->get<std::string>() : nullptr;
    // A value of another type or an empty string is passed over, and a new seed replaces it.
    if (text != nullptr && !text->empty()) {
      storeShared(*text);
      return *text;
    }
  }
  return makeDeviceTagFallbackSeed();
}

std::string DeviceTagFallbackSeed::makeDeviceTagFallbackSeed() const {
  auto seed = environment_.makeUUID();
  // Kept in the defaults as well because storeShared() hides its failures; the next read can then
  // still find this seed instead of making another.
  if (environment_.defaults) environment_.defaults->setObject(CoreFoundation::PropertyList(seed), kDefaultsKey);
  storeShared(seed);
  return seed;
}

void DeviceTagFallbackSeed::storeShared(std::string_view seed) const {
  try {
    environment_.keychain.saveSharedString(seed, kAccount, sharedService(environment_.flavor));
  } catch (const Foundation::Error&) {
    // The seed lives on in the defaults; the keychain logged its own failure.
  }
}

}  // namespace tolvane
