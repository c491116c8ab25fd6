// The machine-wide commands: the scripts byte for byte, the escaping of
// every outside text they carry, the tool runs through recording fakes, and
// the commands that act on the simulated desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "CoreFoundation/CFPreferences.hpp"
#include "Foundation/NSUserAppleScriptTask.hpp"
#include "Foundation/SymbolSource.hpp"
#include "SimulatedDesktop/SimulatedAppleScriptHost.hpp"
#include "SimulatedDesktop/SimulatedSystemSymbols.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldDock.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+StringLiteral.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"
#include "Workspace/ScriptLiteralCheck.hpp"

using namespace tolvane;
using Foundation::URL;
using SimulatedDesktop::ScriptAnswer;
using SimulatedDesktop::ScriptMatch;
using SimulatedDesktop::World;
namespace Workspace = tolvane::NSWorkspace;
namespace Scripts = tolvane::NSWorkspace::SystemCommandScripts;

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

// Each piece ends at a NUL, so an empty argument is kept as an empty string, while text after the
// last NUL is dropped. The bytes "a\0\0" give "a" and "".
std::vector<std::string> splitNul(const std::string& all) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t end = all.find('\0'); end != std::string::npos; end = all.find('\0', start)) {
    pieces.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// A recording stand-in for a command-line tool in a private folder: it
// writes its arguments (NUL-separated) and prints `output`.
class FakeTool {
 public:
  // The script's first command empties the record, so a second run leaves its own arguments and
  // not those of both, and a run without arguments still creates the file. The output is printed
  // through '%s' inside single quotes, so backslashes and percent signs come out as they are, but
  // a single quote in it would end the shell string. The status becomes the exit code after the
  // output was printed.
  FakeTool(const std::string& name, const std::string& output, int status = 0) : path_(folder_ / name) {
    std::ofstream(path_) << "#!/bin/sh\n: > '" << record().string()
                         << "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" << record().string()
                         << "'; done\nprintf '%s' '" << output << "'\nexit " << status << "\n";
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
  }
  URL url() const { return URL::fileURL(path_.string()); }
  std::filesystem::path record() const { return folder_ / "arguments"; }
  bool ran() const { return std::filesystem::exists(record()); }
  std::vector<std::string> arguments() const { return splitNul(readFile(record())); }

 private:
  tolvane::testing::TemporaryFolder folder_;
  std::filesystem::path path_;
};

// Installs `tool` as the `osascript` launcher for the test's length.
class OsascriptScope {
 public:
  // Declare it after the tool it names: locals are destroyed in reverse order, so the launcher is
  // reset before the tool's folder is removed.
  explicit OsascriptScope(const FakeTool& tool) {
    AppleScript::Settings settings;
    settings.osascriptLauncher = tool.url();
    AppleScript::setSettings(settings);
  }
  ~OsascriptScope() { AppleScript::setSettings({}); }
};

// Runs an asynchronous operation to its end from a plain TEST that has no simulated main loop, and
// hands on its result or its exception. Tests on the desktop fixture use runTask instead.
template <class F>
auto run(F operation) {
  return tolvane::testing::runBlocking(std::move(operation));
}

// The script's lines as `osascript` gets them.
std::vector<std::string> osascriptArguments(std::string_view script) {
  // The expected list starts with the tool's own name, because the launcher is handed "osascript"
  // as its first argument.
  std::vector<std::string> arguments{"osascript"};
  std::size_t start = 0;
  while (start <= script.size()) {
    auto end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    // Empty lines are skipped. For "a\n\nb" the pieces start at 0, 2 and 3; the middle one ends
    // where it starts, so the result is osascript, -e, a, -e, b. A line of spaces would be kept,
    // since just the length is looked at.
    if (end > start) {
      arguments.emplace_back("-e");
      arguments.emplace_back(script.substr(start, end - start));
    }
    start = end + 1;
  }
  return arguments;
}

TEST(SystemCommandScriptsTest, TheScriptsAreTheFixedTexts) {
  struct Case {
    std::string name;
    std::string script;
    std::string golden;
  };
  // The texts are written out again instead of being derived, so a change in spacing or line ends
  // fails here and has to be made in both places. Entries without a call are constants; the script
  // for the Trash move is built from a list of paths, which becomes {} when there are none. In the
  // selection script the doubled backslash is AppleScript's own \n escape: it stays two characters
  // and does not break the line.
  const std::vector<Case> cases = {
      {"A1", std::string(Scripts::dismissNotifications),
       "tell application \"System Events\" to tell application process \"NotificationCenter\"\n"
       "  try\n"
       "    repeat with uiElement in (actions of UI elements of scroll area 1 of group 1 of group 1 of window "
       "\"Notification Center\" of application process \"NotificationCenter\" of application \"System Events\")\n"
       "      if description of uiElement contains \"Close\" then\n"
       "        perform uiElement\n"
       "      end if\n"
       "      if description of uiElement contains \"Clear\" then\n"
       "        perform uiElement\n"
       "      end if\n"
       "    end repeat\n"
       "    return \"\"\n"
       "  end try\n"
       "end tell"},
      {"A2", Scripts::ejectAllDisks(),
       "tell application \"Finder\"\n"
       "    set excludedPaths to {\"/Library/Developer/CoreSimulator\"}\n"
       "    set disksToEject to every disk whose ejectable is true and local volume is true and free space is not "
       "equal to 0\n"
       "\n"
       "    repeat with aDisk in disksToEject\n"
       "        try\n"
       "            set diskPath to POSIX path of (aDisk as alias)\n"
       "            set shouldEjectDisk to true\n"
       "\n"
       "            repeat with anExcludedPath in excludedPaths\n"
       "                if diskPath starts with anExcludedPath then\n"
       "                    set shouldEjectDisk to false\n"
       "                    exit repeat\n"
       "                end if\n"
       "            end repeat\n"
       "\n"
       "            if shouldEjectDisk then\n"
       "                eject aDisk\n"
       "            end if\n"
       "        end try\n"
       "    end repeat\n"
       "end tell"},
      {"A3", std::string(Scripts::emptyTrash),
       "tell application \"Finder\"\n  if count of items in trash > 0 then\n    empty trash\n  end if\nend tell"},
      {"A4", Scripts::moveToTrash({"/Users/me/a.txt", "/tmp/b c"}),
       "tell application \"Finder\"\n  move {POSIX file \"/Users/me/a.txt\", POSIX file \"/tmp/b c\"} to trash\nend "
       "tell"},
      {"A4 empty", Scripts::moveToTrash({}), "tell application \"Finder\"\n  move {} to trash\nend tell"},
      {"A5", std::string(Scripts::logOut), "tell application \"System Events\"\n    log out\nend tell"},
      {"A6", std::string(Scripts::restartSystem), "tell application \"Finder\"\n    restart\nend tell"},
      {"A7", std::string(Scripts::shutdown), "tell application \"Finder\"\n  shut down\nend tell"},
      {"A8", std::string(Scripts::showTrash), "tell application \"Finder\"\n  activate\n  open trash\nend tell"},
      {"A9", std::string(Scripts::toggleSystemAppearance),
       "tell application \"System Events\"\n  tell appearance preferences to set dark mode to not dark mode\nend tell"},
      {"A10", std::string(Scripts::selectedFinderItems),
       "  tell application \"Finder\"\n"
       "    set theSelection to selection\n"
       "    set theItems to {}\n"
       "    repeat with theItem in items of theSelection\n"
       "      set theItem to POSIX path of (theItem as string) & \"\\n\"\n"
       "      set theItems to theItems & theItem\n"
       "    end repeat\n"
       "    return theItems as string\n"
       "  end tell"},
      {"A11", std::string(Scripts::frontmostFinderPath),
       "tell application \"Finder\" to return POSIX path of (target of front window as alias)"},
  };
  for (const auto& each : cases) EXPECT_EQ(each.script, each.golden) << each.name;
}

TEST(SystemCommandScriptsTest, EveryOutsideTextStaysOneLiteral) {
  for (auto hostile : script_testing::kHostileValues) {
    SCOPED_TRACE(std::string(hostile));
    // With a backslash put before its quote and its backslash, the five characters a"b\c become
    // nine with the enclosing quotes. The reader must give back the five and stop at 9; a smaller
    // end would mean that the value closed the literal early and the rest would run as script.
    auto literal = AppleScript::stringLiteral(hostile);
    auto read = script_testing::readLiteral(literal, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, hostile);
    EXPECT_EQ(read->end, literal.size());

    // A4: two paths, each one literal, the list closed after them.
    auto trash = Scripts::moveToTrash({std::string(hostile), "/next"});
    const std::string head = "tell application \"Finder\"\n  move {POSIX file ";
    ASSERT_EQ(trash.substr(0, head.size()), head);
    // Reading starts right after the head, where the opening quote has to be. What follows the
    // literal must be the fixed rest of the script, so a value cannot have added or removed any of
    // it.
    auto first = script_testing::readLiteral(trash, head.size());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, hostile);
    EXPECT_EQ(trash.substr(first->end), ", POSIX file \"/next\"} to trash\nend tell");
    // Three lines whatever the path holds, so `osascript` would get them whole.
    EXPECT_EQ(std::count(trash.begin(), trash.end(), '\n'), 2);

    // Finder's name in the close-windows script of quitting.
    auto close = Workspace::closeEveryWindowScript(hostile);
    const std::string tell = "tell application ";
    ASSERT_EQ(close.substr(0, tell.size()), tell);
    auto name = script_testing::readLiteral(close, tell.size());
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text, hostile);
    EXPECT_EQ(close.substr(name->end), " to close every window");
    // One line makes three arguments: the tool, -e and the line. A raw line break in the name
    // would add a further pair.
    EXPECT_EQ(osascriptArguments(close).size(), 3u);
  }
  EXPECT_EQ(Workspace::closeEveryWindowScript("Finder"), "tell application \"Finder\" to close every window");
}

// The line breaks at which a child-process run splits a script and that no
// literal escape stands for.
constexpr std::pair<std::string_view, std::string_view> kUnescapableLineBreaks[] = {
    {"vertical tab", "\v"}, {"form feed", "\f"}, {"U+0085", "\u0085"}, {"U+2028", "\u2028"}, {"U+2029", "\u2029"},
};

// Expects `make()` to refuse its text as no literal: `AppleScript::Error`
// with the case `invalidText`.
template <class Make>
void expectRefusedText(Make make) {
  try {
    auto script = make();
    // The argument list holds the tool's name and two entries per line, so halving its size
    // without the remainder gives the lines: five entries make two.
    ADD_FAILURE() << "made a script split into " << AppleScript::subprocessArguments(script).size() / 2 << " lines";
  } catch (const AppleScript::Error& error) {
    EXPECT_EQ(error.value(), AppleScript::Error::Case::invalidText);
  }
}

TEST(SystemCommandScriptsTest, ALineBreakWithoutAnEscapeIsRefusedNeverSplitInsideTheLiteral) {
  for (auto [name, lineBreak] : kUnescapableLineBreaks) {
    SCOPED_TRACE(std::string(name));
    const std::string text = "Fin" + std::string(lineBreak) + "der";
    expectRefusedText([&] { return AppleScript::stringLiteral(text); });
    expectRefusedText([&] { return Workspace::closeEveryWindowScript(text); });
    // The bad path comes second, after one that is accepted, so checking just the first path would
    // not be enough.
    expectRefusedText([&] { return Scripts::moveToTrash({"/first", text}); });
  }
  // Everything a literal does hold keeps the script one line for the runner.
  for (std::string_view text :
       {"Finder", "a\"b\\c", "line\nbreak\r\n\ttab", "caf\u00e9 \u00a0\u3000", "\u2027\u202a"}) {
    // The last texts lie close to the refused ones: a no-break and an ideographic space, which are
    // white space but no line breaks, and U+2027 and U+202A, the neighbours of U+2028 and U+2029.
    // Refusing by a range drawn too wide would show here.
    SCOPED_TRACE(std::string(text));
    auto arguments = AppleScript::subprocessArguments(Workspace::closeEveryWindowScript(text));
    ASSERT_EQ(arguments.size(), 3u);
    auto literal = script_testing::readLiteral(arguments[2], std::string_view("tell application ").size());
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->text, text);
  }
}

TEST(SystemCommandsTest, SleepingWithoutPmsetFailsBeforeAnythingStarts) {
  tolvane::testing::TemporaryFolder folder;
  Workspace::setSystemCommandSettings({URL::fileURL((folder / "pmset").string())});
  for (auto* operation : {&Workspace::sleepSystem, &Workspace::sleepDisplays}) {
    try {
      // The lambda is a coroutine, so its capture stays in the lambda object and not in the
      // coroutine's own frame. That object must live until the operation is over.
      run([operation]() -> Async<void> { co_await (*operation)(); });
      ADD_FAILURE() << "the run succeeded";
    } catch (const CommonError<Log::Domains::DesktopUtils>& error) {
      EXPECT_EQ(error.failureReasonMessage().unredacted(), "pmset cannot be found");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  // Empty settings bring back the default path, which the next line checks. The setting is global,
  // so a test that changes it has to restore it for those after it.
  Workspace::setSystemCommandSettings({});
  EXPECT_EQ(Workspace::systemCommandSettings().pmset, URL::fileURL("/usr/bin/pmset"));
}

TEST(SystemCommandsTest, AFailureNamesItsSourceByTheModuleAndTheBaseNameWhateverItsFolder) {
  // NSWorkspace+SystemCommands.cpp sits in src/Workspace/: the folder is no
  // part of the file id.
  tolvane::testing::TemporaryFolder folder;
  Workspace::setSystemCommandSettings({URL::fileURL((folder / "pmset").string())});
  try {
    run([]() -> Async<void> { co_await Workspace::sleepSystem(); });
    ADD_FAILURE() << "the run succeeded";
  } catch (const CommonError<Log::Domains::DesktopUtils>& error) {
    EXPECT_EQ(error.location().file.text(), "TolvaneMacOSUtils/NSWorkspace+SystemCommands.cpp");
  }
  Workspace::setSystemCommandSettings({});
}

TEST(SystemCommandsTest, SleepingRunsPmsetWithItsArgument) {
  FakeTool pmset("pmset", "ignored output");
  Workspace::setSystemCommandSettings({pmset.url()});
  run([]() -> Async<void> { co_await Workspace::sleepSystem(); });
  // pmset is started directly, so the record holds just its argument, unlike the osascript
  // records, which begin with the tool's name.
  EXPECT_EQ(pmset.arguments(), (std::vector<std::string>{"sleepnow"}));
  run([]() -> Async<void> { co_await Workspace::sleepDisplays(); });
  EXPECT_EQ(pmset.arguments(), (std::vector<std::string>{"displaysleepnow"}));
  Workspace::setSystemCommandSettings({});
}

TEST(SystemCommandsTest, AFailingPmsetIsTheProcessError) {
  FakeTool pmset("pmset", "", 3);
  Workspace::setSystemCommandSettings({pmset.url()});
  // A tool that starts and then exits with 3 is reported as NSTask::Error, while a missing one is
  // caught earlier as CommonError. Callers that handle failures meet both types.
  EXPECT_THROW(run([]() -> Async<void> { co_await Workspace::sleepSystem(); }), NSTask::Error);
  Workspace::setSystemCommandSettings({});
}

TEST(SystemCommandsTest, SelectedFinderItemsAreTheOutputsLines) {
  FakeTool osascript("env", "/Users/me/a b.txt\n/Users/me/line\nbreak/\n\n");
  OsascriptScope scope(osascript);
  // The output has line feeds after "a b.txt", "line" and "break/" and one more at the end.
  // Splitting there gives three paths, and the empty pieces at the end are left out.
  auto items = run([]() -> Async<std::vector<std::string>> { co_return co_await Workspace::selectedFinderItems(); });
  // A path holding a line feed comes back as two; nothing is trimmed.
  EXPECT_EQ(items, (std::vector<std::string>{"/Users/me/a b.txt", "/Users/me/line", "break/"}));
  EXPECT_EQ(osascript.arguments(), osascriptArguments(Scripts::selectedFinderItems));
}

TEST(SystemCommandsTest, NothingSelectedIsAnEmptyList) {
  FakeTool osascript("env", "");
  OsascriptScope scope(osascript);
  auto items = run([]() -> Async<std::vector<std::string>> { co_return co_await Workspace::selectedFinderItems(); });
  // Empty output must not become a list with one empty path, which is what a plain split of an
  // empty string would give.
  EXPECT_TRUE(items.empty());
}

TEST(SystemCommandsTest, TheFrontmostFinderPathIsTrimmed) {
  FakeTool osascript("env", " \t/Users/me/Documents/\n\n");
  OsascriptScope scope(osascript);
  auto path = run([]() -> Async<std::string> { co_return co_await Workspace::frontmostFinderPath(); });
  // The leading space and tab and both line feeds go, while the slash at the end of the path is
  // kept.
  EXPECT_EQ(path, "/Users/me/Documents/");
  EXPECT_EQ(osascript.arguments(), osascriptArguments(Scripts::frontmostFinderPath));
}

TEST(SystemCommandsTest, TheFrontmostFinderPathIsTrimmedOfUnicodeWhiteSpaceAndNewlines) {
  // No-break space, ideographic space, line and paragraph separators and
  // next line around the path; the no-break space inside it stays.
  FakeTool osascript("env", "\u00a0\u3000/Users/me/My\u00a0Folder/\u2028\u2029\u0085\n");
  // The fake prints the Unicode characters as UTF-8, two or three bytes each, so trimming has to
  // work on characters: cutting by single bytes could leave part of one at the path.
  OsascriptScope scope(osascript);
  auto path = run([]() -> Async<std::string> { co_return co_await Workspace::frontmostFinderPath(); });
  EXPECT_EQ(path, "/Users/me/My\u00a0Folder/");
}

TEST(SystemCommandsTest, NoFinderWindowIsTheOsascriptError) {
  FakeTool osascript("env", "", 1);
  OsascriptScope scope(osascript);
  // The tool prints nothing and exits with 1. The failure must come through as an error and not as
  // an empty path.
  EXPECT_THROW(run([]() -> Async<std::string> { co_return co_await Workspace::frontmostFinderPath(); }), NSTask::Error);
}

TEST(SystemCommandsTest, ShutdownRunsTheSameScriptWhateverTheConfirmation) {
  FakeTool osascript("env", "");
  OsascriptScope scope(osascript);
  for (bool confirmation : {false, true}) {
    run([confirmation]() -> Async<void> { co_await Workspace::shutdown(confirmation); });
    EXPECT_EQ(osascript.arguments(), osascriptArguments(Scripts::shutdown));
  }
  run([]() -> Async<void> { co_await Workspace::showTrash(); });
  EXPECT_EQ(osascript.arguments(), osascriptArguments(Scripts::showTrash));
}

TEST(SystemCommandsTest, TheAppearanceToggleLogsTheMissingTransitionAndStillFlipsDarkMode) {
  tolvane::testing::LoggingScope logging;
  Log::setSystemLogs(Log::SystemSettings(false, false));
  FakeTool osascript("env", "");
  OsascriptScope scope(osascript);
  // Without a symbol source the class for the smooth transition cannot be found, which brings
  // about the logged failure. The toggle itself goes through osascript and does not depend on it.
  Foundation::installSymbolSource(nullptr);
  run([]() -> Async<void> { co_await Workspace::toggleSystemAppearance(); });
  EXPECT_EQ(osascript.arguments(), osascriptArguments(Scripts::toggleSystemAppearance));
  // The sinks write on their own queue.
  EXPECT_TRUE(tolvane::testing::waitUntil([&logging] {
    for (const auto& text : logging.systemLog().texts()) {
      if (text.find("Failed to instantiate the smooth transition class") != std::string::npos) return true;
    }
    return false;
  }));
}

TEST(SystemCommandsTest, WithoutOsascriptTheRunCannotStart) {
  // The machine has no `osascript`: the launcher's failure passes on.
  AppleScript::setSettings({});
  EXPECT_THROW(run([]() -> Async<void> { co_await Workspace::showTrash(); }), NSTask::Error);
}

TEST(SystemCommandsTest, LockingTheScreensWithoutTheFunctionIsLockScreenError) {
  Foundation::installSymbolSource(nullptr);
  EXPECT_THROW(Workspace::lockScreens(), Workspace::LockScreenError);
}

// The commands that act on the simulated desktop.
class SystemCommandsDesktopTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SystemCommandsDesktopTest() {
    seed(R"({
      "applications": [
        { "self": true, "name": "Tests" },
        { "bundleIdentifier": "com.apple.finder", "bundlePath": "/System/Library/CoreServices/Finder.app",
          "name": "Finder" },
        { "bundleIdentifier": "com.apple.systemevents", "name": "System Events", "activationPolicy": "prohibited" },
        { "bundleIdentifier": "com.example.a", "name": "A" },
        { "bundleIdentifier": "com.example.b", "name": "B" }
      ],
      "frontmost": "com.example.a"
    })");
    // The workspace, the symbol source and the script host are installed globally and share the
    // fixture's link to the world, with this process as the caller. They have to be in place
    // before a command runs, because the commands take no world as an argument.
    AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), selfPid()));
    Foundation::installSymbolSource(
        std::make_shared<SimulatedDesktop::SimulatedSystemSymbols>(sharedLink(), selfPid()));
    Foundation::installAppleScriptHost(
        std::make_shared<SimulatedDesktop::SimulatedAppleScriptHost>(sharedLink(), selfPid()));
    AppleScript::Settings settings;
    // In-process scripts put their temporary files here, which lets a test see whether any are
    // left behind.
    settings.temporaryDirectory = folder_ / "scripts";
    AppleScript::setSettings(settings);
  }
  ~SystemCommandsDesktopTest() override {
    Foundation::installSymbolSource(nullptr);
    Foundation::installAppleScriptHost(nullptr);
    AppleScript::setSettings({});
  }
  template <class T>
  T runTask(const Task<T>& task) {
    // Keeps the simulated main loop going until the task is done, then returns its result or
    // throws its error, which EXPECT_THROW relies on below.
    return runUntilDone(task);
  }
  std::optional<SimulatedDesktop::RunningApplication> running(const std::string& bundleIdentifier) {
    // Gives a copy, so the details stay readable after the application has ended, and nothing when
    // no running application has the identifier.
    return query("running", [bundleIdentifier](World& world) -> std::optional<SimulatedDesktop::RunningApplication> {
      for (const auto& app : world.runningApplications()) {
        if (app.bundleIdentifier == bundleIdentifier) return app;
      }
      return std::nullopt;
    });
  }

  tolvane::testing::TemporaryFolder folder_;
};

TEST_F(SystemCommandsDesktopTest, TheDockNotificationsReachTheWorld) {
  Workspace::showDesktop();
  runUntilIdle();
  auto received = query("dock", [](World& world) { return world.dock().notifications(); });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (SimulatedDesktop::DockNotification{"com.apple.showdesktop.awake", selfPid()}));
  Workspace::showExpose();
  Workspace::showLaunchpad();
  Workspace::showMissionControl();
  runUntilIdle();
  // The world's list keeps growing, so it now holds the first name and the three new ones in the
  // order they were posted.
  received = query("dock", [](World& world) { return world.dock().notifications(); });
  std::vector<std::string> names;
  for (const auto& each : received) names.push_back(each.name);
  EXPECT_EQ(names, (std::vector<std::string>{"com.apple.showdesktop.awake", "com.apple.expose.front.awake",
                                             "com.apple.launchpad.toggle", "com.apple.expose.awake"}));
}

TEST_F(SystemCommandsDesktopTest, TheScreenLockAndTheScreenSaverAreNotThere) {
  // The simulated symbol source is installed here, yet it offers no lock function, so the error is
  // the same as with no source at all.
  EXPECT_THROW(Workspace::lockScreens(), Workspace::LockScreenError);
  try {
    Workspace::showScreenSaver();
    ADD_FAILURE() << "the screen saver opened";
  } catch (const CommonError<Log::Domains::DesktopUtils>& error) {
    EXPECT_EQ(error.failureReasonMessage().unredacted(), "Cannot open the ScreenSaverEngine.app");
  }
}

TEST_F(SystemCommandsDesktopTest, ShowingHiddenFilesWritesFindersPreferenceAndRestartsFinder) {
  // Points the preference files into the test's folder, so the user's own Finder settings stay out
  // of it. It has to be set before the first read below.
  tolvane::testing::ScopedEnvironment config("XDG_CONFIG_HOME", folder_.path().c_str());
  EXPECT_FALSE(Workspace::isDisplayingHiddenFiles());
  // Taken before the change, because Finder is gone afterwards and its process identifier is
  // needed to find the request in the journal.
  auto finder = running("com.apple.finder");
  ASSERT_TRUE(finder);
  Workspace::setDisplayingHiddenFiles(true);
  EXPECT_TRUE(Workspace::isDisplayingHiddenFiles());
  auto stored = CoreFoundation::CFPreferencesCopyValue("AppleShowAllFiles", "com.apple.finder",
                                                       CoreFoundation::kCFPreferencesCurrentUser,
                                                       CoreFoundation::kCFPreferencesAnyHost);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, CoreFoundation::kCFBooleanTrue);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "com.apple.finder" / "com.apple.finder.plist"));
  EXPECT_FALSE(running("com.apple.finder"));
  auto journal = query("journal", [](World& world) { return world.journal(); });
  auto forced = std::count_if(journal.begin(), journal.end(), [&](const SimulatedDesktop::WorldEvent& event) {
    return event.kind == "terminationRequested" && event.pid == finder->pid && event.fields.at("force") == "true";
  });
  EXPECT_EQ(forced, 1);

  // Finder not running: only the preference changes.
  Workspace::setDisplayingHiddenFiles(false);
  EXPECT_FALSE(Workspace::isDisplayingHiddenFiles());
  // A value that is not a Boolean reads as false.
  CoreFoundation::CFPreferencesSetValue("AppleShowAllFiles", CoreFoundation::PropertyList("YES"), "com.apple.finder",
                                        CoreFoundation::kCFPreferencesCurrentUser,
                                        CoreFoundation::kCFPreferencesAnyHost);
  EXPECT_FALSE(Workspace::isDisplayingHiddenFiles());
}

TEST_F(SystemCommandsDesktopTest, TheCurrentHostsHiddenFilesValueIsTheOneInForce) {
  tolvane::testing::ScopedEnvironment config("XDG_CONFIG_HOME", folder_.path().c_str());
  // Stores the value under the given host; an empty optional removes it. The key, the application
  // and the user are the ones that isDisplayingHiddenFiles reads.
  auto store = [](std::string_view host, std::optional<bool> value) {
    std::optional<CoreFoundation::PropertyList> stored;
    if (value) stored = CoreFoundation::PropertyList(*value);
    CoreFoundation::CFPreferencesSetValue("AppleShowAllFiles", stored, "com.apple.finder",
                                          CoreFoundation::kCFPreferencesCurrentUser, host);
  };
  const auto anyHost = CoreFoundation::kCFPreferencesAnyHost;
  const auto currentHost = CoreFoundation::kCFPreferencesCurrentHost;
  store(anyHost, false);
  store(currentHost, true);
  // The two stored values differ, so the answer shows which was read. The pair is then swapped to
  // rule out a result that is true whenever either is.
  EXPECT_TRUE(Workspace::isDisplayingHiddenFiles());
  store(anyHost, true);
  store(currentHost, false);
  EXPECT_FALSE(Workspace::isDisplayingHiddenFiles());
  // Without a value of the current host's, the one for any host counts.
  store(currentHost, std::nullopt);
  EXPECT_TRUE(Workspace::isDisplayingHiddenFiles());
  // A write removes the current host's value, so what it wrote is read back.
  store(currentHost, true);
  // Writing just the any-host value would leave the true of the current host in force, and the
  // next read would give true.
  Workspace::setDisplayingHiddenFiles(false);
  EXPECT_FALSE(Workspace::isDisplayingHiddenFiles());
}

TEST_F(SystemCommandsDesktopTest, HidingOtherApplicationsLeavesTheFrontmostOne) {
  auto task = startTask([]() -> Async<void> { co_await Workspace::hiddeAllAppsExceptFrontmost(); });
  runTask(task);
  auto apps = query("apps", [](World& world) { return world.runningApplications(); });
  for (const auto& app : apps) {
    // Compares two truth values, so it fails both for a hidden A and for another application left
    // visible. System Events, which has no regular policy, is expected to be hidden too.
    EXPECT_EQ(app.hidden, app.bundleIdentifier != "com.example.a") << app.localizedName;
  }
}

TEST_F(SystemCommandsDesktopTest, TheInProcessScriptsRunAgainstTheirTargets) {
  struct Case {
    std::string name;
    std::function<Async<void>()> operation;
    std::string target;
    std::string script;
  };
  // The expected texts come from the Scripts functions and constants, so this test shows which
  // script is sent to which target, while the wording and the escaping are checked by the tests
  // above. Both values for logging out expect one script.
  const std::vector<Case> cases = {
      {"dismiss", [] { return Workspace::dismissNotifications(); }, "System Events",
       std::string(Scripts::dismissNotifications)},
      {"eject", [] { return Workspace::ejectAllDisks(); }, "Finder", Scripts::ejectAllDisks()},
      {"empty", [] { return Workspace::emptyTrash(); }, "Finder", std::string(Scripts::emptyTrash)},
      {"trash", [] { return Workspace::moveToTrash({"a\"b\\c"}); }, "Finder", Scripts::moveToTrash({"a\"b\\c"})},
      {"log out", [] { return Workspace::logOut(true); }, "System Events", std::string(Scripts::logOut)},
      {"log out unconfirmed", [] { return Workspace::logOut(false); }, "System Events", std::string(Scripts::logOut)},
      {"restart", [] { return Workspace::restartSystem(true); }, "Finder", std::string(Scripts::restartSystem)},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Only the exact text is answered with this failure, so the error shows
    // which text ran.
    scripts().failScript(each.target, each.script, -128, "User canceled.");
    auto task = startTask(each.operation);
    EXPECT_THROW(runTask(task), AppleScript::Error);
    auto runs = scripts().runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().target, each.target);
    // The run is recorded with its length and not compared by its text here, so the equal length
    // backs up the exact match that the prepared failure already needed.
    EXPECT_EQ(runs.back().length, each.script.size());
    EXPECT_TRUE(runs.back().answered);
    // Clears the host between cases, so that a run found in the next round belongs to it. The two
    // log-out cases use the same target and text and could not be told apart otherwise.
    scripts().clear();
  }
  // is_empty throws for a folder that does not exist, so this also shows that the folder was
  // created. No file is left in it although each run ended in an error.
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "scripts"));
}

}  // namespace
