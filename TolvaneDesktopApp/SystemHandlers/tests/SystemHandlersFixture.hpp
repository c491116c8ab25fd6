#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace tolvane::testing {

inline constexpr std::string_view kSystemHandlersSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" } ]
})";

// The system handlers on the simulated desktop, in virtual time: the
// services' clock is the test's continuous clock; a test replaces the
// services it records (`setServices`), the rest are the system's.
class SystemHandlersFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  explicit SystemHandlersFixture(std::string_view seedText = kSystemHandlersSeed) {
    seed(seedText);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    SystemHandlers::Services services;
    services.clock = time().continuous();
    SystemHandlers::setServices(std::move(services));
    start_ = time().continuous()->now();
    runUntilIdle();
  }
  ~SystemHandlersFixture() override {
    SystemHandlers::setServices({});
    runUntilIdle();
  }

  // Installs `services` with the test's clock.
  void useServices(SystemHandlers::Services services) {
    services.clock = time().continuous();
    SystemHandlers::setServices(std::move(services));
  }

  // Milliseconds of virtual time since the test began.
  long long elapsedMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time().continuous()->now() - start_).count();
  }

  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
    bool operator==(const Reply&) const = default;
  };
  // Calls the handler of `method` through the table, letting at most
  // `limit` of virtual time pass.
  Reply call(std::string_view method, std::string data = "null", Duration limit = std::chrono::seconds(10)) {
    static const auto table = [] {
      auto slots = RequestHandlerSlots::notImplemented();
      SystemHandlers::replaceSystemHandlers(slots);
      return makeRequestHandlerTable(slots);
    }();
    auto entry = table.at(std::string(method));
    auto task = startTask([entry, data]() -> Async<RequestHandlerResult> {
      auto call = entry(data, IPCComponent::backend(), RequestOptions{});
      co_return co_await std::move(call);
    });
    try {
      auto result = runUntilDone(task, limit);
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  static Reply success(std::string json = "<none>") { return {std::move(json), std::nullopt}; }

  ClockInstant start_;
};

}  // namespace tolvane::testing
