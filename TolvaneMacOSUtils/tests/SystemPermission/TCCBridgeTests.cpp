#include "TolvaneMacOSUtils/SystemPermission/SystemPermission+TCCBridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Dispatch/Notify.hpp"
#include "Sentry/Event.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SystemPermission/PermissionTestSupport.hpp"
#include "TolvaneLog/SentrySettings.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using SimulatedDesktop::PermissionKind;
using SimulatedDesktop::WorldPermissions;
using TCCBridgeType = SystemPermission::TCCBridge;
using TCCStatus = TCCBridgeType::AuthorizationStatus;
using TCCCase = TCCBridgeType::Error::Case;

namespace {

class TCCBridgeTest : public tolvane::testing::PermissionDesktopTest {
 protected:
  TCCBridgeTest() {
    Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production",
                                           std::nullopt, std::nullopt, false, 1, 1, true, true, {}, false, false));
  }
  ~TCCBridgeTest() override { Log::setSentryLogs(std::nullopt); }

  TCCCase failureOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const TCCBridgeType::Error& error) {
      return error.value;
    }
    ADD_FAILURE() << "no bridge error";
    return TCCCase::unownedAuthorizationStatus;
  }
};

// A framework that cannot be used is found out once: its one record, then
// the same error from every call, with no new record.
TEST_F(TCCBridgeTest, AFrameworkThatCannotBeUsedFailsEveryCallWithItsOneRecord) {
  struct Row {
    const char* name;
    std::string path;
    TCCCase error;
    Log::SystemLogType type;
    const char* message;
    std::vector<std::string> fingerprint;
  };
  const std::vector<Row> rows{
      {"no framework",
       "/nonexistent/TCC",
       TCCCase::unableToLoadTCCFramework,
       Log::SystemLogType::error,
       "Unable to load TCC framework for permissions checking.",
       {"system-permission", "load-tcc-framework"}},
      {"no request",
       TCC_WITHOUT_REQUEST,
       TCCCase::unableToFindRequestSymbol,
       Log::SystemLogType::debug,
       "Unable to load TCC request symbol for permission requests.",
       {"system-permission", "load-request-symbol"}},
      {"no preflight",
       TCC_WITHOUT_PREFLIGHT,
       TCCCase::unableToFindPreflightSymbol,
       Log::SystemLogType::debug,
       "Unable to load TCC preflight symbol for permissions checking.",
       {"system-permission", "load-preflight-symbol"}},
  };
  for (const auto& row : rows) {
    useFramework(row.path);
    auto before = records().size();
    auto capturesBefore = logging_.crashReporter().captures().size();
    EXPECT_EQ(failureOf([] { (void)TCCBridgeType::status(TCCBridgeType::Key::fullDiskAccess); }), row.error)
        << row.name;
    EXPECT_EQ(failureOf([] { (void)TCCBridgeType::isGranted(TCCBridgeType::Key::desktopFolder); }), row.error)
        << row.name;
    auto task =
        start([]() -> Async<TCCStatus> { co_return co_await TCCBridgeType::request(TCCBridgeType::Key::camera); });
    EXPECT_EQ(failureOf([&] { (void)runUntilDone(task); }), row.error) << row.name;
    auto logged = records();
    ASSERT_EQ(logged.size(), before + 1) << row.name;
    EXPECT_EQ(logged.back().type, row.type) << row.name;
    EXPECT_NE(logged.back().text.find(row.message), std::string::npos) << logged.back().text;
    auto captures = logging_.crashReporter().captures();
    ASSERT_EQ(captures.size(), capturesBefore + 1) << row.name;
    EXPECT_EQ(captures.back().event.fingerprint, row.fingerprint) << row.name;
  }
}

TEST_F(TCCBridgeTest, TheStatusIsTheWorldsDecisionAndANumberOutsideTheFourIsUnowned) {
  EXPECT_EQ(TCCBridgeType::status(TCCBridgeType::Key::documentsFolder), TCCStatus::notDetermined);
  permissions([this](WorldPermissions& held) {
    held.grant(key(PermissionKind::documentsFolder));
    held.deny(key(PermissionKind::downloadsFolder));
    held.setStatus(key(PermissionKind::desktopFolder), 3);
    held.setStatus(key(PermissionKind::fullDiskAccess), 7);
    held.setStatus(key(PermissionKind::screenCapture), -1);
    return 0;
  });
  EXPECT_EQ(TCCBridgeType::status(TCCBridgeType::Key::documentsFolder), TCCStatus::authorized);
  EXPECT_TRUE(TCCBridgeType::isGranted(TCCBridgeType::Key::documentsFolder));
  EXPECT_EQ(TCCBridgeType::status(TCCBridgeType::Key::downloadsFolder), TCCStatus::denied);
  EXPECT_EQ(TCCBridgeType::status(TCCBridgeType::Key::desktopFolder), TCCStatus::restricted);
  EXPECT_EQ(failureOf([] { (void)TCCBridgeType::status(TCCBridgeType::Key::fullDiskAccess); }),
            TCCCase::unownedAuthorizationStatus);
  EXPECT_EQ(failureOf([] { (void)TCCBridgeType::status(TCCBridgeType::Key::screenCapture); }),
            TCCCase::unownedAuthorizationStatus);
}

// The framework's completion may come twice: the caller resumes once (a
// second resume would stop the process) and reports the decision read
// afterwards, not the flag it was given.
TEST_F(TCCBridgeTest, ARequestResumesOnceAndReportsTheDecisionReadAfterwards) {
  connect(TCC_COMPLETING_TWICE);
  useFramework(TCC_COMPLETING_TWICE);
  permissions([](WorldPermissions& held) {
    held.scriptAnswer(PermissionKind::desktopFolder, {true, 2s});
    held.scriptAnswer(PermissionKind::downloadsFolder, {false, 0s});
    return 0;
  });
  auto granted =
      start([]() -> Async<TCCStatus> { co_return co_await TCCBridgeType::request(TCCBridgeType::Key::desktopFolder); });
  EXPECT_EQ(runUntilDone(granted, 3s), TCCStatus::authorized);
  auto refused = start(
      []() -> Async<TCCStatus> { co_return co_await TCCBridgeType::request(TCCBridgeType::Key::downloadsFolder); });
  EXPECT_EQ(runUntilDone(refused), TCCStatus::denied);
  // Decided already: no prompt, the held decision.
  auto again =
      start([]() -> Async<TCCStatus> { co_return co_await TCCBridgeType::request(TCCBridgeType::Key::desktopFolder); });
  EXPECT_EQ(runUntilDone(again), TCCStatus::authorized);
  EXPECT_EQ(prompts(PermissionKind::desktopFolder), 1u);
  EXPECT_EQ(prompts(PermissionKind::downloadsFolder), 1u);
}

TEST_F(TCCBridgeTest, AccessChangesReachTheHandlerOnTheMainQueueUntilCancelled) {
  int calls = 0;
  auto subscription = TCCBridgeType::subscribeToAccessChanges(true, [&calls] {
    EXPECT_TRUE(Dispatch::DispatchQueue::isMainThread());
    ++calls;
  });
  EXPECT_EQ(calls, 1);
  permissions([this](WorldPermissions& held) {
    held.grant(key(PermissionKind::camera));
    return 0;
  });
  runUntilIdle();
  EXPECT_EQ(calls, 2);
  subscription->cancel();
  permissions([this](WorldPermissions& held) {
    held.deny(key(PermissionKind::camera));
    return 0;
  });
  runUntilIdle();
  EXPECT_EQ(calls, 2);
  auto quiet = TCCBridgeType::subscribeToAccessChanges(false, [&calls] { ++calls; });
  EXPECT_EQ(calls, 2);
}

TEST_F(TCCBridgeTest, AFailedRegistrationWarnsAndThrowsAndAFailedCancellationOnlyWarns) {
  Dispatch::notifyFailNextRegistrationForTesting(5);
  EXPECT_EQ(failureOf([] { (void)TCCBridgeType::subscribeToAccessChanges(false, [] {}); }),
            TCCCase::unableToRegisterAuthorizationChangeObserver);
  auto logged = records();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].type, Log::SystemLogType::default_);
  EXPECT_NE(logged[0].text.find("Failed to register TCC access change observer."), std::string::npos);
  EXPECT_NE(logged[0].text.find("com.apple.tcc.access.changed"), std::string::npos) << logged[0].text;
  auto subscription = TCCBridgeType::subscribeToAccessChanges(false, [] {});
  Dispatch::notifyFailNextCancelForTesting(6);
  subscription->cancel();
  logged = records();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[1].text.find("Failed to unregister TCC access change observer."), std::string::npos);
  EXPECT_EQ(logging_.crashReporter().captures().size(), 0u);
}

TEST(TCCBridgeKeyTest, KeysAndStatusesKeepTheirRawValues) {
  EXPECT_EQ(TCCBridgeType::rawValue(TCCBridgeType::Key::contacts), "kTCCServiceAddressBook");
  EXPECT_EQ(TCCBridgeType::rawValue(TCCBridgeType::Key::fullDiskAccess), "kTCCServiceSystemPolicyAllFiles");
  EXPECT_EQ(TCCBridgeType::keyFromRawValue("kTCCServiceSpeechRecognition"), TCCBridgeType::Key::speechRecognition);
  EXPECT_EQ(TCCBridgeType::keyFromRawValue("kTCCServiceUnknown"), std::nullopt);
  EXPECT_EQ(TCCBridgeType::authorizationStatusFromRawValue(3), TCCStatus::restricted);
  EXPECT_EQ(TCCBridgeType::authorizationStatusFromRawValue(4), std::nullopt);
  EXPECT_EQ(TCCBridgeType::authorizationStatusFromRawValue(-1), std::nullopt);
}

}  // namespace
