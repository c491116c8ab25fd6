// The default world driven through a fixed run of steps, as a developer
// types them into `make run` and as a seed times them: every report and
// journal line, compared whole with the transcript in
// tests/fixtures/WorldTranscript.txt. Any change to a step error, a journal
// kind or its fields shows here as a difference. After a deliberate change,
// TOLVANE_WRITE_WORLD_TRANSCRIPT=1 writes the transcript anew (the test is
// then skipped) for review in the commit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTranscriptDefaultSource = "SimulatedDesktop/worlds/default.json";

// The lines typed into the running world: good steps of every kind, and bad
// ones refused when read or when carried out.
const std::vector<std::string> kTranscriptTypedLines{
    R"({"step":"activate","application":"com.apple.TextEdit"})",
    R"({"step":"pressKeys","keyCode":0})",
    R"({"step":"pressKeys","keyCode":0,"modifiers":[56]})",
    R"({"step":"copyText","text":"hello","types":["com.apple.is-remote-clipboard"]})",
    R"({"step":"pressKeys","keyCode":9,"modifiers":[55]})",
    R"({"step":"grant","pid":5000001,"permission":"camera"})",
    R"({"step":"revoke","application":"com.apple.Safari"})",
    R"({"step":"grant","application":"com.apple.Safari"})",
    R"({"step":"grant","application":"self","permission":"automation","target":"com.apple.Safari"})",
    R"({"step":"revoke","application":"self","permission":"fullDiskAccess"})",
    R"({"step":"answerAlert","response":1001})",
    R"({"step":"setCurrentSpace","space":2})",
    R"({"step":"setCurrentSpace","space":9})",
    R"({"step":"moveWindow","window":1,"frame":{"x":10,"y":20,"width":300,"height":200}})",
    R"({"step":"orderOut","window":2})",
    R"({"step":"orderFront","window":2})",
    R"({"step":"orderFront","window":99})",
    R"({"step":"hide","application":"com.apple.Safari"})",
    R"({"step":"unhide","pid":5000001})",
    R"({"step":"launch","description":{"bundleIdentifier":"com.example.Mail","name":"Mail","windows":[{"title":"Inbox","frame":{"x":0,"y":0,"width":500,"height":400}}]}})",
    R"({"step":"launch","description":{"bundleIdentifier":"com.example.Other","name":"Other","windows":[{"title":"x","frame":{"x":0,"y":0,"width":50,"height":40},"space":7}]}})",
    R"({"step":"launch","bundlePath":"/Applications/Nowhere.app"})",
    R"({"step":"launch","bundlePath":"/Applications/Safari.app"})",
    R"({"step":"terminate","application":"com.example.Mail"})",
    R"({"step":"terminate","application":"com.example.Mail"})",
    R"({"step":"terminate","application":"self"})",
    R"({"step":"clickMenuItem","menu":["Tolvane","Quit Tolvane"]})",
    R"({"step":"clickMenuItem","menu":["Tolvane"],"statusItem":3})",
    R"({"step":"activate","pid":4999999})",
    R"({"step":"fly"})",
    R"({"step":"wait","seconds":1})",
    R"({"step":"pressKeys","keyCode":200})",
    R"({"step":"pressKeys","keyCode":1,"modifiers":[12]})",
    R"({"step":"activate","application":"self","window":1})",
    R"({"step":"activate"})",
    R"({"step":"grant","application":"self","permission":"teleport"})",
    R"({"step":"grant","application":"self","permission":"automation"})",
    R"({"step":"copyText","text":"a","types":[""]})",
    R"({"step":"launch","description":{"name":"X"}})",
    "hello",
    "",
    R"({"step":"hide","application":"com.example.none"})",
    R"({"step":"activate","application":"self"})",
    R"({"step":"clickNotification","id":"none"})",
    R"({"step":"dismissNotification"})",
};

// The default world with timed steps, as a seed file of a developer's would
// carry them.
constexpr const char* kTranscriptTimedSteps = R"([
  {"step":"wait","seconds":0.5},
  {"step":"activate","application":"com.apple.Safari"},
  {"step":"hide","application":"com.apple.Safari"},
  {"step":"wait","seconds":1.5},
  {"step":"launch","description":{"bundleIdentifier":"com.example.Notes","name":"Notes"}},
  {"step":"activate","application":"com.example.Notes"},
  {"step":"orderFront","window":42},
  {"step":"terminate","application":"com.apple.TextEdit"},
  {"step":"wait","seconds":0}
])";

// Seeds whose steps are refused whole.
const std::vector<std::string> kTranscriptRefusedSteps{
    R"([{"step":"activate","application":"com.example.none"}])",
    R"([{"step":"setCurrentSpace","space":4}])",
    R"([{"step":"launch","bundlePath":"/Applications/Nowhere.app"}])",
    R"([{"step":"launch","description":{"bundleIdentifier":"self","name":"X"}}])",
    R"([{"step":"orderOut","window":0}])",
};

// The default world's text with `steps` (a JSON array) added.
std::string transcriptWorldWithSteps(const std::string& steps) {
  std::string text(defaultWorldSeedText());
  return text.substr(0, text.rfind('}')) + R"(, "steps": )" + steps + "}\n";
}

// `text` with each whole number `pid` (not part of a longer number) named
// "<self>": the test process's pid differs from run to run.
std::string transcriptWithoutSelfPid(const std::string& text, pid_t pid) {
  const std::string number = std::to_string(pid);
  std::string result;
  std::size_t at = 0;
  while (at < text.size()) {
    auto found = text.find(number, at);
    if (found == std::string::npos) break;
    auto end = found + number.size();
    bool digitBefore = found > 0 && std::isdigit(static_cast<unsigned char>(text[found - 1])) != 0;
    bool digitAfter = end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0;
    result.append(text, at, found - at);
    result += digitBefore || digitAfter ? number : "<self>";
    at = end;
  }
  result.append(text, at, std::string::npos);
  return result;
}

class WorldTranscriptTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SelfProcess self() const { return SelfProcess{selfPid(), std::string("com.tolvane.tests"), std::nullopt}; }

  void seedDefault(const std::string& text) { seed(decodeWorldSeed(text, kTranscriptDefaultSource)); }

  void addJournal(std::ostringstream& out, std::size_t& seen) {
    auto journal = query("journal", [](World& world) { return world.journal(); });
    for (; seen < journal.size(); ++seen) out << "journal " << describe(journal[seen]) << "\n";
  }

  void addWaiting(std::ostringstream& out) {
    auto waiting = query("waiting", [](World& world) { return world.waitingSteps(); });
    for (const auto& line : waiting) out << "waiting " << line << "\n";
  }

  // Compares `text` (the self pid named) with the fixture `name`, or
  // writes the fixture when asked to.
  void compareWithTranscript(const std::string& text, const std::string& name) {
    auto transcript = transcriptWithoutSelfPid(text, selfPid());
    const std::string path = std::string(WORLD_FIXTURES) + "/" + name;
    if (std::getenv("TOLVANE_WRITE_WORLD_TRANSCRIPT") != nullptr) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << transcript;
      GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(transcript, expected);
  }
};

TEST_F(WorldTranscriptTest, TheDefaultWorldsStepsJournalAndErrorsMatchTheTranscript) {
  std::ostringstream out;
  std::size_t seen = 0;

  out << "== typed steps\n";
  seedDefault(std::string(defaultWorldSeedText()));
  addJournal(out, seen);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string input;
  for (const auto& line : kTranscriptTypedLines) input += line + "\n";
  // The input fits in a pipe: written whole before it is read.
  ASSERT_LT(input.size(), std::size_t{4096});
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  readWorldStepLines(fds[0], link(), self(), [&](const std::string& report) { out << "report " << report << "\n"; });
  ::close(fds[0]);
  runUntilIdle();
  addJournal(out, seen);

  out << "== steps applied directly\n";
  for (const auto& line : kTranscriptTypedLines) {
    try {
      auto step = decodeWorldStep(line, "(direct)");
      if (step.kind() == WorldStepKind::wait) continue;
      query("step", [&](World& world) { applyWorldStep(world, step, self(), "(direct)"); });
      out << "carried out " << rawValue(step.kind()) << "\n";
    } catch (const WorldStepError& error) {
      out << "error field=" << error.field() << " " << error.message() << "\n";
    }
  }
  runUntilIdle();
  addJournal(out, seen);

  out << "== refused seeds\n";
  for (const auto& steps : kTranscriptRefusedSteps) {
    try {
      decodeWorldSeed(transcriptWorldWithSteps(steps), kTranscriptDefaultSource);
      out << "accepted " << steps << "\n";
    } catch (const WorldSeedError& error) {
      out << "refused " << error.message() << "\n";
    }
  }

  compareWithTranscript(out.str(), "WorldTranscript.txt");
}

TEST_F(WorldTranscriptTest, TheDefaultWorldsTimedStepsMatchTheTranscript) {
  std::ostringstream out;
  std::size_t seen = 0;
  seedDefault(transcriptWorldWithSteps(kTranscriptTimedSteps));
  runUntilIdle();
  for (auto step : {0ms, 400ms, 200ms, 1000ms, 600ms, 1000ms}) {
    runFor(step);
    out << "== after " << std::chrono::duration_cast<std::chrono::milliseconds>(step).count() << " ms more\n";
    addWaiting(out);
    addJournal(out, seen);
  }
  compareWithTranscript(out.str(), "WorldTranscriptTimed.txt");
}

}  // namespace
