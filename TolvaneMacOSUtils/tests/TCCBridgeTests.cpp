#include "TolvaneMacOSUtils/SystemPermission/SystemPermission+TCCBridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Dispatch/Notify.hpp"
#include "PermissionTestSupport.hpp"
#include "Sentry/Event.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "TolvaneLog/SentrySettings.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using SimulatedDesktop::PermissionKind;
using SimulatedDesktop::WorldPermissions;
using Bridge = SystemPermission::TCCBridge;
using Status = Bridge::AuthorizationStatus;
using Case = Bridge::Error::Case;

namespace {

class TCCBridgeTest : public tolvane::testing::PermissionDesktopTest {
 protected:
  TCCBridgeTest() {
    Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production",
                                           std::nullopt, std::nullopt, false, 1, 1, true, true, {}, false, false));
  }
  ~TCCBridgeTest() override { Log::setSentryLogs(std::nullopt); }

  Case failureOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const Bridge::Error& error) {
      return error.value;
    }
    ADD_FAILURE() << "no bridge error";
    return Case::unownedAuthorizationStatus;
  }
};

// A framework that cannot be used is found out once: its one record, then
// the same error from every call, with no new record.
TEST_F(TCCBridgeTest, AFrameworkThatCannotBeUsedFailsEveryCallWithItsOneRecord) {
  struct Row {
    const char* name;
    std::string path;
    Case error;
    Log::SystemLogType type;
    const char* message;
    std::vector<std::string> fingerprint;
  };
  const std::vector<Row> rows{
      {"no framework",
       "/nonexistent/TCC",
       Case::unableToLoadTCCFramework,
       Log::SystemLogType::error,
       "Unable to load TCC framework for permissions checking.",
       {"system-permission", "load-tcc-framework"}},
      {"no request",
       TCC_WITHOUT_REQUEST,
       Case::unableToFindRequestSymbol,
       Log::SystemLogType::debug,
       "Unable to load TCC request symbol for permission requests.",
       {"system-permission", "load-request-symbol"}},
      {"no preflight",
       TCC_WITHOUT_PREFLIGHT,
       Case::unableToFindPreflightSymbol,
       Log::SystemLogType::debug,
       "Unable to load TCC preflight symbol for permissions checking.",
       {"system-permission", "load-preflight-symbol"}},
  };
  for (const auto& row : rows) {
    useFramework(row.path);
    auto before = records().size();
    auto capturesBefore = logging_.crashReporter().captures().size();
    EXPECT_EQ(failureOf([] { (void)Bridge::status(Bridge::Key::fullDiskAccess); }), row.error) << row.name;
    EXPECT_EQ(failureOf([] { (void)Bridge::isGranted(Bridge::Key::desktopFolder); }), row.error) << row.name;
    auto task = start([]() -> Async<Status> { co_return co_await Bridge::request(Bridge::Key::camera); });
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
  EXPECT_EQ(Bridge::status(Bridge::Key::documentsFolder), Status::notDetermined);
  permissions([this](WorldPermissions& held) {
    held.grant(key(PermissionKind::documentsFolder));
    held.deny(key(PermissionKind::downloadsFolder));
    held.setStatus(key(PermissionKind::desktopFolder), 3);
    held.setStatus(key(PermissionKind::fullDiskAccess), 7);
    held.setStatus(key(PermissionKind::screenCapture), -1);
    return 0;
  });
  EXPECT_EQ(Bridge::status(Bridge::Key::documentsFolder), Status::authorized);
  EXPECT_TRUE(Bridge::isGranted(Bridge::Key::documentsFolder));
  EXPECT_EQ(Bridge::status(Bridge::Key::downloadsFolder), Status::denied);
  EXPECT_EQ(Bridge::status(Bridge::Key::desktopFolder), Status::restricted);
  EXPECT_EQ(failureOf([] { (void)Bridge::status(Bridge::Key::fullDiskAccess); }), Case::unownedAuthorizationStatus);
  EXPECT_EQ(failureOf([] { (void)Bridge::status(Bridge::Key::screenCapture); }), Case::unownedAuthorizationStatus);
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
  auto granted = start([]() -> Async<Status> { co_return co_await Bridge::request(Bridge::Key::desktopFolder); });
  EXPECT_EQ(runUntilDone(granted, 3s), Status::authorized);
  auto refused = start([]() -> Async<Status> { co_return co_await Bridge::request(Bridge::Key::downloadsFolder); });
  EXPECT_EQ(runUntilDone(refused), Status::denied);
  // Decided already: no prompt, the held decision.
  auto again = start([]() -> Async<Status> { co_return co_await Bridge::request(Bridge::Key::desktopFolder); });
  EXPECT_EQ(runUntilDone(again), Status::authorized);
  EXPECT_EQ(prompts(PermissionKind::desktopFolder), 1u);
  EXPECT_EQ(prompts(PermissionKind::downloadsFolder), 1u);
}

TEST_F(TCCBridgeTest, AccessChangesReachTheHandlerOnTheMainQueueUntilCancelled) {
  int calls = 0;
  auto subscription = Bridge::subscribeToAccessChanges(true, [&calls] {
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
  auto quiet = Bridge::subscribeToAccessChanges(false, [&calls] { ++calls; });
  EXPECT_EQ(calls, 2);
}

TEST_F(TCCBridgeTest, AFailedRegistrationWarnsAndThrowsAndAFailedCancellationOnlyWarns) {
  Dispatch::notifyFailNextRegistrationForTesting(5);
  EXPECT_EQ(failureOf([] { (void)Bridge::subscribeToAccessChanges(false, [] {}); }),
            Case::unableToRegisterAuthorizationChangeObserver);
  auto logged = records();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].type, Log::SystemLogType::default_);
  EXPECT_NE(logged[0].text.find("Failed to register TCC access change observer."), std::string::npos);
  EXPECT_NE(logged[0].text.find("com.apple.tcc.access.changed"), std::string::npos) << logged[0].text;
  auto subscription = Bridge::subscribeToAccessChanges(false, [] {});
  Dispatch::notifyFailNextCancelForTesting(6);
  subscription->cancel();
  logged = records();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[1].text.find("Failed to unregister TCC access change observer."), std::string::npos);
  EXPECT_EQ(logging_.crashReporter().captures().size(), 0u);
}

TEST(TCCBridgeKeyTest, KeysAndStatusesKeepTheirRawValues) {
  EXPECT_EQ(Bridge::rawValue(Bridge::Key::contacts), "kTCCServiceAddressBook");
  EXPECT_EQ(Bridge::rawValue(Bridge::Key::fullDiskAccess), "kTCCServiceSystemPolicyAllFiles");
  EXPECT_EQ(Bridge::keyFromRawValue("kTCCServiceSpeechRecognition"), Bridge::Key::speechRecognition);
  EXPECT_EQ(Bridge::keyFromRawValue("kTCCServiceUnknown"), std::nullopt);
  EXPECT_EQ(Bridge::authorizationStatusFromRawValue(3), Status::restricted);
  EXPECT_EQ(Bridge::authorizationStatusFromRawValue(4), std::nullopt);
  EXPECT_EQ(Bridge::authorizationStatusFromRawValue(-1), std::nullopt);
}

}  // namespace
