/*
 * Runs the AppleScript runner end to end on a simulated desktop, where a launched Finder replies
 * with prepared answers. The fixture installs a host linked to that desktop and gives the runner
 * its own script folder, then undoes both process-wide settings at the end. A test registers an
 * answer or a failure, starts the run as a task, drives it with runUntilDone and then reads the
 * recorded runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Foundation/NSUserAppleScriptTask.hpp"
#include "SimulatedDesktop/SimulatedAppleScriptHost.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"

using namespace std::chrono_literals;
using namespace tolvane;
using AppleScript::Descriptor;
using SimulatedDesktop::ScriptAnswer;
using SimulatedDesktop::ScriptMatch;

namespace {

// The prepared answer matches on the whole text, so the registration and the run must use this
// same constant.
constexpr const char* kFrontWindowScript = "tell application \"Finder\"\n  return name of front window\nend tell";

// The runner on the simulated desktop: scripts are answered by the world's
// scripted answers for a seeded Finder.
class AppleScriptDesktopTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  AppleScriptDesktopTest() {
    // Finder is launched before a test registers answers, and its process identifier is kept to
    // compare with the recorded target.
    finder_ = launch({.bundleIdentifier = "com.apple.finder", .localizedName = "Finder"});
    Foundation::installAppleScriptHost(
        std::make_shared<SimulatedDesktop::SimulatedAppleScriptHost>(sharedLink(), selfPid()));
    AppleScript::Settings settings;
    settings.temporaryDirectory = folder_ / "scripts";
    AppleScript::setSettings(settings);
  }
  // Clears the process-wide host and settings before folder_ is destroyed, so neither outlives the
  // test.
  ~AppleScriptDesktopTest() override {
    Foundation::installAppleScriptHost(nullptr);
    AppleScript::setSettings({});
  }

  pid_t finder_ = 0;
  tolvane::testing::TemporaryFolder folder_;
};

TEST_F(AppleScriptDesktopTest, ASeededApplicationAnswersAndTheJournalShowsOnlyTargetAndLength) {
  scripts().answer("com.apple.finder", ScriptMatch::wholeText(kFrontWindowScript),
                   ScriptAnswer::result(Descriptor::descriptorWithString("Documents"), 2s));
  auto task = startTask([]() -> Async<std::string> {
    std::string script = kFrontWindowScript;
    co_return co_await AppleScript::runAsAppleEvent(std::move(script), AppleScript::output<std::string>);
  });
  // The limit equals the two seconds given to the prepared answer.
  EXPECT_EQ(runUntilDone(task, 2s), "Documents");

  auto runs = scripts().runs();
  ASSERT_EQ(runs.size(), 1U);
  // The answer was registered under the bundle identifier, yet the run is recorded under the
  // localised name.
  EXPECT_EQ(runs[0].target, "Finder");
  EXPECT_EQ(runs[0].targetPid, finder_);
  EXPECT_EQ(runs[0].length, std::string(kFrontWindowScript).size());
  EXPECT_TRUE(runs[0].answered);

  // The journal is fetched through query, which hands the test its own copy to walk.
  auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
  int seen = 0;
  for (const auto& event : journal) {
    for (const auto& [key, value] : event.fields) {
      // Each field of each event is searched, not just those of script runs, because the text
      // could leak through another kind of entry.
      EXPECT_EQ(value.find("front window"), std::string::npos) << "the script's text reached the journal";
    }
    if (event.kind != "runAppleScript") continue;
    ++seen;
    EXPECT_EQ(event.pid, selfPid());
    // at() throws when the field is missing, so an entry without it fails the test.
    EXPECT_EQ(event.fields.at("target"), "Finder");
    EXPECT_EQ(event.fields.at("length"), std::to_string(std::string(kFrontWindowScript).size()));
    EXPECT_EQ(event.fields.at("targetPid"), std::to_string(finder_));
  }
  // Without this count, a journal with no script entry would skip the checks in the loop and pass.
  EXPECT_EQ(seen, 1);
  // is_empty throws on a missing path, so this also shows that the runner did create its folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "scripts"));
}

TEST_F(AppleScriptDesktopTest, AScriptedErrorBecomesTheMappedMessage) {
  // The failure is tied to one application and one handler name. The number is given apart from
  // the text, and must still come out of error.code() with the message chosen for it.
  scripts().failHandler("Finder", "revealItems", -1743, "Not authorized to send Apple events to Finder.");
  auto task = startTask([]() -> Async<void> {
    std::string script = "on revealItems(p)\ntell application \"Finder\" to reveal p\nend";
    auto call = AppleScript::function("revealItems", std::string("/tmp/a"));
    co_await AppleScript::runAsAppleEvent(std::move(script), std::move(call));
  });
  try {
    runUntilDone(task);
    ADD_FAILURE() << "the run succeeded";
  } catch (const AppleScript::Error& error) {
    EXPECT_EQ(error.value(), AppleScript::Error::Case::executionFailed);
    EXPECT_EQ(error.message(), "Sending Apple Events is not allowed");
    EXPECT_EQ(error.code(), -1743);
  }
  auto runs = scripts().runs();
  ASSERT_EQ(runs.size(), 1U);
  // Shows that the script was sent as a call of its handler and not run as a whole.
  EXPECT_TRUE(runs[0].handlerCall);
}

}  // namespace
