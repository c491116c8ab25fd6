// The world's user-notification centre: authorization from the seed and the
// prompt, delivered notifications journaled by lengths, a scripted add
// failure, the steps that click and close a notification.
#include "SimulatedDesktop/WorldNotifications.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

using SimulatedDesktop::DeliveredNotification;
using SimulatedDesktop::World;

// The seed gives the test process a provisional authorization, so a test that needs another status
// sets it first. The lambdas call selfPid() without capturing the fixture, so it has to stay
// callable without an object.
class WorldNotificationsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorldNotificationsTest() {
    seed(R"({"applications":[{"self":true,"name":"Tests"}],"notifications":{"self":"provisional"}})");
  }

  // Returns each event whose kind begins with the prefix as one line, the kind followed by its
  // fields. The fields come in the order their container yields them, and the expected lines
  // depend on that order: bodyLength, id, titleLength.
  std::vector<std::string> journalOf(std::string_view prefix) {
    return query("journal", [prefix](World& world) {
      std::vector<std::string> lines;
      for (const auto& event : world.journal()) {
        if (event.kind.rfind(prefix, 0) != 0) continue;
        std::string line = event.kind;
        for (const auto& [field, value] : event.fields) line += " " + field + "=" + value;
        lines.push_back(line);
      }
      return lines;
    });
  }
  // Returns the error code of a refused add, and nothing when the notification was delivered. An
  // empty optional is therefore the success case.
  std::optional<std::int64_t> add(std::string identifier, std::string title = "T", std::string body = "B") {
    return query("add", [identifier, title, body](World& world) {
      return world.notifications().add(DeliveredNotification{selfPid(), identifier, title, body, true, {}});
    });
  }
  void setAuthorization(std::int64_t status) {
    query("authorization", [status](World& world) { world.notifications().setAuthorization(selfPid(), status); });
  }
  // Lets a WorldStepError pass to the caller instead of turning it into text, so a test can expect
  // the throw. Decoding happens inside query too, so both kinds of refusal travel the same way.
  void apply(const std::string& json) {
    query("step", [json](World& world) {
      SimulatedDesktop::applyWorldStep(world, SimulatedDesktop::decodeWorldStep(json, "(test)"),
                                       SimulatedDesktop::SelfProcess{selfPid(), std::nullopt, std::nullopt}, "(test)");
    });
  }
};

TEST_F(WorldNotificationsTest, TheSeedSetsTheProcesssAuthorizationByName) {
  EXPECT_EQ(query("status", [](World& world) { return world.notifications().authorization(selfPid()); }),
            SimulatedDesktop::kNotificationsProvisional);
  struct Case {
    const char* name;
    std::optional<std::int64_t> status;
  };
  // An unknown or empty name gives no status at all. It must not fall back to 0, because 0 is
  // itself the valid status "notDetermined".
  for (const auto& c : std::vector<Case>{{"notDetermined", 0},
                                         {"denied", 1},
                                         {"authorized", 2},
                                         {"provisional", 3},
                                         {"ephemeral", 4},
                                         {"granted", std::nullopt},
                                         {"", std::nullopt}}) {
    EXPECT_EQ(SimulatedDesktop::notificationAuthorizationFromName(c.name), c.status) << c.name;
  }
}

TEST_F(WorldNotificationsTest, ASeedWithAnUnknownStatusOrApplicationIsRefused) {
  // The application exists here and the status name is the fault.
  EXPECT_THROW(SimulatedDesktop::decodeWorldSeed(R"({"applications":[{"self":true,"name":"T"}],
                                                    "notifications":{"self":"granted"}})"),
               SimulatedDesktop::WorldSeedError);
  // Here the status name is valid, but the seed lists no application with that identifier.
  EXPECT_THROW(SimulatedDesktop::decodeWorldSeed(R"({"notifications":{"com.example.none":"authorized"}})"),
               SimulatedDesktop::WorldSeedError);
}

TEST_F(WorldNotificationsTest, OnlyAnAllowedProcessDeliversAndTheJournalHoldsLengthsNeverTexts) {
  setAuthorization(SimulatedDesktop::kNotificationsNotDetermined);
  // An undecided process is refused just like a denied one; adding a notification does not bring
  // up the prompt in its place.
  EXPECT_EQ(add("a", "Secret title", "Secret body"), SimulatedDesktop::kNotificationsNotAllowedCode);
  setAuthorization(SimulatedDesktop::kNotificationsDenied);
  EXPECT_EQ(add("a"), SimulatedDesktop::kNotificationsNotAllowedCode);
  for (auto status : {SimulatedDesktop::kNotificationsAuthorized, SimulatedDesktop::kNotificationsProvisional,
                      SimulatedDesktop::kNotificationsEphemeral}) {
    setAuthorization(status);
    // Provisional and ephemeral authorization deliver just as full authorization does.
    EXPECT_EQ(add("a", "Secret title", "Secret body"), std::nullopt) << status;
  }
  // The same identifier again replaces the notification.
  EXPECT_EQ(query("delivered", [](World& world) { return world.notifications().delivered(selfPid()).size(); }), 1u);
  auto delivered = journalOf("notificationDelivered");
  // Replacing still journals: three adds under one identifier leave one notification but three
  // events.
  ASSERT_EQ(delivered.size(), 3u);
  // "Secret body" has 11 characters and "Secret title" has 12.
  EXPECT_EQ(delivered[0], "notificationDelivered bodyLength=11 id=a titleLength=12");
  // The shorter prefix takes in every kind that begins with "notification", not just the
  // deliveries, so a text leaking into one of those would be noticed too.
  for (const auto& line : journalOf("notification")) EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
}

TEST_F(WorldNotificationsTest, AScriptedFailureRefusesTheNextAddOnly) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  // The scripted code is used up by the first add, which is refused although the process is
  // authorized. The second add, with the same identifier, goes through.
  query("fail", [](World& world) { world.notifications().failNextAdd(selfPid(), 7); });
  EXPECT_EQ(add("a"), 7);
  EXPECT_EQ(add("a"), std::nullopt);
  // The refused add leaves its own event with the code and the identifier; the successful one adds
  // nothing of this kind.
  EXPECT_EQ(journalOf("notificationAddFailed"), std::vector<std::string>{"notificationAddFailed code=7 id=a"});
}

TEST_F(WorldNotificationsTest, APromptIsShownOnlyWhileUndecidedAndFollowsThePolicy) {
  auto ask = [this] {
    // Shared between the test and the callback, because the answer may come after query has
    // returned. The inner optional tells "not answered yet" from an answer of false.
    auto answer = std::make_shared<std::optional<bool>>();
    query("request", [answer](World& world) {
      world.notifications().request(selfPid(), [answer](bool granted) { *answer = granted; });
    });
    // Runs the world until the callback has come, for one second at most.
    runUntil([answer] { return answer->has_value(); }, std::chrono::seconds(1));
    return answer->value_or(false);
  };
  setAuthorization(SimulatedDesktop::kNotificationsNotDetermined);
  query("policy", [](World& world) { world.permissions().setPolicy({false, {}}); });
  EXPECT_FALSE(ask());
  // The first refusal settled the status, so this request is answered without a prompt and the
  // count below stays at 1.
  EXPECT_FALSE(ask());
  EXPECT_EQ(query("prompts", [](World& world) { return world.notifications().prompts(); }), 1u);
  // Back to undecided, otherwise the earlier refusal would stand and the new policy would not be
  // consulted.
  setAuthorization(SimulatedDesktop::kNotificationsNotDetermined);
  query("policy", [](World& world) { world.permissions().setPolicy({true, {}}); });
  EXPECT_TRUE(ask());
  // An accepted prompt gives full authorization, not the provisional status of the seed.
  EXPECT_EQ(query("status", [](World& world) { return world.notifications().authorization(selfPid()); }),
            SimulatedDesktop::kNotificationsAuthorized);
}

TEST_F(WorldNotificationsTest, TheStepsClickOrCloseADeliveredNotificationOnce) {
  setAuthorization(SimulatedDesktop::kNotificationsAuthorized);
  // Two identifiers, so that clicking one and dismissing the other can be seen apart in the
  // journal.
  add("a");
  add("b");
  apply(R"({"step":"clickNotification","id":"a"})");
  apply(R"({"step":"dismissNotification","id":"b"})");
  EXPECT_EQ(journalOf("notificationClicked"), std::vector<std::string>{"notificationClicked id=a"});
  EXPECT_EQ(journalOf("notificationDismissed"), std::vector<std::string>{"notificationDismissed id=b"});
  // Both are gone: a second click names nothing.
  EXPECT_THROW(apply(R"({"step":"clickNotification","id":"a"})"), SimulatedDesktop::WorldStepError);
  // A missing or empty id is refused while decoding, before any world is involved, unlike the
  // unknown id above, which only the world can judge.
  EXPECT_THROW(SimulatedDesktop::decodeWorldStep(R"({"step":"clickNotification"})", "(test)"),
               SimulatedDesktop::WorldStepError);
  EXPECT_THROW(SimulatedDesktop::decodeWorldStep(R"({"step":"dismissNotification","id":""})", "(test)"),
               SimulatedDesktop::WorldStepError);
}

}  // namespace
