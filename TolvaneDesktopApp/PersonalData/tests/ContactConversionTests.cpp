// The contact records made from the platform's contacts: which keys each
// conversion writes, labels and empty texts, the two key lists and the
// contacts error's texts.
#include "TolvaneDesktopApp/PersonalData/Contact+Conversion.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Contacts/CNContact.hpp"
#include "Foundation/NSException.hpp"
#include "TolvaneDesktopApp/Records/ContactsError.hpp"
#include "TolvaneIPC/JSON.hpp"

namespace {

using tolvane::PersonalData::basicKeysToFetch;
using tolvane::PersonalData::detailedKeysToFetch;
using tolvane::PersonalData::makeContact;

// A card fetched with the keys of the conversion it goes with.
Contacts::CNContact fetchedCard(std::string id, Contacts::CNContactValues values, bool detailed) {
  // One descriptor can stand for several keys, as the name formatter's does, so the list is
  // flattened into single keys before the card is marked with them.
  auto keys = Contacts::keysOfDescriptors(detailed ? detailedKeysToFetch() : basicKeysToFetch());
  return Contacts::CNContact{std::move(id), false, std::nullopt, std::move(values), keys};
}

// Encodes with the shared encoder, so the comparison covers the final text, including key order,
// escaping and keys that are left out.
std::string convertedJSON(const Contacts::CNContact& contact, bool detailed) {
  return tolvane::JSON::encoder().encode(makeContact(contact, detailed));
}

// detailed picks both the keys the card is fetched with and the conversion run on it. The two must
// agree, because a detailed conversion of a card fetched with the basic keys throws.
struct ConversionCase {
  std::string name;
  Contacts::CNContactValues values;
  bool detailed = false;
  std::string expected;
};

TEST(ContactConversion, WritesWhatEachConversionPromises) {
  // With no given name the formatted name is the family name alone, and the givenName key is left
  // out. The platform's stored label "_$!<Mobile>!$_" must come out as "mobile".
  Contacts::CNContactValues familyOnly;
  familyOnly.familyName = "Quillfeather";
  familyOnly.phoneNumbers = {{"_$!<Mobile>!$_", "+44 20 7946 0000"}};
  Contacts::CNContactValues nameless;
  // Goes through both conversions with the same values, so any difference between the two results
  // comes from the detailed flag.
  Contacts::CNContactValues full;
  full.givenName = "Orla";
  full.familyName = "Brightwater";
  full.urlAddresses = {{std::nullopt, "https://orla.example"}};
  // The profile's texts are in the order url, username, service here, while the expected JSON
  // writes service, username, url.
  full.socialProfiles = {{std::nullopt, {"https://social.example/@orla", "orla", "Mastodon"}}};
  full.instantMessageAddresses = {{"_$!<Work>!$_", {"orla", "Matrix"}}};
  // Holds the three kinds of label: none, which leaves the label key out; a platform label, which
  // becomes display text; and the user's own, which passes through unchanged.
  Contacts::CNContactValues labels;
  labels.givenName = "Tam";
  labels.emailAddresses = {
      {std::nullopt, "tam@example.com"}, {"_$!<Home>!$_", "t@home.example"}, {"Allotment", "t@plot.example"}};
  // Only the city has text. The empty parts are left out of the JSON and not written as "".
  labels.postalAddresses = {{std::nullopt, {"", "Leeds", "", "", ""}}};
  // Has a person's name as well as a company name. The organization type makes the display name
  // "Fernhollow Ltd", while givenName and familyName are still written.
  Contacts::CNContactValues company;
  company.contactType = Contacts::CNContactType::organization;
  company.organizationName = "Fernhollow Ltd";
  company.givenName = "Front";
  company.familyName = "Desk";
  // The profile's first and last texts are empty, so its value shrinks to {"username":"ned"}; the
  // profile itself stays.
  Contacts::CNContactValues detailedWithoutURLs;
  detailedWithoutURLs.givenName = "Ned";
  detailedWithoutURLs.socialProfiles = {{"_$!<Other>!$_", {"", "ned", ""}}};

  // postalAddresses, emailAddresses, phoneNumbers and imageDataAvailable appear in each expected
  // text, even when empty. urls, socialProfiles and messagePlatforms appear only in the detailed
  // ones, where an empty list is written as [].
  const std::vector<ConversionCase> cases{
      {"no given name: no key; a stored label shown as its display text", familyOnly, false,
       R"({"id":"c","type":"person","name":"Quillfeather","familyName":"Quillfeather","postalAddresses":[],)"
       R"("emailAddresses":[],"phoneNumbers":[{"label":"mobile","value":"+44 20 7946 0000"}],)"
       R"("imageDataAvailable":false})"},
      {"no formatted name: no name, the always-keys kept", nameless, false,
       R"({"id":"c","type":"person","postalAddresses":[],"emailAddresses":[],"phoneNumbers":[],)"
       R"("imageDataAvailable":false})"},
      {"no phones in the detailed conversion: [] too", nameless, true,
       R"({"id":"c","type":"person","postalAddresses":[],"emailAddresses":[],"phoneNumbers":[],"urls":[],)"
       R"("socialProfiles":[],"messagePlatforms":[],"imageDataAvailable":false})"},
      {"basic with URLs, profiles and accounts: none of the three keys", full, false,
       R"({"id":"c","type":"person","name":"Orla Brightwater","givenName":"Orla","familyName":"Brightwater",)"
       R"("postalAddresses":[],"emailAddresses":[],"phoneNumbers":[],"imageDataAvailable":false})"},
      // The shared encoder escapes "/" as "\/".
      {"detailed with them", full, true,
       R"({"id":"c","type":"person","name":"Orla Brightwater","givenName":"Orla","familyName":"Brightwater",)"
       R"("postalAddresses":[],"emailAddresses":[],"phoneNumbers":[],)"
       R"("urls":[{"value":"https:\/\/orla.example"}],)"
       R"("socialProfiles":[{"value":{"service":"Mastodon","username":"orla","url":"https:\/\/social.example\/@orla"}}],)"
       R"("messagePlatforms":[{"label":"work","value":{"service":"Matrix","username":"orla"}}],)"
       R"("imageDataAvailable":false})"},
      {"detailed without URLs: urls [], empty profile texts left out", detailedWithoutURLs, true,
       R"({"id":"c","type":"person","name":"Ned","givenName":"Ned","postalAddresses":[],"emailAddresses":[],)"
       R"("phoneNumbers":[],"urls":[],"socialProfiles":[{"label":"other","value":{"username":"ned"}}],)"
       R"("messagePlatforms":[],"imageDataAvailable":false})"},
      {"unlabeled e-mail {value}, a platform label, the user's own label, a city-only address", labels, false,
       R"({"id":"c","type":"person","name":"Tam","givenName":"Tam","postalAddresses":[{"value":{"city":"Leeds"}}],)"
       R"("emailAddresses":[{"value":"tam@example.com"},{"label":"home","value":"t@home.example"},)"
       R"({"label":"Allotment","value":"t@plot.example"}],"phoneNumbers":[],"imageDataAvailable":false})"},
      {"a company card: organization, named by it", company, false,
       R"({"id":"c","type":"organization","name":"Fernhollow Ltd","givenName":"Front","familyName":"Desk",)"
       R"("organization":"Fernhollow Ltd","postalAddresses":[],"emailAddresses":[],"phoneNumbers":[],)"
       R"("imageDataAvailable":false})"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(convertedJSON(fetchedCard("c", entry.values, entry.detailed), entry.detailed), entry.expected)
        << entry.name;
  }
}

// The lists and the conversions have to change together: a conversion that reads a key its list
// does not ask for throws at run time.
TEST(ContactConversion, TheKeyListsAskForExactlyWhatTheConversionsRead) {
  auto basic = basicKeysToFetch();
  auto detailed = detailedKeysToFetch();
  // The sizes are checked first, since the positions used below would be out of range in a shorter
  // list.
  ASSERT_EQ(basic.size(), 10U);
  ASSERT_EQ(detailed.size(), 13U);
  // The third entry is the formatter's own descriptor, which brings in the keys needed to build
  // the full name.
  EXPECT_EQ(basic[2], Contacts::CNContactFormatter::descriptorForRequiredKeysForStyle(
                          Contacts::CNContactFormatterStyle::fullName));
  // The detailed list is the basic ten followed by three more, 13 in all, so a card fetched for
  // the detailed conversion can feed the basic one too.
  EXPECT_EQ(std::vector<std::string>(detailed.begin(), detailed.begin() + 10), basic);
  EXPECT_EQ(std::vector<std::string>(detailed.begin() + 10, detailed.end()),
            (std::vector<std::string>{"urlAddresses", "socialProfiles", "instantMessageAddresses"}));
  Contacts::CNContactValues values;
  // The card does have a URL, so the exception below comes from the key that was not fetched and
  // not from missing data.
  values.urlAddresses = {{std::nullopt, "https://x.example"}};
  // The basic list feeds the basic conversion; the detailed conversion of
  // such a contact reads a key that was never fetched, as the platform
  // refuses.
  auto basicCard = fetchedCard("c", values, false);
  EXPECT_NO_THROW((void)makeContact(basicCard, false));
  // A try block is used because the exception's name is checked too, not just its type. If nothing
  // is thrown, the line after the conversion records the failure.
  try {
    (void)makeContact(basicCard, true);
    ADD_FAILURE() << "read a key that was not fetched";
  } catch (const Foundation::NSException& exception) {
    EXPECT_EQ(exception.name(), Contacts::CNPropertyNotFetchedException);
  }
  // Without the formatter's keys the name cannot be made either.
  Contacts::CNContact bare{"c", false, std::nullopt, values, std::vector<std::string>{"phoneNumbers"}};
  // This card was fetched with phoneNumbers alone, so even the basic conversion throws.
  EXPECT_THROW((void)makeContact(bare, false), Foundation::NSException);
}

// These texts reach the caller as the error of a contacts request, so they are matched whole.
TEST(ContactConversion, TheErrorsSayExactlyTheirTexts) {
  EXPECT_EQ(tolvane::ContactsError::permissionDenied().errorDescription(),
            "Contacts access denied. Please grant contacts permission in System Settings.");
  EXPECT_EQ(tolvane::ContactsError::contactNotFound().errorDescription(), "Contact not found.");
}

}  // namespace
