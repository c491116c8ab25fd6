#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneLog/ErrorSubmission.hpp"
#include "TolvaneLog/TolvaneError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane::testing {

// A window-management test on the simulated desktop: every simulated
// backend installed for this process, its own application, and the
// services' waits on the test's continuous clock.
class WindowManagementFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  ~WindowManagementFixture() override { WindowManagement::setServices({}); }

  // Seeds `json`, then installs the backends and the application.
  void start(std::string_view json) {
    seed(json);
    query("self", [](SimulatedDesktop::World& world) {
      if (!world.application(selfPid())) world.registerProcess(selfPid(), {.localizedName = "Tests"});
    });
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    WindowManagement::Services services;
    services.clock = time().continuous();
    services.activate = [this](const AppKit::NSRunningApplication& application) {
      activated_.push_back(application.processIdentifier);
    };
    WindowManagement::setServices(services);
    runUntilIdle();
  }

  // The pid of the running application with this bundle identifier.
  pid_t pidOf(const std::string& bundleIdentifier) {
    return query("pid", [bundleIdentifier](SimulatedDesktop::World& world) {
      for (const auto& app : world.runningApplications()) {
        if (app.bundleIdentifier == bundleIdentifier) return app.pid;
      }
      return pid_t{0};
    });
  }
  // The element `id` of the process (the application element is 0; its
  // children are numbered in order from 1).
  static AXUIElement element(pid_t pid, std::uint64_t id) {
    return AXUIElement(ApplicationServices::AXUIElementRef{pid, id});
  }

  void injectAttributeError(pid_t pid, std::uint64_t id, const std::string& attribute,
                            ApplicationServices::AXError error) {
    query("inject", [=](SimulatedDesktop::World& world) {
      world.accessibility().injectAttributeError({pid, id}, attribute, error);
    });
  }
  void setAttribute(pid_t pid, std::uint64_t id, const std::string& attribute, CoreFoundation::PropertyList value) {
    query("set", [=](SimulatedDesktop::World& world) {
      world.accessibility().setAttribute({pid, id}, attribute, value);
    });
  }
  std::optional<CoreFoundation::PropertyList> attributeValue(pid_t pid, std::uint64_t id,
                                                             const std::string& attribute) {
    return query("read", [=](SimulatedDesktop::World& world) {
      return world.accessibility().copyAttributeValue({pid, id}, attribute).value;
    });
  }

  // Puts the window server's space hot keys (79 left, 81 right: ⌃← and
  // ⌃→) into the world's table.
  void installSpaceHotKeys() {
    query("hotKeys", [](SimulatedDesktop::World& world) {
      world.symbolicHotKeys().set(79, {true, 0xFFFF, 123, 0x840000});
      world.symbolicHotKeys().set(81, {true, 0xFFFF, 124, 0x840000});
    });
  }
  // The symbolic hot keys performed so far, in order.
  std::vector<std::uint32_t> performedHotKeys() {
    return query("performed", [](SimulatedDesktop::World& world) {
      std::vector<std::uint32_t> identifiers;
      for (const auto& hotKey : world.symbolicHotKeys().performed()) identifiers.push_back(hotKey.identifier);
      return identifiers;
    });
  }

  // Calls the table's handler of `method` with `data` from the backend:
  // the reply's JSON ("<none>" without data) or the error's reply text.
  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  Reply call(const RequestHandlerTable& table, std::string_view method, std::string data = "null") {
    auto entry = table.at(std::string(method));
    auto task = startTask([entry, data]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
    try {
      auto result = runUntilDone(task, std::chrono::seconds(10));
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }

  std::vector<pid_t> activated_;
};

// The reply text of a refusal that is never reported.
inline std::string neverReported(const std::string& text) {
  return R"({"__tolvaneErrorSubmission":"never","message":")" + text + R"("})";
}

// The failure reason of a thrown error of ours, or the exception's text.
inline std::string failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TolvaneError& own) {
    return own.failureReasonMessage().unredacted();
  } catch (const std::exception& other) {
    return other.what();
  }
}

// Runs `body` and returns the failure reason of what it throws ("" when it
// does not throw).
template <class F>
std::string thrownText(F&& body) {
  try {
    body();
  } catch (...) {
    return failureText(std::current_exception());
  }
  return "";
}

}  // namespace tolvane::testing
