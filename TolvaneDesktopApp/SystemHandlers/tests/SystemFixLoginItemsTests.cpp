// The login items' repair over the world's service manager: the agent
// always, the main item only while enabled, the daemon unless it was never
// registered; an unregistration failure only logged; approval asked for
// through the settings; the first failure leaves the rest alone.
#include "TolvaneDesktopApp/SystemHandlers/SystemFixLoginItemsHandler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SharingHandlersFixture.hpp"
#include "SimulatedDesktop/WorldServiceManager.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using SimulatedDesktop::ServiceItemKind;
using SimulatedDesktop::ServiceOperation;
using SimulatedDesktop::World;

constexpr const char* kAgent = "Updater.plist";
constexpr const char* kDaemon = "Updater-Daemon.plist";

class SystemFixLoginItemsTest : public SharingHandlersFixture {
 protected:
  SystemFixLoginItemsTest() { Log::setSystemLogs(Log::SystemSettings(false, false)); }
  // The three items at these statuses.
  void hold(std::int64_t agent, std::int64_t main, std::int64_t daemon) {
    query("hold", [agent, main, daemon](World& world) {
      auto self = SimulatedDesktop::testing::DesktopFixture::selfPid();
      world.serviceManager().setServiceStatus(self, ServiceItemKind::agent, kAgent, agent);
      world.serviceManager().setServiceStatus(self, ServiceItemKind::mainApp, "", main);
      world.serviceManager().setServiceStatus(self, ServiceItemKind::daemon, kDaemon, daemon);
      return 0;
    });
  }
  template <class F>
  void inWorld(F change) {
    query("change", [change](World& world) {
      change(world.serviceManager(), SimulatedDesktop::testing::DesktopFixture::selfPid());
      return 0;
    });
  }
  std::int64_t status(ServiceItemKind kind, const std::string& name) {
    return query("status",
                 [kind, name](World& world) { return world.serviceManager().serviceStatus(selfPid(), kind, name); });
  }
  // The registry's calls in order: "unregister <kind> <name>", "register …",
  // failed ones with "failed".
  std::size_t journalSize() {
    return query("size", [](World& world) { return world.journal().size(); });
  }
  std::vector<std::string> calls() {
    return query("calls", [from = from_](World& world) {
      std::vector<std::string> found;
      const auto& journal = world.journal();
      for (std::size_t index = from; index < journal.size(); ++index) {
        const auto& event = journal[index];
        std::string what;
        if (event.kind == "registerService") what = "register";
        if (event.kind == "registerServiceFailed") what = "register failed";
        if (event.kind == "unregisterService") what = "unregister";
        if (event.kind == "unregisterServiceFailed") what = "unregister failed";
        if (event.kind == "openLoginItemsSettings") {
          found.push_back("settings");
          continue;
        }
        if (what.empty()) continue;
        found.push_back(what + " " + event.fields.at("kind") + " " + event.fields.at("name"));
      }
      return found;
    });
  }
  std::vector<std::string> logged(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : logging_.systemLog().texts()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  Reply repair() { return call("system.fixLoginItems"); }

  LoggingScope logging_;
  // The journal's entries before this one are not the repair's.
  std::size_t from_ = 0;
};

TEST_F(SystemFixLoginItemsTest, AllThreeAreReRegisteredInOrder) {
  hold(1, 1, 1);
  EXPECT_EQ(repair().json, "<none>");
  EXPECT_EQ(calls(), (std::vector<std::string>{"unregister agent Updater.plist", "register agent Updater.plist",
                                               "unregister mainApp ", "register mainApp ",
                                               "unregister daemon Updater-Daemon.plist",
                                               "register daemon Updater-Daemon.plist"}));
  EXPECT_EQ(logged("Re-registering Updater LaunchAgent").size(), 1U);
  EXPECT_EQ(logged("Re-registering main app login item").size(), 1U);
  EXPECT_EQ(logged("Re-registering Updater LaunchDaemon").size(), 1U);
}

TEST_F(SystemFixLoginItemsTest, WithLaunchAtLoginOffTheMainItemIsLeftAloneAndUnmentioned) {
  for (std::int64_t main : {0, 2, 3}) {
    SCOPED_TRACE(main);
    hold(1, main, 1);
    from_ = journalSize();
    EXPECT_EQ(repair().json, "<none>");
    EXPECT_EQ(calls(), (std::vector<std::string>{"unregister agent Updater.plist", "register agent Updater.plist",
                                                 "unregister daemon Updater-Daemon.plist",
                                                 "register daemon Updater-Daemon.plist"}));
    EXPECT_EQ(status(ServiceItemKind::mainApp, ""), main);
  }
  EXPECT_TRUE(logged("main app").empty());
}

TEST_F(SystemFixLoginItemsTest, ADaemonNeverRegisteredIsSkippedWithOneDebugRecord) {
  for (std::int64_t daemon : {0, 3}) {
    SCOPED_TRACE(daemon);
    hold(1, 0, daemon);
    from_ = journalSize();
    auto before = logged("Skipping Updater LaunchDaemon, it was never registered").size();
    EXPECT_EQ(repair().json, "<none>");
    EXPECT_EQ(calls(), (std::vector<std::string>{"unregister agent Updater.plist", "register agent Updater.plist"}));
    EXPECT_EQ(logged("Skipping Updater LaunchDaemon, it was never registered").size(), before + 1);
  }
  EXPECT_TRUE(logged("Re-registering Updater LaunchDaemon").empty());
}

TEST_F(SystemFixLoginItemsTest, ADaemonAwaitingApprovalAndAnUnknownStatusAreReRegistered) {
  hold(7, 0, 2);
  inWorld([](SimulatedDesktop::WorldServiceManager& manager, pid_t self) {
    manager.setServiceStatusAfterRegistration(self, ServiceItemKind::daemon, kDaemon, 1);
  });
  EXPECT_EQ(repair().json, "<none>");
  EXPECT_EQ(calls(), (std::vector<std::string>{"unregister agent Updater.plist", "register agent Updater.plist",
                                               "unregister daemon Updater-Daemon.plist",
                                               "register daemon Updater-Daemon.plist"}));
  auto agent = logged("Re-registering Updater LaunchAgent");
  ASSERT_EQ(agent.size(), 1U);
  EXPECT_NE(agent[0].find("7"), std::string::npos) << agent[0];
  auto daemon = logged("Re-registering Updater LaunchDaemon");
  ASSERT_EQ(daemon.size(), 1U);
  EXPECT_NE(daemon[0].find("2"), std::string::npos) << daemon[0];
}

TEST_F(SystemFixLoginItemsTest, AFailedUnregistrationIsOnlyLoggedAndTheItemIsStillRegistered) {
  hold(1, 0, 0);
  inWorld([](SimulatedDesktop::WorldServiceManager& manager, pid_t self) {
    manager.failNextServiceCall(self, ServiceItemKind::agent, kAgent, ServiceOperation::unregisterService, 1);
  });
  EXPECT_EQ(repair().json, "<none>");
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"unregister failed agent Updater.plist", "register agent Updater.plist"}));
  EXPECT_EQ(status(ServiceItemKind::agent, kAgent), 1);
  EXPECT_EQ(logged("Login item unregistration failed").size(), 1U);
}

TEST_F(SystemFixLoginItemsTest, ApprovalAfterRegistrationOpensLoginItemsWithTheApprovalText) {
  hold(1, 1, 1);
  inWorld([](SimulatedDesktop::WorldServiceManager& manager, pid_t self) {
    manager.failNextServiceCall(self, ServiceItemKind::mainApp, "", ServiceOperation::registerService, 1);
    manager.scriptServiceStatuses(self, ServiceItemKind::mainApp, "", {1, 2});
  });
  EXPECT_EQ(repair().error, "Approve Tolvane in System Settings > Login Items, then run again");
  EXPECT_EQ(calls(), (std::vector<std::string>{"unregister agent Updater.plist", "register agent Updater.plist",
                                               "unregister mainApp ", "register failed mainApp ", "settings"}));
}

TEST_F(SystemFixLoginItemsTest, AFailedAgentLeavesTheOthersUntouched) {
  hold(1, 1, 1);
  inWorld([](SimulatedDesktop::WorldServiceManager& manager, pid_t self) {
    manager.failNextServiceCall(self, ServiceItemKind::agent, kAgent, ServiceOperation::registerService, 1);
  });
  auto reply = repair();
  EXPECT_TRUE(reply.error) << reply.json.value_or("");
  EXPECT_NE(reply.error.value_or(""), "Approve Tolvane in System Settings > Login Items, then run again");
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"unregister agent Updater.plist", "register failed agent Updater.plist"}));
  EXPECT_EQ(status(ServiceItemKind::mainApp, ""), 1);
  EXPECT_EQ(status(ServiceItemKind::daemon, kDaemon), 1);
  EXPECT_TRUE(logged("main app").empty());
}

}  // namespace
}  // namespace tolvane::testing
