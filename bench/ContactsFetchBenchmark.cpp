// "contacts.getContacts" of 5,000 contacts through the handler table, as the
// backend's request runs it (the permission check, the single-flight
// fetcher's actor and task, the enumeration of the store, the conversions
// and the reply's JSON), beside the baseline of the same run: the world's
// own enumeration of the same contacts plus a Boost.JSON serialisation of
// records with the same keys.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Contacts/CNContact.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldContacts.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "TolvaneDesktopApp/PersonalData/Contact+Conversion.hpp"
#include "TolvaneDesktopApp/PersonalData/ContactsHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace {

using namespace SimulatedDesktop;

// The ratio's title in main spells out 5,000 as text, so a change here needs one there too.
constexpr int kContacts = 5000;

// The process's desktop: a world with the 5,000 contacts (names, a phone,
// an e-mail and an address each), full contacts access, and the simulated
// backends installed over it. Made once, never destroyed.
struct ContactsDesktop {
  std::shared_ptr<LocalWorldLink> link;
  tolvane::RequestHandlerTable table;
};

// The static is initialised on the first call and shared by both benchmarks. Each calls this
// before its timed loop, so building the world is not measured. The order inside matters: the
// world is seeded, the backends are installed over its link, and the table is made last, from
// slots that already hold the contacts handlers.
ContactsDesktop& desktop() {
  static auto* made = [] {
    auto* desktop = new ContactsDesktop;  // NOLINT(cppcoreguidelines-owning-memory): the process's
    auto world = World::make(Clocks{tolvane::continuousClock(), tolvane::suspendingClock()});
    desktop->link = std::make_shared<LocalWorldLink>(world);
    auto self = ::getpid();
    desktop->link->query("seed", [self](World& held) {
      // The status is stored for this process id, the same one given to install and to the
      // baseline's EnumerateContacts.
      held.permissions().setStatus({self, PermissionKind::contacts}, 3);
      for (int index = 0; index < kContacts; ++index) {
        auto number = std::to_string(index);
        ContactCard card;
        card.givenName = "Given" + number;
        card.familyName = "Family" + number;
        // The index is appended without padding, so contact 7 gets "+44 7700 97" and contact 4999
        // gets "+44 7700 94999"; lengths vary a little between records.
        card.phoneNumbers = std::vector<ContactLabeledText>{{"_$!<Mobile>!$_", "+44 7700 9" + number}};
        card.emailAddresses = std::vector<ContactLabeledText>{{"_$!<Home>!$_", "person" + number + "@example.com"}};
        ContactAddress address;
        address.label = "_$!<Home>!$_";
        address.street = number + " High Street";
        address.city = "Leeds";
        address.country = "United Kingdom";
        card.postalAddresses = std::vector<ContactAddress>{address};
        held.contacts().add({"contact-" + number, std::nullopt, card});
      }
      return 0;
    });
    install(desktop->link, Clocks{tolvane::continuousClock(), tolvane::suspendingClock()}, self);
    // Slots that replaceContactsHandlers does not replace keep their not-implemented handler.
    auto slots = tolvane::RequestHandlerSlots::notImplemented();
    tolvane::PersonalData::replaceContactsHandlers(slots);
    desktop->table = tolvane::makeRequestHandlerTable(slots);
    return desktop;
  }();
  return *made;
}

void BM_GetContactsThroughTheRegistry(benchmark::State& state) {
  // Looked up once, outside the loop, so the timing covers running the entry and encoding its
  // reply, not finding it.
  auto entry = desktop().table.at("contacts.getContacts");
  for (auto _ : state) {
    auto result = tolvane::testing::runBlocking([entry]() -> tolvane::Async<tolvane::RequestHandlerResult> {
      auto reply = co_await entry("null", tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
      co_return reply;
    });
    // Encoding stays inside the timed loop, to match the serialize call in the baseline.
    auto text = tolvane::JSON::encoder().encodeRef(result->ref());
    benchmark::DoNotOptimize(text);
  }
}

// An absent list gives an empty array, and an entry without a label gets no "label" key. The
// seeded labels are raw forms such as "_$!<Mobile>!$_", so each one passes through
// localizedStringForLabel.
boost::json::array labeledTexts(const std::optional<std::vector<ContactLabeledText>>& list) {
  boost::json::array entries;
  for (const auto& entry : list.value_or(std::vector<ContactLabeledText>{})) {
    boost::json::object made;
    if (entry.label) made["label"] = Contacts::localizedStringForLabel(*entry.label);
    made["value"] = entry.value;
    entries.push_back(std::move(made));
  }
  return entries;
}

void BM_WorldEnumerationAndBoostJSON(benchmark::State& state) {
  auto& held = desktop();
  auto keys = Contacts::keysOfDescriptors(tolvane::PersonalData::basicKeysToFetch());
  auto self = ::getpid();
  for (auto _ : state) {
    auto read = held.link->query(EnumerateContacts{self, keys, 2});
    boost::json::array list;
    list.reserve(read.contacts.size());
    for (const auto& contact : read.contacts) {
      const auto& card = contact.card;
      boost::json::object record;
      record["id"] = contact.identifier;
      // The seeded cards set no type, so each record here says "person".
      record["type"] = card.type.value_or("person");
      // Contact 7 becomes "Given7 Family7". The space is added even if one of the names is absent.
      record["name"] = card.givenName.value_or("") + " " + card.familyName.value_or("");
      record["givenName"] = card.givenName.value_or("");
      record["familyName"] = card.familyName.value_or("");
      boost::json::array addresses;
      for (const auto& address : card.postalAddresses.value_or(std::vector<ContactAddress>{})) {
        boost::json::object value;
        if (address.street) value["street"] = *address.street;
        if (address.city) value["city"] = *address.city;
        if (address.country) value["country"] = *address.country;
        // Unlike in labeledTexts, the "label" key is written even when the address has no label.
        addresses.push_back(boost::json::object{
            {"label", Contacts::localizedStringForLabel(address.label.value_or(""))}, {"value", std::move(value)}});
      }
      record["postalAddresses"] = std::move(addresses);
      record["emailAddresses"] = labeledTexts(card.emailAddresses);
      record["phoneNumbers"] = labeledTexts(card.phoneNumbers);
      record["imageDataAvailable"] = contact.imageDataAvailable;
      list.push_back(std::move(record));
    }
    auto text = boost::json::serialize(list);
    benchmark::DoNotOptimize(text);
  }
}

// UseRealTime measures wall time, so work done on other threads while this one waits is counted.
// It also adds "/real_time" to the reported name.
BENCHMARK(BM_GetContactsThroughTheRegistry)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorldEnumerationAndBoostJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The two names must match the registered functions, including the "/real_time" suffix; renaming
  // a benchmark or dropping UseRealTime means changing them here. The ratio is the handler's time
  // over the baseline's: 30 ms against 20 ms would be 1.5.
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"contacts.getContacts of 5,000 / the world's enumeration and Boost.JSON",
        "BM_GetContactsThroughTheRegistry/real_time", "BM_WorldEnumerationAndBoostJSON/real_time", 1.5}});
}
