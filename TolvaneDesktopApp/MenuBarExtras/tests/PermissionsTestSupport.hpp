/*
 * Sends permission requests through a handler table and turns each outcome into JSON text or an
 * error message that a test can compare. The constructor installs services whose closures write to
 * one shared record, then builds the table from the permission handlers. A test starts a request,
 * lets the desktop run until the task ends, and reads the reply and the record. Permissions are
 * changed in the simulated world, so a test can also change them between starting a request and
 * finishing it.
 */
#pragma once

// The permission handlers and the monitor on the permissions' test desktop
// (the world's privacy decisions, the privacy-decision stand-in, the
// settings application's log; virtual time), with the URL opening and the
// backend's snapshot request recorded.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PermissionTestSupport.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtras+Services.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtrasHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandler.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"

namespace tolvane::testing {

class PermissionsFixture : public PermissionDesktopTest {
 protected:
  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  // What the test's backend and notification centre do.
  struct Scripted {
    std::vector<std::string> openedURLs;
    // The time is counted from the fixture's construction, in virtual time.
    std::vector<std::pair<Duration, PermissionsSnapshotRequestInput>> snapshots;
    // How many of the next snapshot requests throw; each refusal uses up one.
    int refusals = 0;
    IPCClientMetadata::SystemPermissionStatus notifications = IPCClientMetadata::SystemPermissionStatus::notDetermined;
    int notificationRequests = 0;
  };

  PermissionsFixture() {
    MenuBarExtras::Services services;
    services.clock = time().continuous();
    // The closures share the record and do not refer to the fixture, so they stay valid however
    // long the services are held.
    auto scripted = scripted_;
    services.openURL = [scripted](Foundation::URL url) -> Async<void> {
      scripted->openedURLs.push_back(url.absoluteString());
      co_return;
    };
    auto clock = time().continuous();
    auto start = clock->now();
    services.sendPermissionsSnapshot = [scripted, clock, start](PermissionsSnapshotRequestInput input) -> Async<void> {
      // Recorded before the refusal is decided, so refused attempts count too: with refusals at 2,
      // three attempts leave three entries and only the last succeeds.
      scripted->snapshots.emplace_back(clock->now() - start, std::move(input));
      if (scripted->refusals > 0) {
        --scripted->refusals;
        throw std::runtime_error("the backend refused");
      }
      co_return;
    };
    services.notificationAuthorizationStatus = [scripted]() -> Async<IPCClientMetadata::SystemPermissionStatus> {
      co_return scripted->notifications;
    };
    services.requestNotificationPermission = [scripted]() -> Async<bool> {
      ++scripted->notificationRequests;
      // Asking does not change the scripted status, so the answer is false until the test itself
      // sets it to granted.
      co_return scripted->notifications == IPCClientMetadata::SystemPermissionStatus::granted;
    };
    MenuBarExtras::setServices(std::move(services));
    auto slots = RequestHandlerSlots::notImplemented();
    MenuBarExtras::replacePermissionsHandlers(slots);
    table_ = makeRequestHandlerTable(slots);
  }
  ~PermissionsFixture() override {
    MenuBarExtras::setServices({});
    runUntilIdle();
  }

  // Starts a request; the test drives the desktop until it ends.
  Task<RequestHandlerResult> request(std::string_view method, std::string data) {
    // The entry and the data are captured by value, because the task goes on after this function
    // has returned.
    auto entry = table_.at(std::string(method));
    return startTask([entry, data]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
  }
  // Only a RequestHandlerError becomes a reply; another exception passes through to the test.
  Reply finish(const Task<RequestHandlerResult>& task, Duration limit = std::chrono::seconds(60)) {
    try {
      auto result = runUntilDone(task, limit);
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  Reply call(std::string_view method, std::string data) { return finish(request(method, std::move(data))); }
  // The kind is put between quotes without escaping, so it must be plain text.
  std::string answer(std::string_view method, std::string_view kind) {
    auto reply = call(method, "\"" + std::string(kind) + "\"");
    return reply.json.value_or("error: " + reply.error.value_or(""));
  }

  void grant(SimulatedDesktop::PermissionKind kind) {
    auto which = key(kind);
    permissions([which](SimulatedDesktop::WorldPermissions& held) {
      held.grant(which);
      return 0;
    });
  }
  void deny(SimulatedDesktop::PermissionKind kind) {
    auto which = key(kind);
    permissions([which](SimulatedDesktop::WorldPermissions& held) {
      held.deny(which);
      return 0;
    });
  }
  std::vector<std::string> logged(Log::SystemLogType type, const std::string& message) const {
    std::vector<std::string> found;
    for (const auto& record : records()) {
      if (record.type == type && record.text.find(message) != std::string::npos) found.push_back(record.text);
    }
    return found;
  }

  std::shared_ptr<Scripted> scripted_ = std::make_shared<Scripted>();
  RequestHandlerTable table_;
};

}  // namespace tolvane::testing
