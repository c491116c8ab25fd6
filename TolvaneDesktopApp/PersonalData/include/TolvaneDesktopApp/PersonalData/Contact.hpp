#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneKit/Coding/Codable.hpp"

// The contacts of the user's address book as the pages and the backend
// read them, and the change set of the store's history. Only written: keys
// in field order; an optional field without a value is left out (never
// null); a present list, even empty, is written.
namespace tolvane::PersonalData {

enum class ContactType : std::uint8_t { person, organization };

// One entry of a labeled list: the label's display text (none without a
// label) and the value.
template <class Value>
struct ContactLabeledValue {
  std::optional<std::string> label;
  Value value;
  bool operator==(const ContactLabeledValue&) const = default;
};
template <class Value>
void encode(Encoder& encoder, const ContactLabeledValue<Value>& entry) {
  auto container = encoder.container();
  container.encodeIfPresent(entry.label, CodingKeyRef("label"));
  container.encode(entry.value, CodingKeyRef("value"));
}

struct ContactPostalAddress {
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> postalCode;
  std::optional<std::string> country;
  bool operator==(const ContactPostalAddress&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactPostalAddress, (), (street, city, state, postalCode, country))

struct ContactSocialProfile {
  std::optional<std::string> service;
  std::optional<std::string> username;
  std::optional<std::string> url;
  bool operator==(const ContactSocialProfile&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactSocialProfile, (), (service, username, url))

struct ContactInstantMessage {
  std::optional<std::string> service;
  std::optional<std::string> username;
  bool operator==(const ContactInstantMessage&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactInstantMessage, (), (service, username))

struct Contact {
  std::string id;
  ContactType type = ContactType::person;
  // The full name as the contact formatter writes it.
  std::optional<std::string> name;
  std::optional<std::string> givenName;
  std::optional<std::string> familyName;
  std::optional<std::string> organization;
  std::optional<std::vector<ContactLabeledValue<ContactPostalAddress>>> postalAddresses;
  std::optional<std::vector<ContactLabeledValue<std::string>>> emailAddresses;
  std::optional<std::vector<ContactLabeledValue<std::string>>> phoneNumbers;
  // The three detailed lists, present only in the detailed conversion.
  std::optional<std::vector<ContactLabeledValue<std::string>>> urls;
  std::optional<std::vector<ContactLabeledValue<ContactSocialProfile>>> socialProfiles;
  std::optional<std::vector<ContactLabeledValue<ContactInstantMessage>>> messagePlatforms;
  bool imageDataAvailable = false;
  bool operator==(const Contact&) const = default;
};
BOOST_DESCRIBE_STRUCT(Contact, (),
                      (id, type, name, givenName, familyName, organization, postalAddresses, emailAddresses,
                       phoneNumbers, urls, socialProfiles, messagePlatforms, imageDataAvailable))

// What changed since a history token: all four keys always written.
struct ContactsChanges {
  // Base64 text of the token to continue from; "" when the store has none.
  std::string token;
  // The requester must fetch every contact again.
  bool reset = false;
  std::vector<Contact> upserted;
  std::vector<std::string> deletedIds;
  bool operator==(const ContactsChanges&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContactsChanges, (), (token, reset, upserted, deletedIds))

std::string_view rawValue(ContactType value);
std::optional<ContactType> fromRawValue(Tag<ContactType>, std::string_view text);

constexpr TypeNameDeclaration codingTypeName(Tag<ContactType>) { return {"TolvaneDesktopApp", "ContactType"}; }
constexpr TypeNameDeclaration codingTypeName(Tag<ContactPostalAddress>) {
  return {"TolvaneDesktopApp", "ContactPostalAddress"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<ContactSocialProfile>) {
  return {"TolvaneDesktopApp", "ContactSocialProfile"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<ContactInstantMessage>) {
  return {"TolvaneDesktopApp", "ContactInstantMessage"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Contact>) { return {"TolvaneDesktopApp", "Contact"}; }
constexpr TypeNameDeclaration codingTypeName(Tag<ContactsChanges>) { return {"TolvaneDesktopApp", "ContactsChanges"}; }

}  // namespace tolvane::PersonalData
