/*
 * Guards a contact's values behind the keys that were fetched, and builds display names and labels
 * from them. The accessors go through require(), which raises for an absent key, so an empty
 * result means the card has no such value rather than that nobody asked for it. The formatter
 * reads through the same accessors; its descriptor is expanded by keysOfDescriptors into the keys
 * it needs, which ties a fetch to the later formatting.
 */
#include "Contacts/CNContact.hpp"

#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <utility>

#include "Foundation/NSException.hpp"

namespace Contacts {

namespace {

// The formatter's one descriptor: the keys its full-name style reads.
constexpr std::string_view kFullNameDescriptor = "CNContactFormatter.fullName";

// Has to cover each key stringFromContact reads. If the formatter reads a further value whose key
// is not listed here, contacts fetched with the descriptor alone will raise.
const std::array<std::string_view, 4>& fullNameKeys() {
  static const std::array<std::string_view, 4> keys{CNContactTypeKey, CNContactGivenNameKey, CNContactFamilyNameKey,
                                                    CNContactOrganizationNameKey};
  return keys;
}

// Languages whose names are written family name first.
bool familyNameFirst(std::string_view language) {
  return language == "ja" || language == "zh" || language == "ko" || language == "hu" || language == "vi";
}

// Languages that write the two names without a space between them.
bool namesWithoutSpace(std::string_view language) { return language == "ja" || language == "zh" || language == "ko"; }

}  // namespace

// Matches the whole label exactly, including case: "_$!<HomeFAX>!$_" gives "home fax", while a
// custom label such as "Boat" comes back unchanged.
std::string localizedStringForLabel(std::string_view label) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kLabels{{
      {"_$!<Home>!$_", "home"},
      {"_$!<Work>!$_", "work"},
      {"_$!<School>!$_", "school"},
      {"_$!<Other>!$_", "other"},
      {"_$!<Mobile>!$_", "mobile"},
      {"_$!<Main>!$_", "main"},
      {"_$!<HomeFAX>!$_", "home fax"},
      {"_$!<WorkFAX>!$_", "work fax"},
      {"_$!<OtherFAX>!$_", "other fax"},
      {"_$!<Pager>!$_", "pager"},
      {"_$!<HomePage>!$_", "homepage"},
      {"_$!<Anniversary>!$_", "anniversary"},
      {"_$!<Assistant>!$_", "assistant"},
      {"_$!<Manager>!$_", "manager"},
  }};
  for (const auto& [stored, shown] : kLabels) {
    if (stored == label) return std::string(shown);
  }
  return std::string(label);
}

// A contact without a key list has every key, but one with an empty list has only its identifier,
// which counts as fetched in any case.
bool CNContact::isKeyAvailable(std::string_view key) const {
  if (!fetchedKeys || key == CNContactIdentifierKey) return true;
  return std::find(fetchedKeys->begin(), fetchedKeys->end(), key) != fetchedKeys->end();
}

// Protects the accessors only. The fields are public, and reading them directly skips this check.
void CNContact::require(std::string_view key) const {
  if (!isKeyAvailable(key)) {
    Foundation::NSException::raise(CNPropertyNotFetchedException,
                                   "A property was not requested when contact was fetched.");
  }
}

// Without the check, a type that was not fetched would read as person, the field's default.
CNContactType CNContact::contactType() const {
  require(CNContactTypeKey);
  return values.contactType;
}
const std::string& CNContact::givenName() const {
  require(CNContactGivenNameKey);
  return values.givenName;
}
const std::string& CNContact::familyName() const {
  require(CNContactFamilyNameKey);
  return values.familyName;
}
const std::string& CNContact::organizationName() const {
  require(CNContactOrganizationNameKey);
  return values.organizationName;
}
const std::vector<CNLabeledValue<std::string>>& CNContact::phoneNumbers() const {
  require(CNContactPhoneNumbersKey);
  return values.phoneNumbers;
}
const std::vector<CNLabeledValue<std::string>>& CNContact::emailAddresses() const {
  require(CNContactEmailAddressesKey);
  return values.emailAddresses;
}
const std::vector<CNLabeledValue<CNPostalAddress>>& CNContact::postalAddresses() const {
  require(CNContactPostalAddressesKey);
  return values.postalAddresses;
}
const std::vector<CNLabeledValue<std::string>>& CNContact::urlAddresses() const {
  require(CNContactUrlAddressesKey);
  return values.urlAddresses;
}
const std::vector<CNLabeledValue<CNSocialProfile>>& CNContact::socialProfiles() const {
  require(CNContactSocialProfilesKey);
  return values.socialProfiles;
}
const std::vector<CNLabeledValue<CNInstantMessageAddress>>& CNContact::instantMessageAddresses() const {
  require(CNContactInstantMessageAddressesKey);
  return values.instantMessageAddresses;
}
bool CNContact::imageDataAvailableChecked() const {
  require(CNContactImageDataAvailableKey);
  return imageDataAvailable;
}

// Both styles share one descriptor, since stringFromContact ignores the style as well.
std::string CNContactFormatter::descriptorForRequiredKeysForStyle(CNContactFormatterStyle /*style*/) {
  return std::string(kFullNameDescriptor);
}

// The type is read first and decides which other keys are needed: a company card needs the
// organisation name, any other card both names. Both are read before either is tested, so a
// missing family-name key raises even when the given name would be enough.
std::optional<std::string> CNContactFormatter::stringFromContact(const CNContact& contact,
                                                                 CNContactFormatterStyle /*style*/) {
  if (contact.contactType() == CNContactType::organization) {
    const auto& organization = contact.organizationName();
    if (organization.empty()) return std::nullopt;
    return organization;
  }
  const auto& given = contact.givenName();
  const auto& family = contact.familyName();
  if (given.empty() && family.empty()) return std::nullopt;
  // A lone name is returned as it is, with no separator around it.
  if (given.empty()) return family;
  if (family.empty()) return given;
  // ICU's default locale for the process decides the order, not anything stored in the contact.
  std::string_view language = icu::Locale::getDefault().getLanguage();
  // Spacing and order are separate choices: for "Given" and "Family", English gives "Given
  // Family", Hungarian "Family Given" and Japanese "FamilyGiven".
  std::string separator = namesWithoutSpace(language) ? "" : " ";
  return familyNameFirst(language) ? family + separator + given : given + separator + family;
}

// The first mention of a key fixes its place. "givenName" followed by the formatter's descriptor
// gives givenName, contactType, familyName, organizationName.
std::vector<std::string> keysOfDescriptors(const std::vector<std::string>& descriptors) {
  std::vector<std::string> keys;
  auto add = [&keys](std::string_view key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.emplace_back(key);
  };
  for (const auto& descriptor : descriptors) {
    if (descriptor == kFullNameDescriptor) {
      for (auto key : fullNameKeys()) add(key);
    } else {
      // Anything but the formatter's descriptor is taken as a plain key, without checking that
      // such a key exists.
      add(descriptor);
    }
  }
  return keys;
}

}  // namespace Contacts
