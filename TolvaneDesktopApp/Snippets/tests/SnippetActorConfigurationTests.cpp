#include "TolvaneDesktopApp/Snippets/SnippetActor+Configuration.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

using SnippetActor::Configuration;
using Settings = Configuration::Settings;

// An application bundle whose Info.plist names `identifier` (or none).
void writeBundle(const std::filesystem::path& path, const std::optional<std::string>& identifier) {
  std::filesystem::create_directories(path / "Contents");
  std::ofstream plist(path / "Contents" / "Info.plist");
  plist << R"(<?xml version="1.0" encoding="UTF-8"?>)"
        << R"(<plist version="1.0"><dict><key>CFBundleName</key><string>App</string>)";
  if (identifier) plist << "<key>CFBundleIdentifier</key><string>" << *identifier << "</string>";
  plist << "</dict></plist>";
}

TEST(SnippetActorConfigurationTest, SettingsWithoutKeysGiveAnEnabledImmediateExactConfiguration) {
  auto configuration = Configuration::make(Settings{});
  EXPECT_TRUE(configuration.enabled);
  EXPECT_EQ(configuration.expansion.kind, Configuration::Expansion::Kind::immediately);
  EXPECT_EQ(configuration.expansion.delay, 0);
  EXPECT_FALSE(configuration.expansion.supersedesSystemSnippets);
  EXPECT_TRUE(configuration.exactMatch);
  EXPECT_EQ(configuration.responseTime, Settings::ResponseTime::default_);
  EXPECT_TRUE(configuration.excludedBundleIdentifiers.empty());
  EXPECT_EQ(configuration.completionSound, std::nullopt);
}

TEST(SnippetActorConfigurationTest, ExpansionModesAndDelays) {
  using Kind = Configuration::Expansion::Kind;
  struct Case {
    std::optional<Settings::ExpansionMode> mode;
    std::optional<Settings::InjectionDelay> delay;
    std::optional<bool> overrideSystemSnippets;
    Configuration::Expansion expected;
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, std::nullopt, {Kind::immediately, 0, false, false}},
      {Settings::ExpansionMode::immediately, Settings::InjectionDelay::none, true, {Kind::immediately, 0, true, false}},
      {Settings::ExpansionMode::immediately, Settings::InjectionDelay::short_, false, {Kind::immediately, 0.12}},
      {std::nullopt, Settings::InjectionDelay::regular, std::nullopt, {Kind::immediately, 0.25}},
      {std::nullopt, Settings::InjectionDelay::long_, true, {Kind::immediately, 0.4, true}},
      {std::nullopt, Settings::InjectionDelay::extraLong, std::nullopt, {Kind::immediately, 0.65}},
      {Settings::ExpansionMode::afterDelimiterKeeping,
       Settings::InjectionDelay::long_,
       true,
       {Kind::afterDelimiter, 0, false, true}},
      {Settings::ExpansionMode::afterDelimiterDiscarding,
       std::nullopt,
       std::nullopt,
       {Kind::afterDelimiter, 0, false, false}},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(index);
    Settings settings;
    settings.expansionMode = cases[index].mode;
    settings.injectionDelay = cases[index].delay;
    settings.overrideSystemSnippets = cases[index].overrideSystemSnippets;
    EXPECT_EQ(Configuration::make(settings).expansion, cases[index].expected);
  }
}

TEST(SnippetActorConfigurationTest, SwitchesResponseTimeAndSoundComeFromTheirKeys) {
  Settings settings;
  settings.autoExpansionEnabled = false;
  settings.expandWithinWords = true;
  settings.responseTime = Settings::ResponseTime::extended;
  settings.completionSound = "Pop";
  auto configuration = Configuration::make(settings);
  EXPECT_FALSE(configuration.enabled);
  EXPECT_FALSE(configuration.exactMatch);
  EXPECT_EQ(configuration.responseTime, Settings::ResponseTime::extended);
  EXPECT_EQ(configuration.completionSound, "Pop");
}

TEST(SnippetActorConfigurationTest, DisabledApplicationsBecomeTheIdentifiersOfTheirBundlesSkippingUnreadableOnes) {
  testing::TemporaryFolder folder;
  writeBundle(folder.path() / "Editor.app", "com.example.editor");
  writeBundle(folder.path() / "Anonymous.app", std::nullopt);
  writeBundle(folder.path() / "Terminal.app", "com.example.terminal");
  Settings settings;
  settings.disabledApplications = std::vector<Settings::DisabledApplication>{
      {(folder.path() / "Editor.app").string()},    {(folder.path() / "Missing.app").string()},
      {(folder.path() / "Anonymous.app").string()}, {(folder.path() / "Terminal.app").string()},
      {(folder.path() / "Editor.app").string()},
  };
  EXPECT_EQ(Configuration::make(settings).excludedBundleIdentifiers,
            (std::set<std::string>{"com.example.editor", "com.example.terminal"}));
}

}  // namespace
}  // namespace tolvane
