// Opening files and URLs (with their default application or a chosen one),
// Terminal, revealing, Show Info, the Finder's selection and its hidden
// files, through the real handler table on the simulated desktop.
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemOpeningHandlers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileSystemFixture.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;
using Foundation::URL;

// Reads what the desktop was asked to do. A target opened by default appears in `opened`, one
// given to a chosen application appears in `opensWithApplication`, and tests check both to prove
// which way was taken.
class FileSystemOpeningTest : public FileSystemFixture {
 protected:
  FileSystemOpeningTest() { Log::setSystemLogs(Log::SystemSettings(false, false)); }
  std::vector<SimulatedDesktop::OpenedURL> opened() {
    return query("opened", [](SimulatedDesktop::World& world) { return world.defaultApplications().openedURLs(); });
  }
  std::vector<std::vector<std::string>> revealed() {
    return query("revealed",
                 [](SimulatedDesktop::World& world) { return world.defaultApplications().revealedFiles(); });
  }
  std::vector<SimulatedDesktop::PerformedService> performedServices() {
    return query("services",
                 [](SimulatedDesktop::World& world) { return world.defaultApplications().performedServices(); });
  }
  // Applications with a "/Applications" bundle path in the seed are found under the world's root,
  // so this gives the real path on disk.
  std::string bundle(const std::string& name) const { return (rootFolder() / "Applications" / name).string(); }

  // Collects log output during the test; the warning for an unopened file is looked up in it.
  LoggingScope logging_;
};

TEST_F(FileSystemOpeningTest, EachPathOrURLOpensAsItShould) {
  fs::create_directories(home_ / "Docs");
  // The seed names defaults for "https" and "tolvane-m" alone, so opening a folder needs one for
  // "file" as well.
  query("file default", [](SimulatedDesktop::World& world) {
    world.defaultApplications().setDefaultApplication("file", "com.example.Browser");
  });
  struct Case {
    std::string path;
    std::string opened;
    bool activates;
  };
  // The first case also checks that "~" expands to the test's home folder and comes out as a file
  // URL. The others must arrive with the same text as sent.
  const std::vector<Case> cases = {
      {"~/Docs", URL::fileURL((home_ / "Docs").string()).absoluteString(), true},
      {"https://example.org", "https://example.org", true},
      // Our own deep links are taken without coming to the front.
      {"tolvane-m://x", "tolvane-m://x", false},
  };
  for (const auto& [path, url, activates] : cases) {
    auto reply = call("fileSystem.openFile", R"({"path": )" + quoted(path) + "}");
    EXPECT_EQ(reply.json, "<none>") << path << " " << reply.error.value_or("");
    ASSERT_FALSE(opened().empty()) << path;
    // The list grows with every case, so the last entry is the one this request added.
    EXPECT_EQ(opened().back().url, url) << path;
    EXPECT_EQ(journalOf("openURL").back().fields.at("activates"), activates ? "true" : "false") << path;
  }
  EXPECT_TRUE(opensWithApplication().empty());
}

TEST_F(FileSystemOpeningTest, AnAppThatIsNoApplicationFallsBackToTheDefaultApplicationSilently) {
  fs::create_directories(rootFolder() / "Plain");
  // Among the values are a real folder that is no application and a bundle path where nothing
  // exists. Neither reaches the reply as an error.
  for (const auto& app : {(rootFolder() / "Plain").string(), bundle("Missing.app"), std::string()}) {
    // Comparing with the count from before shows that each request opens the URL exactly once by
    // the default way.
    auto before = opened().size();
    auto reply =
        call("fileSystem.openFile", R"({"path": "https://example.org", "app": {"tolvaneAppId": )" + quoted(app) + "}}");
    EXPECT_EQ(reply.json, "<none>") << app;
    EXPECT_EQ(opened().size(), before + 1) << app;
  }
  EXPECT_TRUE(opensWithApplication().empty());
}

TEST_F(FileSystemOpeningTest, AnExistingApplicationTakesTheTargetUnchanged) {
  auto file = home_ / "notes.txt";
  std::ofstream(file) << "x";
  auto reply = call("fileSystem.openFile",
                    R"({"path": "~/notes.txt", "app": {"tolvaneAppId": )" + quoted(bundle("TextEdit.app")) + "}}");
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  auto opens = opensWithApplication();
  ASSERT_EQ(opens.size(), 1U);
  // The "~" is expanded before the URL is handed over, and the application gets the file itself
  // and no other URL.
  EXPECT_EQ(opens[0].urls, std::vector<URL>{URL::fileURL(file.string())});
  EXPECT_EQ(opens[0].application, URL::fileURL(bundle("TextEdit.app"), true));
  EXPECT_TRUE(opens[0].configuration.activates);
  // Nothing went through the default application as well, so the file is not opened twice.
  EXPECT_TRUE(opened().empty());
}

// Having no default for "ftp" is treated as a success for the caller; the log is the one place
// where the problem shows.
TEST_F(FileSystemOpeningTest, NoApplicationForTheTypeSucceedsWithTheWarning) {
  auto reply = call("fileSystem.openFile", R"({"path": "ftp://example.org/a"})");
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  bool warned = false;
  // The flag gathers matches over all logged texts, so other messages before or after the warning
  // do not matter.
  for (const auto& text : logging_.systemLog().texts())
    warned |= text.find("File couldn't be opened") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(FileSystemOpeningTest, AnotherOpenFailureIsTheReply) {
  // "mailto" belongs to an application that does not run.
  query("mail default", [](SimulatedDesktop::World& world) {
    // TextEdit is installed but not running in the seed. That gives a failure other than a missing
    // default, and this kind does reach the caller.
    world.defaultApplications().setDefaultApplication("mailto", "com.apple.TextEdit");
  });
  auto reply = call("fileSystem.openFile", R"({"path": "mailto:ada@example.com"})");
  EXPECT_EQ(reply.error, "The application that opens the URL is not running.");
}

TEST_F(FileSystemOpeningTest, TextThatIsNeitherAPathNorAURLIsInvalidInputAsSent) {
  auto reply = call("fileSystem.openFile", R"({"path": "not a url ::"})");
  ASSERT_TRUE(reply.error);
  EXPECT_NE(reply.error->find("InvalidInputError"), std::string::npos) << *reply.error;
  // The reply carries just a text, so the handler is also called directly to catch the typed error
  // and compare its path with the input, character for character.
  auto direct = startTask([]() -> Async<std::string> {
    try {
      ClipboardAndFiles::FileSystemOpenFileHandler::Input input{"not a url ::", std::nullopt};
      auto opening = ClipboardAndFiles::FileSystemOpenFileHandler::handle(std::move(input), IPCComponent::backend());
      co_await std::move(opening);
    } catch (const ClipboardAndFiles::FileSystemOpenFileHandler::InvalidInputError& error) {
      co_return error.path();
    }
    co_return std::string("no error");
  });
  EXPECT_EQ(runUntilDone(direct, std::chrono::seconds(5)), "not a url ::");
  EXPECT_TRUE(opened().empty());
}

TEST_F(FileSystemOpeningTest, TerminalOpensFoldersOnly) {
  std::ofstream(home_ / "file.txt") << "x";
  // One path exists but is a file, the other does not exist. Both give the same reason, so a
  // caller cannot tell them apart by the reply.
  for (const auto& path : {std::string("~/file.txt"), std::string("/nowhere/at/all")}) {
    // The reply carries the failure reason (as every error of ours does);
    // the error's description adds the path as sent.
    auto reply = call("fileSystem.openInTerminal", R"({"path": )" + quoted(path) + "}");
    EXPECT_EQ(reply.error, "Path is not a directory");
    auto direct = startTask([path]() -> Async<std::string> {
      try {
        auto opening = ClipboardAndFiles::FileSystemOpenInTerminalHandler::handle({path}, IPCComponent::backend());
        co_await std::move(opening);
      } catch (const Foundation::Error& error) {
        co_return error.localizedDescription();
      }
      co_return std::string("no error");
    });
    EXPECT_EQ(runUntilDone(direct, std::chrono::seconds(5)), "Path is not a directory. Path: " + path);
  }
  // Checked after both refusals and before the good request, so that the single open counted below
  // can belong to that request alone.
  EXPECT_TRUE(opensWithApplication().empty());
  auto reply = call("fileSystem.openInTerminal", R"({"path": "~"})");
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  auto opens = opensWithApplication();
  ASSERT_EQ(opens.size(), 1U);
  EXPECT_EQ(opens[0].urls, std::vector<URL>{URL::fileURL(home_.string())});
  // Terminal's bundle is a folder, hence the `true` that marks the URL as a directory; without the
  // mark the two URLs could compare as different.
  EXPECT_EQ(opens[0].application, URL::fileURL(bundle("Terminal.app"), true));
}

TEST_F(FileSystemOpeningTest, TheChosenApplicationsFailureIsTheReply) {
  // The recorder hands this error to the completion, and the reply shows its localized
  // description, "gone", without domain or code.
  recorder_->failure = std::make_shared<Foundation::NSError>(
      "NSCocoaErrorDomain", 260, Foundation::UserInfo{{Foundation::NSLocalizedDescriptionKey, "gone"}});
  EXPECT_EQ(call("fileSystem.openInTerminal", R"({"path": "~"})").error, "gone");
}

TEST_F(FileSystemOpeningTest, RevealAndShowInfoTakePlainPathsAndFileURLsWithEscapesDecoded) {
  // A plain path with a blank is no URL text: it fails in decoding, as the
  // platform's parser refuses it; its escaped form is taken.
  auto file = home_ / "a b.txt";
  std::ofstream(file) << "x";
  // Written by hand with "%20", while the file on disk has a real blank, so the checks below pass
  // only if the escape is decoded.
  auto escaped = (home_ / "a%20b.txt").string();
  EXPECT_EQ(call("fileSystem.revealFile", R"({"path": )" + quoted(file.string()) + "}").error,
            "Failed to decode request");
  for (const auto& path : {escaped, "file://" + escaped}) {
    EXPECT_EQ(call("fileSystem.revealFile", R"({"path": )" + quoted(path) + "}").json, "<none>") << path;
    ASSERT_FALSE(revealed().empty());
    EXPECT_EQ(revealed().back(), std::vector<std::string>{file.string()}) << path;
    auto reply = call("fileSystem.showFileInfo", R"({"path": )" + quoted(path) + "}");
    EXPECT_EQ(reply.json, "<none>") << path << " " << reply.error.value_or("");
    ASSERT_FALSE(performedServices().empty());
    EXPECT_EQ(performedServices().back().name, "Finder/Show Info");
    // The service receives the decoded path as text, not a URL.
    EXPECT_EQ(performedServices().back().text, file.string()) << path;
  }
}

TEST_F(FileSystemOpeningTest, ShowInfoOfADataVolumePathShowsItsFirmlinkedForm) {
  // The home folder is firmlinked from a data-volume folder of its own; the
  // data-volume form of the item is shown under the firmlinked path.
  auto file = home_ / "notes.txt";
  std::ofstream(file) << "x";
  // This folder is never created on disk. The request can therefore succeed only by translating
  // the path through the firmlink table to the file in `home_`.
  auto dataVolume = rootFolder() / "System" / "Volumes" / "Data" / "home";
  // Swaps the process-wide table and puts the default back on destruction, even if the test leaves
  // early. Copying is deleted because the end of a copy would restore the table too soon.
  struct Replaced {
    explicit Replaced(FileManager::FirmlinkTable table) { FileManager::replaceFirmlinksForTesting(std::move(table)); }
    ~Replaced() { FileManager::replaceFirmlinksForTesting(std::nullopt); }
    Replaced(const Replaced&) = delete;
    Replaced& operator=(const Replaced&) = delete;
  };
  // Kept in an optional so that the table can be restored in the middle of the test and the same
  // path tried again without it.
  std::optional<Replaced> replaced;
  replaced.emplace(FileManager::FirmlinkTable({FileManager::Firmlink{home_.string(), dataVolume.string()}}));
  auto reply = call("fileSystem.showFileInfo", R"({"path": )" + quoted((dataVolume / "notes.txt").string()) + "}");
  replaced.reset();
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  ASSERT_EQ(performedServices().size(), 1U);
  EXPECT_EQ(performedServices().back().text, file.string());
  // Without the firmlink the data-volume path names nothing.
  EXPECT_TRUE(call("fileSystem.showFileInfo", R"({"path": )" + quoted((dataVolume / "notes.txt").string()) + "}")
                  .error.has_value());
  // Still 1: the failed second request did not perform the service.
  EXPECT_EQ(performedServices().size(), 1U);
}

TEST_F(FileSystemOpeningTest, ShowInfoOfAMissingItemIsFileNotFoundAndPerformsNothing) {
  auto reply = call("fileSystem.showFileInfo", R"({"path": )" + quoted((home_ / "missing").string()) + "}");
  ASSERT_TRUE(reply.error);
  EXPECT_NE(reply.error->find("FileSystemShowFileInfoHandler.Error"), std::string::npos) << *reply.error;
  // A missing item is found out before the Finder service is asked, so nothing is performed.
  EXPECT_TRUE(performedServices().empty());
}

// A fake `osascript` that prints `output` and notes its arguments.
class FakeOsascript {
 public:
  // The script first empties the record, then appends each argument followed by a NUL, then
  // prints. `output` becomes the format of the shell's `printf` within single quotes, so it can
  // hold escapes such as \n, but a single quote or a percent sign would change the script's
  // meaning.
  explicit FakeOsascript(const std::string& output) : path_(folder_.path() / "osascript") {
    std::ofstream(path_) << "#!/bin/sh\n: > '" << record().string()
                         << "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" << record().string()
                         << "'; done\nprintf '" << output << "'\n";
    // Gives the owner the execute permission, without which the script could not be started as a
    // program.
    fs::permissions(path_, fs::perms::owner_all);
    AppleScript::Settings settings;
    settings.osascriptLauncher = URL::fileURL(path_.string());
    AppleScript::setSettings(settings);
  }
  // The launcher setting is global, so it is reset here; otherwise later tests would start a
  // script from a removed folder.
  ~FakeOsascript() { AppleScript::setSettings({}); }
  fs::path record() const { return folder_.path() / "arguments"; }
  // Splits at NUL because a script passed as an argument can contain line breaks. Every argument
  // ends with one, so no empty piece follows the last.
  std::vector<std::string> arguments() const {
    std::ifstream file(record(), std::ios::binary);
    std::vector<std::string> pieces;
    std::string piece;
    while (std::getline(file, piece, '\0')) pieces.push_back(piece);
    return pieces;
  }

 private:
  // Must stay before `path_`, whose initialiser asks this folder for its path.
  TemporaryFolder folder_;
  fs::path path_;
};

TEST_F(FileSystemOpeningTest, TheSelectionIsTheScriptsLinesWhateverForegroundOnlySays) {
  {
    FakeOsascript empty("");
    // These requests wait for a child process, hence `callOnPool`. Output without a line gives an
    // empty list, not an error, for each form of the input.
    for (const auto& input : {R"({"foregroundOnly": true})", R"({"foregroundOnly": false})", "{}"}) {
      EXPECT_EQ(callOnPool("fileSystem.getSelectedItems", input).json, R"({"items":[]})") << input;
    }
    // Each run empties the record first, so these are the arguments of the last of the three runs,
    // not of all together.
    EXPECT_EQ(empty.arguments(),
              AppleScript::subprocessArguments(NSWorkspace::SystemCommandScripts::selectedFinderItems));
  }
  // The doubled backslashes leave \n for the shell's `printf`, which prints two lines. They become
  // the items "/a/b c" and "/d/": the blank and the final slash are kept, and the last line break
  // adds no third item.
  FakeOsascript lines("/a/b c\\n/d/\\n");
  auto two = callOnPool("fileSystem.getSelectedItems", "{}");
  ASSERT_TRUE(two.json) << two.error.value_or("");
  // Compared as parsed values, so spacing in the reply does not matter.
  EXPECT_EQ(json(*two.json), json(R"({"items":[{"path":"/a/b c"},{"path":"/d/"}]})"));
}

TEST_F(FileSystemOpeningTest, TwoTogglesOfHiddenFilesGiveTheValueBack) {
  // Points the configuration folder under the world's root, so the setting starts out unset and
  // the toggles do not touch the user's own files.
  ScopedEnvironment config("XDG_CONFIG_HOME", (rootFolder() / "config").c_str());
  EXPECT_FALSE(NSWorkspace::isDisplayingHiddenFiles());
  EXPECT_EQ(call("fileSystem.toggleHiddenFiles").json, "<none>");
  EXPECT_TRUE(NSWorkspace::isDisplayingHiddenFiles());
  EXPECT_EQ(call("fileSystem.toggleHiddenFiles").json, "<none>");
  EXPECT_FALSE(NSWorkspace::isDisplayingHiddenFiles());
}

// The same fixture with a world that holds just our own program, so that looking for Terminal
// finds nothing.
class FileSystemWithoutTerminalTest : public FileSystemFixture {
 protected:
  FileSystemWithoutTerminalTest()
      : FileSystemFixture(R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" } ]
})") {}
};

TEST_F(FileSystemWithoutTerminalTest, AFolderWithoutTerminalFails) {
  // "~" is a valid folder, so the request passes the folder check and fails at finding the
  // application.
  EXPECT_EQ(call("fileSystem.openInTerminal", R"({"path": "~"})").error, "Terminal.app not found");
  EXPECT_TRUE(opensWithApplication().empty());
}

}  // namespace
}  // namespace tolvane::testing
