#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Carbon/SecureEventInput.hpp"
#include "IOKit/IOKitLib.hpp"
#include "SimulatedDesktop/SimulatedIORegistry.hpp"
#include "SimulatedDesktop/SimulatedSecureEventInput.hpp"
#include "SimulatedDesktop/SkyLightConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldSecureInput.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

using namespace tolvane;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using SimulatedDesktop::World;

namespace {

constexpr std::uint32_t kEnabled = 752;
constexpr std::uint32_t kDisabled = 753;

// What one iteration has given so far, and whether it ended.
struct Collected {
  std::vector<bool> values;
  bool ended = false;
};

class SecureInputStateNotificationsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SecureInputStateNotificationsTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    Carbon::installSecureEventInputService(std::make_shared<SimulatedDesktop::SimulatedSecureEventInput>(sharedLink()));
    IOKit::installIORegistryService(std::make_shared<SimulatedDesktop::SimulatedIORegistry>(sharedLink()));
    connection_ = SimulatedDesktop::connectSkyLight(SKYLIGHT_FRAMEWORK, sharedLink());
    SkyLight::setFallbackFrameworkPath(SKYLIGHT_FRAMEWORK);
  }
  ~SecureInputStateNotificationsTest() override {
    SkyLight::setFallbackFrameworkPath(std::nullopt);
    connection_.disconnect();
    IOKit::installIORegistryService(nullptr);
    Carbon::installSecureEventInputService(nullptr);
  }

  // Iterates a new sequence on the main actor until it ends or is cancelled.
  Task<void> iterate(const std::shared_ptr<Collected>& into) {
    return MainActor::startTask([into]() -> Async<void> {
      for (auto stream = SecureInputStateNotifications().makeAsyncIterator();;) {
        auto value = co_await stream.next();
        if (!value) break;
        into->values.push_back(*value);
      }
      into->ended = true;
    });
  }

  void secureInput(bool on, pid_t pid) {
    query("secureInput", [on, pid](World& world) { world.secureInput(on, pid); });
    runUntilIdle();
  }
  std::size_t registered(std::uint32_t type) {
    return query("registered", [type](World& world) { return world.secureInputState().registeredNotifyProcs(type); });
  }
  std::vector<tolvane::testing::RecordingSystemLog::Record> warnings() const {
    auto records = logging_.systemLog().records();
    std::erase_if(records, [](const auto& record) { return record.type != Log::SystemLogType::default_; });
    return records;
  }

  tolvane::testing::LoggingScope logging_;
  SimulatedDesktop::SkyLightConnection connection_;
};

TEST_F(SecureInputStateNotificationsTest, TheFirstElementIsTheStateAtTheStart) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    secureInput(on, 5'000'000);
    auto collected = std::make_shared<Collected>();
    auto task = iterate(collected);
    runUntilIdle();
    EXPECT_EQ(collected->values, std::vector<bool>{on});
    // A consumer that started while secure input was on hears it go off.
    secureInput(!on, 5'000'000);
    EXPECT_EQ(collected->values, (std::vector<bool>{on, !on}));
    task.cancel();
    runUntilIdle();
  }
}

TEST_F(SecureInputStateNotificationsTest, EachNotificationIsOneElementOfTheStateThenRepeatsIncluded) {
  auto collected = std::make_shared<Collected>();
  auto task = iterate(collected);
  runUntilIdle();
  secureInput(true, 5'000'000);   // 752: on
  secureInput(true, 5'000'001);   // 752 again: still on
  secureInput(false, 5'000'001);  // 753, but the first process holds it: on
  secureInput(false, 5'000'000);  // 753: off
  EXPECT_EQ(collected->values, (std::vector<bool>{false, true, true, true, false}));
  EXPECT_FALSE(collected->ended);
  EXPECT_TRUE(warnings().empty());
  task.cancel();
  runUntilIdle();
}

TEST_F(SecureInputStateNotificationsTest, EndingTheIterationRemovesEachRegisteredTypeAndLaterNotificationsAddNothing) {
  auto first = std::make_shared<Collected>();
  auto second = std::make_shared<Collected>();
  auto firstTask = iterate(first);
  auto secondTask = iterate(second);
  runUntilIdle();
  // Iterations are independent: one registration each, per type.
  EXPECT_EQ(registered(kEnabled), 2u);
  EXPECT_EQ(registered(kDisabled), 2u);
  firstTask.cancel();
  runUntilIdle();
  EXPECT_TRUE(first->ended);
  EXPECT_EQ(registered(kEnabled), 1u);
  EXPECT_EQ(registered(kDisabled), 1u);
  secureInput(true, 5'000'000);
  EXPECT_EQ(first->values, std::vector<bool>{false});
  EXPECT_EQ(second->values, (std::vector<bool>{false, true}));
  secondTask.cancel();
  runUntilIdle();
  EXPECT_EQ(registered(kEnabled), 0u);
  EXPECT_EQ(registered(kDisabled), 0u);
}

TEST_F(SecureInputStateNotificationsTest, WithoutTheFrameworkOrOneOfItsFunctionsTheSequenceEndsAtOnceWithOneWarning) {
  struct Row {
    const char* name;
    std::optional<std::string> fallback;
    const char* warning;
  };
  const std::vector<Row> rows{
      {"no framework", std::nullopt, "Failed to load SkyLight for secure input notifications"},
      {"a path with nothing", "/nonexistent/SkyLight", "Failed to load SkyLight for secure input notifications"},
      {"no registration function", SKYLIGHT_WITHOUT_REGISTER, "Failed to load SLSRegisterNotifyProc"},
      {"no removal function", SKYLIGHT_WITHOUT_REMOVE, "Failed to load SLSRemoveNotifyProc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A scope per row, so each counts its own warning; a new scope resets the
    // log settings, so they are set again.
    tolvane::testing::LoggingScope logging;
    Log::setSystemLogs(Log::SystemSettings(false, false));
    SkyLight::setFallbackFrameworkPath(row.fallback);
    auto collected = std::make_shared<Collected>();
    runUntilDone(iterate(collected));
    EXPECT_TRUE(collected->values.empty());
    EXPECT_TRUE(collected->ended);
    auto records = logging.systemLog().records();
    std::erase_if(records, [](const auto& record) { return record.type != Log::SystemLogType::default_; });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].text.find(row.warning), std::string::npos) << records[0].text;
    EXPECT_EQ(records[0].logger.category, "macos-utils");
    EXPECT_EQ(registered(kEnabled), 0u);
  }
}

TEST_F(SecureInputStateNotificationsTest, OneTypeThatFailsToRegisterLeavesASequenceFedByTheOther) {
  query("fail", [](World& world) { world.secureInputState().failNextRegistration(kDisabled, -7); });
  auto collected = std::make_shared<Collected>();
  auto task = iterate(collected);
  runUntilIdle();
  auto logged = warnings();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].text.find("Failed to register secure input notify callback"), std::string::npos);
  EXPECT_NE(logged[0].text.find("753"), std::string::npos) << logged[0].text;
  EXPECT_NE(logged[0].text.find("-7"), std::string::npos) << logged[0].text;
  secureInput(true, 5'000'000);
  // Turning off is a 753, which nothing hears now.
  secureInput(false, 5'000'000);
  EXPECT_EQ(collected->values, (std::vector<bool>{false, true}));
  EXPECT_FALSE(collected->ended);
  task.cancel();
  runUntilIdle();
  EXPECT_EQ(registered(kEnabled), 0u);
}

TEST_F(SecureInputStateNotificationsTest, NoTypeRegisteredEndsTheSequenceAfterAWarningPerTypeAndOneOverall) {
  query("fail", [](World& world) {
    world.secureInputState().failNextRegistration(kEnabled, 1000);
    world.secureInputState().failNextRegistration(kDisabled, 1001);
  });
  auto collected = std::make_shared<Collected>();
  runUntilDone(iterate(collected));
  EXPECT_TRUE(collected->values.empty());
  std::vector<std::string> texts;
  for (const auto& record : warnings()) texts.push_back(record.text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("Failed to register secure input notify callback"), std::string::npos);
  EXPECT_NE(texts[1].find("Failed to register secure input notify callback"), std::string::npos);
  EXPECT_NE(texts[2].find("Failed to register secure input notifications"), std::string::npos);
}

TEST_F(SecureInputStateNotificationsTest, TheNotifyTypesAreTheirRawValuesOnly) {
  EXPECT_EQ(secureInputNotifyTypeFromRawValue(752), SecureInputNotifyType::enabled);
  EXPECT_EQ(secureInputNotifyTypeFromRawValue(753), SecureInputNotifyType::disabled);
  for (std::uint32_t other : {0u, 751u, 754u}) EXPECT_FALSE(secureInputNotifyTypeFromRawValue(other)) << other;
}

TEST_F(SecureInputStateNotificationsTest, TheTypingFocusProcessIsThePositiveOneTheWindowServerReports) {
  struct Row {
    const char* name;
    std::optional<pid_t> focus;
    std::optional<std::string> fallback;
    std::optional<std::int32_t> expected;
  };
  const std::vector<Row> rows{
      {"focused", 5'000'000, SKYLIGHT_FRAMEWORK, 5'000'000},
      {"no focus", std::nullopt, SKYLIGHT_FRAMEWORK, std::nullopt},
      {"zero", 0, SKYLIGHT_FRAMEWORK, std::nullopt},
      {"negative", -4, SKYLIGHT_FRAMEWORK, std::nullopt},
      {"no function", 5'000'000, SKYLIGHT_WITHOUT_TYPING_FOCUS, std::nullopt},
      {"no framework", 5'000'000, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    query("focus", [&row](World& world) { world.setTypingFocus(row.focus); });
    SkyLight::setFallbackFrameworkPath(row.fallback);
    EXPECT_EQ(SkyLight::typingFocusProcessID(), row.expected);
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(SecureInputStateNotificationsTest, TheSecureInputProcessIsTheWorldsOwnerWhileItIsOn) {
  auto held = IOKit::heldIOObjectCountForTesting();
  EXPECT_FALSE(SkyLight::secureInputProcessID());
  secureInput(true, 5'000'042);
  EXPECT_EQ(SkyLight::secureInputProcessID(), 5'000'042);
  secureInput(false, 5'000'042);
  EXPECT_FALSE(SkyLight::secureInputProcessID());
  // Every service handle was released.
  EXPECT_EQ(IOKit::heldIOObjectCountForTesting(), held);
}

// A registry of one "IOResources" entry with a scripted "IOConsoleUsers".
class ScriptedRegistry final : public IOKit::IORegistryService {
 public:
  ScriptedRegistry(bool hasResources, std::optional<PropertyList> users)
      : hasResources_(hasResources), users_(std::move(users)) {}
  std::optional<std::string> matchingService(const PropertyList::Dictionary& matching) const override {
    if (!hasResources_ || matching != IOKit::IOServiceMatching("IOResources")) return std::nullopt;
    return "IOService:/IOResources";
  }
  std::optional<PropertyList> property(const std::string& entry, const std::string& key) const override {
    if (entry != "IOService:/IOResources" || key != "IOConsoleUsers") return std::nullopt;
    return users_;
  }

 private:
  bool hasResources_;
  std::optional<PropertyList> users_;
};

TEST(SecureInputProcessIDTest, TheFirstConsoleUserWithAPositiveIntegerPidNamesIt) {
  using Dictionary = PropertyList::Dictionary;
  using Array = PropertyList::Array;
  auto user = [](PropertyList pid) { return PropertyList(Dictionary{{"kCGSSessionSecureInputPID", std::move(pid)}}); };
  struct Row {
    const char* name;
    bool hasResources;
    std::optional<PropertyList> users;
    std::optional<std::int32_t> expected;
  };
  const std::vector<Row> rows{
      {"no service", false, Array{user(Number::int32(9))}, std::nullopt},
      {"no property", true, std::nullopt, std::nullopt},
      {"not a list", true, user(Number::int32(9)), std::nullopt},
      {"a list with something else", true, Array{user(Number::int32(9)), PropertyList("x")}, std::nullopt},
      {"no console user", true, Array{}, std::nullopt},
      {"no pid", true, Array{PropertyList(Dictionary{{"kCGSSessionUserIDKey", Number::int32(501)}})}, std::nullopt},
      {"zero and negative", true, Array{user(Number::int32(0)), user(Number::int32(-3))}, std::nullopt},
      {"the first positive", true, Array{user(Number::int32(0)), user(Number::int32(77)), user(Number::int32(88))}, 77},
      {"a text", true, Array{user("77")}, std::nullopt},
      {"a fraction", true, Array{user(Number::float64(77.5))}, std::nullopt},
      {"wider than a pid", true, Array{user(Number::int64(std::int64_t{1} << 40)), user(Number::int32(5))}, 5},
      {"unsigned", true,
       Array{user(Number::uint64(std::numeric_limits<std::uint64_t>::max())), user(Number::uint32(6))}, 6},
  };
  auto held = IOKit::heldIOObjectCountForTesting();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    IOKit::installIORegistryService(std::make_shared<ScriptedRegistry>(row.hasResources, row.users));
    EXPECT_EQ(SkyLight::secureInputProcessID(), row.expected);
    EXPECT_EQ(IOKit::heldIOObjectCountForTesting(), held);
  }
  IOKit::installIORegistryService(nullptr);
  EXPECT_FALSE(SkyLight::secureInputProcessID());
}

}  // namespace
