// The three contacts requests through a handler table, over the simulated
// desktop's contacts store (and, for the single-flight cases, over a store
// whose enumeration waits for the test): access, the full list, one
// contact, the change history and bad input.
#include "TolvaneDesktopApp/PersonalData/ContactsHandlers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Contacts/CNContactStore.hpp"
#include "Foundation/Data.hpp"
#include "SimulatedDesktop/SimulatedPrivacy.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldContacts.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/PersonalData/ContactsFetcher.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace {

using ::testing::HasSubstr;

// Gives each test full contacts access and two cards, wren and bram. call runs a request to its
// end; tests that need requests to overlap use start and finish separately and act in between.
// contacts changes or reads the simulated store directly, without going through a request.
class ContactsRequestsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // finish fills exactly one of the two: json for a result, error for a refused request.
  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };

  ContactsRequestsTest() {
    tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
    SimulatedDesktop::installPrivacy(sharedLink(), selfPid());
    // Status 3 lets the requests through; tests of refused access set another one themselves.
    setStatus(3);
    query("seed contacts", [](SimulatedDesktop::World& world) {
      using SimulatedDesktop::ContactCard;
      // The two cards sort differently by each name: Bram comes before Wren by given name, Ashdown
      // before Zeller by family name. wren also has a URL, which only the detailed conversion
      // should show.
      ContactCard wren;
      wren.givenName = "Wren";
      wren.familyName = "Ashdown";
      wren.phoneNumbers = std::vector<SimulatedDesktop::ContactLabeledText>{{"_$!<Mobile>!$_", "+44 7700 900001"}};
      wren.urlAddresses = std::vector<SimulatedDesktop::ContactLabeledText>{{std::nullopt, "https://wren.example"}};
      ContactCard bram;
      bram.givenName = "Bram";
      bram.familyName = "Zeller";
      bram.emailAddresses = std::vector<SimulatedDesktop::ContactLabeledText>{{"_$!<Work>!$_", "bram@work.example"}};
      world.contacts().add({"wren", std::nullopt, wren});
      world.contacts().add({"bram", std::nullopt, bram});
      return 0;
    });
  }
  // Removes whatever service is installed, including one that a derived fixture put in, so that it
  // does not stay for the next test.
  ~ContactsRequestsTest() override { Contacts::installContactsService(nullptr); }

  void setStatus(std::int64_t status) {
    auto self = selfPid();
    // The status is set for this process and for contacts alone.
    query("access", [self, status](SimulatedDesktop::World& world) {
      world.permissions().setStatus({self, SimulatedDesktop::PermissionKind::contacts}, status);
      return 0;
    });
  }
  template <class F>
  auto contacts(F change) {
    // Hands back what change returns; callers that only alter the store return 0.
    return query("contacts", [change](SimulatedDesktop::World& world) { return change(world.contacts()); });
  }
  std::size_t prompts() {
    return query("journal", [](SimulatedDesktop::World& world) {
      std::size_t count = 0;
      // Counts permission prompts of any kind; each match adds 1.
      for (const auto& event : world.journal())
        count += event.kind == SimulatedDesktop::journal::kPermissionPrompt.name;
      return count;
    });
  }
  // The store's current token as the requests write it.
  std::string storeToken() {
    auto self = selfPid();
    auto token =
        query("token", [self](SimulatedDesktop::World& world) { return world.contacts().currentHistoryToken(self); });
    // A store that has no token yet gives an empty text.
    return token ? token->base64EncodedString() : "";
  }

  // The default body suits requests that take no arguments.
  Reply call(std::string_view method, std::string data = "null") {
    auto task = start(method, std::move(data));
    return finish(task);
  }
  // Returns while the request may still be running. The handler is copied and the body moved into
  // the coroutine's lambda, so both outlast this call.
  tolvane::Task<tolvane::RequestHandlerResult> start(std::string_view method, std::string data) {
    auto entry = table().at(std::string(method));
    return tolvane::startTask([entry, data = std::move(data)]() -> tolvane::Async<tolvane::RequestHandlerResult> {
      auto result = co_await entry(data, tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
      co_return result;
    });
  }
  Reply finish(const tolvane::Task<tolvane::RequestHandlerResult>& task) {
    // Turns a request's own error into the message the caller would see. Exceptions of other types
    // are not caught here and fail the test.
    try {
      auto result = runUntilDone(task, std::chrono::seconds(5));
      // Stands for a request that gave no result. It is not valid JSON, so it cannot be mistaken
      // for a reply.
      if (!result) return {"<none>", std::nullopt};
      return {tolvane::JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const tolvane::RequestHandlerError& error) {
      return {std::nullopt, tolvane::replyMessage(error)};
    }
  }
  static const tolvane::RequestHandlerTable& table() {
    // Built once and shared by the tests. The slots start out as not implemented and just the
    // contacts ones are replaced.
    static const tolvane::RequestHandlerTable handlers = [] {
      auto slots = tolvane::RequestHandlerSlots::notImplemented();
      tolvane::PersonalData::replaceContactsHandlers(slots);
      return tolvane::makeRequestHandlerTable(slots);
    }();
    return handlers;
  }
  static boost::json::value json(const Reply& reply) {
    // An unexpected error is recorded with its message. The null value returned then makes the
    // caller's next at or as_array throw, which ends the test.
    EXPECT_TRUE(reply.json.has_value()) << reply.error.value_or("");
    return reply.json ? boost::json::parse(*reply.json) : boost::json::value();
  }
  // Counts the log lines that contain the text. The log keeps growing during a test, so callers
  // compare with a count taken before the request.
  std::size_t logged(std::string_view text) {
    std::size_t count = 0;
    for (const auto& line : logging_.systemLog().texts()) count += line.find(text) != std::string::npos;
    return count;
  }

  tolvane::testing::LoggingScope logging_;
};

TEST_F(ContactsRequestsTest, WithoutAccessTheListsAnswerEmptyAndOneContactIsRefusedWithoutAPrompt) {
  // Not determined, restricted, denied.
  for (std::int64_t status : {0, 1, 2}) {
    setStatus(status);
    auto before = logged("Skipping contacts fetch: contacts permission not granted");
    EXPECT_EQ(call("contacts.getContacts").json, "[]") << status;
    EXPECT_EQ(logged("Skipping contacts fetch: contacts permission not granted"), before + 1) << status;
    auto changesBefore = logged("Skipping contacts changes fetch: contacts permission not granted");
    // The caller's own token comes back unchanged with reset false, so it keeps what it has and
    // can go on from the same point once access is given.
    EXPECT_EQ(call("contacts.getContactsChanges", R"({"sinceToken":"AAAAAAAAAAE="})").json,
              R"({"token":"AAAAAAAAAAE=","reset":false,"upserted":[],"deletedIds":[]})")
        << status;
    EXPECT_EQ(logged("Skipping contacts changes fetch: contacts permission not granted"), changesBefore + 1);
    EXPECT_EQ(call("contacts.getContact", R"({"id":"wren"})").error,
              "Contacts access denied. Please grant contacts permission in System Settings.")
        << status;
  }
  // Not determined is the status in which the platform could still ask the user, so this shows
  // that the requests never do so themselves.
  EXPECT_EQ(prompts(), 0U);
  // Limited access reads like full access.
  setStatus(4);
  EXPECT_EQ(json(call("contacts.getContacts")).as_array().size(), 2U);
}

TEST_F(ContactsRequestsTest, TheListIsTheBasicConversionInTheUsersOrder) {
  auto byGiven = json(call("contacts.getContacts")).as_array();
  ASSERT_EQ(byGiven.size(), 2U);
  // By given name Bram comes before Wren, although wren was added first.
  EXPECT_EQ(byGiven[0].at("id"), "bram");
  EXPECT_EQ(byGiven[1].at("id"), "wren");
  for (const auto& contact : byGiven) {
    // wren has a URL in the store, so the missing key shows that the list uses the basic
    // conversion.
    for (const char* detailedKey : {"urls", "socialProfiles", "messagePlatforms"}) {
      EXPECT_FALSE(contact.as_object().contains(detailedKey)) << detailedKey;
    }
  }
  EXPECT_EQ(byGiven[1].at("phoneNumbers"), boost::json::parse(R"([{"label":"mobile","value":"+44 7700 900001"}])"));
  contacts([](SimulatedDesktop::WorldContacts& store) {
    // Switches the user's order to family names. Ashdown now comes before Zeller, which reverses
    // the list.
    store.setUserSortOrder(3);
    return 0;
  });
  auto byFamily = json(call("contacts.getContacts")).as_array();
  ASSERT_EQ(byFamily.size(), 2U);
  EXPECT_EQ(byFamily[0].at("id"), "wren");
  // Sorting by family name does not change how the name is written: the given name still comes
  // first.
  EXPECT_EQ(byFamily[0].at("name"), "Wren Ashdown");
}

TEST_F(ContactsRequestsTest, OneContactIsTheDetailedConversionAndAnUnknownOneIsNotFound) {
  auto wren = json(call("contacts.getContact", R"({"id":"wren"})"));
  EXPECT_EQ(wren.at("urls"), boost::json::parse(R"([{"value":"https://wren.example"}])"));
  // wren has no profiles or accounts, yet the detailed conversion writes both lists as [].
  EXPECT_EQ(wren.at("socialProfiles"), boost::json::array());
  EXPECT_EQ(wren.at("messagePlatforms"), boost::json::array());
  // Unknown, malformed, huge: the platform's own reason never shows.
  const std::vector<std::string> ids{"nobody", std::string("wr\0en", 5), std::string(std::size_t{1024} * 1024, 'w'),
                                     ""};
  // The id with a NUL inside needs its length of 5 given, since the string would otherwise end at
  // the NUL. All four ids are valid texts, so they pass decoding and fail in the lookup.
  for (const auto& id : ids) {
    auto data = boost::json::serialize(boost::json::object{{"id", id}});
    // Prints the id's length on failure and not the id, which may be 1 MiB long.
    EXPECT_EQ(call("contacts.getContact", data).error, "Contact not found.") << id.size();
  }
  // A number, a missing key and a null body are refused while decoding, unlike the empty id above,
  // which is looked up.
  for (const char* bad : {R"({"id":42})", R"({})", "null"}) {
    EXPECT_EQ(call("contacts.getContact", bad).error, "Failed to decode request") << bad;
  }
}

TEST_F(ContactsRequestsTest, ChangesFollowTheStoresHistory) {
  // Taken after the seed and before the changes, so the history that follows it holds just the
  // four steps below.
  auto since = storeToken();
  contacts([](SimulatedDesktop::WorldContacts& store) {
    SimulatedDesktop::ContactCard card;
    card.givenName = "Wren";
    // Adding a card under an id that already exists is reported as an upsert, like a new one.
    store.add({"wren", std::nullopt, card});
    card.givenName = "Wrenna";
    store.add({"wren", std::nullopt, card});
    store.add({"brief", std::nullopt, {}});
    store.remove("brief");
    return 0;
  });
  auto changes =
      json(call("contacts.getContactsChanges", boost::json::serialize(boost::json::object{{"sinceToken", since}})));
  EXPECT_EQ(changes.at("reset"), false);
  // The reply carries the store's token after the changes, so the next request starts where this
  // one ended.
  EXPECT_EQ(std::string(changes.at("token").as_string()), storeToken());
  auto upserted = changes.at("upserted").as_array();
  // Edited twice: twice, in event order; added then deleted: in both lists.
  ASSERT_EQ(upserted.size(), 3U);
  EXPECT_EQ(upserted[0].at("id"), "wren");
  EXPECT_EQ(upserted[1].at("id"), "wren");
  EXPECT_EQ(upserted[2].at("id"), "brief");
  EXPECT_EQ(upserted[1].at("givenName"), "Wrenna");
  // Changed contacts use the basic conversion, like the full list.
  EXPECT_FALSE(upserted[0].as_object().contains("urls"));
  EXPECT_EQ(changes.at("deletedIds"), boost::json::parse(R"(["brief"])"));
}

TEST_F(ContactsRequestsTest, AChangeSetThatCannotContinueAsksForAFullFetch) {
  // logs says whether the store's refusal must be logged; the reply is the same reset in each
  // case.
  struct Case {
    const char* name;
    std::string token;
    bool logs;
  };
  // A token past the history's end is one the store never gave.
  auto refused = Foundation::Data(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 1, 0}).base64EncodedString();
  // The first three texts do not decode to a token, so nothing is logged. "AAAAAAAAAAE" lacks just
  // the padding of a valid token. The last one is valid Base64, as its length of 4,194,304 divides
  // by 4; it decodes to 3 MiB, which the store refuses, and that is logged.
  const std::vector<Case> cases{
      {"empty", "", false},
      {"not Base64", "not base64!", false},
      {"unpadded Base64", "AAAAAAAAAAE", false},
      {"a token the store refuses", refused, true},
      {"4 MiB of Base64", std::string(std::size_t{4} * 1024 * 1024, 'A'), true},
  };
  for (const auto& entry : cases) {
    auto before = logged("Contacts change history unavailable; requesting full re-fetch");
    auto data = boost::json::serialize(boost::json::object{{"sinceToken", entry.token}});
    auto changes = json(call("contacts.getContactsChanges", data));
    // A reset carries the store's current token, so the caller can fetch the full list and then
    // continue from there.
    EXPECT_EQ(changes,
              boost::json::parse(R"({"token":")" + storeToken() + R"(","reset":true,"upserted":[],"deletedIds":[]})"))
        << entry.name;
    EXPECT_EQ(logged("Contacts change history unavailable; requesting full re-fetch"), before + (entry.logs ? 1 : 0))
        << entry.name;
  }
  // The store dropped everything: reset, nothing logged.
  auto since = storeToken();
  // The added card must not appear in the reply, because the history also says that everything was
  // dropped.
  contacts([](SimulatedDesktop::WorldContacts& store) {
    store.add({"early", std::nullopt, {}});
    store.dropEverything();
    return 0;
  });
  // The history can be read here and itself asks for the reset, so this is not a failure and must
  // log nothing.
  auto before = logged("Contacts change history unavailable");
  auto dropped =
      json(call("contacts.getContactsChanges", boost::json::serialize(boost::json::object{{"sinceToken", since}})));
  EXPECT_EQ(dropped.at("reset"), true);
  EXPECT_EQ(dropped.at("upserted"), boost::json::array());
  EXPECT_EQ(std::string(dropped.at("token").as_string()), storeToken());
  EXPECT_EQ(logged("Contacts change history unavailable"), before);
  for (const char* bad : {R"({"sinceToken":7})", R"({})"}) {
    EXPECT_EQ(call("contacts.getContactsChanges", bad).error, "Failed to decode request") << bad;
  }
}

// A contacts store whose enumeration and change history wait until the
// test opens them, counting each call; its next enumeration may fail.
class GatedContactsService : public Contacts::ContactsService {
 public:
  // Always authorized, so each request gets past the access check and reaches the gate.
  Contacts::CNAuthorizationStatus authorizationStatus(Contacts::CNEntityType /*type*/) const override {
    return Contacts::CNAuthorizationStatusAuthorized;
  }
  void requestAccess(Contacts::CNEntityType /*type*/,
                     Contacts::CNRequestAccessCompletion /*completion*/) const override {
    ADD_FAILURE() << "a contacts request prompted";
  }
  std::vector<Contacts::CNContact> enumerateContacts(const Contacts::CNContactFetchRequest& request) const override {
    // Ten keys is the size of the basic list, so a fetch for the full list must not ask for the
    // detailed keys.
    EXPECT_EQ(request.keysToFetch().size(), 10U);
    passGate(enumerations_);
    // Read after the gate, so requests that joined in the meantime share the failure. exchange
    // clears the flag in the same step, which limits it to one enumeration.
    if (failNext_.exchange(false)) throw Foundation::NSError(Contacts::CNErrorDomain, 500);
    return {Contacts::CNContact{"only", false, std::nullopt, {}, std::nullopt}};
  }
  Contacts::CNChangeHistoryEnumerator changeHistory(
      const Contacts::CNChangeHistoryFetchRequest& /*request*/) const override {
    passGate(changeFetches_);
    // An empty history whatever token is asked for. The eight bytes ending in 9 encode to
    // "AAAAAAAAAAk=", the token the last test expects.
    return {{}, {0, 0, 0, 0, 0, 0, 0, 9}};
  }
  // The flag is set under the mutex, so a caller about to wait in passGate cannot miss the change.
  // Calls that arrive later pass without waiting.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void failNextEnumeration() { failNext_ = true; }
  // Waits, bounded, until `count` calls of the kind have entered the gate.
  bool waitForEnumerations(std::size_t count) const { return waitForCount(enumerations_, count); }
  bool waitForChangeFetches(std::size_t count) const { return waitForCount(changeFetches_, count); }
  std::size_t enumerations() const { return enumerations_.load(); }
  std::size_t changeFetches() const { return changeFetches_.load(); }

 private:
  // Counts the call first and then holds it, so a test that sees the count knows the call is
  // inside and not yet answered. Waiting releases the mutex, so several calls can be held at once.
  void passGate(std::atomic<std::size_t>& counter) const {
    std::unique_lock lock(mutex_);
    counter.fetch_add(1);
    // Wakes a test waiting for this count. The same condition variable serves held calls too;
    // their condition is still false, so they go back to waiting.
    changed_.notify_all();
    // Bounded: a test that never opens fails instead of hanging.
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; }));
  }

  // Returns at once if the count has already been reached, and false after five seconds without
  // it. A higher count also passes, so exact numbers are checked separately at the end.
  bool waitForCount(const std::atomic<std::size_t>& counter, std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&counter, count] { return counter.load() >= count; });
  }

  // The members below are mutable because the service's methods are const yet have to count and
  // wait.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Guarded by mutex_. The gate starts closed, so the first fetch is held until the test opens it.
  bool open_ = false;
  mutable std::atomic<bool> failNext_{false};
  mutable std::atomic<std::size_t> enumerations_{0};
  mutable std::atomic<std::size_t> changeFetches_{0};
};

// Puts the gated store in place of the simulated one, so that a test can hold a fetch open while
// further requests arrive. The base fixture's destructor takes it out again.
class ContactsSingleFlightTest : public ContactsRequestsTest {
 protected:
  // gated_ is set by its own initializer before this body runs, although it is declared last in
  // the class.
  ContactsSingleFlightTest() { Contacts::installContactsService(gated_); }

  // The test thread waits on its own (bounded): while the gate holds a pool
  // thread the runtime is never idle, so the fixture's runner would not look.
  static bool waitFor(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
      // A timeout returns false, which lets the caller's ASSERT_TRUE end the test instead of
      // hanging.
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  std::shared_ptr<GatedContactsService> gated_ = std::make_shared<GatedContactsService>();
};

TEST_F(ContactsSingleFlightTest, OverlappingRequestsShareOneEnumeration) {
  // The counter is shared and may already hold joins from earlier tests, so the test looks for an
  // increase of one and not for a fixed number.
  auto joins = tolvane::PersonalData::ContactsFetcher::joinsForTesting();
  auto first = start("contacts.getContacts", "null");
  // The second request must start while the first is held in its enumeration; otherwise there
  // might be nothing to join.
  ASSERT_TRUE(gated_->waitForEnumerations(1));
  auto second = start("contacts.getContacts", "null");
  // The gate may open only after the second request has joined. If it opened sooner, the first
  // could finish and the second would start an enumeration of its own, giving a count of 2.
  ASSERT_TRUE(waitFor([joins] { return tolvane::PersonalData::ContactsFetcher::joinsForTesting() == joins + 1; }));
  gated_->open();
  auto one = finish(first);
  auto other = finish(second);
  EXPECT_EQ(gated_->enumerations(), 1U);
  EXPECT_EQ(one.json, other.json);
  EXPECT_THAT(one.json.value_or(""), HasSubstr(R"("id":"only")"));
  // After both ended, a request starts a new one.
  EXPECT_EQ(call("contacts.getContacts").json, one.json);
  // The gate is still open, so the third request runs straight through. The count of 2 shows that
  // the finished result is not kept for later requests.
  EXPECT_EQ(gated_->enumerations(), 2U);
}

TEST_F(ContactsSingleFlightTest, AFailedEnumerationFailsEveryCallerAndTheNextStartsAfresh) {
  auto joins = tolvane::PersonalData::ContactsFetcher::joinsForTesting();
  // Set before any request starts, so that the first enumeration is the one that takes the
  // failure.
  gated_->failNextEnumeration();
  auto first = start("contacts.getContacts", "null");
  ASSERT_TRUE(gated_->waitForEnumerations(1));
  auto second = start("contacts.getContacts", "null");
  ASSERT_TRUE(waitFor([joins] { return tolvane::PersonalData::ContactsFetcher::joinsForTesting() == joins + 1; }));
  gated_->open();
  auto one = finish(first);
  auto other = finish(second);
  ASSERT_TRUE(one.error.has_value());
  EXPECT_THAT(*one.error, HasSubstr("CNErrorDomain"));
  // The second request never ran an enumeration itself, so the same error text means that it
  // received the shared failure.
  EXPECT_EQ(other.error, one.error);
  EXPECT_THAT(call("contacts.getContacts").json.value_or(""), HasSubstr(R"("id":"only")"));
  // One enumeration failed for both callers and one succeeded, so the failure was not kept.
  EXPECT_EQ(gated_->enumerations(), 2U);
}

TEST_F(ContactsSingleFlightTest, ChangesForOneTokenShareAFetchAndTwoTokensRunTwo) {
  const std::string token = R"({"sinceToken":"AAAAAAAAAAE="})";
  // Changes have their own join counter, separate from that of the full list.
  auto joins = tolvane::PersonalData::ContactsChangesFetcher::joinsForTesting();
  auto first = start("contacts.getContactsChanges", token);
  ASSERT_TRUE(gated_->waitForChangeFetches(1));
  auto second = start("contacts.getContactsChanges", token);
  ASSERT_TRUE(
      waitFor([joins] { return tolvane::PersonalData::ContactsChangesFetcher::joinsForTesting() == joins + 1; }));
  auto other = start("contacts.getContactsChanges", R"({"sinceToken":"AAAAAAAAAAI="})");
  // The second fetch enters the gate while the first is still held there, so requests with another
  // token neither join the first nor wait for it to end.
  ASSERT_TRUE(gated_->waitForChangeFetches(2));
  gated_->open();
  auto one = finish(first);
  EXPECT_EQ(finish(second).json, one.json);
  EXPECT_EQ(one.json, R"({"token":"AAAAAAAAAAk=","reset":false,"upserted":[],"deletedIds":[]})");
  // The gated store gives the same answer for any token, so equal replies say nothing about
  // sharing; the count below does.
  EXPECT_EQ(finish(other).json, one.json);
  // Three requests made two fetches: the pair with the same token shared one.
  EXPECT_EQ(gated_->changeFetches(), 2U);
}

}  // namespace
