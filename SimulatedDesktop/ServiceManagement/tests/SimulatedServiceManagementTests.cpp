// The application's services over the world's service manager.
#include "SimulatedDesktop/SimulatedServiceManagement.hpp"
#include "SimulatedDesktop/World.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "ServiceManagement/SMAppService.hpp"
#include "SimulatedDesktop/WorldServiceManager.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

using namespace SimulatedDesktop;
using ServiceManagement::SMAppService;
using ServiceManagement::SMAppServiceStatus;

namespace {

// Runs the services against a world where one agent and one daemon are declared for this process.
// The main application is not declared, as its service can be used without that.
class SimulatedServiceManagementTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedServiceManagementTest() {
    seed(R"({ "applications": [ { "self": true, "name": "Tests" } ] })");
    // Members are initialized before this body, so `manager_` already exists when the services are
    // declared. The tests still find them through it.
    query("declare", [](World& world) {
      world.serviceManager().declareService(::getpid(), ServiceItemKind::agent, "Updater.plist");
      world.serviceManager().declareService(::getpid(), ServiceItemKind::daemon, "Updater-Daemon.plist");
    });
  }

  std::shared_ptr<SimulatedServiceManagement> manager_ =
      std::make_shared<SimulatedServiceManagement>(sharedLink(), ::getpid());

  // The three services of the application.
  std::vector<SMAppService> services() {
    return {SMAppService::mainApp(manager_), SMAppService::agent("Updater.plist", manager_),
            SMAppService::daemon("Updater-Daemon.plist", manager_)};
  }
  // Translates the kind of the application's API to the world's own, so that a test can address in
  // the world the item behind a service.
  static ServiceItemKind kindOf(const SMAppService& service) {
    switch (service.kind()) {
      case SMAppService::Kind::mainApp:
        return ServiceItemKind::mainApp;
      case SMAppService::Kind::agent:
        return ServiceItemKind::agent;
      case SMAppService::Kind::daemon:
        return ServiceItemKind::daemon;
    }
    // No enumerator gets here. The return only gives the function a value for a kind outside the
    // enumeration.
    return ServiceItemKind::agent;
  }
  // Unregisters and waits (for real, bounded) for the completion on the pool.
  static Foundation::AnyError unregister(const SMAppService& service) {
    // The promise is shared because `std::function` needs a callable it can copy and a promise can
    // only be moved. The completion's copy also keeps it alive independently of this function.
    auto done = std::make_shared<std::promise<Foundation::AnyError>>();
    auto outcome = done->get_future();
    service.unregister([done](Foundation::AnyError error) { done->set_value(std::move(error)); });
    EXPECT_EQ(outcome.wait_for(tolvane::testing::kWaitBound), std::future_status::ready);
    return outcome.get();
  }
  // Expects an error of the service domain and returns its code. A null error records a failure
  // and gives 0, a code no test here expects, so the test goes on without reading through null.
  static std::int64_t codeOf(const Foundation::AnyError& error) {
    EXPECT_NE(error, nullptr);
    if (!error) return 0;
    EXPECT_EQ(error->nsError().domain(), "SMAppServiceErrorDomain");
    return error->nsError().code();
  }
};

TEST_F(SimulatedServiceManagementTest, EachServiceRegistersAndUnregistersInTheWorld) {
  for (const auto& service : services()) {
    SCOPED_TRACE(std::string(ServiceManagement::rawValue(service.kind())));
    EXPECT_EQ(service.status(), SMAppServiceStatus::notRegistered);
    // Unregistering what is not registered fails and changes nothing.
    EXPECT_EQ(codeOf(unregister(service)), 6);
    // A refused registration throws, so returning normally is the success here. Unregistering
    // reports through its completion instead, where a null error means success.
    service.registerService();
    EXPECT_EQ(service.status(), SMAppServiceStatus::enabled);
    EXPECT_EQ(unregister(service), nullptr);
    EXPECT_EQ(service.status(), SMAppServiceStatus::notRegistered);
  }
  // Unregistering keeps the item in the world and only changes its status, so all three are still
  // there after the loop, including the main application's.
  auto items = query("items", [](World& world) { return world.serviceManager().serviceItems(); });
  ASSERT_EQ(items.size(), 3u);
  for (const auto& item : items) {
    EXPECT_EQ(item.owner, ::getpid());
    EXPECT_EQ(item.status, kServiceNotRegistered);
  }
  auto journal = query("journal", [](World& world) { return world.journal(); });
  std::vector<std::string> kinds;
  for (const auto& event : journal) {
    // This fragment occurs in the registering, unregistering and failed kinds alike, so one search
    // keeps all of them and drops unrelated journal entries.
    if (event.kind.find("egisterService") != std::string::npos) kinds.push_back(event.kind);
  }
  // Three events for each of three services, nine in all. The failed one comes first because the
  // loop unregisters once before it registers.
  EXPECT_EQ(kinds, (std::vector<std::string>{"unregisterServiceFailed", "registerService", "unregisterService",
                                             "unregisterServiceFailed", "registerService", "unregisterService",
                                             "unregisterServiceFailed", "registerService", "unregisterService"}));
}

TEST_F(SimulatedServiceManagementTest, ScriptedStatusesAndFailuresReachEachService) {
  // One scenario, played for all three kinds of service: script the item, read its statuses,
  // register, read, unregister, read.
  struct Case {
    const char* name;
    // Set up on the item before the calls.
    std::function<void(World&, ServiceItemKind, const std::string&)> script;
    std::vector<SMAppServiceStatus> statuses;  // read first, in order
    // Empty means that the call must succeed; otherwise it must fail with this code.
    std::optional<std::int64_t> registrationError;
    SMAppServiceStatus afterRegistration;
    // Also decides the last status expected: empty leads to not registered, while a code means
    // that the status after registration stays.
    std::optional<std::int64_t> unregistrationError;
  };
  const std::vector<Case> cases = {
      {"requires approval after registration",
       [](World& world, ServiceItemKind kind, const std::string& name) {
         // Changes only what a registration leads to, so the first read still gives not registered
         // and the read after registering gives requires approval.
         world.serviceManager().setServiceStatusAfterRegistration(::getpid(), kind, name, kServiceRequiresApproval);
       },
       {SMAppServiceStatus::notRegistered},
       std::nullopt,
       SMAppServiceStatus::requiresApproval,
       std::nullopt},
      {"scripted reads, then the held status",
       [](World& world, ServiceItemKind kind, const std::string& name) {
         // Each read uses up one scripted status, and 7 must come through unchanged. The fourth
         // read finds the script empty and gives the status the item really holds, not registered.
         world.serviceManager().scriptServiceStatuses(::getpid(), kind, name,
                                                      {kServiceNotFound, kServiceRequiresApproval, 7});
       },
       {SMAppServiceStatus::notFound, SMAppServiceStatus::requiresApproval, static_cast<SMAppServiceStatus>(7),
        SMAppServiceStatus::notRegistered},
       std::nullopt,
       SMAppServiceStatus::enabled,
       std::nullopt},
      {"a refused registration and unregistration",
       [](World& world, ServiceItemKind kind, const std::string& name) {
         // The two failures are armed for separate operations, so the first does not affect the
         // unregistration. With the item already enabled, registering fails with 11, unregistering
         // fails with 2, and the status is enabled after both.
         world.serviceManager().failNextServiceCall(::getpid(), kind, name, ServiceOperation::registerService, 11);
         world.serviceManager().setServiceStatus(::getpid(), kind, name, kServiceEnabled);
         world.serviceManager().failNextServiceCall(::getpid(), kind, name, ServiceOperation::unregisterService, 2);
       },
       {SMAppServiceStatus::enabled},
       11,
       SMAppServiceStatus::enabled,
       2},
  };
  for (const auto& each : cases) {
    // A fresh world per case.
    auto world = World::make(Clocks{time().continuous(), time().suspending()});
    // The link and the manager are built on this case's world and not on the fixture's, so the
    // fixture's declarations do not apply and are made again below.
    auto link = std::make_shared<LocalWorldLink>(world);
    auto manager = std::make_shared<SimulatedServiceManagement>(link, ::getpid());
    for (const auto& service :
         std::vector<SMAppService>{SMAppService::mainApp(manager), SMAppService::agent("Updater.plist", manager),
                                   SMAppService::daemon("Updater-Daemon.plist", manager)}) {
      SCOPED_TRACE(std::string(each.name) + ", " + std::string(ServiceManagement::rawValue(service.kind())));
      // The lambda captures by reference and uses the loop's variables, so it has to run before
      // this call returns.
      link->query("script", [&](World& inWorld) {
        // An agent or a daemon must be declared before its script addresses it; the main
        // application needs no declaration.
        if (service.kind() != SMAppService::Kind::mainApp) {
          inWorld.serviceManager().declareService(::getpid(), kindOf(service), service.plistName());
        }
        each.script(inWorld, kindOf(service), service.plistName());
      });
      // The number of reads matters: one more call of `status()` before this loop would use up a
      // scripted status and shift the rest.
      for (auto status : each.statuses) EXPECT_EQ(service.status(), status);
      if (each.registrationError) {
        try {
          service.registerService();
          // Reached only when nothing was thrown. It records the failure without ending the test,
          // so the remaining checks still run.
          ADD_FAILURE() << "the registration succeeded";
        } catch (const Foundation::Error& error) {
          EXPECT_EQ(error.nsError().domain(), "SMAppServiceErrorDomain");
          EXPECT_EQ(error.nsError().code(), *each.registrationError);
        }
      } else {
        service.registerService();
      }
      EXPECT_EQ(service.status(), each.afterRegistration);
      auto unregistered = unregister(service);
      if (each.unregistrationError) {
        EXPECT_EQ(codeOf(unregistered), *each.unregistrationError);
        // A refused unregistration must leave the service as it was.
        EXPECT_EQ(service.status(), each.afterRegistration);
      } else {
        EXPECT_EQ(unregistered, nullptr);
        EXPECT_EQ(service.status(), SMAppServiceStatus::notRegistered);
      }
    }
  }
}

TEST_F(SimulatedServiceManagementTest, AnUndeclaredAgentOrDaemonIsNotFoundAndCannotRegister) {
  // The fixture declares neither of these names.
  for (const auto& service :
       {SMAppService::agent("Other.plist", manager_), SMAppService::daemon("Other-Daemon.plist", manager_)}) {
    EXPECT_EQ(service.status(), SMAppServiceStatus::notFound);
    try {
      service.registerService();
      ADD_FAILURE() << "the registration succeeded";
    } catch (const Foundation::Error& error) {
      // Registering an unknown service has its own code, 8, distinct from the 6 for unregistering
      // a known service that is not registered.
      EXPECT_EQ(error.nsError().code(), 8);
    }
    // The failed attempt must not have created an item: the service is still unknown, not merely
    // unregistered.
    EXPECT_EQ(service.status(), SMAppServiceStatus::notFound);
  }
}

TEST_F(SimulatedServiceManagementTest, InstallMakesTheWorldAnswerTheProcessWideServicesAndTheSettingsOpenThere) {
  // From here on, services made without a manager argument use this one.
  SMAppService::install(manager_);
  SMAppService::agent("Updater.plist").registerService();
  EXPECT_EQ(SMAppService::agent("Updater.plist").status(), SMAppServiceStatus::enabled);
  EXPECT_EQ(SMAppService::mainApp().status(), SMAppServiceStatus::notRegistered);
  SMAppService::openSystemSettingsLoginItems();
  // Lets the work that opening the settings started finish, so that its event is the last in the
  // journal when it is read.
  runUntilIdle();
  auto last = query("journal", [](World& world) { return world.journal().back(); });
  EXPECT_EQ(last.kind, "openLoginItemsSettings");
  EXPECT_EQ(last.pid, ::getpid());
  // The installed manager is process-wide, so it is removed here to keep later tests in the same
  // process from using this test's world.
  SMAppService::install(nullptr);
}

}  // namespace
