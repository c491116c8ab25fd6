#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Foundation/NSAppleEventManager.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/AppProcessInfo.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"
#include "TolvaneMacOSUtils/SystemInfo.hpp"
#include "TolvaneMacOSUtils/UnsafeSymbolCast.hpp"

using namespace tolvane;
using AppProcessInfo::LaunchSwitch;
using Foundation::fourCharCode;
using Foundation::NSAppleEventDescriptor;
using tolvane::testing::ScopedEnvironment;

namespace {

using Arguments = std::vector<std::string>;

TEST(AppProcessInfoTest, LaunchSwitchesAreOnForTruthyValues) {
  struct Case {
    Arguments arguments;
    bool on;
  };
  for (const auto& [arguments, on] : std::vector<Case>{
           {{"Tolvane", "-WEBKIT_LOGGING", "YES"}, true},
           {{"Tolvane", "-WEBKIT_LOGGING", "true"}, true},
           {{"Tolvane", "-WEBKIT_LOGGING", "On"}, true},
           {{"Tolvane", "-WEBKIT_LOGGING", "1"}, true},
           {{"Tolvane", "-WEBKIT_LOGGING", "enabled"}, false},
           {{"Tolvane", "-WEBKIT_LOGGING", ""}, false},
           {{"Tolvane", "-WEBKIT_LOGGING"}, false},                                  // the last argument has no value
           {{"Tolvane", "-WEBKIT_LOGGING", "no", "-WEBKIT_LOGGING", "yes"}, false},  // the first occurrence counts
           {{"Tolvane", "--WEBKIT_LOGGING", "yes"}, false},
           {{"Tolvane", "WEBKIT_LOGGING", "yes"}, false},
           {{"Tolvane", "-webkit_logging", "yes"}, false},
           {{}, false},
       }) {
    EXPECT_EQ(AppProcessInfo::isOn(LaunchSwitch::webkitLogging, arguments), on) << ::testing::PrintToString(arguments);
  }
}

TEST(AppProcessInfoTest, ReadsASwitchValue) {
  Arguments arguments{"Tolvane", "-INDEXER_LOG_LEVEL", "debug", "-FORCE_WS", "on"};
  EXPECT_EQ(AppProcessInfo::value(LaunchSwitch::indexerLogLevel, arguments), "debug");
  EXPECT_TRUE(AppProcessInfo::isOn(LaunchSwitch::forceWS, arguments));
  EXPECT_EQ(AppProcessInfo::value(LaunchSwitch::requestTracing, arguments), std::nullopt);
  EXPECT_EQ(AppProcessInfo::argumentName(LaunchSwitch::snippetsVerboseLogging), "SNIPPETS_VERBOSE_LOGGING");
  EXPECT_EQ(AppProcessInfo::argumentName(LaunchSwitch::openInspectorOnStart), "OPEN_INSPECTOR_ON_START");
}

TEST(AppProcessInfoTest, SilentRestartIsTheExactArgument) {
  EXPECT_TRUE(AppProcessInfo::isSilentRestart(Arguments{"Tolvane", "--silent-restart"}));
  EXPECT_FALSE(AppProcessInfo::isSilentRestart(Arguments{"Tolvane", "-silent-restart"}));
  EXPECT_FALSE(AppProcessInfo::isSilentRestart(Arguments{"Tolvane", "---silent-restart", "true"}));
  EXPECT_FALSE(AppProcessInfo::isSilentRestart());  // the test program was not started so
}

TEST(AppProcessInfoTest, LoginLaunchIsTheOpenApplicationEventOfALoginItem) {
  struct Case {
    std::optional<NSAppleEventDescriptor> event;
    bool atLogin;
  };
  const auto prdt = fourCharCode("prdt");
  // The event's id and enumerated parameters; the rest stays empty.
  const auto appleEvent = [](std::uint32_t id, std::map<std::uint32_t, std::uint32_t> parameters) {
    NSAppleEventDescriptor event;
    event.eventID = id;
    event.enumParameters = std::move(parameters);
    return event;
  };
  for (const auto& [event, atLogin] : std::vector<Case>{
           {appleEvent(fourCharCode("oapp"), {{prdt, fourCharCode("lgit")}}), true},
           {appleEvent(fourCharCode("oapp"), {}), false},
           {appleEvent(fourCharCode("oapp"), {{prdt, fourCharCode("xxxx")}}), false},
           {appleEvent(fourCharCode("odoc"), {{prdt, fourCharCode("lgit")}}), false},
           {std::nullopt, false},
       }) {
    EXPECT_EQ(AppProcessInfo::isLaunchedAtLogin(event), atLogin);
  }
  auto& manager = Foundation::NSAppleEventManager::shared();
  manager.setCurrentAppleEvent(appleEvent(fourCharCode("oapp"), {{prdt, fourCharCode("lgit")}}));
  EXPECT_TRUE(AppProcessInfo::isLaunchedAtLogin());
  manager.setCurrentAppleEvent(std::nullopt);
  EXPECT_FALSE(AppProcessInfo::isLaunchedAtLogin());
}

TEST(AppProcessInfoTest, SafeAreaCompatibilityNeedsOnlyTheVariable) {
  {
    ScopedEnvironment variable("APPLE_DISPLAY_SAFE_AREA_COMPATIBILITY_MODE", "");
    EXPECT_TRUE(AppProcessInfo::isDisplaySafeAreaCompatibilityEnabled());
  }
  ScopedEnvironment variable("APPLE_DISPLAY_SAFE_AREA_COMPATIBILITY_MODE", nullptr);
  EXPECT_FALSE(AppProcessInfo::isDisplaySafeAreaCompatibilityEnabled());
}

// A folder of power supplies, as the kernel lists them.
class PowerSupplyTest : public ::testing::Test {
 protected:
  void addSupply(const std::string& name, const std::map<std::string, std::string>& files) {
    auto supply = folder_ / name;
    std::filesystem::create_directories(supply);
    for (const auto& [file, text] : files) std::ofstream(supply / file) << text << "\n";
  }

  tolvane::testing::TemporaryFolder supplies_;
  const std::filesystem::path& folder_ = supplies_.path();
};

TEST_F(PowerSupplyTest, ALaptopOnItsAdapterHasABatteryButIsNotOnIt) {
  addSupply("BAT0", {{"type", "Battery"}, {"scope", "System"}, {"status", "Charging"}});
  addSupply("AC", {{"type", "Mains"}, {"online", "1"}});
  EXPECT_TRUE(SystemInfo::hasBattery(folder_));
  EXPECT_FALSE(SystemInfo::isOnBatteryPower(folder_));
}

TEST_F(PowerSupplyTest, ALaptopUnpluggedRunsOnItsBattery) {
  addSupply("BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
  addSupply("AC", {{"type", "Mains"}, {"online", "0"}});
  EXPECT_TRUE(SystemInfo::hasBattery(folder_));
  EXPECT_TRUE(SystemInfo::isOnBatteryPower(folder_));
}

TEST_F(PowerSupplyTest, UpsAndDeviceBatteriesAreNoInternalBattery) {
  addSupply("ups", {{"type", "UPS"}, {"online", "1"}});
  addSupply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}});
  EXPECT_FALSE(SystemInfo::hasBattery(folder_));
  EXPECT_FALSE(SystemInfo::isOnBatteryPower(folder_));
}

TEST_F(PowerSupplyTest, NoSuppliesMeansNoBattery) {
  EXPECT_FALSE(SystemInfo::hasBattery(folder_));
  EXPECT_FALSE(SystemInfo::isOnBatteryPower(folder_));
  EXPECT_FALSE(SystemInfo::hasBattery(folder_ / "missing"));
}

TEST(SystemInfoTest, TranslationAndProcessorValues) {
  EXPECT_EQ(SystemInfo::processTranslation(), SystemInfo::ProcessTranslation::native);
  EXPECT_EQ(SystemInfo::fromRawValue(Tag<SystemInfo::ProcessTranslation>{}, -1),
            SystemInfo::ProcessTranslation::unknown);
  EXPECT_EQ(SystemInfo::fromRawValue(Tag<SystemInfo::ProcessTranslation>{}, 2), std::nullopt);
  EXPECT_EQ(SystemInfo::description(SystemInfo::ProcessTranslation::emulated), "emulated");
  EXPECT_EQ(SystemInfo::fromRawValue(Tag<SystemInfo::CPU>{}, "arm64"), SystemInfo::CPU::arm64);
  EXPECT_EQ(SystemInfo::fromRawValue(Tag<SystemInfo::CPU>{}, "aarch64"), std::nullopt);
}

TEST(UnsafeSymbolCastTest, FindsALoadedFunctionByName) {
  auto length = unsafeSymbolCast<std::size_t(const char*)>("strlen");
  ASSERT_TRUE(length);
  EXPECT_EQ((*length)("four"), 4u);
  EXPECT_EQ(unsafeSymbolCast<void()>("tolvane_no_such_function"), std::nullopt);
  EXPECT_EQ(unsafeSymbolCast<void()>("strlen", "/no/such/library.so"), std::nullopt);
}

TEST(KeyEventFieldsTest, ReadsTheKeyCodeAndAutoRepeat) {
  ApplicationServices::CGEvent event;
  EXPECT_EQ(keyCode(event), 0);
  EXPECT_FALSE(isAutorepeat(event));
  event.setIntegerValueField(ApplicationServices::kCGKeyboardEventKeycode, 53);
  event.setIntegerValueField(ApplicationServices::kCGKeyboardEventAutorepeat, 1);
  EXPECT_EQ(keyCode(event), 53);
  EXPECT_TRUE(isAutorepeat(event));
  event.setIntegerValueField(ApplicationServices::kCGKeyboardEventAutorepeat, 2);
  EXPECT_FALSE(isAutorepeat(event));
  event.setIntegerValueField(ApplicationServices::kCGKeyboardEventKeycode, 0x10035);  // 16 bits are kept
  EXPECT_EQ(keyCode(event), 0x35);
}

}  // namespace
