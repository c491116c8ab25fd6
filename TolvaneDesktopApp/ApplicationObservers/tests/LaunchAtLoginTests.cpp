// The login item following the setting: the status table, the two traces,
// the errors.
#include "TolvaneDesktopApp/ApplicationObservers/LaunchAtLogin.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ServiceManagementTesting/ScriptedServiceManagement.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using ServiceManagement::SMAppService;
using ServiceManagement::SMAppServiceIdentity;
using ServiceManagement::SMAppServiceKind;
using ServiceManagement::SMAppServiceStatus;
using Manager = ServiceManagement::testing::ScriptedServiceManagement;
using Operation = Manager::Operation;

// One row of the table: the status the manager reports and the setting's value go in, the one call
// and the error that must follow come out.
struct LoginCase {
  SMAppServiceStatus status;
  bool wanted;
  // The call the manager gets beyond the status; nothing for none.
  std::optional<Operation> call;
  // "", "requiresApproval" or "unknownStatus".
  std::string error;
};

class LaunchAtLoginTest : public ::testing::TestWithParam<LoginCase> {
 protected:
  // The logging scope is a member and so exists before this body runs; the settings chosen here
  // apply while it records.
  LaunchAtLoginTest() { Log::setSystemLogs(Log::SystemSettings(false, true)); }

  // Runs the set-up; the error's description, empty when it returned.
  std::string run(bool wanted) {
    try {
      // Blocks until the asynchronous set-up has ended, so the recorded calls and signposts are
      // complete when run returns.
      runBlocking([this, wanted]() { return setUpLaunchAtLogin(wanted, SMAppService::mainApp(manager_)); });
    } catch (const LaunchAtLoginError& error) {
      // Any case other than requiresApproval is reported as unknownStatus.
      return error.value == LaunchAtLoginError::Case::requiresApproval ? "requiresApproval" : "unknownStatus";
    } catch (const Foundation::Error& error) {
      // The prefix keeps a platform failure from ever equalling one of the table's error strings.
      return "platform: " + error.localizedDescription();
    }
    return {};
  }
  // Status reads are left out, so the table pins down what was changed and not how often the
  // status was looked at.
  std::vector<Operation> calls() const {
    std::vector<Operation> operations;
    for (const auto& call : manager_->calls()) {
      if (call.operation != Operation::status) operations.push_back(call.operation);
    }
    return operations;
  }
  std::vector<std::string> signposts(OSLog::SignpostPhase phase) const {
    std::vector<std::string> names;
    for (const auto& record : logging_.signposts().records()) {
      // Name and text are joined by a space, which is why the trace test compares only the
      // beginning.
      if (record.phase == phase) names.push_back(record.name + " " + record.text);
    }
    return names;
  }

  LoggingScope logging_;
  std::shared_ptr<Manager> manager_ = std::make_shared<Manager>();
  const SMAppServiceIdentity main_{SMAppServiceKind::mainApp, ""};
};

TEST_P(LaunchAtLoginTest, TheStatusTable) {
  const auto& entry = GetParam();
  manager_->setStatus(main_, entry.status);
  EXPECT_EQ(run(entry.wanted), entry.error);
  // An absent call must give an empty list, so an extra registration fails the row as surely as a
  // missing one.
  EXPECT_EQ(calls(), entry.call ? std::vector<Operation>{*entry.call} : std::vector<Operation>{});
  // A trace only around a registration or an unregistration.
  EXPECT_EQ(signposts(OSLog::SignpostPhase::begin).size(), entry.call ? 1U : 0U);
}

// notFound behaves like notRegistered in both directions. requiresApproval is an error whichever
// way the setting stands, and the last row casts a number to the enum to reach the branch for an
// unknown status. None of the error rows may touch the registration.
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchAtLoginTest,
    ::testing::Values(LoginCase{SMAppServiceStatus::enabled, true, std::nullopt, ""},
                      LoginCase{SMAppServiceStatus::enabled, false, Operation::unregisterService, ""},
                      LoginCase{SMAppServiceStatus::notRegistered, false, std::nullopt, ""},
                      LoginCase{SMAppServiceStatus::notRegistered, true, Operation::registerService, ""},
                      LoginCase{SMAppServiceStatus::notFound, false, std::nullopt, ""},
                      LoginCase{SMAppServiceStatus::notFound, true, Operation::registerService, ""},
                      LoginCase{SMAppServiceStatus::requiresApproval, true, std::nullopt, "requiresApproval"},
                      LoginCase{SMAppServiceStatus::requiresApproval, false, std::nullopt, "requiresApproval"},
                      LoginCase{static_cast<SMAppServiceStatus>(7), true, std::nullopt, "unknownStatus"}));

TEST_F(LaunchAtLoginTest, TheTracesNameTheirWork) {
  manager_->setStatus(main_, SMAppServiceStatus::notRegistered);
  EXPECT_EQ(run(true), "");
  // The status is not scripted again: the registration just made has to have changed it, since a
  // run with false on notRegistered would begin no trace.
  EXPECT_EQ(run(false), "");
  auto begun = signposts(OSLog::SignpostPhase::begin);
  ASSERT_EQ(begun.size(), 2U);
  // rfind from position 0 tests for a prefix. A plain search would not do, because the
  // unregistering name contains the registering one.
  EXPECT_EQ(begun[0].rfind("registering-login-item", 0), 0U) << begun[0];
  EXPECT_EQ(begun[1].rfind("unregistering-login-item", 0), 0U) << begun[1];
}

TEST_F(LaunchAtLoginTest, AFailingRegistrationLeavesAFailedTraceAndTheNextCallReadsTheStatusAgain) {
  manager_->setStatus(main_, SMAppServiceStatus::notRegistered);
  manager_->failRegistration(std::make_shared<Foundation::NSError>("SMAppServiceErrorDomain", 1));
  EXPECT_NE(run(true).find("platform"), std::string::npos);
  // The trace must be closed even though the registration threw.
  EXPECT_EQ(signposts(OSLog::SignpostPhase::end).size(), 1U);
  std::size_t failed = 0;
  for (const auto& line : logging_.systemLog().texts()) {
    if (line.find("Registering login item") != std::string::npos && line.find("Trace status: ") != std::string::npos) {
      ++failed;
    }
  }
  EXPECT_EQ(failed, 1U);
  const auto reads = manager_->calls().size();
  // Passing null lifts the scripted failure, so the same request can now succeed.
  manager_->failRegistration(nullptr);
  EXPECT_EQ(run(true), "");
  // At least two more calls are needed, a status read and the registration. With two calls
  // recorded so far the total must exceed three; a retry that skipped the read would stop at
  // three.
  EXPECT_GT(manager_->calls().size(), reads + 1);
}

TEST_F(LaunchAtLoginTest, AFailingUnregistrationIsThrown) {
  // Starting from enabled with the setting off is the combination that leads to an unregistration,
  // and so to the scripted failure.
  manager_->setStatus(main_, SMAppServiceStatus::enabled);
  manager_->failUnregistration(std::make_shared<Foundation::NSError>("SMAppServiceErrorDomain", 2));
  EXPECT_NE(run(false).find("platform"), std::string::npos);
}

}  // namespace
}  // namespace tolvane::testing
