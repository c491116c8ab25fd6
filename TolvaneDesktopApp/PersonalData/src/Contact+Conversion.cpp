#include "TolvaneDesktopApp/PersonalData/Contact+Conversion.hpp"

#include <optional>
#include <utility>

namespace tolvane::PersonalData {

namespace {

std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> displayLabel(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  return Contacts::localizedStringForLabel(*label);
}

template <class Value, class Make>
auto labeledList(const std::vector<Contacts::CNLabeledValue<Value>>& entries, Make make) {
  using Made = decltype(make(entries.front().value));
  std::vector<ContactLabeledValue<Made>> list;
  list.reserve(entries.size());
  for (const auto& entry : entries) list.push_back({displayLabel(entry.label), make(entry.value)});
  return list;
}

std::string sameText(const std::string& text) { return text; }

}  // namespace

std::vector<std::string> basicKeysToFetch() {
  return {Contacts::CNContactIdentifierKey,
          Contacts::CNContactTypeKey,
          Contacts::CNContactFormatter::descriptorForRequiredKeysForStyle(Contacts::CNContactFormatterStyle::fullName),
          Contacts::CNContactGivenNameKey,
          Contacts::CNContactFamilyNameKey,
          Contacts::CNContactOrganizationNameKey,
          Contacts::CNContactPhoneNumbersKey,
          Contacts::CNContactEmailAddressesKey,
          Contacts::CNContactPostalAddressesKey,
          Contacts::CNContactImageDataAvailableKey};
}

std::vector<std::string> detailedKeysToFetch() {
  auto keys = basicKeysToFetch();
  keys.emplace_back(Contacts::CNContactUrlAddressesKey);
  keys.emplace_back(Contacts::CNContactSocialProfilesKey);
  keys.emplace_back(Contacts::CNContactInstantMessageAddressesKey);
  return keys;
}

ContactPostalAddress makePostalAddress(const Contacts::CNPostalAddress& address) {
  return {nonEmpty(address.street), nonEmpty(address.city), nonEmpty(address.state), nonEmpty(address.postalCode),
          nonEmpty(address.country)};
}

ContactSocialProfile makeSocialProfile(const Contacts::CNSocialProfile& profile) {
  return {nonEmpty(profile.service), nonEmpty(profile.username), nonEmpty(profile.urlString)};
}

Contact makeContact(const Contacts::CNContact& contact, bool includeExtendedFields) {
  Contact record;
  record.id = contact.identifier;
  record.type =
      contact.contactType() == Contacts::CNContactType::organization ? ContactType::organization : ContactType::person;
  record.name = Contacts::CNContactFormatter::stringFromContact(contact, Contacts::CNContactFormatterStyle::fullName);
  record.givenName = nonEmpty(contact.givenName());
  record.familyName = nonEmpty(contact.familyName());
  record.organization = nonEmpty(contact.organizationName());
  record.phoneNumbers = labeledList(contact.phoneNumbers(), sameText);
  record.emailAddresses = labeledList(contact.emailAddresses(), sameText);
  record.postalAddresses = labeledList(contact.postalAddresses(), makePostalAddress);
  record.imageDataAvailable = contact.imageDataAvailableChecked();
  if (includeExtendedFields) {
    record.urls = labeledList(contact.urlAddresses(), sameText);
    record.socialProfiles = labeledList(contact.socialProfiles(), makeSocialProfile);
    record.messagePlatforms = labeledList(contact.instantMessageAddresses(), [](const auto& account) {
      return ContactInstantMessage{nonEmpty(account.service), nonEmpty(account.username)};
    });
  }
  return record;
}

}  // namespace tolvane::PersonalData
