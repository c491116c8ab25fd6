/*
 * Runs the sharing and settings request handlers against a simulated desktop and turns each
 * outcome into text that a test can compare. Construction makes the home and config folders, seeds
 * and installs the world, then hands the handlers an environment that points back into the
 * fixture. A request goes through a handler table built once per process, runs as a task, and
 * comes back as JSON or as an error text. Icon writes run beside the reply, so their tasks are
 * collected under a mutex until a test, or the destructor, waits for them.
 */
#pragma once

// The sharing, earlier-edition and login-item requests on one simulated
// desktop: the program itself with four sharing services (Mail of the
// application table, one without a readable name, Notes with an icon and
// a plain one without), the caches, defaults and data folders below the
// world's root, every icon write waited for by the test.
#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SharingAndSettingsHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers+Environment.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"

namespace tolvane::testing {

// The order of the services is the order the listing test expects. Plain takes texts but no URLs,
// so a listing for a text has three named services and one for a URL has two, Mail and Notes.
inline constexpr std::string_view kSharingHandlersSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" } ],
  "sharingServices": [
    { "name": "com.apple.share.Mail.compose", "title": "Mail", "kinds": ["url", "text"] },
    { "title": "Nameless", "kinds": ["url", "text"] },
    { "name": "com.example.share.notes", "title": "Notes", "kinds": ["url", "text"],
      "icon": { "size": 4, "color": [200, 100, 50, 255] } },
    { "name": "com.example.share.plain", "title": "Plain", "kinds": ["text"] }
  ]
})";

class SharingHandlersFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // A request's reply: its JSON ("<none>" without output) or its error text.
  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  // Held through a shared_ptr that the environment's callback copies, so a callback that outlives
  // the fixture still has a list to push to.
  struct IconWrites {
    std::mutex mutex;
    std::vector<Task<void>> started;
  };

  explicit SharingHandlersFixture(std::string_view seedText = kSharingHandlersSeed) {
    // The member initialisers have already pointed HOME and XDG_CONFIG_HOME here. The caches
    // folder is left unmade, since a test checks that the handlers do not create it needlessly.
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(config_);
    seed(seedText);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    SystemHandlers::Environment environment;
    environment.cachesDirectory = [caches = caches_] { return Foundation::URL::fileURL(caches.string(), true); };
    environment.mainBundleIdentifier = []() -> std::optional<std::string> { return "com.tolvane.tests"; };
    environment.iconWriteStarted = [writes = iconWrites_](Task<void> task) {
      std::lock_guard lock(writes->mutex);
      writes->started.push_back(std::move(task));
    };
    SystemHandlers::setEnvironment(std::move(environment));
    runUntilIdle();
  }
  ~SharingHandlersFixture() override {
    // Comes before the environment is reset, because a write started after that would no longer be
    // recorded here.
    waitForIconWrites();
    SystemHandlers::setEnvironment({});
    runUntilIdle();
  }

  // Installs `environment` with the fixture's folders and icon waits.
  void install(SystemHandlers::Environment environment) {
    environment.cachesDirectory = [caches = caches_] { return Foundation::URL::fileURL(caches.string(), true); };
    environment.iconWriteStarted = [writes = iconWrites_](Task<void> task) {
      std::lock_guard lock(writes->mutex);
      writes->started.push_back(std::move(task));
    };
    // A test may bring its own bundle identifier; the caches folder and the icon callback are
    // replaced whatever it set.
    if (!environment.mainBundleIdentifier) {
      environment.mainBundleIdentifier = []() -> std::optional<std::string> { return "com.tolvane.tests"; };
    }
    SystemHandlers::setEnvironment(std::move(environment));
  }

  // Waits for every icon write started so far; returns how many there were.
  std::size_t waitForIconWrites() {
    // The list is swapped out under the lock and waited for without it, so the callback can go on
    // adding. Writes added meanwhile are left for the next call, and a second call in a row
    // returns 0.
    std::vector<Task<void>> started;
    {
      std::lock_guard lock(iconWrites_->mutex);
      started.swap(iconWrites_->started);
    }
    for (const auto& task : started) runUntilDone(task, std::chrono::seconds(5));
    return started.size();
  }

  static RequestHandlerTable& table() {
    // Slots outside sharing and settings keep their "not implemented" handler.
    static RequestHandlerTable handlers = [] {
      auto slots = RequestHandlerSlots::notImplemented();
      SystemHandlers::replaceSharingAndSettingsHandlers(slots);
      return makeRequestHandlerTable(slots);
    }();
    return handlers;
  }

  Reply call(std::string_view method, std::string data = "null", IPCComponent source = IPCComponent::backend()) {
    auto entry = table().at(std::string(method));
    // The closure owns copies of the handler, the data and the source, so the coroutine does not
    // depend on this call's parameters.
    auto task = startTask([entry, data = std::move(data), source]() -> Async<RequestHandlerResult> {
      auto result = co_await entry(data, source, RequestOptions{});
      co_return result;
    });
    // Just RequestHandlerError becomes a reply; another exception leaves call() and fails the
    // test.
    try {
      auto result = runUntilDone(task, std::chrono::seconds(5));
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }

  // Throws on malformed text. Comparing parsed values ignores white space and the order of an
  // object's keys.
  static boost::json::value json(std::string_view text) { return boost::json::parse(text); }

  // The journal's events of `kind`, each as its fields "name=value" joined
  // by spaces, by name.
  std::vector<std::string> journaled(const std::string& kind) {
    return query("journal", [kind](SimulatedDesktop::World& world) {
      std::vector<std::string> found;
      for (const auto& event : world.journal()) {
        if (event.kind != kind) continue;
        std::string line;
        for (const auto& [name, value] : event.fields) {
          if (!line.empty()) line += " ";
          line += name + "=" + value;
        }
        found.push_back(line);
      }
      return found;
    });
  }

  std::filesystem::path iconFolder() const { return caches_ / "sharing-services"; }

  // The paths must stay declared above the two variables, which are built from their c_str().
  std::filesystem::path home_ = rootFolder() / "home";
  std::filesystem::path config_ = rootFolder() / "config";
  std::filesystem::path caches_ = rootFolder() / "caches" / "com.tolvane.tests";
  ScopedEnvironment homeVariable_{"HOME", home_.c_str()};
  ScopedEnvironment configVariable_{"XDG_CONFIG_HOME", config_.c_str()};
  std::shared_ptr<IconWrites> iconWrites_ = std::make_shared<IconWrites>();
};

}  // namespace tolvane::testing
