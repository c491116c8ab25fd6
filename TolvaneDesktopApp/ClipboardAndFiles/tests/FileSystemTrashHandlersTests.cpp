// The Trash requests: the Finder's scripts byte for byte (every path an
// escaped literal, in order, as sent), and the file manager's move into
// the home Trash with its info file.
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemTrashHandlers.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileSystemFixture.hpp"
#include "Foundation/NSAppleEventDescriptor.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;
using Foundation::URL;

// The AppleScript settings are set through a static function and outlast a test, so the destructor
// restores the defaults. A test may replace them in its body, as the osascript one does.
class FileSystemTrashTest : public FileSystemFixture {
 protected:
  FileSystemTrashTest() {
    AppleScript::Settings settings;
    settings.temporaryDirectory = rootFolder() / "private" / "scripts";
    AppleScript::setSettings(settings);
  }
  ~FileSystemTrashTest() override { AppleScript::setSettings({}); }

  // Runs `method` with the Finder answering only `script`, exactly: whether
  // the one run it made was that text.
  bool ranExactly(const std::string& method, const std::string& data, const std::string& script) {
    scripts().answerScript("Finder", script, Foundation::NSAppleEventDescriptor());
    // Earlier runs are counted first, so a handler that ran two scripts, or none, fails the
    // comparison below.
    auto before = scripts().runs().size();
    auto reply = call(method, data);
    EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
    // Copied before the clear, because the checks below still read the runs.
    auto runs = scripts().runs();
    scripts().clear();
    // The run's text is not compared directly. Being answered ties it to the one script registered
    // above, and the length has to agree with that script as well.
    return runs.size() == before + 1 && runs.back().target == "Finder" && runs.back().answered &&
           runs.back().length == script.size();
  }
};

TEST_F(FileSystemTrashTest, EmptyingRunsTheFixedScript) {
  EXPECT_TRUE(ranExactly("fileSystem.emptyTrash", "null",
                         "tell application \"Finder\"\n  if count of items in trash > 0 then\n    empty trash\n"
                         "  end if\nend tell"));
}

// Follows each path through two escapings. The JSON `a\"b` decodes to `a"b` and is written into
// the script as `a\"b` again; `c\\d` decodes to `c\d` and becomes `c\\d`. An empty list still runs
// a move of `{}`, and a tilde reaches the Finder unexpanded.
TEST_F(FileSystemTrashTest, TheElevatedMoveIsOneFinderMoveOfEscapedLiteralsInOrder) {
  struct Case {
    std::string name;
    std::string paths;
    std::string script;
  };
  const std::vector<Case> cases = {
      {"two with quote and backslash", R"([{"path": "/tmp/a\"b"}, {"path": "/tmp/c\\d"}])",
       "tell application \"Finder\"\n  move {POSIX file \"/tmp/a\\\"b\", POSIX file \"/tmp/c\\\\d\"} to trash\nend "
       "tell"},
      {"none", "[]", "tell application \"Finder\"\n  move {} to trash\nend tell"},
      {"tilde as sent", R"([{"path": "~/x"}])",
       "tell application \"Finder\"\n  move {POSIX file \"~/x\"} to trash\nend tell"},
  };
  for (const auto& [name, paths, script] : cases) {
    EXPECT_TRUE(ranExactly("fileSystem.placeInTrashWithElevation", R"({"paths": )" + paths + "}", script)) << name;
  }
}

TEST_F(FileSystemTrashTest, AFinderFailureOfTheElevatedMoveIsTheReply) {
  // The failure is tied to this exact script text, so the handler has to send the same script for
  // it to apply.
  scripts().failScript("Finder", "tell application \"Finder\"\n  move {POSIX file \"/x\"} to trash\nend tell", -1743,
                       "Not authorized to send Apple events to Finder. (-1743)");
  auto reply = call("fileSystem.placeInTrashWithElevation", R"({"paths": [{"path": "/x"}]})");
  EXPECT_TRUE(reply.error) << reply.json.value_or("");
}

TEST_F(FileSystemTrashTest, OpeningTheTrashRunsTheFinderByOsascript) {
  TemporaryFolder folder;
  auto tool = folder.path() / "osascript";
  auto record = folder.path() / "arguments";
  // The script empties the record, then appends each argument followed by a NUL, which keeps
  // arguments with spaces or leading blanks whole. Its output on stdout must not turn up in the
  // reply. The temporary stream closes at the end of the statement, so the file is complete before
  // it is run.
  std::ofstream(tool) << "#!/bin/sh\n: > '" << record.string() << "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '"
                      << record.string() << "'; done\nprintf 'ignored'\n";
  // Without the execute bit the launcher could not start the script.
  fs::permissions(tool, fs::perms::owner_all);
  AppleScript::Settings settings;
  settings.osascriptLauncher = URL::fileURL(tool.string());
  AppleScript::setSettings(settings);
  EXPECT_EQ(callOnPool("fileSystem.openTrash").json, "<none>");
  std::ifstream file(record, std::ios::binary);
  std::vector<std::string> arguments;
  // Splits at the NULs. The last one ends the last argument and adds no empty piece.
  for (std::string piece; std::getline(file, piece, '\0');) arguments.push_back(piece);
  // A shell's `$@` leaves out the program's own path, so the leading "osascript" is a real
  // argument passed to the launcher, as it would be to env. Each script line travels in its own
  // -e.
  EXPECT_EQ(arguments, (std::vector<std::string>{"osascript", "-e", "tell application \"Finder\"", "-e", "  activate",
                                                 "-e", "  open trash", "-e", "end tell"}));
}

// Both forms are percent-decoded before the move: `plain%25path.txt` names the file
// `plain%path.txt`, and `url%20form.txt` in a file URL names `url form.txt`. The name in the Trash
// is the decoded one.
TEST_F(FileSystemTrashTest, AMovedFileIsUnderTrashFilesWithItsInfoAndItsMode) {
  fs::create_directories(home_);
  struct Case {
    std::string name;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"plain%path.txt", (home_ / "plain%25path.txt").string()},
      {"url form.txt", "file://" + (home_ / "url%20form.txt").string()},
  };
  for (const auto& [name, sent] : cases) {
    auto item = home_ / name;
    std::ofstream(item) << "kept";
    // Owner read and write plus group read is 0640. Setting it outright makes the result
    // independent of the umask.
    fs::permissions(item, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto reply = call("fileSystem.placeInTrash", R"({"path": )" + quoted(sent) + "}");
    EXPECT_EQ(reply.json, "<none>") << name << " " << reply.error.value_or("");
    EXPECT_FALSE(fs::exists(item)) << name;
    auto moved = data_ / "Trash" / "files" / name;
    struct stat facts {};
    ASSERT_EQ(::stat(moved.c_str(), &facts), 0) << name;
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(facts.st_mode & 07777U, 0640U) << name;
    EXPECT_TRUE(fs::exists(data_ / "Trash" / "info" / (name + ".trashinfo"))) << name;
  }
}

// The text is the system's own for ENOENT, passed on without any prefix.
TEST_F(FileSystemTrashTest, AMissingItemFailsWithTheFileManagersError) {
  auto reply = call("fileSystem.placeInTrash", R"({"path": )" + quoted((home_ / "missing").string()) + "}");
  EXPECT_EQ(reply.error, "No such file or directory");
}

}  // namespace
}  // namespace tolvane::testing
