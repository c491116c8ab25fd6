#include "TolvaneDesktopApp/PersonalData/Contact.hpp"

namespace tolvane::PersonalData {

std::string_view rawValue(ContactType value) { return value == ContactType::organization ? "organization" : "person"; }

std::optional<ContactType> fromRawValue(Tag<ContactType>, std::string_view text) {
  if (text == "person") return ContactType::person;
  if (text == "organization") return ContactType::organization;
  return std::nullopt;
}

}  // namespace tolvane::PersonalData
