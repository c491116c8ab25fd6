#pragma once

// The requests about the applications on the machine, on a simulated
// desktop whose bundles are real folders under the test's root folder:
// calls through a table of the catalogue's and the control handlers, bundles
// written by the test, declarations for Launch Services.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/AppleShortcutsHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationQueryHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllInstalledHandler.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"

namespace tolvane::testing {

class ApplicationCatalogTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  explicit ApplicationCatalogTest(std::string_view seedText = kCatalogSeed) {
    // The program itself carries the build's own identifier, as the
    // workspace helpers look it up.
    auto worldSeed = SimulatedDesktop::decodeWorldSeed(seedText, "(test)");
    SimulatedDesktop::SelfProcess self{selfPid(), ReverseDNS::current().rawValue(), std::nullopt};
    query("seed",
          [&worldSeed, &self](SimulatedDesktop::World& world) { SimulatedDesktop::applySeed(world, worldSeed, self); });
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    runUntilIdle();
  }

  static constexpr std::string_view kCatalogSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tolvane", "activationPolicy": "accessory" },
    { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "lastUsed": "2024-05-01T12:00:00Z" },
    { "bundleIdentifier": "com.apple.Safari", "bundlePath": "/Applications/Safari.app", "name": "Safari",
      "running": false },
    { "bundleIdentifier": "com.apple.mail", "bundlePath": "/Applications/Mail.app", "name": "Mail",
      "running": false },
    { "bundleIdentifier": "com.example.Reader", "bundlePath": "/Applications/Reader.app", "name": "Reader",
      "running": false },
    { "bundleIdentifier": "com.apple.Terminal", "bundlePath": "/Applications/Terminal.app", "name": "Terminal",
      "running": false }
  ],
  "frontmost": "self"
})";

  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
    bool operator==(const Reply&) const = default;
  };
  // Calls the handler of `method` through the table, from the backend.
  Reply call(std::string_view method, std::string data = "null",
             std::chrono::milliseconds bound = std::chrono::seconds(1)) {
    static const auto table = makeRequestHandlerTable(slots());
    auto entry = table.at(std::string(method));
    auto task = startTask([entry, data]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
    try {
      auto result = runUntilDone(task, bound);
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  static RequestHandlerSlots slots() {
    auto slots = RequestHandlerSlots::notImplemented();
    ApplicationHandlers::replaceApplicationCatalogHandlers(slots);
    ApplicationHandlers::replaceApplicationControlHandlers(slots);
    ApplicationHandlers::replaceApplicationQueryHandlers(slots);
    ApplicationHandlers::replaceAppleShortcutsHandlers(slots);
    return slots;
  }

  // Writes a bundle below the root folder; `keys` are Info.plist entries as
  // XML. Returns its path.
  std::string writeBundle(std::string_view relative, std::string_view keys) const {
    auto contents = rootFolder() / relative / "Contents";
    std::filesystem::create_directories(contents);
    std::ofstream(contents / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>)" << keys << R"(<key>CFBundlePackageType</key><string>APPL</string></dict></plist>
)";
    return (rootFolder() / relative).string();
  }
  // The JSON text of a path as the coder writes it ("\/" for "/").
  static std::string escaped(const std::string& path) {
    std::string text;
    for (char c : path) {
      if (c == '/') text += '\\';
      text += c;
    }
    return text;
  }
  std::string under(std::string_view relative) const { return (rootFolder() / relative).string(); }
  void declare(const std::string& bundleIdentifier, SimulatedDesktop::LaunchServicesDeclaration declaration) {
    query("declare",
          [&](SimulatedDesktop::World& world) { world.launchServices().declare(bundleIdentifier, declaration); });
  }
};

}  // namespace tolvane::testing
