// The navigation requests through the registry over a recording helper:
// the window id's parse, the permission, the application activated, the
// fall-back when the helper cannot find the window, and the AI chat page's
// list without the AI chat window.
#include "TolvaneDesktopApp/ApplicationHandlers/NavigationHandlers.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"

namespace tolvane::ApplicationHandlers {
namespace {

using Failure = XPC::Accessibility::Response::Navigation::ActionResult::Failure;

constexpr const char* kNavigationSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tolvane" },
    { "bundleIdentifier": "com.apple.Safari", "bundlePath": "/Applications/Safari.app", "name": "Safari",
      "windows": [ { "title": "Start", "frame": { "x": 10, "y": 40, "width": 800, "height": 600 } } ] },
    { "bundleIdentifier": "com.apple.TextEdit", "bundlePath": "/Applications/TextEdit.app", "name": "TextEdit" }
  ],
  "frontmost": "com.apple.TextEdit",
  "trusted": [ "self" ]
})";

NavigationWindow windowRecord(std::int64_t pid, std::int64_t number) {
  NavigationWindow window;
  window.id = std::to_string(pid) + "_" + std::to_string(number);
  window.windowId = number;
  window.processId = pid;
  window.title = "w" + std::to_string(number);
  window.application = {"/Applications/A.app", "A", "/Applications/A.app", std::nullopt, std::nullopt};
  return window;
}

class NavigationHandlersTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  NavigationHandlersTest() {
    seed(kNavigationSeed);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    NavigationServices services;
    services.getAllWindows = [this]() -> Async<std::vector<NavigationWindow>> {
      asked_.push_back("getAllWindows");
      co_return listed_;
    };
    auto action = [this](const char* name) {
      return [this, name](std::string id) -> Async<void> {
        asked_.push_back(std::string(name) + " " + id);
        if (failure_) throw *failure_;
        co_return;
      };
    };
    services.switchToWindow = action("switchToWindow");
    services.closeWindow = action("closeWindow");
    services.minimizeWindow = action("minimizeWindow");
    services.toggleFullscreen = action("toggleFullscreen");
    services.aiChatWindow = [this] { return aiChat_; };
    setNavigationServices(services);
    auto slots = RequestHandlerSlots::notImplemented();
    replaceNavigationHandlers(slots);
    table_ = makeRequestHandlerTable(slots);
    runUntilIdle();
  }
  ~NavigationHandlersTest() override { setNavigationServices({}); }

  pid_t pidOf(const std::string& bundleIdentifier) {
    return query("pid", [bundleIdentifier](SimulatedDesktop::World& world) {
      for (const auto& app : world.runningApplications()) {
        if (app.bundleIdentifier == bundleIdentifier) return app.pid;
      }
      return pid_t{0};
    });
  }
  std::uint32_t safariWindow() {
    return query("window", [](SimulatedDesktop::World& world) {
      for (const auto& window : world.windows()) {
        if (window.title == "Start") return window.number;
      }
      return SimulatedDesktop::WindowNumber{0};
    });
  }
  std::optional<pid_t> frontmost() {
    return query("front", [](SimulatedDesktop::World& world) { return world.frontmost(); });
  }

  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  Reply call(std::string_view method, std::string data = "null", IPCComponent source = IPCComponent::backend()) {
    auto entry = table_.at(std::string(method));
    auto task = startTask([entry, data, source]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, source, RequestOptions{});
    });
    try {
      auto result = runUntilDone(task);
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  static std::string idInput(const std::string& id) { return R"({"id":")" + id + R"("})"; }

  RequestHandlerTable table_;
  std::vector<std::string> asked_;
  std::vector<NavigationWindow> listed_;
  std::optional<Failure> failure_;
  std::shared_ptr<AppKit::NSWindow> aiChat_;
};

TEST(NavigationWindowIdTest, TwoPiecesOfDecimalsWithEmptyPiecesDropped) {
  struct Case {
    const char* id;
    std::optional<NavigationWindowId> parsed;
  };
  for (const auto& [id, parsed] : {
           Case{"123_45", NavigationWindowId{123, 45}},
           Case{"123__45", NavigationWindowId{123, 45}},
           Case{"_123_45_", NavigationWindowId{123, 45}},
           Case{"+7_+8", NavigationWindowId{7, 8}},
           Case{"-7_8", NavigationWindowId{-7, 8}},
           Case{"a_1", std::nullopt},
           Case{"1", std::nullopt},
           Case{"1_2_3", std::nullopt},
           Case{"1_x", std::nullopt},
           Case{"1_-2", std::nullopt},
           Case{"+-1_2", std::nullopt},
           Case{"2147483648_1", std::nullopt},
           Case{"1_4294967296", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(parseNavigationWindowId(id), parsed) << id;
  }
}

TEST_F(NavigationHandlersTest, AnIdOfAnotherFormFailsBeforeAnything) {
  for (const char* id : {"a_1", "1", "1_2_3"}) {
    EXPECT_EQ(call("navigation.switchToWindow", idInput(id)).error, "Invalid window id") << id;
  }
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(frontmost(), pidOf("com.apple.TextEdit"));
}

TEST_F(NavigationHandlersTest, SwitchingActivatesTheApplicationThenAsksTheHelper) {
  auto safari = pidOf("com.apple.Safari");
  auto id = std::to_string(safari) + "__" + std::to_string(safariWindow());
  auto reply = call("navigation.switchToWindow", idInput(id));
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  EXPECT_EQ(frontmost(), safari);
  // The id goes to the helper as it came.
  EXPECT_EQ(asked_, std::vector<std::string>{"switchToWindow " + id});
}

TEST_F(NavigationHandlersTest, WithoutPermissionOrApplicationTheHelperIsNotAsked) {
  EXPECT_EQ(call("navigation.switchToWindow", idInput("4999999_1")).error, "Application not found");
  query("untrust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), false); });
  auto safari = std::to_string(pidOf("com.apple.Safari"));
  EXPECT_EQ(call("navigation.switchToWindow", idInput(safari + "_1")).error, "Accessibility permission is not granted");
  EXPECT_TRUE(asked_.empty());
}

TEST_F(NavigationHandlersTest, AWindowTheHelperCannotFindIsRefusedWhileListedElseTheApplicationReopens) {
  failure_ = Failure::windowNotFound();
  auto safari = std::to_string(pidOf("com.apple.Safari"));
  EXPECT_EQ(call("navigation.switchToWindow", idInput(safari + "_" + std::to_string(safariWindow()))).error,
            "Window could not be raised");
  auto opens = [this] {
    return query("journal", [](SimulatedDesktop::World& world) {
      std::size_t count = 0;
      for (const auto& event : world.journal()) count += event.kind == "openApplication" ? 1 : 0;
      return count;
    });
  };
  auto before = opens();
  EXPECT_EQ(call("navigation.switchToWindow", idInput(safari + "_987654")).json, "<none>");
  EXPECT_TRUE(runUntil([&] { return opens() == before + 1; }, std::chrono::seconds(1)));
  // Another failure passes through.
  failure_ = Failure::actionFailed("It broke");
  EXPECT_EQ(call("navigation.switchToWindow", idInput(safari + "_1")).error, "It broke");
}

TEST_F(NavigationHandlersTest, TheOtherActionsPassTheIdThrough) {
  for (const char* method : {"navigation.closeWindow", "navigation.minimizeWindow", "navigation.toggleFullscreen"}) {
    asked_.clear();
    EXPECT_EQ(call(method, idInput("not an id")).json, "<none>") << method;
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_TRUE(asked_[0].ends_with(" not an id")) << asked_[0];
  }
  failure_ = Failure::closeButtonNotFound();
  EXPECT_EQ(call("navigation.closeWindow", idInput("1_2")).error, "The window has no close button.");
}

TEST_F(NavigationHandlersTest, TheChatPagesListLeavesOutTheChatWindowAndTheLaunchersDoesNot) {
  aiChat_ = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {300, 200}}, "Chat");
  auto chat = static_cast<std::int64_t>(aiChat_->windowNumber());
  listed_ = {windowRecord(10, 1), windowRecord(11, chat), windowRecord(12, 3)};
  auto ids = [](const Reply& reply) {
    std::vector<std::string> found;
    if (!reply.json) return found;
    auto parsed = boost::json::parse(*reply.json);
    for (const auto& window : parsed.as_array()) {
      found.emplace_back(window.at("id").as_string());
    }
    return found;
  };
  auto chatId = "11_" + std::to_string(chat);
  EXPECT_EQ(ids(call("navigation.getAllWindows", "null", IPCComponent::frontend(FrontendIdentifier::ai))),
            (std::vector<std::string>{"10_1", "12_3"}));
  EXPECT_EQ(ids(call("navigation.getAllWindows", "null", IPCComponent::frontend(FrontendIdentifier::main))),
            (std::vector<std::string>{"10_1", chatId, "12_3"}));
  aiChat_.reset();
  EXPECT_EQ(ids(call("navigation.getAllWindows", "null", IPCComponent::frontend(FrontendIdentifier::ai))).size(), 3u);
}

}  // namespace
}  // namespace tolvane::ApplicationHandlers
