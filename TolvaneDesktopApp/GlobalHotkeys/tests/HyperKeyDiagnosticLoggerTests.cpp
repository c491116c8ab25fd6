// The Hyper key diagnostic log's file: enabling and disabling through the
// settings turn, the status, the events it writes, the private folder and
// file, the 2 MiB cap, and the Caps Lock mapping conflicts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CoreFoundation/CFPreferences.hpp"
#include "IOKit/IOHIDEventSystemClient.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeyDiagnosticLogger.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

using namespace tolvane;
namespace fs = std::filesystem;
using Event = HyperKey::DiagnosticsEvent;
using HyperKey::Diagnostics;

namespace {

std::vector<std::string> linesOf(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines once the file's queue, which closes the file after the lines
// already queued, has written at least `count` of them (a bounded wait:
// the closed file can no longer be flushed).
std::vector<std::string> linesAfterClose(const fs::path& path, std::size_t count) {
  tolvane::testing::waitUntil([&] { return linesOf(path).size() >= count; });
  return linesOf(path);
}

// The text of a line after its stamp, which must have the log's form.
std::string textOf(const std::string& line) {
  static const std::regex stamp(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )");
  std::smatch match;
  if (!std::regex_search(line, match, stamp)) return "<no stamp> " + line;
  return match.suffix();
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class HyperKeyDiagnosticLoggerTest : public ::testing::Test {
 protected:
  HyperKeyDiagnosticLoggerTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    Diagnostics::resetForTesting();
    logger_ = HyperKeyDiagnosticLogger::make(Foundation::URL::fileURL(folder().string(), true), 2);
  }
  ~HyperKeyDiagnosticLoggerTest() override {
    // The events task holds the logger until logging stops.
    disable("test ended");
    Diagnostics::resetForTesting();
  }

  fs::path folder() const { return root_ / "Logs" / "com.example.tolvane"; }
  HyperKeyDiagnosticLogger::Status setEnabled(bool enabled) {
    auto logger = logger_;
    return tolvane::testing::runBlocking([logger, enabled] { return logger->setEnabled(enabled); });
  }
  void enable(Foundation::Date startedAt) {
    auto logger = logger_;
    tolvane::testing::runBlocking([logger, startedAt] { return logger->enableLogging(startedAt); });
  }
  void disable(std::string reason) {
    auto logger = logger_;
    tolvane::testing::runBlocking([logger, reason] { return logger->disableLogging(reason); });
  }
  HyperKeyDiagnosticLogger::Status status() {
    auto logger = logger_;
    return tolvane::testing::runBlocking([logger] { return logger->status(); });
  }
  // Waits (with a bound) until the events task listens, then records.
  void record(Event event) {
    ASSERT_TRUE(tolvane::testing::waitUntil([] { return Diagnostics::subscriberCount() == 1; }));
    Diagnostics::record(std::move(event));
  }
  void record(Event::EventType type) { record(Event{Foundation::Date::now(), std::move(type)}); }
  // Waits until the logger's turn after everything recorded so far, then
  // until the file's queue has written it.
  void settle() {
    status();
    if (const auto* file = logger_->fileForTesting()) file->flush();
  }
  fs::path onlyFile() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder())) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1U);
    return files.empty() ? fs::path() : files.front();
  }
  bool logged(const std::string& text) const {
    auto texts = logging_.systemLog().texts();
    return std::any_of(texts.begin(), texts.end(), [&text](const std::string& line) { return line.starts_with(text); });
  }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::TemporaryFolder root_;
  std::shared_ptr<HyperKeyDiagnosticLogger> logger_;
};

TEST_F(HyperKeyDiagnosticLoggerTest, EnablingWritesOneLineAndDisablingByTheUserAnother) {
  auto status = setEnabled(true);
  ASSERT_TRUE(status.enabled);
  auto path = onlyFile();
  EXPECT_EQ(status.logFilePath, path.string());
  EXPECT_TRUE(status.startedAtUnixMs);
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(tolvane-m-hyperkey-\d{8}-\d{6}\.log)")));
  settle();
  EXPECT_EQ(linesOf(path).size(), 1U);
  EXPECT_EQ(textOf(linesOf(path).at(0)), "Hyper Key diagnostic logging enabled");
  EXPECT_TRUE(logged("Enabled Hyper Key diagnostic logging\n\tPath: " + path.string()));
  // Asking on again changes nothing.
  EXPECT_EQ(setEnabled(true), status);
  settle();
  EXPECT_EQ(linesOf(path).size(), 1U);

  auto off = setEnabled(false);
  EXPECT_EQ(off, HyperKeyDiagnosticLogger::Status{});
  EXPECT_EQ(Diagnostics::subscriberCount(), 0U);
  auto lines = linesAfterClose(path, 2);
  ASSERT_EQ(lines.size(), 2U) << "the close waits for the queued lines";
  EXPECT_EQ(textOf(lines.at(1)), "Hyper Key diagnostic logging disabled by user");
  EXPECT_TRUE(logged("Disabled Hyper Key diagnostic logging\n\tReason: disabled by user"));
}

TEST_F(HyperKeyDiagnosticLoggerTest, TheFolderAndFileArePrivate) {
  ASSERT_TRUE(setEnabled(true).enabled);
  EXPECT_EQ(modeOf(root_ / "Logs"), 0700U);
  EXPECT_EQ(modeOf(folder()), 0700U);
  EXPECT_EQ(modeOf(onlyFile()), 0600U);
}

TEST_F(HyperKeyDiagnosticLoggerTest, ALinkWhereTheFolderOrFileBelongsIsNeverFollowed) {
  tolvane::testing::TemporaryFolder elsewhere;
  auto startedAt = Foundation::Date::fromTimeIntervalSince1970(1797671103);
  // The identifier's folder is a link: refused.
  fs::create_directories(root_ / "Logs");
  fs::create_directory_symlink(elsewhere.path(), folder());
  enable(startedAt);
  EXPECT_EQ(status(), HyperKeyDiagnosticLogger::Status{});
  EXPECT_TRUE(logged("Failed to enable Hyper Key diagnostic logging"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  // The file is a link: refused too.
  fs::remove(folder());
  fs::create_directory(folder());
  fs::create_symlink(elsewhere / "target.log", folder() / HyperKeyDiagnosticLogger::fileName(startedAt));
  enable(startedAt);
  EXPECT_FALSE(status().enabled);
  EXPECT_FALSE(fs::exists(elsewhere / "target.log"));
}

TEST_F(HyperKeyDiagnosticLoggerTest, EventsBecomeLinesStampedWithTheirOwnTimeOnlyWhileOn) {
  Diagnostics::record(Event::EscTriggered{});  // while off: no trace
  ASSERT_TRUE(setEnabled(true).enabled);
  auto path = onlyFile();
  record(Event{Foundation::Date::fromTimeIntervalSince1970(0), Event::HyperKeyDown{57}});
  Diagnostics::record(Event::KeysRemapped{{{HID::Key::capsLock, HID::Key::f20}}});
  settle();
  auto lines = linesOf(path);
  ASSERT_EQ(lines.size(), 3U);
  // The event's own time, in the current time zone.
  EXPECT_EQ(lines.at(1), HyperKeyDiagnosticLogger::line(Foundation::Date::fromTimeIntervalSince1970(0),
                                                        "event=hyper-key-down usage=caps-lock(57)"));
  EXPECT_EQ(textOf(lines.at(2)), "event=keys-remapped key-map=caps-lock->f20");
  setEnabled(false);
  Diagnostics::record(Event::CapsLockToggled{});
  lines = linesAfterClose(path, 4);
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(textOf(lines.at(3)), "Hyper Key diagnostic logging disabled by user");
  // Key events stay in this file: nothing of them reaches the general log.
  for (const auto& text : logging_.systemLog().texts()) EXPECT_EQ(text.find("event="), std::string::npos) << text;
}

TEST_F(HyperKeyDiagnosticLoggerTest, OwnLinesAreWrittenOnlyWhileOn) {
  logger_->log("before");
  ASSERT_TRUE(setEnabled(true).enabled);
  logger_->log("hotkey line");
  settle();
  auto lines = linesOf(onlyFile());
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(textOf(lines.at(1)), "hotkey line");
}

TEST_F(HyperKeyDiagnosticLoggerTest, TheStartReportsRoundedMillisecondsAndASecondEnablingInTheSameSecondAppends) {
  struct Case {
    double seconds;
    long milliseconds;
  };
  for (const auto& [seconds, milliseconds] : {Case{0.0016, 2}, Case{0.0004, 0}}) {
    enable(Foundation::Date::fromTimeIntervalSince1970(seconds));
    EXPECT_EQ(status().startedAtUnixMs, milliseconds) << seconds;
    disable("again");
  }
  // Both starts fell in the same second: one file, enabled and disabled twice.
  auto lines = linesAfterClose(onlyFile(), 4);
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(textOf(lines.at(2)), "Hyper Key diagnostic logging enabled");
  EXPECT_EQ(textOf(lines.at(3)), "Hyper Key diagnostic logging again");
}

TEST_F(HyperKeyDiagnosticLoggerTest, DisablingWhileOffWritesNothingButIsLogged) {
  disable("disabled by user");
  EXPECT_EQ(status(), HyperKeyDiagnosticLogger::Status{});
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(logged("Disabled Hyper Key diagnostic logging\n\tReason: disabled by user"));
}

TEST_F(HyperKeyDiagnosticLoggerTest, AFileLargerThanTwoMebibytesIsEmptiedBeforeTheNextLine) {
  ASSERT_TRUE(setEnabled(true).enabled);
  auto path = onlyFile();
  settle();
  {
    std::ofstream out(path, std::ios::app);
    out << std::string(Log::File::maxLogFileSize, 'x');
  }
  // Exactly at the limit plus the first line: above it, so the next line
  // empties the file first.
  record(Event::EscTriggered{});
  settle();
  auto lines = linesOf(path);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(textOf(lines.at(0)), "event=esc-triggered");
}

// The Caps Lock conflicts over a HID table and the current host's
// preferences in a private configuration folder.
class CapsLockConflictsTest : public ::testing::Test {
 protected:
  struct Table final : IOKit::HIDEventSystemService {
    std::optional<std::vector<IOKit::HIDServiceDescription>> answer;
    std::optional<std::vector<IOKit::HIDServiceDescription>> services() const override { return answer; }
  };

  CapsLockConflictsTest() { IOKit::installHIDEventSystemService(table_); }
  ~CapsLockConflictsTest() override { IOKit::installHIDEventSystemService(nullptr); }

  static IOKit::HIDServiceDescription keyboard(CoreFoundation::PropertyList vendor, std::uint64_t product,
                                               std::uint64_t location, std::string name, std::uint32_t usage = 6) {
    using CoreFoundation::Number;
    return {{{1, usage}},
            {{"VendorID", std::move(vendor)},
             {"ProductID", Number::int64(static_cast<std::int64_t>(product))},
             {"LocationID", Number::uint64(location)},
             {"Product", CoreFoundation::PropertyList(std::move(name))}}};
  }
  static CoreFoundation::PropertyList mapping(std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs) {
    CoreFoundation::PropertyList::Array array;
    for (auto [source, target] : pairs) {
      array.push_back(CoreFoundation::PropertyList::Dictionary{
          {"HIDKeyboardModifierMappingSrc", CoreFoundation::Number::uint64(source)},
          {"HIDKeyboardModifierMappingDst", CoreFoundation::Number::uint64(target)}});
    }
    return array;
  }
  static void setMapping(const std::string& identifier, CoreFoundation::PropertyList value) {
    CoreFoundation::CFPreferencesSetValue("com.apple.keyboard.modifiermapping." + identifier, std::move(value),
                                          ".GlobalPreferences", CoreFoundation::kCFPreferencesCurrentUser,
                                          CoreFoundation::kCFPreferencesCurrentHost);
  }

  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  std::shared_ptr<Table> table_ = std::make_shared<Table>();
};

constexpr std::uint64_t kCapsLockUsage = 0x700000039;

TEST_F(CapsLockConflictsTest, NoMappingGivesNothingAndOnlyCapsLockToAnotherKeyCounts) {
  EXPECT_TRUE(HyperKeyDiagnosticLogger::capsLockModifierMappingConflicts().empty());
  setMapping("1-2-3", mapping({{kCapsLockUsage, kCapsLockUsage}, {0x7000000E0, kCapsLockUsage}}));
  CoreFoundation::CFPreferencesSetValue(
      "com.apple.keyboard.modifiermapping.9-9-9", mapping({{kCapsLockUsage, 0x700000029}}), ".GlobalPreferences",
      CoreFoundation::kCFPreferencesCurrentUser, CoreFoundation::kCFPreferencesAnyHost);
  EXPECT_TRUE(HyperKeyDiagnosticLogger::capsLockModifierMappingConflicts().empty())
      << "Caps Lock to itself, another key to Caps Lock, and another host's mapping";
}

TEST_F(CapsLockConflictsTest, TargetsAndKeyboardNames) {
  using CoreFoundation::Number;
  table_->answer = std::vector<IOKit::HIDServiceDescription>{
      keyboard(Number::int64(1452), 834, 1, "  Magic Keyboard\n"),
      keyboard(Number::int64(1452), 900, 5, "Zeta Board"),
      keyboard(Number::int64(1452), 900, 6, "Alpha Board"),
      keyboard(Number::int64(1452), 900, 7, "Zeta Board"),
      // Not a keyboard, no name, a negative vendor: none gives a name.
      keyboard(Number::int64(7), 7, 7, "Mouse", 2),
      keyboard(Number::int64(8), 8, 8, "   "),
      keyboard(Number::int64(-1), 8, 8, "Negative"),
  };
  setMapping("1452-834-1", mapping({{kCapsLockUsage, 0x700000029}}));
  setMapping("0-0-0", mapping({{kCapsLockUsage, 0x7000000E0}}));
  setMapping("", mapping({{kCapsLockUsage, 0x7000000E0}}));
  setMapping("abc", mapping({{kCapsLockUsage, 0}}));
  setMapping("1-2-3-4", mapping({{kCapsLockUsage, 0x1000700000000}}));
  setMapping("1452-900-99", mapping({{kCapsLockUsage, 0x700000004}}));
  setMapping("7-7-7", mapping({{kCapsLockUsage, 0x7000000E7}}));
  setMapping("18446744073709551615-8-8", mapping({{kCapsLockUsage, 0x7000000E4}}));
  // Not an array of dictionaries: skipped.
  setMapping("5-5-5", CoreFoundation::PropertyList::Array{CoreFoundation::PropertyList("x")});
  // The same text from two keys: once.
  setMapping("1452-834-2", mapping({{kCapsLockUsage, 0x700000029}}));
  EXPECT_EQ(HyperKeyDiagnosticLogger::capsLockModifierMappingConflicts(),
            (std::vector<std::string>{
                "Caps Lock -> Escape (Magic Keyboard)",
                "Caps Lock -> Key 0x700000004 (Alpha Board)",
                "Caps Lock -> Left Control",
                "Caps Lock -> No Action (Keyboard 1-2-3-4)",
                "Caps Lock -> No Action (Keyboard abc)",
                "Caps Lock -> Right Command (Keyboard 7-7-7)",
                "Caps Lock -> Right Control (Keyboard 18446744073709551615-8-8)",
            }));
}

}  // namespace
