/*
 * Checks log files from their header to their removal: naming, header layout, opening, appending,
 * the logger's folders, and the pruning of old files. Most tests work in a temporary folder, start
 * runs at the fixed time kStart, and flush a file before they read it back from disk. Names and
 * times depend on the zone, so tests that spell them out set it first. Pruning tests hand in
 * creation times of their own, so that ages do not depend on when the files were made; one last
 * test uses the real ones.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "LogFileHeader.hpp"
#include "PipelineSupport.hpp"
#include "TestSupport.hpp"
#include "TolvaneKitTesting/PlantedFIFO.hpp"
#include "TolvaneLog/Formatters.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::Log {
namespace {

namespace fs = std::filesystem;
using namespace FileDetail;
using test::readFile;
using test::TemporaryFolder;
using test::TimeZoneScope;

const Domains::Logger kLogFileDomain{};

// 2026-12-15 13:25:07.1234 UTC.
const Foundation::Date kStart = Foundation::Date::fromTimeIntervalSince1970(1797341107.1234);

Foundation::URL folderURL(const TemporaryFolder& folder) {
  return Foundation::URL::fileURL(folder.path().string(), true);
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// when the function returns. A file that exists is replaced, and a count of 0 leaves it empty.
void writeBytes(const fs::path& path, std::size_t count) {
  std::ofstream(path, std::ios::binary) << std::string(count, 'a');
}

struct FileNameCase {
  const char* zone;
  const char* name;
};

class FileNameTest : public ::testing::TestWithParam<FileNameCase> {};

// The name uses local time plus the offset from UTC, so one instant gives three names:
// 13.25.07+0000 in UTC is 14.25.07+0100 in Berlin. Dots stand where a time has colons, and the
// fraction of the second is dropped.
TEST_P(FileNameTest, NamesTheFileAfterTheStemAndTheStartTime) {
  TimeZoneScope zone(GetParam().zone);
  EXPECT_EQ(File::fileName("app", kStart), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Zones, FileNameTest,
                         ::testing::Values(FileNameCase{"Europe/Berlin", "app-2026-12-15 14.25.07+0100.log"},
                                           FileNameCase{"UTC", "app-2026-12-15 13.25.07+0000.log"},
                                           FileNameCase{"America/Los_Angeles", "app-2026-12-15 05.25.07-0800.log"}));

// Sets four of the fields and leaves the others out, so that the report has to fill the gaps with
// "unknown".
HeaderValues sampleValues() {
  HeaderValues values;
  values[HeaderField::process] = "Tolvane [42]";
  values[HeaderField::path] = "/Applications/Tolvane.app";
  values[HeaderField::dateTime] = "2026-12-15 14:25:07.1230 +0100";
  values[HeaderField::osVersion] = "Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)";
  return values;
}

// The longest fixed label, "Time Awake Since Boot", has 21 characters; with its colon and two
// spaces that puts 24 characters before each value. Extra entries follow the fixed sections in a
// section of their own.
TEST(LogFileHeaderTest, LaysOutTheSectionsWithValuesInOneColumn) {
  std::string expected =
      "-------------------------------------\n"
      "Tolvane Report\n"
      "-------------------------------------\n"
      "\n"
      "Process:                Tolvane [42]\n"
      "Path:                   /Applications/Tolvane.app\n"
      "Identifier:             unknown\n"
      "Version:                unknown\n"
      "\n"
      "Date/Time:              2026-12-15 14:25:07.1230 +0100\n"
      "Launch Time:            unknown\n"
      "Hardware Model:         unknown\n"
      "OS Version:             Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)\n"
      "Memory:                 unknown\n"
      "CPU:                    unknown\n"
      "Architecture:           unknown\n"
      "Drive Capacity:         unknown\n"
      "Drive Free Space:       unknown\n"
      "\n"
      "Time Awake Since Boot:  unknown\n"
      "Time Since Wake:        unknown\n"
      "\n"
      "Session:                7\n"
      "-------------------------------------\n";
  EXPECT_EQ(headerReport("Tolvane", sampleValues(), {{"Session", "7"}}), expected);
}

TEST(LogFileHeaderTest, LongLabelsAndTitlesWidenTheLayout) {
  std::string label = "A Custom Label Of 24 Ch";  // 23 characters
  std::string report = headerReport("A Display Name That Is Rather Long", sampleValues(), {{label, "v"}});
  // The title has 34 characters and " Report" adds 7, so the rules grow from their usual 37 dashes
  // to 41.
  std::string dashes(41, '-');
  EXPECT_EQ(report.substr(0, 42), dashes + "\n");
  EXPECT_NE(report.find("\n" + dashes + "\n\n"), std::string::npos);
  EXPECT_TRUE(report.ends_with("\n" + dashes + "\n"));
  // Width 24: every value starts at column 26.
  EXPECT_NE(report.find("\nProcess:" + std::string(18, ' ') + "Tolvane [42]\n"), std::string::npos);
  EXPECT_NE(report.find("\n" + label + ":  v\n"), std::string::npos);
}

TEST(LogFileHeaderTest, DisplayNamePrefersLocalisedThenPlainNamesThenIdentifierThenProcess) {
  TemporaryFolder folder;
  auto plist = [](const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + entries + "</dict></plist>";
  };
  // Builds a small application bundle on disk. The localised file is written only when the caller
  // gives entries for it, so a bundle can lack that source altogether.
  auto makeBundle = [&](const std::string& name, const std::string& info, const std::string& localized) {
    fs::path app = folder / (name + ".app");
    fs::create_directories(app / "Contents/Resources/en.lproj");
    std::ofstream(app / "Contents/Info.plist") << plist(info);
    if (!localized.empty()) std::ofstream(app / "Contents/Resources/en.lproj/InfoPlist.strings") << plist(localized);
    return Foundation::Bundle::at(app.string());
  };
  // English is the locale while the bundles are opened, to match their en.lproj folder.
  setenv("LC_ALL", "en_US.UTF-8", 1);
  auto localized = makeBundle("A", "<key>CFBundleDisplayName</key><string>Plain</string>",
                              "<key>CFBundleDisplayName</key><string>Localised</string>");
  auto plainName = makeBundle(
      "B", "<key>CFBundleName</key><string>Name</string><key>CFBundleIdentifier</key><string>com.b</string>", "");
  auto identifier = makeBundle("C", "<key>CFBundleIdentifier</key><string>com.c</string>", "");
  // With no name and no identifier in the bundle, the process name is all that is left, the same
  // result as with no bundle.
  auto nothing = makeBundle("D", "", "");
  unsetenv("LC_ALL");
  EXPECT_EQ(displayName(localized, "proc"), "Localised");
  EXPECT_EQ(displayName(plainName, "proc"), "Name");
  EXPECT_EQ(displayName(identifier, "proc"), "com.c");
  EXPECT_EQ(displayName(nothing, "proc"), "proc");
  EXPECT_EQ(displayName(std::nullopt, "proc"), "proc");
}

TEST(LogFileHeaderTest, SystemValuesFollowTheLinuxFacts) {
  struct ArchitectureCase {
    std::optional<std::string> machine;
    std::string name;
  };
  // Machine names of one family share a word, and a name outside the known families is written in
  // capitals, as riscv64 shows.
  for (const auto& [machine, name] :
       {ArchitectureCase{"x86_64", "Intel"}, ArchitectureCase{"i386", "Intel"}, ArchitectureCase{"aarch64", "ARM"},
        ArchitectureCase{"armv7l", "ARM"}, ArchitectureCase{"riscv64", "RISCV64"},
        ArchitectureCase{std::nullopt, "unknown"}}) {
    EXPECT_EQ(architectureName(machine), name) << machine.value_or("none");
  }
  EXPECT_EQ(prettyNameFromOSRelease("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  // A file without the pretty name gives no value rather than its NAME entry; the version text
  // then falls back to "Linux" when the kernel release is missing too.
  EXPECT_EQ(prettyNameFromOSRelease("NAME=Debian\n"), std::nullopt);
  EXPECT_EQ(osVersionText("Debian GNU/Linux 12 (bookworm)", "6.1.0"), "Debian GNU/Linux 12 (bookworm) (6.1.0)");
  EXPECT_EQ(osVersionText(std::nullopt, std::nullopt), "Linux");

  EXPECT_EQ(timeSinceWakeText(kStart, std::nullopt), "unknown");
  // Fractions of a second are cut off, so 90.9 gives 90. A wake time later than the given date, as
  // in the next check, counts as 0 and not as a negative number.
  EXPECT_EQ(timeSinceWakeText(kStart, kStart.addingTimeInterval(-90.9)), "90 seconds");
  EXPECT_EQ(timeSinceWakeText(kStart, kStart.addingTimeInterval(30)), "0 seconds");
  // Far beyond any integer, the count is still written, and a date without
  // a time has no time since wake.
  EXPECT_EQ(timeSinceWakeText(Foundation::Date::fromTimeIntervalSinceReferenceDate(1e20), Foundation::Date()),
            "100000000000000000000 seconds");
  EXPECT_EQ(timeSinceWakeText(Foundation::Date::fromTimeIntervalSince1970(NAN), kStart), "unknown");

  // Units are steps of 1024: 1572864 is 1.5 times 1048576, hence "1.5 MB". Below 1024 the count is
  // in bytes, with the singular for 1, and zero has a wording of its own.
  std::map<std::int64_t, std::string> counts{{0, "Zero KB"},         {1, "1 byte"},          {512, "512 bytes"},
                                             {1023, "1023 bytes"},   {1024, "1 KB"},         {2048, "2 KB"},
                                             {1048576, "1 MB"},      {1572864, "1.5 MB"},    {17179869184, "16 GB"},
                                             {9126805504, "8.5 GB"}, {1099511627776, "1 TB"}};
  for (const auto& [bytes, text] : counts) EXPECT_EQ(byteCountString(bytes), text) << bytes;

  // Without a bundle the path is left out of the values, and the report writes "unknown" for it;
  // the time since wake is instead set to that word here.
  auto values = gatherHeaderValues(kStart, std::nullopt);
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_TRUE(values[HeaderField::osVersion].ends_with(std::string(" (") + names.release + ")"));
  EXPECT_EQ(values.count(HeaderField::path), 0u);
  EXPECT_EQ(values[HeaderField::timeSinceWake], "unknown");
  EXPECT_TRUE(values[HeaderField::timeAwakeSinceBoot].ends_with(" seconds"));
  EXPECT_TRUE(values[HeaderField::process].ends_with("[" + std::to_string(getpid()) + "]"));
}

// Members are destroyed in reverse order, so the temporary folder goes first and the logging scope
// last.
class LogFileTest : public ::testing::Test {
 protected:
  tolvane::testing::LoggingScope logging_;
  test::RedactionScope redaction_{false};
  TemporaryFolder folder_;
};

TEST_F(LogFileTest, OpeningCreatesAPrivateFolderAndFileWithTheHeader) {
  TimeZoneScope zone("UTC");
  // Neither folder exists yet, so opening the file has to create both levels.
  auto directory = Foundation::URL::fileURL((folder_ / "Logs/com.example.app").string(), true);
  File file("app", directory, kStart, {{"Session", "7"}});
  file.flush();
  fs::path path = folder_ / "Logs/com.example.app/app-2026-12-15 13.25.07+0000.log";
  EXPECT_EQ(file.url().path(), path.string());
  struct stat info {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
  // Just the owner may enter the folder or read the file, since a log can hold private text.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::string text = readFile(path);
  EXPECT_TRUE(text.starts_with(std::string(37, '-') + "\n"));
  // The time in the header has millisecond steps written with four digits, so the .1234 of the
  // start reads .1230.
  EXPECT_NE(text.find("\nDate/Time:              2026-12-15 13:25:07.1230 +0000\n"), std::string::npos);
  EXPECT_NE(text.find("\nSession:                7\n"), std::string::npos);
  // The report itself ends with one line break; the second one leaves a blank line between the
  // header and the first entry.
  EXPECT_TRUE(text.ends_with(std::string(37, '-') + "\n\n"));
}

TEST_F(LogFileTest, FileSinkWritesOneEntryPerRecord) {
  auto file = std::make_shared<File>("sink", folderURL(folder_), kStart);
  file->flush();
  // Taken after the flush and before the first entry, so that the text from this offset on holds
  // nothing but entries.
  auto headerSize = readFile(file->url().path()).size();
  setFileLogs(file);
  auto stamp = Foundation::Date::fromTimeIntervalSince1970(1797341107.5);
  // The callbacks give both events this time, which makes their text predictable; the expected
  // time goes through the same formatter, so the test holds in any zone.
  logger::warning(kLogFileDomain, "Plain line", nullptr, false,
                  [&](MessageEvent& event) { event.setTimestamp(stamp); });
  logger::error(kLogFileDomain, "With details", nullptr, std::nullopt, [&](MessageEvent& event) {
    event.setTimestamp(stamp);
    event.metadata().set("count", std::int64_t{3});
    event.metadata().set("name", "x");
  });
  file->flush();
  std::string time = timeFormatter().string(stamp);
  // An entry is one line with level, time, domain and message, and each metadata value follows on
  // a line of its own after a tab.
  EXPECT_EQ(readFile(file->url().path()).substr(headerSize),
            "[warning " + time +
                "] \U0001F58B\uFE0F kit-log Plain line\n"
                "[error " +
                time + "] \U0001F58B\uFE0F kit-log With details\n\tcount: 3\n\tname: x\n");

  // Detaches the file from the logger without closing it, so the next warning must not reach it
  // although it is still open.
  setFileLogs(nullptr);
  logger::warning(kLogFileDomain, "Not written");
  file->flush();
  EXPECT_EQ(readFile(file->url().path()).find("Not written"), std::string::npos);
}

// Opening by URL alone expects a regular file that exists. A missing path fails with ENOENT and is
// not created, and a link is refused even though its target is a proper file.
TEST_F(LogFileTest, OpeningAMissingOrLinkedPathThrowsAndWritesNothing) {
  fs::path missing = folder_ / "missing.log";
  try {
    File file(Foundation::URL::fileURL(missing.string()));
    FAIL() << "opened a missing file";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(error.code(), ENOENT);
  }
  EXPECT_FALSE(fs::exists(missing));

  writeBytes(folder_ / "target.log", 0);
  fs::create_symlink(folder_ / "target.log", folder_ / "link.log");
  EXPECT_THROW(File(Foundation::URL::fileURL((folder_ / "link.log").string())), Foundation::NSError);

  // A regular file stands where a parent folder is needed, so the folder for the run cannot be
  // made.
  writeBytes(folder_ / "blocker", 1);
  EXPECT_THROW(File("app", Foundation::URL::fileURL((folder_ / "blocker/sub").string(), true), kStart),
               Foundation::NSError);
}

// Opening a FIFO for writing normally waits until someone reads from it, so a logger that opened
// one carelessly would hang. All three ways of opening a file must fail at once instead.
TEST_F(LogFileTest, APipeAtTheFilesPathIsRefusedWithoutBlocking) {
  TimeZoneScope zone("UTC");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> open;
  };
  const std::vector<Case> cases{
      {"an existing file", [](const fs::path& path) { File file(Foundation::URL::fileURL(path.string())); }},
      {"one of the logger's own",
       [](const fs::path& path) { File::openPrivate(Foundation::URL::fileURL(path.string()), 1); }},
      {"a run's file with its header",
       [](const fs::path& path) {
         File file("app", Foundation::URL::fileURL(path.parent_path().string(), true), kStart);
       }},
  };
  fs::create_directories(folder_ / "runs");
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The last way builds its file name from the stem and the start time, so the FIFO must lie at
    // exactly that path; the UTC zone set above keeps the name fixed. The comparison is between
    // pointers, which works because test refers to an element of cases.
    auto path = test.name == cases.back().name ? folder_ / "runs/app-2026-12-15 13.25.07+0000.log"
                                               : folder_ / (std::string(test.name) + ".log");
    tolvane::testing::PlantedFIFO fifo(path);
    // Stays empty if the open succeeds, so the comparison below fails in that case too.
    std::optional<std::string> refusal;
    auto open = [&] {
      try {
        test.open(path);
      } catch (const Foundation::NSError& error) {
        refusal = error.domain();
      }
    };
    EXPECT_TRUE(fifo.returnsWithoutBlocking(open)) << "blocked opening a FIFO";
    EXPECT_EQ(refusal, "NSPOSIXErrorDomain") << "opened a FIFO as a log file";
    // The FIFO must still be there: refusing it does not mean removing it or putting a file in its
    // place.
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo);
  }
}

TEST_F(LogFileTest, AppendEmptiesAFileOnlyWhenItIsLongerThanTwoMebibytes) {
  fs::path atLimit = folder_ / "at-limit.log";
  // Exactly 2 MiB, which is not yet too long: "kept" and its line break add 5 bytes and nothing is
  // removed.
  writeBytes(atLimit, 2097152);
  {
    File file(Foundation::URL::fileURL(atLimit.string()));
    file.append("kept");
    file.flush();
  }
  EXPECT_EQ(fs::file_size(atLimit), 2097152u + 5);

  fs::path overLimit = folder_ / "over-limit.log";
  // One byte more, so the first append empties the file. The second append finds a short file
  // again and adds to it.
  writeBytes(overLimit, 2097153);
  {
    File file(Foundation::URL::fileURL(overLimit.string()));
    file.append("first after emptying");
    file.append("second");
    file.flush();
  }
  // No header, and no hole before the entry.
  EXPECT_EQ(readFile(overLimit), "first after emptying\nsecond\n");
}

// File names have a resolution of one second. The start at .1234 and the one half a second later
// at .6234 give the same name, so the second run must add its header after the first run's entry
// and not start the file afresh.
TEST_F(LogFileTest, TwoStartsInTheSameSecondShareTheFile) {
  auto first = std::make_shared<File>("app", folderURL(folder_), kStart);
  first->append("entry of the first run");
  first->flush();
  File second("app", folderURL(folder_), kStart.addingTimeInterval(0.5));
  second.flush();
  EXPECT_EQ(second.url(), first->url());
  std::string text = readFile(first->url().path());
  auto entry = text.find("entry of the first run\n");
  ASSERT_NE(entry, std::string::npos);
  // The search starts at the entry, so the first run's header cannot satisfy it.
  EXPECT_EQ(text.find(" Report\n", entry) != std::string::npos, true);
}

// Both objects open the same path on their own and write from separate threads. All 8000 lines
// differ, so a lost line would lower the number of distinct ones. An entry has at most 12 bytes,
// about 96000 in all, so the file stays far below the length at which it is emptied.
TEST_F(LogFileTest, TwoWritersOfOneFileLoseNoEntry) {
  fs::path path = folder_ / "shared.log";
  writeBytes(path, 0);
  {
    File first(Foundation::URL::fileURL(path.string()));
    File second(Foundation::URL::fileURL(path.string()));
    auto write = [](const File& file, const char* writer) {
      for (int i = 0; i < 4000; ++i) file.append(fmt::format("{} {}", writer, i));
      file.flush();
    };
    // A thread copies its arguments, so std::cref is needed to pass the file itself.
    std::thread one(write, std::cref(first), "first");
    std::thread two(write, std::cref(second), "second");
    one.join();
    two.join();
  }
  std::istringstream lines(readFile(path));
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.insert(line);
  EXPECT_EQ(seen.size(), 8000u);
  EXPECT_TRUE(seen.count("first 3999") && seen.count("second 3999"));
}

// Points the state folder at a folder of the test while it lives.
class StateFolderScope {
 public:
  explicit StateFolderScope(const fs::path& folder) {
    // The value is copied before setenv runs, because the pointer from getenv may not outlive a
    // change to the variable.
    if (const char* state = std::getenv("XDG_STATE_HOME")) saved_ = state;
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
  }
  // A variable that was not set before is removed again, as an empty value would not be the same
  // state.
  ~StateFolderScope() {
    if (saved_) {
      setenv("XDG_STATE_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Looks at the path itself and does not follow a link. The mask also keeps the set-user, set-group
// and sticky bits, so an expected 0700 means that those are clear as well.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Returns the POSIX error code of a refused open, or 0 if the file opened, which is no error code
// and so cannot match an expected one.
int errorCodeOpening(const ReverseDNS& identifier) {
  try {
    File file("app", identifier, kStart);
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "NSPOSIXErrorDomain");
    return static_cast<int>(error.code());
  }
  return 0;
}

TEST_F(LogFileTest, TheLoggersFoldersAreNeverLinksAndAreMadePrivate) {
  TimeZoneScope zone("UTC");
  StateFolderScope state(folder_ / "state");
  const ReverseDNS identifier("com.example.app");

  // A link planted as the logs folder is refused (opened without following
  // links, it is not a folder), and nothing is written where it points.
  TemporaryFolder elsewhere;
  fs::create_directories(folder_ / "state");
  fs::create_directory_symlink(elsewhere.path(), folder_ / "state/Logs");
  EXPECT_EQ(errorCodeOpening(identifier), ENOTDIR);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  // Removes the link and not the folder it points to, so that a real folder can take its place.
  fs::remove(folder_ / "state/Logs");

  // Folders and a file that were there already are made private; the state
  // folder, which is not the logger's, is left as it is.
  fs::path logs = folder_ / "state/Logs";
  fs::path own = logs / "com.example.app";
  fs::path run = own / "app-2026-12-15 13.25.07+0000.log";
  fs::create_directories(own);
  // The name is the one that the run below will work out from its stem and start time, so the run
  // meets this file instead of creating one.
  writeBytes(run, 0);
  // The modes are set after creation because the process's umask would otherwise take bits away
  // from them.
  chmod((folder_ / "state").c_str(), 0755);
  chmod(logs.c_str(), 0777);
  chmod(own.c_str(), 0777);
  chmod(run.c_str(), 0666);
  {
    File file("app", identifier, kStart);
    file.flush();
  }
  EXPECT_EQ(modeOf(folder_ / "state"), 0755u);
  EXPECT_EQ(modeOf(logs), 0700u);
  EXPECT_EQ(modeOf(own), 0700u);
  EXPECT_EQ(modeOf(run), 0600u);

  // A link in place of the identifier's folder is refused too.
  fs::remove_all(own);
  fs::create_directory_symlink(elsewhere.path(), own);
  EXPECT_EQ(errorCodeOpening(identifier), ENOTDIR);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  fs::remove(own);

  // A folder of another user is refused (only root can make one here).
  if (geteuid() == 0) {
    fs::create_directories(own);
    ASSERT_EQ(chown(own.c_str(), 12345, 12345), 0);
    EXPECT_EQ(errorCodeOpening(identifier), EPERM);
  }
}

TEST(LogsDirectoryTest, FollowsTheStateFolder) {
  std::optional<std::string> saved;
  if (const char* state = std::getenv("XDG_STATE_HOME")) saved = state;
  setenv("XDG_STATE_HOME", "/srv/state", 1);
  EXPECT_EQ(logsDirectory().path(), "/srv/state/Logs/");
  EXPECT_EQ(tolvaneLogsDirectory(ReverseDNS("com.example.app")).path(), "/srv/state/Logs/com.example.app/");
  // A relative state folder is ignored, and the path falls back to .local/state.
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_TRUE(logsDirectory().path().ends_with("/.local/state/Logs/"));
  if (saved) {
    setenv("XDG_STATE_HOME", saved->c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
}

// Pruning with creation times given by the test.
class PruningTest : public ::testing::Test {
 protected:
  // Creates the file and notes its age for the test's own lookup. A file without an age has no
  // creation time there, and neither have folders, unless a test adds one to dates_ itself.
  void add(const std::string& name, std::optional<double> ageInDays) {
    fs::path path = folder_ / name;
    fs::create_directories(path.parent_path());
    writeBytes(path, 1);
    if (ageInDays) dates_[path] = now_.addingTimeInterval(-*ageInDays * 86400);
  }
  // Runs the pruning on the temporary folder with a lookup in dates_ in place of the file system's
  // times. A path that is not in the map gives no date.
  void prune(std::optional<Foundation::Date> olderThan, std::int64_t maxFilesPerCategory) {
    clearOldEntries(folder_.path(), olderThan, maxFilesPerCategory,
                    [this](const fs::path& path) -> std::optional<Foundation::Date> {
                      auto found = dates_.find(path);
                      if (found == dates_.end()) return std::nullopt;
                      return found->second;
                    });
  }
  // Lists regular files at any depth, hidden ones included, by their path within the folder. They
  // are sorted because a directory walk has no fixed order; empty folders do not show up.
  std::vector<std::string> remaining() {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder_.path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Read once, so that ages and the cut-off are measured from the same instant.
  Foundation::Date now_ = Foundation::Date::now();
  TemporaryFolder folder_;
  std::map<fs::path, Foundation::Date> dates_;
};

TEST_F(PruningTest, DeletesEverythingOlderThanTheCutOffWhateverItsName) {
  add("app-2026-01-01 10.00.00+0000.log", 40);
  add("notes.txt", 40);
  add("old/inner.txt", 1);
  // The folder is 40 days old and the file in it just one, yet both go: a folder older than the
  // cut-off is removed with its contents.
  dates_[folder_ / "old"] = now_.addingTimeInterval(-40 * 86400);
  add("app-2026-02-01 10.00.00+0000.log", 2);
  add("recent.txt", 2);
  prune(now_.addingTimeInterval(-30 * 86400), 12);
  EXPECT_EQ(remaining(), (std::vector<std::string>{"app-2026-02-01 10.00.00+0000.log", "recent.txt"}));
}

TEST_F(PruningTest, KeepsTheNewestFilesOfEachCategory) {
  for (int day = 1; day <= 4; ++day) {
    // Ages run from 9 days down to 6, so the file of day 4 is the newest of its category and the
    // one that a limit of 1 keeps.
    add(fmt::format("app-2026-02-0{} 10.00.00+0000.log", day), 10 - day);
    add(fmt::format("nested/helper-2026-02-0{} 10.00.00+0000.log", day), 10 - day);
  }
  add("notes.log", 5);
  // The category ends at the first date, so this name and the next share the category "twice", and
  // the younger one stays.
  add("twice-2026-02-01 10.00.00+0000.log-2026-02-02 10.00.00+0000.log", 3);
  add("twice-2026-02-03 10.00.00+0000.log", 1);
  add("app-2026-01-01 09.00.00+0000.log", std::nullopt);  // no creation time: left alone
  add(".hidden-2026-01-01 09.00.00+0000.log", 1);
  prune(now_.addingTimeInterval(-30 * 86400), 1);
  EXPECT_EQ(remaining(),
            (std::vector<std::string>{".hidden-2026-01-01 09.00.00+0000.log", "app-2026-01-01 09.00.00+0000.log",
                                      "app-2026-02-04 10.00.00+0000.log", "nested/helper-2026-02-04 10.00.00+0000.log",
                                      "notes.log", "twice-2026-02-03 10.00.00+0000.log"}));
}

TEST_F(PruningTest, HiddenItemsAreLeftAloneAndHiddenFoldersAreNotWalked) {
  add(".hidden-2026-01-01 09.00.00+0000.log", 40);
  add(".cache/app-2026-01-01 09.00.00+0000.log", 40);
  // The folder itself is past the cut-off too, so its survival shows that hidden folders are not
  // removed, besides not being searched.
  dates_[folder_ / ".cache"] = now_.addingTimeInterval(-40 * 86400);
  add("visible/app-2026-01-01 09.00.00+0000.log", 40);
  prune(now_.addingTimeInterval(-30 * 86400), 12);
  EXPECT_EQ(remaining(), (std::vector<std::string>{".cache/app-2026-01-01 09.00.00+0000.log",
                                                   ".hidden-2026-01-01 09.00.00+0000.log"}));
}

// The walk goes 256 folder levels down and no further.
TEST_F(PruningTest, FoldersMoreThan256LevelsDownAreNotWalked) {
  // The path has 256 levels: old.txt lies in the last folder that is walked and goes, while
  // older.txt lies one level further down and stays, although both are 40 days old.
  std::string deep;
  for (int level = 0; level < 256; ++level) deep += "d/";
  add(deep + "old.txt", 40);
  add(deep + "d/older.txt", 40);
  prune(now_.addingTimeInterval(-30 * 86400), 12);
  EXPECT_EQ(remaining(), std::vector<std::string>{deep + "d/older.txt"});
}

TEST(PruningNameTest, TheCategoryEndsAtTheFirstDateAndTimeFollowedByTheExtension) {
  struct Case {
    const char* name;
    // Offset of the dash before the date, which is also the length of the category: 3 for "app".
    // No value means that the name is not a dated log name and has no category.
    std::optional<std::size_t> end;
  };
  const Case cases[] = {
      {"app-2026-02-01 10.00.00+0000.log", 3},
      {"app-2026-02-01 10.00.00.log", 3},  // the shortest: nothing between the time and ".log"
      {"a-b-2026-02-01 10.00.00+0000.log", 3},
      {"-2026-02-01 10.00.00.log", 0},  // an empty category
      {"twice-2026-02-01 10.00.00.log-2026-02-02 10.00.00.log", 5},
      {"app-2026-02-01 10.00.00+0000.txt", std::nullopt},
      {"app-2026-02-01 10.00.00+0000.log.gz", std::nullopt},
      {"app-2026-2-01 10.00.00+0000.log", std::nullopt},
      {"app-2026-02-01T10.00.00+0000.log", std::nullopt},
      {"app-2026-02-01 10:00:00+0000.log", std::nullopt},
      {"app-2026-02-0x 10.00.00+0000.log", std::nullopt},
      {"app-\u0662026-02-01 10.00.00.log", std::nullopt},  // only ASCII digits
      {"notes.log", std::nullopt},
      {"2026-02-01 10.00.00.log", std::nullopt},  // no dash before the date
      {"", std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(datedLogNameCategoryEnd(each.name), each.end) << each.name;
}

TEST(PruningDateTest, TheModificationTimeStandsInForAMissingCreationTime) {
  struct statx attributes {};
  // Seconds and nanoseconds: 100 and 500000000 make 100.5.
  attributes.stx_btime = {100, 500000000, 0};
  attributes.stx_mtime = {200, 0, 0};
  attributes.stx_mask = STATX_BTIME | STATX_MTIME;
  EXPECT_EQ(creationDateFromAttributes(attributes), Foundation::Date::fromTimeIntervalSince1970(100.5));
  // The mask says which times are valid. The creation time still holds its old numbers here, but
  // without its bit it must be ignored.
  attributes.stx_mask = STATX_MTIME;
  EXPECT_EQ(creationDateFromAttributes(attributes), Foundation::Date::fromTimeIntervalSince1970(200));
  // With neither bit set there is no date at all, and not 1970.
  attributes.stx_mask = 0;
  EXPECT_EQ(creationDateFromAttributes(attributes), std::nullopt);
}

TEST_F(PruningTest, ZeroPerCategoryDeletesEveryDatedFile) {
  add("app-2026-02-01 10.00.00+0000.log", 1);
  add("app-2026-02-02 10.00.00+0000.log", 1);
  add("notes.log", 1);
  // Zero means that no dated file is kept, not that there is no limit: both go though they are
  // just a day old. A name without a date belongs to no category and stays.
  prune(now_.addingTimeInterval(-30 * 86400), 0);
  EXPECT_EQ(remaining(), std::vector<std::string>{"notes.log"});
}

// The real creation times of the file system, and links that are removed,
// never followed.
TEST(RealPruningTest, UsesCreationTimesAndNeverFollowsLinks) {
  TemporaryFolder logs;
  TemporaryFolder elsewhere;
  writeBytes(elsewhere / "precious.txt", 1);
  writeBytes(logs / "app-2026-02-01 10.00.00+0000.log", 1);
  fs::create_directories(logs / "sub");
  fs::create_symlink(elsewhere.path(), logs / "sub/link");
  auto url = Foundation::URL::fileURL(logs.path().string(), true);

  // With no cut-off and one dated file against a limit of 12, nothing qualifies for removal, and
  // the link stays too.
  File::clearOldEntries(url, std::nullopt, 12);
  EXPECT_TRUE(fs::exists(logs / "app-2026-02-01 10.00.00+0000.log"));
  EXPECT_TRUE(fs::is_symlink(logs / "sub/link"));

  // A cut-off one hour ahead makes everything just created count as old. The folder itself stays,
  // but is empty, and the file behind the link is untouched.
  File::clearOldEntries(url, Foundation::Date::now().addingTimeInterval(3600), 12);
  EXPECT_TRUE(fs::is_empty(logs.path()));
  EXPECT_TRUE(fs::exists(elsewhere / "precious.txt"));
}

}  // namespace
}  // namespace tolvane::Log
