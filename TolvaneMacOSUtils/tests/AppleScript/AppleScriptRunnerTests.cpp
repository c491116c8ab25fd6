/*
 * Covers the runner's other route, which starts a launcher process with the script's lines as
 * arguments. A fake launcher that records its arguments takes the real one's place through the
 * process-wide settings, and is taken out again when it goes out of scope. The tests follow a
 * script from line splitting, through the child's output and exit status, to the error or text the
 * caller gets, and end with a task cancelled before it starts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/post.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NSUserAppleScriptTask.hpp"
#include "SimulatedDesktopTesting/FakeTool.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"

using namespace tolvane;
using AppleScript::Descriptor;
using AppleScript::Error;
using Foundation::URL;

namespace {

// The launcher replaced by a recording fake for the test's length.
class FakeLauncher {
 public:
  // tool_ is initialised before this body, so its path already exists when the settings take it.
  explicit FakeLauncher(const std::string& body) : tool_("env", body) {
    AppleScript::Settings settings;
    settings.osascriptLauncher = URL::fileURL(tool_.path().string());
    AppleScript::setSettings(settings);
  }
  // Resets the settings while tool_ still exists, so they do not name a launcher that has been
  // destroyed.
  ~FakeLauncher() { AppleScript::setSettings({}); }
  // The destructor resets shared settings, so destroying a copy would disconnect the launcher
  // while the original was still in use.
  FakeLauncher(const FakeLauncher&) = delete;
  FakeLauncher& operator=(const FakeLauncher&) = delete;

  bool ran() const { return tool_.ran(); }
  // Gives the arguments of the latest run, not a history: after a second run the first one's are
  // gone.
  std::vector<std::string> arguments() const { return tool_.arguments(); }

 private:
  SimulatedDesktop::testing::FakeTool tool_;
};

std::string runSubprocess(const std::string& script) {
  return tolvane::testing::runBlocking([script]() -> Async<std::string> {
    auto text = script;
    co_return co_await AppleScript::runAsSubprocess(std::move(text));
  });
}

TEST(AppleScriptSubprocessTest, EachNonEmptyLineIsOneScriptArgument) {
  struct Case {
    std::string name;
    std::string script;
    std::vector<std::string> arguments;
  };
  // Each line becomes a "-e" pair and empty lines vanish, so a carriage return with line feed
  // needs no special result. A tab stays within its line, while vertical tab and form feed end it.
  // The Unicode separators must be matched as whole byte sequences: C2 85 breaks a line but C2 A0
  // does not. The literals are split after a hex escape because a following b, c or d would be
  // read as one more hex digit.
  const std::vector<Case> cases{
      {"middle line empty", "a\n\nc", {"osascript", "-e", "a", "-e", "c"}},
      {"carriage return and line feed", "a\r\nb", {"osascript", "-e", "a", "-e", "b"}},
      {"only line breaks", "\n\r\n\r\n\n", {"osascript"}},
      {"empty", "", {"osascript"}},
      {"a line of blanks is kept", "a\n  \nb", {"osascript", "-e", "a", "-e", "  ", "-e", "b"}},
      {"carriage return alone", "a\rb", {"osascript", "-e", "a", "-e", "b"}},
      {"tab, vertical tab and form feed", "a\tb\vc\fd", {"osascript", "-e", "a\tb", "-e", "c", "-e", "d"}},
      {"next line, line and paragraph separators",
       "a\xC2\x85"
       "b\xE2\x80\xA8"
       "c\xE2\x80\xA9"
       "d",
       {"osascript", "-e", "a", "-e", "b", "-e", "c", "-e", "d"}},
      {"other characters of those leads stay", "\xC2\xA0\xE2\x80\xA6", {"osascript", "-e", "\xC2\xA0\xE2\x80\xA6"}},
      {"trailing break",
       "tell application \"Finder\" to quit\n",
       {"osascript", "-e", "tell application \"Finder\" to quit"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The splitting is tested directly, with no process started.
    EXPECT_EQ(AppleScript::subprocessArguments(test.script), test.arguments);
  }
}

TEST(AppleScriptSubprocessTest, RunsTheLauncherWithTheArgumentsAndKeepsTheOutputWhole) {
  // The child writes to both streams and succeeds: the caller gets standard output with its final
  // line break, and standard error is dropped.
  FakeLauncher launcher("printf 'https://example.com\\n'; printf 'ignored' >&2");
  EXPECT_EQ(runSubprocess("a\n\nc"), "https://example.com\n");
  EXPECT_EQ(launcher.arguments(), (std::vector<std::string>{"osascript", "-e", "a", "-e", "c"}));

  // A quote in the script cannot reach a shell: it is one argument.
  runSubprocess("return \"a\" & \"; touch x\"");
  EXPECT_EQ(launcher.arguments(), (std::vector<std::string>{"osascript", "-e", "return \"a\" & \"; touch x\""}));
}

TEST(AppleScriptSubprocessTest, AFailedChildIsTheProcessError) {
  FakeLauncher launcher("printf partial; printf 'execution error: no (-1743)' >&2; exit 1");
  // The child's failure arrives as NSTask::Error and is not turned into an AppleScript error. It
  // keeps both streams, including output written before the exit.
  try {
    runSubprocess("return 1");
    ADD_FAILURE() << "the run succeeded";
  } catch (const NSTask::Error& error) {
    ASSERT_TRUE(error.termination());
    EXPECT_EQ(error.termination()->first, 1);
    EXPECT_EQ(error.stderr().toString(), "execution error: no (-1743)");
    EXPECT_EQ(error.stdout().toString(), "partial");
  }
}

TEST(AppleScriptSubprocessTest, AMissingLauncherCannotStart) {
  tolvane::testing::TemporaryFolder folder;
  AppleScript::Settings settings;
  settings.osascriptLauncher = URL::fileURL((folder / "missing").string());
  AppleScript::setSettings(settings);
  // EXPECT_THROW catches whatever is thrown and does not leave the test, so the reset below is
  // reached either way.
  EXPECT_THROW(runSubprocess("return 1"), NSTask::Error);
  AppleScript::setSettings({});
}

TEST(AppleScriptSubprocessTest, WithoutOsascriptTheDefaultLauncherFails) {
  // Where osascript exists, the default launcher would run the script for real and the expected
  // failure would not come.
  if (std::system("command -v osascript >/dev/null 2>&1") == 0) GTEST_SKIP() << "this machine has osascript";
  // Holds only if earlier tests in this process restored the default settings.
  EXPECT_EQ(AppleScript::settings().osascriptLauncher, URL::fileURL("/usr/bin/env"));
  try {
    runSubprocess("return 1");
    ADD_FAILURE() << "the run succeeded";
  } catch (const NSTask::Error& error) {
    // The launcher's "not found" status.
    ASSERT_TRUE(error.termination());
    EXPECT_EQ(error.termination()->first, 127);
  }
}

TEST(AppleScriptSubprocessTest, ACancelledTaskStartsNothing) {
  FakeLauncher launcher("exit 0");
  // The task waits until it has been cancelled, then runs the script.
  std::promise<void> cancelled;
  // A shared future can be copied into the lambda, which a plain one cannot.
  auto ready = cancelled.get_future().share();
  auto task = startTask([ready]() -> Async<std::string> {
    ready.wait();
    std::string script = "return 1";
    co_return co_await AppleScript::runAsSubprocess(std::move(script));
  });
  // The cancellation has to come before the promise is fulfilled; the other way round, the task
  // could start the launcher first.
  task.cancel();
  cancelled.set_value();
  EXPECT_THROW(tolvane::testing::waitForValue(task), Foundation::CancellationError);
  EXPECT_FALSE(launcher.ran());
}

}  // namespace
