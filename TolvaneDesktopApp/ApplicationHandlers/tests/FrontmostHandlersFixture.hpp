#pragma once

// The frontmost-application, window-context and desktop-action requests on
// one simulated desktop: an editor, Finder, a browser, a code editor with a
// document window, an application without identifier and one without a
// bundle, all with real bundle folders under the test's root folder; the
// program itself with a bundle of its own there; a frontmost history the
// test fills; page windows of ours that the test opens and makes key.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetFrontmost.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/DesktopActions.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FrontmostServices.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane::testing {

// The desktop's applications, by the names the tests give them.
struct FrontmostApps {
  pid_t editor = 0;
  pid_t finder = 0;
  pid_t browser = 0;
  pid_t code = 0;
  pid_t plain = 0;
  pid_t bare = 0;
};

class FrontmostHandlersTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  FrontmostHandlersTest() {
    writeBundle("Tolvane.app",
                "<key>CFBundleIdentifier</key><string>com.tolvane-m.macos</string>"
                "<key>CFBundleName</key><string>Tolvane</string>");
    // A bundle without an identifier, which the seed cannot describe.
    writeBundle("Applications/Plain.app",
                "<key>CFBundleName</key><string>Plain</string><key>CFBundleDisplayName</key><string>Plain "
                "Tool</string>");
    seed(seedText());
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    apps_.editor = pidOf("Editor");
    apps_.finder = pidOf("Finder");
    apps_.browser = pidOf("Safari");
    apps_.code = pidOf("Code");
    apps_.plain = launch({.bundlePath = bundlePath("Applications/Plain.app"), .localizedName = "Plain"});
    apps_.bare = pidOf("Bare");
    ApplicationHandlers::FrontmostServices services;
    services.pageWindow = [windows = pages_](FrontendIdentifier page) -> std::shared_ptr<AppKit::NSWindow> {
      auto found = windows->find(page);
      return found == windows->end() ? nullptr : found->second;
    };
    ApplicationHandlers::setFrontmostServices(services);
    history_ = onMain([] { return FrontmostEntityHistory::make(10); });
    NSWorkspace::setFrontmostEntityHistory(history_);
    runUntilIdle();
  }
  ~FrontmostHandlersTest() override {
    NSWorkspace::setFrontmostEntityHistory(nullptr);
    history_.reset();
    ApplicationHandlers::setFrontmostServices({});
    onMain([this] {
      for (const auto& [page, window] : *pages_) window->close();
      pages_->clear();
      if (KeyboardLayouts::existing()) KeyboardLayouts::resetForTesting();
    });
    runUntilIdle();
  }

  // The services the fixture installed, with `change` made to them.
  template <class F>
  void changeServices(F change) {
    auto services = ApplicationHandlers::frontmostServices();
    change(services);
    ApplicationHandlers::setFrontmostServices(std::move(services));
  }

  // The world's pid of the application with that name.
  pid_t pidOf(std::string_view name) {
    return query("pid", [name = std::string(name)](SimulatedDesktop::World& world) {
      for (const auto& app : world.runningApplications()) {
        if (app.localizedName == name) return app.pid;
      }
      return pid_t{0};
    });
  }
  std::string bundlePath(std::string_view relative) const { return (rootFolder() / relative).string(); }

  // The application becomes frontmost: the world's and the history's
  // newest entry.
  void becameFrontmost(pid_t pid) {
    query("activate", [pid](SimulatedDesktop::World& world) { world.activate(pid); });
    runUntilIdle();
  }
  // A window of ours hosting `page` becomes key (the application is made
  // frontmost first, as the platform does for a regular window).
  std::shared_ptr<AppKit::NSWindow> pageBecomesKey(FrontendIdentifier page) {
    becameFrontmost(selfPid());
    auto window = onMain([this, page] {
      auto& slot = (*pages_)[page];
      if (!slot) {
        slot =
            std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {400, 300}}, std::string(rawValue(page)));
      }
      slot->makeKeyAndOrderFront();
      return slot;
    });
    runUntilIdle();
    return window;
  }

  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
    bool operator==(const Reply&) const = default;
  };
  // Calls the handler of `method` through the table, from `source`.
  Reply call(std::string_view method, std::string data = "null", IPCComponent source = IPCComponent::backend()) {
    static const auto table = makeRequestHandlerTable(slots());
    auto entry = table.at(std::string(method));
    auto task = startTask([entry, data, source]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, source, RequestOptions{});
    });
    try {
      auto result = runUntilDone(task, std::chrono::seconds(1));
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }

  static RequestHandlerSlots slots() {
    auto slots = RequestHandlerSlots::notImplemented();
    ApplicationHandlers::replaceFrontmostHandlers(slots);
    ApplicationHandlers::replaceDesktopActionHandlers(slots);
    return slots;
  }

  // The JSON text of a path as the coder writes it ("\/" for "/").
  static std::string escapedPath(const std::string& path) {
    std::string escaped;
    for (char c : path) {
      if (c == '/') escaped += '\\';
      escaped += c;
    }
    return escaped;
  }

  FrontmostApps apps_;
  std::shared_ptr<std::map<FrontendIdentifier, std::shared_ptr<AppKit::NSWindow>>> pages_ =
      std::make_shared<std::map<FrontendIdentifier, std::shared_ptr<AppKit::NSWindow>>>();
  std::shared_ptr<FrontmostEntityHistory> history_;

 private:
  // A bundle the world does not write: the program's own, one without
  // identifier. `keys` are the information list's entries as XML.
  void writeBundle(std::string_view relative, std::string_view keys) {
    auto contents = rootFolder() / relative / "Contents";
    std::filesystem::create_directories(contents);
    std::ofstream(contents / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>)" << keys << R"(<key>CFBundlePackageType</key><string>APPL</string></dict></plist>
)";
  }
  std::string seedText() const {
    return R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane-m.macos", "activationPolicy": "accessory",
      "bundlePath": ")" +
           (rootFolder() / "Tolvane.app").string() + R"(" },
    { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "windows": [ { "title": "Untitled", "frame": { "x": 120, "y": 90, "width": 760, "height": 560 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0,
        "children": [ { "behaviour": "textField", "attributes": { "AXValue": "draft" } } ] } ] } },
    { "bundleIdentifier": "com.apple.finder", "bundlePath": "/System/Library/CoreServices/Finder.app",
      "name": "Finder" },
    { "bundleIdentifier": "com.apple.Safari", "bundlePath": "/Applications/Safari.app", "name": "Safari" },
    { "bundleIdentifier": "com.example.Code", "bundlePath": "/Applications/Code.app", "name": "Code",
      "windows": [ { "title": "notes.md — Projects", "frame": { "x": 200, "y": 120, "width": 900, "height": 600 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0,
        "attributes": { "AXDocument": "file:///Users/me/Projects/notes.md" } } ] } },
    { "bundleIdentifier": "com.example.Bare", "name": "Bare" }
  ],
  "frontmost": "self",
  "trusted": [ "self" ],
  "keyboard": {
    "inputSources": [
      { "id": "com.apple.keylayout.US", "name": "U.S.", "layout": "U.S.", "asciiCapable": true, "languages": [ "en" ] }
    ],
    "selected": "com.apple.keylayout.US",
    "keyboardType": 40
  }
})";
  }
};

}  // namespace tolvane::testing
