#include "CoreFoundation/CFPreferences.hpp"

#include <memory>
#include <utility>

#include "Foundation/NSUserDefaults.hpp"

namespace CoreFoundation {

namespace {

bool isCurrentUserAnyHost(std::string_view userName, std::string_view hostName) {
  return userName == kCFPreferencesCurrentUser && hostName == kCFPreferencesAnyHost;
}

// The domain's suite; its folder is named after the domain itself, so that
// every program of the user shares it.
std::shared_ptr<Foundation::NSUserDefaults> domain(std::string_view applicationID) {
  return Foundation::NSUserDefaults::suite(applicationID, applicationID);
}

}  // namespace

std::optional<PropertyList> CFPreferencesCopyValue(std::string_view key, std::string_view applicationID,
                                                   std::string_view userName, std::string_view hostName) {
  if (!isCurrentUserAnyHost(userName, hostName)) return std::nullopt;
  auto suite = domain(applicationID);
  if (!suite) return std::nullopt;
  return suite->objectForKey(key);
}

void CFPreferencesSetValue(std::string_view key, std::optional<PropertyList> value, std::string_view applicationID,
                           std::string_view userName, std::string_view hostName) {
  if (!isCurrentUserAnyHost(userName, hostName)) return;
  auto suite = domain(applicationID);
  if (!suite) return;
  if (value) {
    suite->setObject(std::move(*value), key);
  } else {
    suite->removeObjectForKey(key);
  }
}

bool CFPreferencesAppSynchronize(std::string_view applicationID) {
  auto suite = domain(applicationID);
  return suite && suite->synchronize();
}

}  // namespace CoreFoundation
