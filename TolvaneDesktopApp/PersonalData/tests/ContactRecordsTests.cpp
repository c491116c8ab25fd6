/*
 * Encodes contact records built by hand, with no platform contact behind them, and compares the
 * exact JSON text. Each case keeps its own copy of a record and encodes it when the final loop
 * reaches it, so key order and left-out keys count as much as the values.
 */
#include "TolvaneDesktopApp/PersonalData/Contact.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TolvaneIPC/JSON.hpp"

namespace {

using tolvane::PersonalData::Contact;
using tolvane::PersonalData::ContactInstantMessage;
using tolvane::PersonalData::ContactLabeledValue;
using tolvane::PersonalData::ContactPostalAddress;
using tolvane::PersonalData::ContactsChanges;
using tolvane::PersonalData::ContactSocialProfile;
using tolvane::PersonalData::ContactType;

// Sets the three lists to empty instead of leaving them unset, because a set but empty list is
// written as [] and an unset one is left out. The type is not touched and encodes as "person".
Contact basic(std::string id) {
  Contact contact;
  contact.id = std::move(id);
  contact.postalAddresses = std::vector<ContactLabeledValue<ContactPostalAddress>>{};
  contact.emailAddresses = std::vector<ContactLabeledValue<std::string>>{};
  contact.phoneNumbers = std::vector<ContactLabeledValue<std::string>>{};
  return contact;
}

// encode is a function and not a record, so that contacts and change sets, which are different
// types, fit in one table.
struct Case {
  std::string name;
  std::function<std::string()> encode;
  std::string expected;
};

template <class T>
std::function<std::string()> contactEncoded(T value) {
  // Captures a copy, so the case owns its record and later changes to the original do not reach
  // it.
  return [value] { return tolvane::JSON::encoder().encode(value); };
}

TEST(ContactRecords, WritesEachRecordAsThePagesReadIt) {
  auto noNames = basic("c1");
  auto company = basic("c2");
  company.type = ContactType::organization;
  company.organization = "Example Ltd";
  company.name = "Example Ltd";
  auto labeled = basic("c3");
  labeled.givenName = "Ada";
  labeled.emailAddresses =
      std::vector<ContactLabeledValue<std::string>>{{std::nullopt, "ada@example.com"}, {"home", "a@home.example"}};
  // Only the second part, the city, is set; the other four are unset and write no keys.
  labeled.postalAddresses = std::vector<ContactLabeledValue<ContactPostalAddress>>{
      {std::nullopt, ContactPostalAddress{{}, "Leeds", {}, {}, {}}}};
  auto detailed = basic("c4");
  // Set to an empty list on purpose: it must come out as "urls":[], while the basic records above
  // write no urls key at all.
  detailed.urls = std::vector<ContactLabeledValue<std::string>>{};
  detailed.socialProfiles = std::vector<ContactLabeledValue<ContactSocialProfile>>{
      {std::nullopt, ContactSocialProfile{"Mastodon", "ada", std::nullopt}}};
  // An unset service is left out, so the value holds just the username.
  detailed.messagePlatforms =
      std::vector<ContactLabeledValue<ContactInstantMessage>>{{"work", ContactInstantMessage{std::nullopt, "ada"}}};
  detailed.imageDataAvailable = true;

  const std::vector<Case> cases{
      {"no names: no keys for them, the always-keys kept", contactEncoded(noNames),
       R"({"id":"c1","type":"person","postalAddresses":[],"emailAddresses":[],"phoneNumbers":[],)"
       R"("imageDataAvailable":false})"},
      {"a company card", contactEncoded(company),
       R"({"id":"c2","type":"organization","name":"Example Ltd","organization":"Example Ltd","postalAddresses":[],)"
       R"("emailAddresses":[],"phoneNumbers":[],"imageDataAvailable":false})"},
      {"an unlabeled e-mail and a city-only address", contactEncoded(labeled),
       R"({"id":"c3","type":"person","givenName":"Ada","postalAddresses":[{"value":{"city":"Leeds"}}],)"
       R"("emailAddresses":[{"value":"ada@example.com"},{"label":"home","value":"a@home.example"}],)"
       R"("phoneNumbers":[],"imageDataAvailable":false})"},
      {"the detailed lists, an empty one kept", contactEncoded(detailed),
       R"({"id":"c4","type":"person","postalAddresses":[],"emailAddresses":[],"phoneNumbers":[],"urls":[],)"
       R"("socialProfiles":[{"value":{"service":"Mastodon","username":"ada"}}],"messagePlatforms":[{"label":)"
       R"("work","value":{"username":"ada"}}],"imageDataAvailable":true})"},
      {"the empty change set's four keys", contactEncoded(ContactsChanges{}),
       R"({"token":"","reset":false,"upserted":[],"deletedIds":[]})"},
  };
  for (const auto& entry : cases) EXPECT_EQ(entry.encode(), entry.expected) << entry.name;
}

}  // namespace
