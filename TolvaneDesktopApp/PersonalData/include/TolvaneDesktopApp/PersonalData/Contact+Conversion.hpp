#pragma once

#include <string>
#include <vector>

#include "Contacts/CNContact.hpp"
#include "TolvaneDesktopApp/PersonalData/Contact.hpp"

// The contact records made from the platform's contacts, and the keys a
// fetch must ask for so that the conversion finds what it reads.
namespace tolvane::PersonalData {

// The ten key descriptors of the basic conversion, in order (the
// formatter's full-name descriptor third); built anew on each call.
std::vector<std::string> basicKeysToFetch();
// The basic list and the URLs, social profiles and message accounts (13).
std::vector<std::string> detailedKeysToFetch();

// The record of a contact fetched with the matching key list: the basic
// conversion (`includeExtendedFields` false) never writes the three
// detailed lists, the detailed one always does. Labels are their display
// texts; empty texts are left out.
Contact makeContact(const Contacts::CNContact& contact, bool includeExtendedFields);
ContactPostalAddress makePostalAddress(const Contacts::CNPostalAddress& address);
ContactSocialProfile makeSocialProfile(const Contacts::CNSocialProfile& profile);

}  // namespace tolvane::PersonalData
