/*
 * Offers preference reads and writes as free functions over NSUserDefaults suites. Each call turns
 * the application, user and host into a suite through the domain helper and forwards to it,
 * keeping no state here. Where there is no suite, reads return nothing and writes are dropped
 * without a report.
 */
#include "CoreFoundation/CFPreferences.hpp"

#include <memory>
#include <utility>

#include "Foundation/NSUserDefaults.hpp"

namespace CoreFoundation {

namespace {

// The domain's suite for the user and host: the current user's for any
// host, or for the current host (a suite of its own beside it); nothing for
// another user or host. Its folder is named after the domain itself, so
// that every program of the user shares it.
std::shared_ptr<Foundation::NSUserDefaults> domain(std::string_view applicationID, std::string_view userName,
                                                   std::string_view hostName) {
  if (userName != kCFPreferencesCurrentUser) return nullptr;
  // The identifier names both folder and file: "editor" gives editor/editor.plist, and the
  // current-host suite below gives editor/editor.currentHost.plist. A null result can also come
  // from suite itself, for instance when the identifier contains a slash.
  if (hostName == kCFPreferencesAnyHost) return Foundation::NSUserDefaults::suite(applicationID, applicationID);
  if (hostName == kCFPreferencesCurrentHost) {
    return Foundation::NSUserDefaults::suite(applicationID, std::string(applicationID) + ".currentHost");
  }
  return nullptr;
}

std::shared_ptr<Foundation::NSUserDefaults> domain(std::string_view applicationID) {
  return domain(applicationID, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
}

}  // namespace

std::optional<PropertyList> CFPreferencesCopyValue(std::string_view key, std::string_view applicationID,
                                                   std::string_view userName, std::string_view hostName) {
  auto suite = domain(applicationID, userName, hostName);
  if (!suite) return std::nullopt;
  return suite->objectForKey(key);
}

void CFPreferencesSetValue(std::string_view key, std::optional<PropertyList> value, std::string_view applicationID,
                           std::string_view userName, std::string_view hostName) {
  auto suite = domain(applicationID, userName, hostName);
  if (!suite) return;
  // A missing value removes the key. An optional that holds a null PropertyList is not a removal:
  // it goes to setObject, which stores nothing and queues a write failure.
  if (value) {
    suite->setObject(std::move(*value), key);
  } else {
    suite->removeObjectForKey(key);
  }
}

// Returns nothing when there is no suite, but an empty list when the suite has no entries. The
// keys come out sorted, since the dictionary is an ordered map. Only the suite's own entries are
// listed, so a key that is merely registered can be readable and still be absent here.
std::optional<std::vector<std::string>> CFPreferencesCopyKeyList(std::string_view applicationID,
                                                                 std::string_view userName, std::string_view hostName) {
  auto suite = domain(applicationID, userName, hostName);
  if (!suite) return std::nullopt;
  std::vector<std::string> keys;
  for (const auto& [key, value] : suite->dictionaryRepresentation()) keys.push_back(key);
  return keys;
}

bool CFPreferencesAppSynchronize(std::string_view applicationID) {
  auto suite = domain(applicationID);
  // False means either that no suite could be had or that the suite has a report waiting.
  return suite && suite->synchronize();
}

// Looks only in the any-host suite, so a value stored for the current host is not found here.
std::optional<PropertyList> CFPreferencesCopyAppValue(std::string_view key, std::string_view applicationID) {
  return CFPreferencesCopyValue(key, applicationID, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
}

void CFPreferencesSetAppValue(std::string_view key, std::optional<PropertyList> value, std::string_view applicationID) {
  CFPreferencesSetValue(key, std::move(value), applicationID, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
}

}  // namespace CoreFoundation
