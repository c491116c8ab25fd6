#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneHyperKey/HID+Types.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneHyperKey/Log+HyperKey.hpp"

namespace {

namespace TypesHID = tolvane::HID;
namespace TypesHK = tolvane::HyperKey;
using TypesHIDCase = TypesHID::Error::Case;

TEST(HyperKeyTypesTest, UsagesOutsideTheTableAreNoKey) {
  for (std::uint64_t usage : {70, 104, 0}) {
    EXPECT_EQ(TypesHID::fromRawValue(tolvane::Tag<TypesHID::Key>{}, usage), std::nullopt) << usage;
  }
}

struct ReturnCodeCase {
  TypesHID::ReturnCode code;
  TypesHIDCase operation;
  std::optional<TypesHIDCase> expected;
  TypesHID::ReturnCode expectedCode;
};

TEST(HyperKeyTypesTest, ReturnCodesBecomeErrorsInTheirOrder) {
  const std::vector<ReturnCodeCase> cases{
      {TypesHID::kIOReturnNotPermitted, TypesHIDCase::failedToOpenSystemResource,
       TypesHIDCase::missingInputMonitoringPermissions, 0},
      {TypesHID::kIOReturnNotPermitted, TypesHIDCase::failedToCloseSystemResource,
       TypesHIDCase::missingInputMonitoringPermissions, 0},
      {TypesHID::kIOReturnNotPermitted, TypesHIDCase::failedToSetSystemState,
       TypesHIDCase::missingInputMonitoringPermissions, 0},
      {TypesHID::kIOReturnExclusiveAccess, TypesHIDCase::failedToOpenSystemResource,
       TypesHIDCase::exclusiveAccessEnabled, 0},
      {TypesHID::kIOReturnExclusiveAccess, TypesHIDCase::failedToSetSystemState, TypesHIDCase::exclusiveAccessEnabled,
       0},
      {0, TypesHIDCase::failedToOpenSystemResource, std::nullopt, 0},
      {-536870212, TypesHIDCase::failedToOpenSystemResource, TypesHIDCase::failedToOpenSystemResource, -536870212},
      {-536870212, TypesHIDCase::failedToCloseSystemResource, TypesHIDCase::failedToCloseSystemResource, -536870212},
      {1, TypesHIDCase::failedToSetSystemState, TypesHIDCase::failedToSetSystemState, 1},
  };
  for (const auto& entry : cases) {
    auto error = TypesHID::Error::fromReturnCode(entry.code, entry.operation);
    ASSERT_EQ(error.has_value(), entry.expected.has_value()) << entry.code;
    if (!error) continue;
    EXPECT_EQ(error->errorCase(), *entry.expected) << entry.code;
    EXPECT_EQ(error->code(), entry.expectedCode) << entry.code;
  }
  EXPECT_NO_THROW(TypesHID::Error::check(0, TypesHIDCase::failedToSetSystemState));
  EXPECT_THROW(TypesHID::Error::check(TypesHID::kIOReturnNotPermitted, TypesHIDCase::failedToSetSystemState),
               TypesHID::Error);
}

TEST(HyperKeyTypesTest, HIDErrorsBecomeStartupErrors) {
  using StartupCase = TypesHK::StartupError::Case;
  const std::vector<std::pair<TypesHIDCase, StartupCase>> cases{
      {TypesHIDCase::missingInputMonitoringPermissions, StartupCase::missingInputMonitoringPermissions},
      {TypesHIDCase::exclusiveAccessEnabled, StartupCase::exclusiveDeviceAccessEnabled},
      {TypesHIDCase::failedToOpenSystemResource, StartupCase::failedToSetUpHyperKey},
      {TypesHIDCase::failedToSetSystemState, StartupCase::failedToSetUpHyperKey},
  };
  for (const auto& [hidCase, startupCase] : cases) {
    auto translated = TypesHK::startupErrorForHIDError(TypesHID::Error(hidCase, 5).clone());
    const auto* startup = dynamic_cast<const TypesHK::StartupError*>(translated.get());
    ASSERT_NE(startup, nullptr);
    EXPECT_EQ(startup->errorCase(), startupCase);
    EXPECT_EQ(startup->keyboardName(), std::nullopt);
  }
  auto other = Foundation::CancellationError().clone();
  EXPECT_EQ(TypesHK::startupErrorForHIDError(other), other);
}

TEST(HyperKeyTypesTest, StartupErrorTextsAreExact) {
  using StartupCase = TypesHK::StartupError::Case;
  const std::vector<std::pair<TypesHK::StartupError, std::string>> cases{
      {TypesHK::StartupError::failedToSetUpHyperKey("Magic Keyboard"),
       "Couldn't set up Hyper Key on keyboard 'Magic Keyboard'."},
      {TypesHK::StartupError::failedToSetUpHyperKey(std::nullopt),
       "Couldn't set up Hyper Key on one or more of your keyboards."},
      {TypesHK::StartupError(StartupCase::missingAccessibilityPermissions),
       "Tolvane requires Accessibility permissions to use Hyper Key. Grant permission in System Settings > Privacy & "
       "Security > Accessibility then restart Tolvane."},
      {TypesHK::StartupError(StartupCase::missingInputMonitoringPermissions),
       "Tolvane requires Input Monitoring permissions to use Hyper Key. Grant permission in System Settings > Privacy "
       "& Security > Input Monitoring then restart Tolvane."},
      {TypesHK::StartupError(StartupCase::exclusiveDeviceAccessEnabled),
       "Quit any other applications which are providing keyboard shortcut customization or Hyper Key support."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.localizedDescription(), text);
}

TEST(HyperKeyTypesTest, StatesDifferingInOneFieldAreUnequal) {
  const TypesHK::State initial;
  EXPECT_FALSE(initial.enabled);
  EXPECT_EQ(initial.key, TypesHID::Key::capsLock);
  EXPECT_TRUE(initial.includeShiftKey);
  EXPECT_EQ(initial.quickPressAction, std::nullopt);

  TypesHK::State withAction = initial;
  withAction.quickPressAction = TypesHK::QuickPressAction::triggerKey;
  EXPECT_NE(initial, withAction);
  TypesHK::State other = withAction;
  other.quickPressAction = TypesHK::QuickPressAction::triggerEscape;
  EXPECT_NE(withAction, other);
  TypesHK::State enabled = initial;
  enabled.enabled = true;
  EXPECT_NE(initial, enabled);
  TypesHK::State noShift = initial;
  noShift.includeShiftKey = false;
  EXPECT_NE(initial, noShift);
  TypesHK::State f5 = initial;
  f5.key = TypesHID::Key::f5;
  EXPECT_NE(initial, f5);
  EXPECT_EQ(initial, TypesHK::State{});
}

TEST(HyperKeyTypesTest, QuickPressActionsAndFlags) {
  using Action = TypesHK::QuickPressAction;
  auto all = tolvane::allCases<Action>();
  ASSERT_EQ(all.size(), 2U);
  EXPECT_EQ(all[0], Action::triggerKey);
  EXPECT_EQ(TypesHK::rawValue(all[1]), "triggerEscape");
  EXPECT_EQ(TypesHK::fromRawValue(tolvane::Tag<Action>{}, "triggerKey"), Action::triggerKey);
  EXPECT_EQ(TypesHK::fromRawValue(tolvane::Tag<Action>{}, "triggerEscape"), Action::triggerEscape);
  EXPECT_EQ(TypesHK::fromRawValue(tolvane::Tag<Action>{}, "TriggerKey"), std::nullopt);
  EXPECT_EQ(TypesHK::hyperKeyFlags(false).rawValue, 0x1C0000U);
  EXPECT_EQ(TypesHK::hyperKeyFlags(true).rawValue, 0x1E0000U);
}

TEST(HyperKeyTypesTest, LogDomain) {
  tolvane::Log::Domains::HyperKey domain;
  EXPECT_EQ(domain.id(), "hyperkey");
  EXPECT_EQ(domain.baseCode(), 170000);
  EXPECT_EQ(domain.emoji(), "\U0001F4A0");
}

}  // namespace
