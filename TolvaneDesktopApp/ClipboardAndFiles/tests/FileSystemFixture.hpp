/*
 * Runs request handlers by name against a seeded desktop and turns their results or errors into
 * replies that tests can compare. `call` is `start` followed by `finish`: the first looks the
 * method up in a shared handler table, the second drives the loop until the task is done. The
 * constructor redirects the environment, seeds the world, installs it and then sets the services;
 * the destructor puts default services back. Since the handler table is shared by all tests of the
 * process, what differs from test to test goes through the services and the world.
 */
#pragma once

// The "fileSystem" requests on one simulated desktop: the program itself,
// a running browser that takes "https" and our own deep links, TextEdit
// and Terminal installed, a Preview, every wait on the test's clock, the
// home folder and the data folder (and so the Trash) under the world's
// root, and a recorder of opens with a chosen application.
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "RequestCalls.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardAndFiles+Services.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"

namespace tolvane::testing {

// TextEdit and Terminal are installed but not running, which lets a test tell a missing
// application from one that is not started. Schemes without an entry in the last list, such as
// "ftp", have no default application.
inline constexpr std::string_view kFileSystemSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" },
    { "name": "Browser", "bundleIdentifier": "com.example.Browser", "bundlePath": "/Applications/Browser.app" },
    { "name": "TextEdit", "bundleIdentifier": "com.apple.TextEdit", "bundlePath": "/Applications/TextEdit.app",
      "running": false },
    { "name": "Terminal", "bundleIdentifier": "com.apple.Terminal", "bundlePath": "/Applications/Terminal.app",
      "running": false }
  ],
  "defaultApplications": [ { "scheme": "https", "bundleIdentifier": "com.example.Browser" },
                           { "scheme": "tolvane-m", "bundleIdentifier": "com.example.Browser" } ]
})";

class FileSystemFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  struct OpenWith {
    std::vector<Foundation::URL> urls;
    Foundation::URL application;
    AppKit::NSWorkspaceOpenConfiguration configuration;
  };
  // Owned jointly by the fixture and the service closure, so the closure never refers to a
  // destroyed fixture. The mutex guards `opens` and `failure`, since opens may be recorded on
  // another thread.
  struct Recorder {
    std::mutex mutex;
    std::vector<OpenWith> opens;
    // Null means that opens succeed. A test sets it before its request to make them fail with that
    // error.
    Foundation::AnyError failure;
  };

  // The members are ready before this body runs, so HOME and XDG_DATA_HOME already point under the
  // world's root when the desktop is seeded.
  explicit FileSystemFixture(std::string_view seedText = kFileSystemSeed) {
    std::filesystem::create_directories(home_);
    seed(seedText);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    ClipboardAndFiles::Services services;
    services.clock = time().continuous();
    services.openURLsWithApplication = [recorder = recorder_](const std::vector<Foundation::URL>& urls,
                                                              const Foundation::URL& application,
                                                              const AppKit::NSWorkspaceOpenConfiguration& configuration,
                                                              const AppKit::NSWorkspaceOpenURLCompletion& completion) {
      // The error is copied out under the lock and the completion runs after it is released, so a
      // completion that leads back to the recorder cannot deadlock.
      Foundation::AnyError failure;
      {
        std::lock_guard lock(recorder->mutex);
        recorder->opens.push_back({urls, application, configuration});
        failure = recorder->failure;
      }
      completion(std::nullopt, failure);
    };
    ClipboardAndFiles::setServices(std::move(services));
    runUntilIdle();
  }
  ~FileSystemFixture() override {
    // Drops the recording closure, then lets work that is still queued finish before the base
    // class takes the desktop down.
    ClipboardAndFiles::setServices({});
    runUntilIdle();
  }

  // Returns a copy made under the lock, so a test can walk the list while further opens are
  // recorded.
  std::vector<OpenWith> opensWithApplication() {
    std::lock_guard lock(recorder_->mutex);
    return recorder_->opens;
  }

  using Reply = RequestReply;
  static RequestHandlerTable& table() {
    // Built on first use and kept for the whole process. Slots other than the file-system ones
    // stay as not implemented.
    static RequestHandlerTable handlers = [] {
      auto slots = RequestHandlerSlots::notImplemented();
      ClipboardAndFiles::replaceFileSystemHandlers(slots);
      return makeRequestHandlerTable(slots);
    }();
    return handlers;
  }
  // Returns at once with the task, for tests that act while the request is running.
  Task<RequestHandlerResult> start(std::string_view method, std::string data,
                                   IPCComponent source = IPCComponent::backend()) {
    return startRequest(table(), method, std::move(data), source);
  }
  // Allows five seconds. A `RequestHandlerError` becomes a reply with an error text and no JSON;
  // any other exception reaches the test.
  Reply finish(const Task<RequestHandlerResult>& task) {
    try {
      return requestReplyOf(runUntilDone(task, std::chrono::seconds(5)));
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  Reply call(std::string_view method, std::string data = "null", IPCComponent source = IPCComponent::backend()) {
    return finish(start(method, std::move(data), source));
  }

  // Runs `method` on the shared pool and waits for it for real: for the
  // requests that wait for a child process and never touch the main actor.
  Reply callOnPool(std::string_view method, std::string data = "null") {
    auto entry = table().at(std::string(method));
    try {
      // Blocks the calling thread instead of driving the main loop, which is why a handler that
      // needs the main loop must go through `call`.
      auto result = runBlocking([entry, data = std::move(data)]() -> Async<RequestHandlerResult> {
        auto reply = co_await entry(data, IPCComponent::backend(), RequestOptions{});
        co_return reply;
      });
      return requestReplyOf(result);
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }

  // The JSON value of `text`, to compare replies by value.
  static boost::json::value json(std::string_view text) { return boost::json::parse(text); }

  // A JSON string of `text`.
  static std::string quoted(const std::string& text) {
    // Escapes quotes and backslashes, so a"b becomes "a\"b". Control characters are copied as they
    // are, so callers pass text without them.
    std::string result = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') result += '\\';
      result += c;
    }
    return result + "\"";
  }

  // Keeps the journal's order, so `back()` of the result is the latest event of that kind.
  std::vector<SimulatedDesktop::WorldEvent> journalOf(const std::string& kind) {
    return query("journal", [kind](SimulatedDesktop::World& world) {
      std::vector<SimulatedDesktop::WorldEvent> found;
      for (const auto& event : world.journal()) {
        if (event.kind == kind) found.push_back(event);
      }
      return found;
    });
  }

  // The two paths are declared before the environment variables because those are initialised from
  // them.
  std::filesystem::path home_ = rootFolder() / "home";
  std::filesystem::path data_ = rootFolder() / "data";
  ScopedEnvironment homeVariable_{"HOME", home_.c_str()};
  ScopedEnvironment dataVariable_{"XDG_DATA_HOME", data_.c_str()};
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

}  // namespace tolvane::testing
