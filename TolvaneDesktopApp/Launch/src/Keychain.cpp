/*
 * Reads and writes generic password items through the injected keychain service, in two places:
 * items tagged with a shared access group, and items with no group, which legacyItem builds. The
 * string methods convert and then call the data methods, textOf on the way out and dataOf on the
 * way in, so both directions refuse bytes that are not UTF-8. Failures leave as exceptions:
 * OSError carries a keychain status that a caller can test, AppError covers failures that have
 * none. saveItem depends on that status to choose between updating and creating.
 */
#include "TolvaneDesktopApp/Launch/Keychain.hpp"

#include <cstdint>
#include <utility>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Text/UTF8.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace tolvane {

namespace {

using Security::OSStatus;

using AppError = CommonError<Log::Domains::App>;

// Logs a failed call at level error with its status, in the domain given.
template <class D>
void logStatus(const D& domain, const char* message, OSStatus status) {
  Log::logger::error(domain, message, nullptr, std::nullopt,
                     [status](Log::MessageEvent& event) { event.metadata().set("Status", std::int64_t{status}); });
}

// Throws without logging, for outcomes a caller may treat as ordinary, such as a missing item.
// failWithStatus is the variant that leaves a record as well.
[[noreturn]] void throwStatus(const char* message, OSStatus status) { throw OSError(status, Log::Message(message)); }

// Logs and throws a failed call.
[[noreturn]] void failWithStatus(const char* message, OSStatus status) {
  logStatus(Log::Domains::App{}, message, status);
  throwStatus(message, status);
}

// Compares the text with its repaired copy: any difference means some bytes were not valid UTF-8.
// Data such as FF FE 41 therefore throws here instead of reaching the caller as altered text.
std::string textOf(const Foundation::Data& data) {
  std::string text = data.toString();
  if (utf8::replacingInvalid(text) != text) throw AppError(Log::Domains::App{}, "Cannot present data as a string");
  return text;
}

Foundation::Data dataOf(std::string_view text) {
  // Text here is already UTF-8 bytes; bytes that are not UTF-8 have no
  // lossless encoding, as on the platform.
  if (utf8::replacingInvalid(text) != text) throw AppError(Log::Domains::App{}, "Cannot present a string as data");
  return Foundation::Data::fromString(text);
}

// The absent group is what tells these items from the shared ones. The item takes service before
// account, the reverse of the parameters here, and a swap would still compile.
Security::GenericPasswordItem legacyItem(std::string_view account, std::string_view service) {
  return Security::GenericPasswordItem{std::nullopt, std::string(service), std::string(account)};
}

}  // namespace

Keychain::Keychain(std::shared_ptr<Security::KeychainService> service)
    : Keychain(std::move(service), SharedKeychainAccessGroup::current()) {}

// Keeps the resolver rather than its value, so the group is looked up at each shared read or save.
Keychain::Keychain(std::shared_ptr<Security::KeychainService> service,
                   std::shared_ptr<const SharedKeychainAccessGroup> sharedAccessGroup)
    : service_(std::move(service)), resolver_(std::move(sharedAccessGroup)) {}

// Fixes the group for the life of the object: with no resolver set, sharedAccessGroup() returns
// this value. Passing nullopt makes shared reads and saves throw before they reach the service.
Keychain::Keychain(std::shared_ptr<Security::KeychainService> service, std::optional<std::string> sharedAccessGroup)
    : service_(std::move(service)), sharedAccessGroup_(std::move(sharedAccessGroup)) {}

std::optional<std::string> Keychain::sharedAccessGroup() const {
  return resolver_ ? resolver_->value() : sharedAccessGroup_;
}

Foundation::Data Keychain::readSharedItem(std::string_view account, std::string_view service) const {
  auto group = sharedAccessGroup();
  // A missing group is reported with the same status as a missing item, so a caller that falls
  // back when nothing is stored handles both cases alike. saveSharedItem throws an AppError
  // instead, because a value that cannot be stored is a real failure.
  if (!group) throwStatus("No shared keychain access group is available", Security::errSecItemNotFound);
  auto result = service_->copyMatching({std::move(group), std::string(service), std::string(account)});
  if (result.status == Security::errSecItemNotFound) {
    throwStatus("Cannot find an item in the shared keychain", result.status);
  }
  if (result.status != Security::errSecSuccess)
    failWithStatus("Cannot read an item from the shared keychain", result.status);
  // Success without data has no failing status to pass on, so this is an AppError and not an
  // OSError.
  if (!result.data) {
    Log::logger::error(Log::Domains::App{}, "Cannot parse data from the shared keychain");
    throw AppError(Log::Domains::App{}, "Cannot parse data from the shared keychain");
  }
  return std::move(*result.data);
}

void Keychain::saveSharedItem(const Foundation::Data& value, std::string_view account, std::string_view service) const {
  auto group = sharedAccessGroup();
  if (!group) throw AppError(Log::Domains::App{}, "No shared keychain access group is available");
  Security::GenericPasswordItem item{std::move(group), std::string(service), std::string(account)};
  // Updating first replaces an existing value in one call, and only a missing item leads on to the
  // add. The update passes no attributes; those below are given when the item is created.
  OSStatus status = service_->update(item, value);
  if (status == Security::errSecSuccess) return;
  if (status != Security::errSecItemNotFound) failWithStatus("Cannot update an item in the shared keychain", status);
  // This accessibility class keeps the item readable once the user has unlocked the Mac after a
  // restart, even if the screen is locked again later.
  status = service_->add(item, value, Security::ItemAttributes{Security::Accessibility::afterFirstUnlock, false});
  if (status != Security::errSecSuccess) failWithStatus("Cannot create an item in the shared keychain", status);
}

std::string Keychain::readSharedString(std::string_view account, std::string_view service) const {
  return textOf(readSharedItem(account, service));
}

// The conversion runs before the save, so text that is not UTF-8 throws before the keychain is
// touched.
void Keychain::saveSharedString(std::string_view value, std::string_view account, std::string_view service) const {
  saveSharedItem(dataOf(value), account, service);
}

Foundation::Data Keychain::readItem(std::string_view account, std::string_view service) const {
  auto result = service_->copyMatching(legacyItem(account, service));
  // Not logged, since saveItem meets this status whenever it stores an item for the first time.
  if (result.status == Security::errSecItemNotFound) throwStatus("Cannot find an item in the Keychain", result.status);
  if (result.status != Security::errSecSuccess) failWithStatus("Cannot read an item from the Keychain", result.status);
  if (!result.data) {
    Log::logger::error(Log::Domains::App{}, "Cannot parse data from the Keychain");
    throw AppError(Log::Domains::App{}, "Cannot parse data from the Keychain");
  }
  return std::move(*result.data);
}

void Keychain::createItem(const Foundation::Data& value, std::string_view account, std::string_view service) const {
  OSStatus status = service_->add(legacyItem(account, service), value, Security::ItemAttributes{});
  if (status == Security::errSecDuplicateItem) {
    // Another writer made the item since it was found missing: the new
    // value replaces it rather than being dropped. The update's own failure,
    // if any, is the result.
    updateItem(value, account, service);
    return;
  }
  if (status != Security::errSecSuccess) {
    // Logged in the DesktopUtils domain, which is why failWithStatus, tied to the App domain, is
    // not used here.
    logStatus(Log::Domains::DesktopUtils{}, "Cannot create a new item in the Keychain", status);
    throwStatus("Cannot create a new item in the Keychain", status);
  }
}

// Has no fallback to creating: a missing item is logged and thrown as errSecItemNotFound, which
// saveItem can still catch.
void Keychain::updateItem(const Foundation::Data& value, std::string_view account, std::string_view service) const {
  OSStatus status = service_->update(legacyItem(account, service), value);
  if (status != Security::errSecSuccess) failWithStatus("Cannot update an item in the Keychain", status);
}

void Keychain::saveItem(const Foundation::Data& value, std::string_view account, std::string_view service) const {
  try {
    // The value read is dropped; the call only finds out whether the item exists, and throws if it
    // does not.
    readItem(account, service);
    updateItem(value, account, service);
    return;
  } catch (const OSError& error) {
    // Covers both calls above. If the item is deleted between the read and the update, the
    // update's errSecItemNotFound also lands here and the value is created afresh. Other statuses,
    // such as a refused read, are passed on so that nothing is written blindly.
    if (error.status() != Security::errSecItemNotFound) throw;
  }
  // A duplicate reported by the create (another writer made the item since
  // the read) ends in an update there, so the new value is never dropped.
  createItem(value, account, service);
}

std::string Keychain::readString(std::string_view account, std::string_view service) const {
  return textOf(readItem(account, service));
}

void Keychain::saveString(std::string_view value, std::string_view account, std::string_view service) const {
  saveItem(dataOf(value), account, service);
}

}  // namespace tolvane
