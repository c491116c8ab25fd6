#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Contacts {

// The keys a fetch asks for, by the platform's names.
// NOLINTBEGIN(readability-identifier-naming): the platform's names
inline constexpr const char* CNContactIdentifierKey = "identifier";
inline constexpr const char* CNContactTypeKey = "contactType";
inline constexpr const char* CNContactGivenNameKey = "givenName";
inline constexpr const char* CNContactFamilyNameKey = "familyName";
inline constexpr const char* CNContactOrganizationNameKey = "organizationName";
inline constexpr const char* CNContactPhoneNumbersKey = "phoneNumbers";
inline constexpr const char* CNContactEmailAddressesKey = "emailAddresses";
inline constexpr const char* CNContactPostalAddressesKey = "postalAddresses";
inline constexpr const char* CNContactUrlAddressesKey = "urlAddresses";
inline constexpr const char* CNContactSocialProfilesKey = "socialProfiles";
inline constexpr const char* CNContactInstantMessageAddressesKey = "instantMessageAddresses";
inline constexpr const char* CNContactThumbnailImageDataKey = "thumbnailImageData";
inline constexpr const char* CNContactImageDataAvailableKey = "imageDataAvailable";
// The name of the exception a read of a key that was not fetched raises.
inline constexpr const char* CNPropertyNotFetchedException = "CNPropertyNotFetchedException";
// NOLINTEND(readability-identifier-naming)

// The card's kind, by the platform's numbers.
enum class CNContactType : std::int64_t { person = 0, organization = 1 };

// One entry of a labeled list: the stored label (none without one; the
// platform's own labels are spelt "_$!<Home>!$_") and the value.
template <class Value>
struct CNLabeledValue {
  std::optional<std::string> label;
  Value value;
  bool operator==(const CNLabeledValue&) const = default;
};

// The display text of a stored label (`localizedStringForLabel:`): the
// platform's labels by their table ("_$!<Home>!$_" → "home"); any other
// label is its own text.
std::string localizedStringForLabel(std::string_view label);

struct CNPostalAddress {
  std::string street;
  std::string city;
  std::string state;
  std::string postalCode;
  std::string country;
  bool operator==(const CNPostalAddress&) const = default;
};

struct CNSocialProfile {
  std::string urlString;
  std::string username;
  std::string service;
  bool operator==(const CNSocialProfile&) const = default;
};

struct CNInstantMessageAddress {
  std::string username;
  std::string service;
  bool operator==(const CNInstantMessageAddress&) const = default;
};

// The values of a card, whichever keys were fetched.
struct CNContactValues {
  CNContactType contactType = CNContactType::person;
  std::string givenName;
  std::string familyName;
  std::string organizationName;
  std::vector<CNLabeledValue<std::string>> phoneNumbers;
  std::vector<CNLabeledValue<std::string>> emailAddresses;
  std::vector<CNLabeledValue<CNPostalAddress>> postalAddresses;
  std::vector<CNLabeledValue<std::string>> urlAddresses;
  std::vector<CNLabeledValue<CNSocialProfile>> socialProfiles;
  std::vector<CNLabeledValue<CNInstantMessageAddress>> instantMessageAddresses;
  bool operator==(const CNContactValues&) const = default;
};

// A unified contact with the keys that were fetched: whether it has a
// picture, its thumbnail's encoded bytes, and the card's values. Reading a
// value whose key was not fetched raises `CNPropertyNotFetchedException`
// (a `Foundation::NSException`), as the platform does; a contact made by
// hand (`fetchedKeys` none) has every key.
struct CNContact {
  std::string identifier;
  bool imageDataAvailable = false;
  std::optional<std::vector<std::uint8_t>> thumbnailImageData;
  CNContactValues values;
  std::optional<std::vector<std::string>> fetchedKeys;

  bool isKeyAvailable(std::string_view key) const;
  CNContactType contactType() const;
  const std::string& givenName() const;
  const std::string& familyName() const;
  const std::string& organizationName() const;
  const std::vector<CNLabeledValue<std::string>>& phoneNumbers() const;
  const std::vector<CNLabeledValue<std::string>>& emailAddresses() const;
  const std::vector<CNLabeledValue<CNPostalAddress>>& postalAddresses() const;
  const std::vector<CNLabeledValue<std::string>>& urlAddresses() const;
  const std::vector<CNLabeledValue<CNSocialProfile>>& socialProfiles() const;
  const std::vector<CNLabeledValue<CNInstantMessageAddress>>& instantMessageAddresses() const;
  // The picture flag, checked like the values.
  bool imageDataAvailableChecked() const;

 private:
  void require(std::string_view key) const;
};

// The formatter's name styles.
enum class CNContactFormatterStyle : std::int64_t { fullName = 0, phoneticFullName = 1 };

// Full names of cards (`CNContactFormatter`): given and family name in the
// order of the current locale's names (family first for the languages that
// write it so), the organisation for a company card; none when the card
// holds no such text.
class CNContactFormatter {
 public:
  // The one descriptor that stands for the keys the style reads; a fetch
  // expands it (`keysOfDescriptors`).
  static std::string descriptorForRequiredKeysForStyle(CNContactFormatterStyle style);
  // Raises `CNPropertyNotFetchedException` when the contact lacks a key the
  // style reads.
  static std::optional<std::string> stringFromContact(const CNContact& contact, CNContactFormatterStyle style);
};

// The plain keys a list of key descriptors names, in order, each once: the
// formatter's descriptor stands for the keys of its style.
std::vector<std::string> keysOfDescriptors(const std::vector<std::string>& descriptors);

}  // namespace Contacts
