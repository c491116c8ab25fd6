#include "TolvaneDesktopApp/Snippets/SnippetsHandlers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using Settings = SettingsGetInternalExtensionSettingsRequestOutput;
using SnippetActor::InjectionEnvironment;

struct HandlerRecords {
  std::mutex mutex;
  std::vector<SnippetActor::Configuration> setUps;
  std::vector<std::string> typed;
  int settingsRequests = 0;
  std::optional<Settings> settings;
  bool backendDown = false;
};

class SnippetsHandlersTest : public ::testing::Test {
  // Public: the tests read the fixture's fakes and records directly.
 public:
  SnippetsHandlersTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    auto records = records_;
    Snippets::Services services;
    services.snippetSettings = [records]() -> Async<Settings> {
      std::optional<Settings> settings;
      bool down = false;
      {
        std::lock_guard lock(records->mutex);
        ++records->settingsRequests;
        settings = records->settings;
        down = records->backendDown;
      }
      if (down || !settings) throw CommonError(Log::Domains::App{}, "The backend is not running");
      co_return *settings;
    };
    services.setUpSnippetActorsObserver = [records](SnippetActor::Configuration configuration) {
      std::lock_guard lock(records->mutex);
      records->setUps.push_back(std::move(configuration));
    };
    InjectionEnvironment injection;
    injection.inject = [records](std::string,
                                 InjectionEnvironment::Payload payload) -> Async<InjectionEnvironment::Reply> {
      {
        std::lock_guard lock(records->mutex);
        records->typed.push_back(payload.plainText + "|" + payload.htmlText.value_or("-"));
      }
      InjectionEnvironment::Reply reply;
      reply.status = InjectionEnvironment::Reply::Status::succeeded;
      co_return reply;
    };
    injection.typingFocusApplication = [] { return std::optional<AppKit::NSRunningApplication>(); };
    injection.playSound = [](const std::string&) {};
    injection.operationId = [] { return std::string("op"); };
    injection.continuous = std::make_shared<testing::ManualClock>();
    services.injection = std::move(injection);
    Snippets::setServices(std::move(services));
  }
  ~SnippetsHandlersTest() override { Snippets::setServices({}); }

  // Runs the handler's whole request (decoding included) and returns its
  // error text, or "ok".
  template <class H>
  std::string call(std::string data) {
    auto task = startTask([data = std::move(data)]() -> Async<void> {
      auto handling = handleRequest<H>(data, IPCComponent::backend(), RequestOptions{});
      co_await std::move(handling);
    });
    if (!testing::waitUntil([&] {
          loop.poll();
          return task.isFinished();
        })) {
      return "pending";
    }
    try {
      testing::waitForValue(task);
      return "ok";
    } catch (const Foundation::Error& error) {
      return error.localizedDescription();
    }
  }
  void settings(std::optional<bool> autoExpansion, bool withMeta = true) {
    Settings reply;
    reply.enabled = true;
    if (withMeta) {
      reply.meta = Settings::Meta{};
      reply.meta->autoExpansionEnabled = autoExpansion;
    }
    std::lock_guard lock(records_->mutex);
    records_->settings = reply;
  }
  int settingsRequests() {
    std::lock_guard lock(records_->mutex);
    return records_->settingsRequests;
  }
  std::size_t setUps() {
    std::lock_guard lock(records_->mutex);
    return records_->setUps.size();
  }
  bool hasLog(const std::string& text) const {
    for (const auto& line : logging.systemLog().texts()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  testing::LoggingScope logging;
  testing::DrivenMainLoop loop;
  std::shared_ptr<HandlerRecords> records_ = std::make_shared<HandlerRecords>();
};

TEST_F(SnippetsHandlersTest, RegisteringWithExpansionOnReloadsEvenWithoutIds) {
  settings(true);
  EXPECT_EQ(call<Snippets::SnippetsRegisterHandler>(R"({"snippetIds":[],"keywords":[]})"), "ok");
  EXPECT_EQ(setUps(), 1u);
  EXPECT_TRUE(hasLog("Snippets register handler invoked"));
  EXPECT_TRUE(hasLog("Snippet Count"));
}

TEST_F(SnippetsHandlersTest, RegisterAndRemoveRefreshNothingUnlessExpansionIsOn) {
  struct Case {
    std::optional<bool> autoExpansion;
    bool withMeta;
  };
  for (const auto& c : {Case{false, true}, Case{std::nullopt, true}, Case{true, false}}) {
    settings(c.autoExpansion, c.withMeta);
    EXPECT_EQ(call<Snippets::SnippetsRemoveHandler>(R"({"snippetIds":["a","b"]})"), "ok");
    EXPECT_EQ(call<Snippets::SnippetsRegisterHandler>(R"({"snippetIds":["a"],"keywords":["k"]})"), "ok");
  }
  EXPECT_EQ(setUps(), 0u);
  EXPECT_TRUE(hasLog("Snippets remove handler invoked"));
}

TEST_F(SnippetsHandlersTest, AFailedSettingsRequestIsTheHandlersErrorAndLogsNothing) {
  {
    std::lock_guard lock(records_->mutex);
    records_->backendDown = true;
  }
  EXPECT_NE(call<Snippets::SnippetsRegisterHandler>(R"({"snippetIds":["a"],"keywords":["k"]})"), "ok");
  EXPECT_FALSE(hasLog("Snippets register handler invoked"));
  EXPECT_EQ(setUps(), 0u);
}

TEST_F(SnippetsHandlersTest, BadInputFailsDecodingBeforeTheHandlerRuns) {
  settings(true);
  EXPECT_NE(call<Snippets::SnippetsRegisterHandler>(R"({"snippetIds":"a","keywords":[]})"), "ok");
  EXPECT_NE(call<Snippets::SnippetsRegisterHandler>(R"({"snippetIds":[]})"), "ok");
  EXPECT_NE(call<Snippets::SnippetsRemoveHandler>(R"({"snippetIds":[1]})"), "ok");
  EXPECT_NE(call<Snippets::SnippetsExpandHandler>(R"({"text":"x"})"), "ok");
  EXPECT_EQ(settingsRequests(), 0);
}

TEST_F(SnippetsHandlersTest, ExpandTypesTheTextWhateverTheSetting) {
  settings(false);
  EXPECT_EQ(call<Snippets::SnippetsExpandHandler>(R"({"snippetId":"snippet-1","text":"Hello"})"), "ok");
  settings(std::nullopt, false);
  EXPECT_EQ(call<Snippets::SnippetsExpandHandler>(R"({"snippetId":"s","text":"Hi","html":"<p>Hi</p>"})"), "ok");
  std::lock_guard lock(records_->mutex);
  EXPECT_EQ(records_->typed, (std::vector<std::string>{"Hello|-", "Hi|<p>Hi</p>"}));
}

TEST_F(SnippetsHandlersTest, ExpandWithEmptyTextRepliesAtOnceWithTheBackendDown) {
  {
    std::lock_guard lock(records_->mutex);
    records_->backendDown = true;
  }
  EXPECT_EQ(call<Snippets::SnippetsExpandHandler>(R"({"snippetId":"snippet-1","text":""})"), "ok");
  EXPECT_EQ(settingsRequests(), 0);
}

TEST_F(SnippetsHandlersTest, TheThreeHandlersTakeTheirSlots) {
  auto slots = RequestHandlerSlots::notImplemented();
  Snippets::replaceSnippetHandlers(slots);
  auto table = makeRequestHandlerTable(slots);
  EXPECT_EQ(table.at("snippets.expand"), &handleRequest<Snippets::SnippetsExpandHandler>);
  EXPECT_EQ(table.at("snippets.register"), &handleRequest<Snippets::SnippetsRegisterHandler>);
  EXPECT_EQ(table.at("snippets.remove"), &handleRequest<Snippets::SnippetsRemoveHandler>);
}

}  // namespace
}  // namespace tolvane
