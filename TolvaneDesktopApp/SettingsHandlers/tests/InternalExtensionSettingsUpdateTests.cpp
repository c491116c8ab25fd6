// A built-in extension's settings changed: the reply before the fetch, the
// identifiers compared exactly, each extension's reply applied to the
// recording neighbours, the snippet switch, the failed fetch and the
// notification posted whatever happened.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NotificationCenter.hpp"
#include "SettingsHandlersTestSupport.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/InternalExtensionSettingsHandlers.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using ExtensionSettings = SettingsGetInternalExtensionSettingsRequestOutput;
using Lines = std::vector<std::string>;

class InternalExtensionSettingsUpdateTest : public SettingsHandlersFixture {
 protected:
  InternalExtensionSettingsUpdateTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    services_.neighbours = std::make_shared<const NeighbourServices>(neighbours_.services());
    services_.fetchExtensionSettings = [this](std::string extensionId) -> Async<ExtensionSettings> {
      std::string reply;
      {
        std::lock_guard lock(mutex_);
        fetched_.push_back(extensionId);
        reply = replies_[extensionId];
      }
      if (reply == "<never>") {
        auto clock = time().clocks().continuous;
        auto waiting = clock->sleep(clock->now() + std::chrono::hours(1));
        co_await std::move(waiting);
      }
      if (reply == "<fails>") throw CommonError(Log::Domains::App{}, "The backend is not running");
      co_return JSON::decoder().decode<ExtensionSettings>(reply);
    };
    services_.stopSnippetExpansion = [this]() -> Async<void> {
      neighbours_.transcript->record("SnippetActor.Director.stop()");
      co_return;
    };
    services_.notificationCenter = center_;
    install();
    center_->addObserver(
        Foundation::Notification::Name("tolvane_internalExtensionSettingsUpdated"), nullptr,
        [this](const Foundation::Notification& notification) {
          const auto& info = notification.userInfo();
          auto found = info.find("extensionId");
          std::lock_guard lock(mutex_);
          posted_.push_back(found == info.end() ? "<none>" : std::any_cast<std::string>(found->second));
        });
  }
  ~InternalExtensionSettingsUpdateTest() override {
    SettingsHandlers::SettingsInternalExtensionSettingsUpdatedHandler::cancelPendingUpdates();
    runUntil(
        [] { return SettingsHandlers::SettingsInternalExtensionSettingsUpdatedHandler::pendingUpdateCount() == 0; },
        2h);
  }

  void reply(const std::string& extensionId, std::string json) {
    std::lock_guard lock(mutex_);
    replies_[extensionId] = std::move(json);
  }
  // Sends the request and lets its update run to its end.
  Reply update(const std::string& extensionId) {
    auto answer = call("settings.internalExtensionSettingsUpdated", R"({"extensionId":")" + extensionId + "\"}");
    EXPECT_TRUE(runUntil(
        [] { return SettingsHandlers::SettingsInternalExtensionSettingsUpdatedHandler::pendingUpdateCount() == 0; },
        1s));
    return answer;
  }
  Lines applied() const {
    Lines lines;
    for (auto& line : neighbours_.transcript->lines()) {
      if (line.rfind("Application.setUp", 0) == 0 || line.rfind("AppToggler", 0) == 0 ||
          line.rfind("AutoQuit", 0) == 0 || line.rfind("WindowManagement", 0) == 0 ||
          line.rfind("SnippetActor", 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  Lines fetched() {
    std::lock_guard lock(mutex_);
    return fetched_;
  }
  Lines posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }

  LoggingScope logging_;
  RecordingNeighbours neighbours_;
  std::shared_ptr<Foundation::NotificationCenter> center_ = std::make_shared<Foundation::NotificationCenter>();
  std::mutex mutex_;
  std::map<std::string, std::string> replies_;
  Lines fetched_;
  Lines posted_;
};

TEST_F(InternalExtensionSettingsUpdateTest, RepliesBeforeABackendThatNeverAnswers) {
  reply("e:t:clipboard-history", "<never>");

  auto answer = call("settings.internalExtensionSettingsUpdated", R"({"extensionId":"e:t:clipboard-history"})");

  EXPECT_EQ(answer.json, "<none>");
  EXPECT_EQ(SettingsHandlers::SettingsInternalExtensionSettingsUpdatedHandler::pendingUpdateCount(), 1u);
  EXPECT_TRUE(posted().empty());
  EXPECT_TRUE(applied().empty());
}

TEST_F(InternalExtensionSettingsUpdateTest, OtherIdentifiersAskNothingYetAreAnnounced) {
  EXPECT_EQ(update("e:t:ai").json, "<none>");
  EXPECT_EQ(update("E:T:NOTES").json, "<none>");
  EXPECT_EQ(update("e:t:notes ").json, "<none>");

  EXPECT_TRUE(fetched().empty());
  EXPECT_TRUE(applied().empty());
  EXPECT_EQ(posted(), (Lines{"e:t:ai", "E:T:NOTES", "e:t:notes "}));
}

TEST_F(InternalExtensionSettingsUpdateTest, AMissingIdentifierIsRefused) {
  auto answer = call("settings.internalExtensionSettingsUpdated", "{}");

  EXPECT_TRUE(answer.error.has_value());
  runUntilIdle();
  EXPECT_TRUE(posted().empty());
}

struct ExtensionCase {
  const char* name;
  const char* extensionId;
  const char* reply;
  Lines applied;
};

class ExtensionReplyTest : public InternalExtensionSettingsUpdateTest,
                           public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ExtensionReplyTest, AppliesWhatTheExtensionsReplySays) {
  const auto& extension = GetParam();
  reply(extension.extensionId, extension.reply);

  EXPECT_EQ(update(extension.extensionId).json, "<none>");

  EXPECT_EQ(fetched(), Lines{extension.extensionId});
  EXPECT_EQ(applied(), extension.applied);
  EXPECT_EQ(posted(), Lines{extension.extensionId});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtensionReplyTest,
    ::testing::Values(
        ExtensionCase{"applicationsActivateNoRules",
                      "e:t:applications",
                      R"({"enabled":true,"meta":{"hotkeyBehavior":"activate"}})",
                      {"AppToggler.behavior = activate", "AutoQuitApplicationService.update([])"}},
        ExtensionCase{"applicationsWithoutMetaRemovesRules",
                      "e:t:applications",
                      R"({"enabled":true})",
                      {"AutoQuitApplicationService.update([])"}},
        ExtensionCase{"applicationsDisabledStillRules",
                      "e:t:applications",
                      R"({"enabled":false,"meta":{"autoQuitRules":[{"bundleId":"com.a","intervalMinutes":5}]}})",
                      {"AutoQuitApplicationService.update([com.a: 5])"}},
        ExtensionCase{
            "clipboardOff", "e:t:clipboard-history", R"({"enabled":false})", {"Application.setUpClipboard(false)"}},
        ExtensionCase{"notesWithoutMeta",
                      "e:t:notes",
                      R"({"enabled":true})",
                      {"Application.setUpNotesMenuBarToggle(enabled: true, showToggle: false)"}},
        ExtensionCase{"snippetsEnabledWithoutAutoExpansionStops",
                      "e:t:snippets",
                      R"({"enabled":true,"meta":{}})",
                      {"SnippetActor.Director.stop()"}},
        ExtensionCase{"snippetsDisabledWithAutoExpansionStops",
                      "e:t:snippets",
                      R"({"enabled":false,"meta":{"autoExpansionEnabled":true}})",
                      {"SnippetActor.Director.stop()"}},
        ExtensionCase{"snippetsOnRestarts",
                      "e:t:snippets",
                      R"({"enabled":true,"meta":{"autoExpansionEnabled":true}})",
                      {"Application.setUpSnippetActorsObserver(configuration:)"}},
        ExtensionCase{
            "windowManagementWithoutKeyKeepsTheFlag", "e:t:window-management", R"({"enabled":true,"meta":{}})", {}},
        ExtensionCase{"windowManagementFlag",
                      "e:t:window-management",
                      R"({"enabled":false,"meta":{"respectStageManager":true}})",
                      {"WindowManagement.respectStageManager = true"}}),
    [](const ::testing::TestParamInfo<ExtensionCase>& info) { return std::string(info.param.name); });

TEST_F(InternalExtensionSettingsUpdateTest, AfterDelimiterKeepingRestartsWithThatMode) {
  reply("e:t:snippets",
        R"({"enabled":true,"meta":{"autoExpansionEnabled":true,"expansionMode":"AfterDelimiterKeeping"}})");

  update("e:t:snippets");

  ASSERT_EQ(neighbours_.application->snippetConfigurations.size(), 1u);
  const auto& expansion = neighbours_.application->snippetConfigurations.front().expansion;
  EXPECT_EQ(expansion.kind, SnippetActor::Configuration::Expansion::Kind::afterDelimiter);
  EXPECT_TRUE(expansion.keepsDelimiter);
}

struct FailedFetch {
  const char* extensionId;
  const char* reply;
  const char* message;
};

class FailedFetchTest : public InternalExtensionSettingsUpdateTest,
                        public ::testing::WithParamInterface<FailedFetch> {};

TEST_P(FailedFetchTest, LogsTheExtensionsFailureAppliesNothingAndStillAnnounces) {
  reply(GetParam().extensionId, GetParam().reply);

  EXPECT_EQ(update(GetParam().extensionId).json, "<none>");

  EXPECT_TRUE(applied().empty());
  EXPECT_EQ(posted(), Lines{GetParam().extensionId});
  std::size_t errors = 0;
  for (const auto& record : logging_.systemLog().records()) {
    if (record.text.find(GetParam().message) != std::string::npos) {
      EXPECT_EQ(record.type, Log::SystemLogType::error) << record.text;
      ++errors;
    }
  }
  EXPECT_EQ(errors, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedFetchTest,
    ::testing::Values(FailedFetch{"e:t:applications", "<fails>", "Failed to fetch applications settings"},
                      FailedFetch{"e:t:clipboard-history", "<fails>", "Failed to fetch clipboard settings"},
                      FailedFetch{"e:t:notes", "<fails>", "Failed to fetch notes settings"},
                      FailedFetch{"e:t:window-management", "<fails>", "Failed to fetch window management settings"},
                      FailedFetch{
                          "e:t:snippets",
                          R"({"enabled":true,"meta":{"autoExpansionEnabled":true,"injectionDelay":"extraLong"}})",
                          "Failed to fetch snippet settings"}));

}  // namespace
}  // namespace tolvane::testing
