/*
 * Checks how a script task loads its file, which errors stop it from being made, and how it picks
 * its host. Making a task reads the script and passes it to the host's prepare; executing it
 * passes a run and a completion to the same host. A recording host stands in for a real one, so no
 * script is run. The installed host is shared by the whole process, so the tests that set it also
 * clear it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSUserAppleScriptTask.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using Foundation::AppleScriptHost;
using Foundation::AppleScriptRun;
using Foundation::NSAppleEventDescriptor;
using Foundation::NSError;
using Foundation::NSUserAppleScriptTask;
using Foundation::URL;

namespace {

// A host that records what it is handed and answers each run at once.
class RecordingHost final : public AppleScriptHost {
 public:
  void prepare(const URL& url, const std::string& source) override { prepared.emplace_back(url, source); }
  // The completion is called before this returns, so a test can check the result on the next line
  // without waiting.
  void execute(AppleScriptRun run, Foundation::NSUserAppleScriptTaskCompletionHandler completion) override {
    runs.push_back(run);
    completion(NSAppleEventDescriptor::descriptorWithString("done"), nullptr);
  }
  std::vector<std::pair<URL, std::string>> prepared;
  std::vector<AppleScriptRun> runs;
};

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a task reads it.
void writeScriptFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// Returns the error thrown by the constructor. The default host lets a test concentrate on the
// URL; passing a null one makes the task depend on the installed host. If a task is made after
// all, the test fails and the domain "none" matches no expected one.
NSError taskError(const URL& url, std::shared_ptr<AppleScriptHost> host = std::make_shared<RecordingHost>()) {
  try {
    NSUserAppleScriptTask task(url, std::move(host));
  } catch (const NSError& error) {
    return error;
  }
  ADD_FAILURE() << "the task was made";
  return NSError("none", 0);
}

TEST(NSUserAppleScriptTaskTest, ReadsTheScriptAndHandsTheRunToItsHost) {
  tolvane::testing::TemporaryFolder folder;
  writeScriptFile(folder / "a.scpt", "tell application \"Finder\" to quit\n");
  auto host = std::make_shared<RecordingHost>();
  NSUserAppleScriptTask task(URL::fileURL((folder / "a.scpt").string()), host);
  // The script is handed over on construction, before any run is asked for.
  ASSERT_EQ(host->prepared.size(), 1U);
  EXPECT_EQ(host->prepared[0].second, "tell application \"Finder\" to quit\n");

  auto event = NSAppleEventDescriptor::descriptorWithInt32(3);
  std::optional<NSAppleEventDescriptor> result;
  task.executeWithAppleEvent(event, [&result](std::optional<NSAppleEventDescriptor> value, Foundation::AnyError) {
    result = std::move(value);
  });
  ASSERT_EQ(host->runs.size(), 1U);
  // The run must carry the same source and URL as the task reports, plus the event passed in.
  EXPECT_EQ(host->runs[0].source, task.source());
  EXPECT_EQ(host->runs[0].scriptURL, task.scriptURL());
  EXPECT_EQ(host->runs[0].event, event);
  EXPECT_EQ(result, NSAppleEventDescriptor::descriptorWithString("done"));
}

TEST(NSUserAppleScriptTaskTest, AFileThatCannotBeReadIsTheFileError) {
  tolvane::testing::TemporaryFolder folder;
  writeScriptFile(folder / "real.scpt", "return 1");
  // The link leads to a readable script, so its error comes from being a link and not from a
  // missing target.
  std::filesystem::create_symlink(folder / "real.scpt", folder / "link.scpt");
  std::filesystem::create_directory(folder / "folder.scpt");
  struct Case {
    std::string name;
    URL url;
    std::int64_t code;
  };
  // Each kind of bad location has its own code, so a caller can tell them apart. For example, a
  // missing file gives 260 while a folder in its place gives 256.
  const std::vector<Case> cases{
      {"missing", URL::fileURL((folder / "missing.scpt").string()), 260},
      {"a link", URL::fileURL((folder / "link.scpt").string()), 257},
      {"a folder", URL::fileURL((folder / "folder.scpt").string()), 256},
      {"not a file URL", *URL::fromString("https://example.com/a.scpt"), 262},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto error = taskError(test.url);
    EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(error.code(), test.code);
  }
}

TEST(NSUserAppleScriptTaskTest, WithoutAnInstalledHostNoTaskCanBeMade) {
  tolvane::testing::TemporaryFolder folder;
  writeScriptFile(folder / "a.scpt", "return 1");
  // Clears whatever an earlier test may have installed; otherwise the null host passed below could
  // be replaced by that one.
  Foundation::installAppleScriptHost(nullptr);
  auto error = taskError(URL::fileURL((folder / "a.scpt").string()), nullptr);
  EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
  EXPECT_EQ(error.code(), 3328);
  EXPECT_EQ(error.description(), "No AppleScript host is installed.");
}

TEST(NSUserAppleScriptTaskTest, TheInstalledHostServesNewTasks) {
  tolvane::testing::TemporaryFolder folder;
  writeScriptFile(folder / "a.scpt", "return 1");
  auto host = std::make_shared<RecordingHost>();
  Foundation::installAppleScriptHost(host);
  NSUserAppleScriptTask task(URL::fileURL((folder / "a.scpt").string()));
  EXPECT_EQ(host->prepared.size(), 1U);
  // Takes the host out again so that later tests do not find it. The check after it asks only that
  // this host is no longer the installed one.
  Foundation::installAppleScriptHost(nullptr);
  EXPECT_NE(Foundation::installedAppleScriptHost(), host);
}

}  // namespace
