/*
 * Tests the user defaults store through its public calls and through the files it leaves on disk.
 * The fixture gives each test a configuration folder of its own, and helpers play the other
 * program: they rename finished lists into place, block or fail file operations through hooks, or
 * start a separate writer process. The hooks are static and shared by the whole process, so a test
 * that sets one also clears it. The later tests layer forced, global and registered values around
 * a suite's own and check which one a read returns.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using Foundation::NSUserDefaults;
namespace fs = std::filesystem;

constexpr const char* kApp = "com.example.app";

// Records the new values its observations are told of.
class Recorder final : public Foundation::NSObject {
 public:
  // An empty entry stands for a removal.
  std::vector<std::optional<PropertyList>> values;
  void observeValueForKeyPath(std::optional<std::string_view>, const std::shared_ptr<NSObject>&,
                              const Foundation::NSKeyValueChangeDictionary* change, void*) override {
    // Throws when the change carries no new value entry, so a Recorder has to be registered with
    // NSKeyValueObservingOptionNew.
    const auto& value = change->at(std::string(Foundation::NSKeyValueChangeNewKey));
    values.push_back(value.has_value() ? std::optional(std::any_cast<PropertyList>(value)) : std::nullopt);
  }
};

// Returns the file's bytes unchanged, as binary mode does no newline translation. A file that
// cannot be opened gives an empty string, so a comparison with expected text fails instead of
// throwing.
std::string contents(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

// Writes `values` to `path` as another program does: a whole binary list
// renamed into place.
void replaceFile(const fs::path& path, const PropertyList::Dictionary& values) {
  auto bytes = CoreFoundation::propertyListData(PropertyList(values), CoreFoundation::PropertyListFormat::binary);
  // A failed ASSERT returns from this helper alone; the calling test goes on.
  ASSERT_TRUE(bytes);
  fs::path incoming = path.string() + ".incoming";
  // The stream is a temporary that closes at the end of the statement, so all bytes are in the
  // file before the rename shows it under its final name.
  std::ofstream(incoming, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  // The rename replaces the old file in one step: a reader opens either the whole old list or the
  // whole new one, and one that already has the old file open keeps reading that.
  fs::rename(incoming, path);
}

// Runs `call` on a thread of its own and tells whether it returned within
// the bound. A call still blocked in opening the FIFO at `fifo` is then let
// go (by opening the FIFO's other end), so that the test fails instead of
// hanging.
template <class Call>
bool returnsWithoutBlocking(Call call, const fs::path& fifo) {
  tolvane::testing::Event returned;
  // The thread uses the locals by reference, so it has to be joined before this function returns
  // on any path.
  std::thread thread([&] {
    call();
    returned.notify();
  });
  // The first wait alone decides the result; the loop after it only frees a stuck call. The loop
  // relies on a notified event staying notified, otherwise a call that returned in time would
  // never end it.
  bool inTime = returned.wait();
  while (!returned.wait(std::chrono::milliseconds(100))) {
    // With O_NONBLOCK this open fails at once while nobody has the FIFO open for reading, and
    // succeeds when a reader is waiting, which lets that reader go on. It is tried again every 100
    // ms, as the call may open the FIFO later or more than once.
    int end = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (end >= 0) ::close(end);
  }
  thread.join();
  return inTime;
}

// The suite's file as this store writes it (a binary list), holding one
// data value of the size that makes the file `fileSize` bytes long.
PropertyList::Dictionary valuesOfFileSize(std::size_t fileSize) {
  auto sizeOf = [](std::size_t blob) {
    PropertyList::Dictionary values{{"blob", Foundation::Data(std::vector<std::uint8_t>(blob, 0x5A))}};
    return CoreFoundation::propertyListData(PropertyList(values), CoreFoundation::PropertyListFormat::binary)->size();
  };
  // What the list adds around the data is the same for every size from
  // 64 KiB on; the callers check the size of what they write.
  constexpr std::size_t kSample = std::size_t{1024} * 1024;
  // Measures the bytes around the data on a 1 MiB sample and subtracts them. They come to 57: 8
  // for the header, 3 for the dictionary, 5 for the key, 6 for the data's marker and count, 3 for
  // the offset table and 32 for the trailer. A file of 16777216 bytes thus needs 16777159 bytes of
  // data.
  std::size_t blob = fileSize - (sizeOf(kSample) - kSample);
  return {{"blob", Foundation::Data(std::vector<std::uint8_t>(blob, 0x5A))}};
}

// The writer program of the tests (tests/helper/NSUserDefaultsWriter.cpp),
// started with `arguments` after its name.
class WriterProgram {
 public:
  // Starts the program at once, so two of these objects made in a row run side by side. The
  // program inherits this process's environment and with it the fixture's XDG_CONFIG_HOME, which
  // is how it finds the same suite.
  explicit WriterProgram(std::vector<std::string> arguments) {
    // Comes before the pointers are collected, because inserting moves the strings and would leave
    // pointers to them dangling.
    arguments.insert(arguments.begin(), NSUSERDEFAULTS_WRITER);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  // Waiting here keeps a test that stops early from leaving the program running, or unreaped,
  // after its folder is gone.
  ~WriterProgram() { wait(); }
  // A copy would wait for the same process a second time.
  WriterProgram(const WriterProgram&) = delete;
  WriterProgram& operator=(const WriterProgram&) = delete;

  // Its exit status; -1 when it did not start or did not exit normally.
  int wait() {
    if (pid_ < 0) return status_;
    int status = 0;
    // The program ends on its own: its waits for the other have a bound.
    if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) status_ = WEXITSTATUS(status);
    // Marks the process as collected, so a further call, such as the destructor's, returns the
    // remembered status instead of waiting on an identifier the system may have reused.
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Looks at the entry itself and does not follow a link. The structure starts zeroed, so a missing
// path gives 0, which matches none of the modes expected here. The mask drops the file type and
// the special bits.
unsigned permissions(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class NSUserDefaultsTest : public ::testing::Test {
 protected:
  // Must stay before config_, whose initialiser takes its path.
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  // The suite "settings" is com.example.app/settings.plist below the test's folder.
  fs::path suiteFile(const char* suite) const { return folder_ / kApp / (std::string(suite) + ".plist"); }
};

// Every test program runs with XDG folders of its own (the tests' main), so
// a test's suites never land among the user's settings, and two test
// processes never share one.
TEST(TestRunFoldersTest, ATestRunsSuitesLiveInItsOwnPrivateFolder) {
  // This test does without the fixture on purpose: the fixture would replace the XDG_CONFIG_HOME
  // that the run's own setup made, which is the value under test.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(config, nullptr);
  const fs::path root = fs::path(config).parent_path();
  // Searching backwards from position 0 can match at the start alone, so a result of 0 means that
  // the name begins with the prefix.
  EXPECT_EQ(root.filename().string().rfind("tolvane-tests-", 0), 0U) << root;
  EXPECT_EQ(permissions(root), 0700U);
  for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const char* folder = std::getenv(variable);
    ASSERT_NE(folder, nullptr) << variable;
    EXPECT_EQ(fs::path(folder).parent_path(), root) << variable;
    EXPECT_EQ(permissions(folder), 0700U) << variable;
  }
  auto defaults = NSUserDefaults::suite(kApp, "run-folders");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->path(), (root / "config" / kApp / "run-folders.plist").string());
}

TEST_F(NSUserDefaultsTest, UnsafeNamesGiveNoStore) {
  // The length 3 is needed for the last name: without it the string would end at the NUL and be
  // plain "a".
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "/", "a/b", "a\\b", std::string("a\0b", 3)}) {
    // Each name is tried both as the suite and as the application, since each becomes part of the
    // path.
    EXPECT_EQ(NSUserDefaults::suite(kApp, name), nullptr) << name;
    EXPECT_EQ(NSUserDefaults::suite(name, "settings"), nullptr) << name;
  }
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(NSUserDefaultsTest, ValuesSurviveANewStoreInPrivateFiles) {
  {
    // The inner block lets go of the store at its end, so that the values read afterwards have to
    // come from the file.
    auto defaults = NSUserDefaults::suite(kApp, "settings");
    ASSERT_TRUE(defaults);
    defaults->setObject(Number::int64(42), "answer");
    defaults->setObject(PropertyList(PropertyList::Array{"a", true}), "list");
    // While a store is held, asking for the same suite gives the same object and not a second one
    // with a state of its own.
    EXPECT_EQ(NSUserDefaults::suite(kApp, "settings"), defaults);
  }
  EXPECT_EQ(permissions(folder_ / kApp), 0700u);
  EXPECT_EQ(permissions(suiteFile("settings")), 0600u);
  auto again = NSUserDefaults::suite(kApp, "settings");
  EXPECT_EQ(again->objectForKey("answer"), PropertyList(Number::int64(42)));
  EXPECT_EQ(again->objectForKey("list"), PropertyList(PropertyList::Array{"a", true}));
  again->removeObjectForKey("answer");
  EXPECT_EQ(NSUserDefaults::suite(kApp, "settings")->objectForKey("answer"), std::nullopt);
}

TEST_F(NSUserDefaultsTest, ARelativeConfigFolderIsIgnored) {
  // Overrides the fixture's folder for this test. With a relative path ignored, the store goes to
  // .config below HOME, which is why HOME is redirected too.
  tolvane::testing::ScopedEnvironment relative("XDG_CONFIG_HOME", "relative/config");
  tolvane::testing::ScopedEnvironment home("HOME", folder_.path().c_str());
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->path(), (folder_ / ".config" / kApp / "settings.plist").string());
}

TEST_F(NSUserDefaultsTest, ALinkInPlaceOfTheApplicationFolderIsNotFollowed) {
  // The link's target is a real, usable folder, so a refusal can come only from the link itself.
  fs::create_directory(folder_ / "elsewhere");
  fs::create_directory_symlink(folder_ / "elsewhere", folder_ / kApp);
  EXPECT_EQ(NSUserDefaults::suite(kApp, "settings"), nullptr);
}

TEST_F(NSUserDefaultsTest, ObserversHearOnlyRealChangesAlsoFromAnotherProgram) {
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  auto recorder = std::make_shared<Recorder>();
  defaults->addObserver(recorder, "k", Foundation::NSKeyValueObservingOptionNew, nullptr);
  defaults->setObject("one", "k");
  // Setting an equal value again must not be announced, so "one" appears once in the expected
  // list.
  defaults->setObject("one", "k");
  defaults->removeObjectForKey("other");
  defaults->setObject("x", "other");
  // Another program replaces the file, as this store writes it.
  auto bytes = CoreFoundation::propertyListData(PropertyList(PropertyList::Dictionary{{"k", "two"}, {"other", "x"}}),
                                                CoreFoundation::PropertyListFormat::binary);
  std::ofstream(folder_ / kApp / "incoming", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  fs::rename(folder_ / kApp / "incoming", suiteFile("settings"));
  // Reading one key makes the store take in the replaced file, and the change of the other key,
  // "k", is announced with it. The value of "other" is the same in both files.
  EXPECT_EQ(defaults->objectForKey("other"), PropertyList("x"));
  defaults->removeObjectForKey("k");
  // In order: the first write, the other program's value and the removal. The repeated "one" and
  // the changes to "other" leave no entry.
  std::vector<std::optional<PropertyList>> expected{PropertyList("one"), PropertyList("two"), std::nullopt};
  EXPECT_EQ(recorder->values, expected);
  defaults->removeObserver(*recorder, "k");
}

// Records the new and old values of each change it is told of.
class ChangeRecorder final : public Foundation::NSObject {
 public:
  struct Change {
    std::optional<PropertyList> newValue;
    std::optional<PropertyList> oldValue;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> changes;
  void observeValueForKeyPath(std::optional<std::string_view>, const std::shared_ptr<NSObject>&,
                              const Foundation::NSKeyValueChangeDictionary* change, void*) override {
    // A missing entry and an empty one both come back as no value, so the expected list can write
    // either as std::nullopt.
    auto read = [&](std::string_view key) -> std::optional<PropertyList> {
      auto found = change->find(std::string(key));
      if (found == change->end() || !found->second.has_value()) return std::nullopt;
      return std::any_cast<PropertyList>(found->second);
    };
    changes.push_back({read(Foundation::NSKeyValueChangeNewKey), read(Foundation::NSKeyValueChangeOldKey)});
  }
};

// A removal tells new = the null marker (empty) and old = the value before,
// for the suite's own writes, another program's file and a forced value.
TEST_F(NSUserDefaultsTest, ObserversAskingForTheOldValueGetTheValueBeforeTheChange) {
  auto defaults = NSUserDefaults::suite(kApp, "old-values");
  // Set before the observer is added, so "first" shows up as an old value and never as a new one.
  defaults->setObject("first", "k");
  auto recorder = std::make_shared<ChangeRecorder>();
  defaults->addObserver(recorder, "k",
                        Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionOld, nullptr);
  defaults->setObject("second", "k");
  defaults->removeObjectForKey("k");
  auto bytes = CoreFoundation::propertyListData(PropertyList(PropertyList::Dictionary{{"k", "third"}}),
                                                CoreFoundation::PropertyListFormat::binary);
  std::ofstream(folder_ / kApp / "incoming", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  fs::rename(folder_ / kApp / "incoming", suiteFile("old-values"));
  // This read is what notices the other program's file; without it the announcement of "third"
  // would not come before the forced value's.
  EXPECT_EQ(defaults->objectForKey("k"), PropertyList("third"));
  // Forcing a value changes what a read returns, so it is announced with the stored "third" as the
  // old value. Clearing the layer announces the way back.
  defaults->setManagedValues({{"k", "forced"}});
  defaults->setManagedValues({});
  using Change = ChangeRecorder::Change;
  std::vector<Change> expected{{PropertyList("second"), PropertyList("first")},
                               {std::nullopt, PropertyList("second")},
                               {PropertyList("third"), std::nullopt},
                               {PropertyList("forced"), PropertyList("third")},
                               {PropertyList("third"), PropertyList("forced")}};
  EXPECT_EQ(recorder->changes, expected);
  // Read outside an announcement, the key has its value now.
  EXPECT_EQ(defaults->valueForKey("k").has_value(), true);
  defaults->removeObserver(*recorder, "k");
}

TEST_F(NSUserDefaultsTest, AnUnreadableFileIsSetAsideAndReported) {
  fs::create_directories(folder_ / kApp);
  std::ofstream(suiteFile("settings")) << "not a property list";
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  ASSERT_TRUE(defaults);
  // The broken file counts as an empty suite, and the store stays usable.
  EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
  auto reports = defaults->takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, NSUserDefaults::Report::Kind::setAside);
  EXPECT_NE(reports[0].path, defaults->path());
  EXPECT_EQ(contents(reports[0].path), "not a property list");
  // Taking the reports empties the list, so each one is handed out once.
  EXPECT_TRUE(defaults->takeReports().empty());
  // The new write goes to the suite's usual name; the next line checks that the file set aside
  // keeps its bytes.
  defaults->setObject(true, "fresh");
  EXPECT_EQ(contents(reports[0].path), "not a property list");
}

TEST_F(NSUserDefaultsTest, AWriteThatFailsBeforeTheRenameLosesNothing) {
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  defaults->setObject("kept", "k");
  auto before = contents(suiteFile("settings"));
  // Stands in for the rename at the end of a write, with the parameters of renameat: it reports an
  // input/output error and moves nothing.
  NSUserDefaults::setRenameForTesting([](int, const char*, int, const char*) {
    errno = EIO;
    return -1;
  });
  defaults->setObject("lost", "k");
  // Put back before any check, as a failing ASSERT would otherwise leave the broken rename in
  // place for later tests.
  NSUserDefaults::setRenameForTesting(nullptr);
  EXPECT_EQ(contents(suiteFile("settings")), before);
  // The store's view in memory must go back as well: a read returns what the file holds and not
  // the value that could not be written.
  EXPECT_EQ(defaults->objectForKey("k"), PropertyList("kept"));
  auto reports = defaults->takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, NSUserDefaults::Report::Kind::writeFailed);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_ / kApp)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // The temporary file of the failed write has to be gone; the lock file stays beside the list.
  EXPECT_EQ(names, (std::vector<std::string>{"settings.plist", "settings.plist.lock"}));
}

TEST_F(NSUserDefaultsTest, AFileReplacedWhileItIsReadIsReadAgainBeforeTheNextWrite) {
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  defaults->setObject("mine", "a");
  // Makes the store's copy out of date, so that the next read opens the file and runs the hook.
  replaceFile(suiteFile("settings"), {{"a", "mine"}, {"b", "theirs"}});
  // While this program reads that file, another renames a newer one in.
  int reads = 0;
  NSUserDefaults::setReadHookForTesting([&](const std::string& path) {
    // The counter rises only for this suite's file, and only its first read swaps in the newer
    // list. Replacing it on every read would leave the store forever behind.
    if (path == suiteFile("settings").string() && reads++ == 0) {
      replaceFile(suiteFile("settings"), {{"a", "mine"}, {"b", "theirs"}, {"c", "late"}});
    }
  });
  EXPECT_EQ(defaults->objectForKey("b"), PropertyList("theirs"));
  NSUserDefaults::setReadHookForTesting(nullptr);
  EXPECT_EQ(reads, 1);

  // This write must first notice that the file it read has since been replaced. Built on the older
  // list alone, it would drop "c", the key that arrived during the read.
  defaults->setObject("again", "d");
  auto stored = CoreFoundation::propertyListFromData(Foundation::Data::fromString(contents(suiteFile("settings"))));
  ASSERT_TRUE(stored);
  PropertyList::Dictionary expected{{"a", "mine"}, {"b", "theirs"}, {"c", "late"}, {"d", "again"}};
  EXPECT_EQ(*stored, PropertyList(expected));
  EXPECT_EQ(defaults->dictionaryRepresentation(), expected);
}

TEST_F(NSUserDefaultsTest, TwoProgramsWritingOneSuiteLoseNoKey) {
  // In each round the second program reads while the first renames a newer
  // file in, then writes.
  constexpr int kRounds = 20;
  // Both programs are started before either is waited for, so that their writes overlap.
  WriterProgram pairs({kApp, "shared", "pairs", std::to_string(kRounds)});
  WriterProgram follow({kApp, "shared", "follow", std::to_string(kRounds)});
  // A status other than 0 covers a program that failed to start as well, since wait() then returns
  // -1.
  EXPECT_EQ(pairs.wait(), 0);
  EXPECT_EQ(follow.wait(), 0);

  auto values = NSUserDefaults::suite(kApp, "shared")->dictionaryRepresentation();
  std::vector<std::string> lost;
  // The first program leaves two keys a round, 40 for 20 rounds, and the second one key a round,
  // 20 in all.
  for (int n = 0; n < 2 * kRounds; ++n) {
    // Looking up a missing key adds a default value to this local copy. That value differs from
    // any number, so the key is listed as lost.
    if (values["pairs-" + std::to_string(n)] != PropertyList(Number::int64(n))) {
      lost.push_back("pairs-" + std::to_string(n));
    }
  }
  for (int n = 0; n < kRounds; ++n) {
    if (values["follow-" + std::to_string(n)] != PropertyList(Number::int64(n))) {
      lost.push_back("follow-" + std::to_string(n));
    }
  }
  EXPECT_EQ(lost, std::vector<std::string>{});
}

TEST_F(NSUserDefaultsTest, WhatIsNotARegularFileIsSetAsideWithoutBlocking) {
  fs::create_directories(folder_ / kApp);
  replaceFile(folder_ / "elsewhere.plist", {{"k", "elsewhere"}});
  // The type is what must be found at the place the entry was moved to, which shows that it was
  // moved as it is and not copied or followed.
  struct Case {
    const char* suite;
    std::function<void(const fs::path&)> make;
    fs::file_type type;
  };
  std::vector<Case> cases{
      {"pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"link", [&](const fs::path& path) { fs::create_symlink(folder_ / "elsewhere.plist", path); },
       fs::file_type::symlink},
      {"folder", [](const fs::path& path) { fs::create_directory(path); }, fs::file_type::directory},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.suite);
    auto file = suiteFile(item.suite);
    item.make(file);
    std::shared_ptr<NSUserDefaults> defaults;
    // Opening a FIFO for reading normally blocks until a writer comes, hence the bounded call. The
    // thread is joined inside, so the store it assigned can be used here.
    ASSERT_TRUE(returnsWithoutBlocking([&] { defaults = NSUserDefaults::suite(kApp, item.suite); }, file));
    ASSERT_TRUE(defaults);
    auto reports = defaults->takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, NSUserDefaults::Report::Kind::setAside);
    EXPECT_EQ(reports[0].detail, "not a regular file");
    // symlink_status does not follow links: for the link case it has to see the link itself and
    // not the regular file behind it.
    EXPECT_EQ(fs::symlink_status(reports[0].path).type(), item.type);
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    // With the odd entry moved away the name is free, so the write makes a regular file there and
    // reports nothing.
    defaults->setObject("fresh", "k");
    EXPECT_TRUE(defaults->takeReports().empty());
    EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
  }
  EXPECT_EQ(NSUserDefaults::suite(kApp, "link")->objectForKey("k"), PropertyList("fresh"));
  replaceFile(folder_ / "expected.plist", {{"k", "elsewhere"}});
  // The file behind the link must still have its first contents. A newly written list of the same
  // values serves for comparison, as equal values give equal bytes.
  EXPECT_EQ(contents(folder_ / "elsewhere.plist"), contents(folder_ / "expected.plist"));
}

TEST_F(NSUserDefaultsTest, AnotherSuiteIsServedWhileOneReadsItsFile) {
  fs::create_directories(folder_ / kApp);
  replaceFile(suiteFile("slow"), {{"k", "slow"}});
  // Two signals in opposite directions: "reading" tells the test that the slow suite is inside its
  // read, and "release" lets that read finish.
  tolvane::testing::Event reading;
  tolvane::testing::Event release;
  NSUserDefaults::setReadHookForTesting([&](const std::string& path) {
    // The hook sees reads of other suites too and must let them pass, or the second suite would be
    // held up by the test itself.
    if (path != suiteFile("slow").string()) return;
    reading.notify();
    // Longer than the test's own wait below, so that a suite held up by
    // this one fails the test rather than passing late.
    release.wait(2 * tolvane::testing::kWaitBound);
  });
  std::shared_ptr<NSUserDefaults> slow;
  std::thread slowThread([&] { slow = NSUserDefaults::suite(kApp, "slow"); });
  ASSERT_TRUE(reading.wait());

  tolvane::testing::Event served;
  std::optional<PropertyList> stored;
  std::thread otherThread([&] {
    auto other = NSUserDefaults::suite(kApp, "other");
    other->setObject("other", "k");
    stored = other->objectForKey("k");
    served.notify();
  });
  // The result is kept and checked after both threads are joined, so a failure cannot leave a
  // running thread behind. The release has to come before the joins, or the slow thread would sit
  // out its whole wait.
  bool inTime = served.wait();
  release.notify();
  otherThread.join();
  slowThread.join();
  // Cleared after the slow thread has ended, since the hook uses this test's local events.
  NSUserDefaults::setReadHookForTesting(nullptr);
  EXPECT_TRUE(inTime);
  EXPECT_EQ(stored, PropertyList("other"));
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->objectForKey("k"), PropertyList("slow"));
}

TEST_F(NSUserDefaultsTest, AFileOfUpTo16MiBIsReadAndALargerOneSetAside) {
  fs::create_directories(folder_ / kApp);
  constexpr std::size_t kLimit = std::size_t{16} * 1024 * 1024;
  // The last accepted size, 16777216 bytes, and the first refused one, a single byte more.
  for (std::size_t size : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(size);
    std::string suite = "size-" + std::to_string(size);
    auto values = valuesOfFileSize(size);
    replaceFile(suiteFile(suite.c_str()), values);
    // Guards the size helper: if its estimate were off by a byte, the two cases would no longer
    // sit on either side of the limit.
    ASSERT_EQ(fs::file_size(suiteFile(suite.c_str())), size);
    auto defaults = NSUserDefaults::suite(kApp, suite);
    auto reports = defaults->takeReports();
    if (size == kLimit) {
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(defaults->dictionaryRepresentation(), values);
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].kind, NSUserDefaults::Report::Kind::setAside);
      EXPECT_EQ(reports[0].detail, "larger than 16 MiB");
      EXPECT_EQ(fs::file_size(reports[0].path), size);
      EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
      // Setting aside moves the file, so its usual name is free again.
      EXPECT_FALSE(fs::exists(suiteFile(suite.c_str())));
    }
  }
  // A sparse file of 256 MiB is set aside without being read.
  {
    // Growing an empty file with ftruncate gives it a size of 268435456 bytes without writing
    // data, which keeps the test quick.
    int fd = ::open(suiteFile("sparse").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 256L * 1024 * 1024), 0);
    ::close(fd);
  }
  auto reports = NSUserDefaults::suite(kApp, "sparse")->takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].detail, "larger than 16 MiB");
}

TEST_F(NSUserDefaultsTest, NoWriteMakesAFileAbove16MiB) {
  constexpr std::size_t kLimit = std::size_t{16} * 1024 * 1024;
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  auto largest = valuesOfFileSize(kLimit);
  // Copies the data out, because it is compared again after the failed write.
  auto blob = *largest.at("blob").get<Foundation::Data>();
  defaults->setObject(blob, "blob");
  EXPECT_TRUE(defaults->takeReports().empty());
  EXPECT_EQ(fs::file_size(suiteFile("settings")), kLimit);

  std::vector<std::uint8_t> bytes(blob.begin(), blob.end());
  // One more byte of data makes the file exactly one byte too long, as the count in front of it
  // keeps its width.
  bytes.push_back(0x5A);
  defaults->setObject(Foundation::Data(bytes), "blob");
  auto reports = defaults->takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, NSUserDefaults::Report::Kind::writeFailed);
  EXPECT_EQ(reports[0].detail, "larger than 16 MiB");
  // The refused write leaves the earlier file whole, and the next line checks that the store still
  // returns the earlier value too.
  EXPECT_EQ(fs::file_size(suiteFile("settings")), kLimit);
  EXPECT_EQ(defaults->objectForKey("blob"), PropertyList(blob));
}

// The system-wide file the standard defaults fall back on.
fs::path globalFile(const fs::path& config) { return config / ".GlobalPreferences" / ".GlobalPreferences.plist"; }

TEST_F(NSUserDefaultsTest, TheStandardDefaultsFallBackOnTheGlobalDomainAndWinWithTheirOwn) {
  fs::create_directories(folder_ / ".GlobalPreferences");
  // One key exists only here and one is also set by the application below, so both the fallback
  // and the override are covered.
  replaceFile(globalFile(folder_.path()), {{"AppleInterfaceStyle", "Dark"}, {"Shared", "global"}});
  auto defaults = NSUserDefaults::standard(kApp);
  EXPECT_EQ(defaults->objectForKey("AppleInterfaceStyle"), PropertyList("Dark"));
  EXPECT_FALSE(defaults->objectForKey("Nowhere"));
  defaults->setObject(PropertyList("own"), "Shared");
  EXPECT_EQ(defaults->objectForKey("Shared"), PropertyList("own"));
  // Removing the own value shows the global one again.
  defaults->removeObjectForKey("Shared");
  EXPECT_EQ(defaults->objectForKey("Shared"), PropertyList("global"));
  // A change of the global file is seen at the next read.
  replaceFile(globalFile(folder_.path()), {{"AppleInterfaceStyle", "Light"}});
  // The store is still the one made before the replacement, so it has to check the global file
  // again and not keep its first copy.
  EXPECT_EQ(defaults->objectForKey("AppleInterfaceStyle"), PropertyList("Light"));
  // The suite's own entries are its own.
  EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
  // Another application's suite is no standard defaults and has only its own.
  EXPECT_FALSE(NSUserDefaults::suite("com.example.other", "settings")->objectForKey("AppleInterfaceStyle"));
}

TEST_F(NSUserDefaultsTest, WritesOfTheStandardDefaultsNeverReachTheGlobalFile) {
  fs::create_directories(folder_ / ".GlobalPreferences");
  replaceFile(globalFile(folder_.path()), {{"AppleInterfaceStyle", "Dark"}});
  auto before = contents(globalFile(folder_.path()));
  auto defaults = NSUserDefaults::standard(kApp);
  defaults->setObject(PropertyList("Light"), "AppleInterfaceStyle");
  defaults->setObject(PropertyList("x"), "New");
  // Removing the key touches the application's own entry alone; the global entry of the same name
  // stays, as the last check shows.
  defaults->removeObjectForKey("AppleInterfaceStyle");
  EXPECT_EQ(contents(globalFile(folder_.path())), before);
  // The application's list keeps just the key it still owns, without the global one it can read.
  EXPECT_EQ(defaults->dictionaryRepresentation(), (PropertyList::Dictionary{{"New", "x"}}));
  EXPECT_EQ(NSUserDefaults::suite(".GlobalPreferences", ".GlobalPreferences")->dictionaryRepresentation(),
            (PropertyList::Dictionary{{"AppleInterfaceStyle", "Dark"}}));
}

TEST_F(NSUserDefaultsTest, AMissingOrUnusableGlobalFileReadsAsNothing) {
  // Each case makes, or leaves out, something at the global file's path from which no values can
  // be read.
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
      {"missing", [](const fs::path&) {}},
      {"not a property list", [](const fs::path& path) { std::ofstream(path) << "not a list"; }},
      {"not a dictionary",
       [](const fs::path& path) {
         // A well-formed list whose root is text: it can be read, but it has no keys to look up.
         auto bytes =
             CoreFoundation::propertyListData(PropertyList("Dark"), CoreFoundation::PropertyListFormat::binary);
         std::ofstream(path, std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
       }},
      {"a folder", [](const fs::path& path) { fs::create_directory(path); }},
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    // Every case gets a configuration folder of its own in place of the fixture's, so nothing
    // stored by the case before is found.
    tolvane::testing::TemporaryFolder config;
    tolvane::testing::ScopedEnvironment environment("XDG_CONFIG_HOME", config.path().c_str());
    fs::create_directories(config / ".GlobalPreferences");
    make(globalFile(config.path()));
    auto defaults = NSUserDefaults::standard(kApp);
    // The application's own values must go on working whatever stands in the global file's place.
    defaults->setObject(PropertyList("own"), "Own");
    EXPECT_FALSE(defaults->objectForKey("AppleInterfaceStyle"));
    EXPECT_EQ(defaults->objectForKey("Own"), PropertyList("own"));
  }
}

TEST_F(NSUserDefaultsTest, ForcedValuesWinOverTheSuitesOwnAndTheirChangesReachTheKeysObservers) {
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  auto recorder = std::make_shared<Recorder>();
  auto other = std::make_shared<Recorder>();
  defaults->addObserver(recorder, "Domain", Foundation::NSKeyValueObservingOptionNew, nullptr);
  // A second observer on a key that is never forced shows that the layer's changes go to the keys
  // they concern.
  defaults->addObserver(other, "Other", Foundation::NSKeyValueObservingOptionNew, nullptr);
  defaults->setObject(PropertyList("user"), "Domain");
  defaults->setObject(PropertyList("x"), "Other");
  EXPECT_FALSE(defaults->objectIsForcedForKey("Domain"));

  // Forcing changes what a read returns but not the suite's own entry, which stays underneath and
  // comes back when the layer is emptied.
  defaults->setManagedValues({{"Domain", "managed"}});
  EXPECT_TRUE(defaults->objectIsForcedForKey("Domain"));
  EXPECT_FALSE(defaults->objectIsForcedForKey("Other"));
  EXPECT_EQ(defaults->objectForKey("Domain"), PropertyList("managed"));
  EXPECT_EQ(std::any_cast<PropertyList>(defaults->valueForKey("Domain")), PropertyList("managed"));
  // The program cannot change a forced value, and the layer is not its own.
  defaults->setObject(PropertyList("user again"), "Domain");
  EXPECT_EQ(defaults->objectForKey("Domain"), PropertyList("managed"));
  // The write under the forced value is kept in the suite's own entries although reads do not show
  // it yet.
  EXPECT_EQ(defaults->dictionaryRepresentation().at("Domain"), PropertyList("user again"));
  // The same layer again changes nothing; an empty one frees the key.
  defaults->setManagedValues({{"Domain", "managed"}});
  defaults->setManagedValues({});
  EXPECT_FALSE(defaults->objectIsForcedForKey("Domain"));
  EXPECT_EQ(defaults->objectForKey("Domain"), PropertyList("user again"));

  // "managed" is listed twice: once for the forcing, and once for the write under it, which is
  // announced with the value a read returns. Handing over the same layer again adds no entry.
  std::vector<std::optional<PropertyList>> expected{PropertyList("user"), PropertyList("managed"),
                                                    PropertyList("managed"), PropertyList("user again")};
  EXPECT_EQ(recorder->values, expected);
  EXPECT_EQ(other->values, (std::vector<std::optional<PropertyList>>{PropertyList("x")}));
  defaults->removeObserver(*recorder, "Domain");
  defaults->removeObserver(*other, "Other");
}

// A forced value belongs to the domain, not to the object it was handed to:
// the standard defaults made again after the first object went still force
// it, and a value the user set alone forces nothing.
TEST_F(NSUserDefaultsTest, AForcedValueOutlivesTheObjectItWasHandedTo) {
  {
    // Leaving the block lets go of the first object, so the later one cannot take the forced value
    // from it.
    auto first = NSUserDefaults::standard(kApp);
    first->setObject(PropertyList("user.example"), "UserOnly");
    first->setManagedValues({{"RequiredSignInDomain", "example.com"}});
  }
  auto later = NSUserDefaults::standard(kApp);
  EXPECT_TRUE(later->objectIsForcedForKey("RequiredSignInDomain"));
  EXPECT_EQ(later->objectForKey("RequiredSignInDomain"), PropertyList("example.com"));
  EXPECT_FALSE(later->objectIsForcedForKey("UserOnly"));
  EXPECT_EQ(later->objectForKey("UserOnly"), PropertyList("user.example"));
  // Another suite of the application has a layer of its own.
  EXPECT_FALSE(NSUserDefaults::suite(kApp, "other-suite")->objectIsForcedForKey("RequiredSignInDomain"));
  later->setManagedValues({});
  // The object is dropped before the last check, which shows that emptying the layer lasts beyond
  // it as well.
  later.reset();
  EXPECT_FALSE(NSUserDefaults::standard(kApp)->objectIsForcedForKey("RequiredSignInDomain"));
}

TEST_F(NSUserDefaultsTest, AManagedFileIsTrustedOnlyFromItsOwnerWhenNobodyElseMayWriteIt) {
  const PropertyList::Dictionary forced{{"RequiredSignInDomain", "example.com"}};
  auto write = [](const fs::path& path, const PropertyList& value, CoreFoundation::PropertyListFormat format) {
    auto bytes = CoreFoundation::propertyListData(value, format);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  };
  struct Case {
    const char* name;
    // Makes the folder's file "managed.plist"; the folder is 0755.
    std::function<void(const fs::path& folder)> make;
    // When false, the expected owner passed in is one above this user's number, so the file counts
    // as another's without any need to change its owner.
    bool ownOwner = true;
    bool trusted = true;
  };
  // Returns a maker for the given format. The format is captured by value, because the parameter
  // is gone by the time the maker runs; the other captures live as long as the test.
  auto good = [&](CoreFoundation::PropertyListFormat format) {
    return [&, format](const fs::path& folder) {
      write(folder / "managed.plist", PropertyList(forced), format);
      fs::permissions(folder / "managed.plist", fs::perms(0644));
    };
  };
  // Starts from the accepted file and changes nothing but the two modes, so a refusal comes from
  // the modes.
  auto withModes = [&](unsigned file, unsigned folderMode) {
    return [&, file, folderMode](const fs::path& folder) {
      good(CoreFoundation::PropertyListFormat::binary)(folder);
      fs::permissions(folder / "managed.plist", fs::perms(file));
      // The folder's mode is set last, since with 0555 an ordinary user could no longer make a
      // file in it.
      fs::permissions(folder, fs::perms(folderMode));
    };
  };
  const std::vector<Case> cases = {
      {"binary", good(CoreFoundation::PropertyListFormat::binary)},
      {"XML", good(CoreFoundation::PropertyListFormat::xml)},
      {"read-only for everyone", withModes(0444, 0555)},
      {"another owner", good(CoreFoundation::PropertyListFormat::binary), false, false},
      {"group may write the file", withModes(0664, 0755), true, false},
      {"others may write the file", withModes(0646, 0755), true, false},
      {"group may write the folder", withModes(0644, 0775), true, false},
      {"others may write the folder", withModes(0644, 0757), true, false},
      {"missing", [](const fs::path&) {}, true, false},
      {"not a dictionary",
       [&](const fs::path& folder) {
         write(folder / "managed.plist", PropertyList("example.com"), CoreFoundation::PropertyListFormat::binary);
       },
       true, false},
      {"not a property list", [](const fs::path& folder) { std::ofstream(folder / "managed.plist") << "x"; }, true,
       false},
      {"a link to a good file",
       [&](const fs::path& folder) {
         // The target holds the same values as the accepted cases and lies in the same folder, so
         // the link is what gets refused.
         write(folder / "real.plist", PropertyList(forced), CoreFoundation::PropertyListFormat::binary);
         fs::create_symlink(folder / "real.plist", folder / "managed.plist");
       },
       true, false},
      {"a FIFO", [](const fs::path& folder) { ASSERT_EQ(::mkfifo((folder / "managed.plist").c_str(), 0644), 0); }, true,
       false},
      {"a folder", [](const fs::path& folder) { fs::create_directory(folder / "managed.plist"); }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tolvane::testing::TemporaryFolder root;
    auto folder = root / "com.example.app";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0755));
    c.make(folder);
    uid_t owner = c.ownOwner ? ::getuid() : ::getuid() + 1;
    auto read = NSUserDefaults::readManagedFile((folder / "managed.plist").string(), owner);
    if (c.trusted) {
      EXPECT_EQ(read, std::optional(forced));
    } else {
      EXPECT_EQ(read, std::nullopt);
    }
    // Gives the owner write permission again, without which the temporary folder could not be
    // emptied after the 0555 case.
    fs::permissions(folder, fs::perms(0755));
  }
  // A link in place of the folder is not followed.
  tolvane::testing::TemporaryFolder root;
  fs::create_directory(root / "real");
  // The list behind the link is a good one and reading it directly is covered above; here only the
  // folder in its path is a link.
  write(root / "real" / "managed.plist", PropertyList(forced), CoreFoundation::PropertyListFormat::binary);
  fs::create_directory_symlink(root / "real", root / "com.example.app");
  EXPECT_EQ(NSUserDefaults::readManagedFile((root / "com.example.app" / "managed.plist").string(), ::getuid()),
            std::nullopt);
}

}  // namespace

namespace {

TEST_F(NSUserDefaultsTest, RegisteredValuesAreReadAfterEveryOtherDomainAndNeverWritten) {
  fs::create_directories(folder_ / ".GlobalPreferences");
  replaceFile(globalFile(folder_.path()), {{"Shared", "global"}});
  auto defaults = NSUserDefaults::standard(kApp);
  // Of the three keys one is registered alone, one is also in the global file and one gets a value
  // of its own later, so every step of the order is tested.
  defaults->registerDefaults({{"WebGrammarCheckingEnabled", false}, {"Shared", "registered"}, {"Own", "registered"}});
  EXPECT_EQ(defaults->objectForKey("WebGrammarCheckingEnabled"), PropertyList(false));
  // The global domain and the suite's own values win over the registration.
  EXPECT_EQ(defaults->objectForKey("Shared"), PropertyList("global"));
  defaults->setObject(PropertyList("own"), "Own");
  EXPECT_EQ(defaults->objectForKey("Own"), PropertyList("own"));
  defaults->removeObjectForKey("Own");
  // With the suite's own value gone and no global one, the registered value shows again.
  EXPECT_EQ(defaults->objectForKey("Own"), PropertyList("registered"));
  // A forced value wins too.
  defaults->setManagedValues({{"WebGrammarCheckingEnabled", true}});
  EXPECT_EQ(defaults->objectForKey("WebGrammarCheckingEnabled"), PropertyList(true));
  defaults->setManagedValues({});
  // A later registration replaces the earlier one.
  defaults->registerDefaults({{"WebGrammarCheckingEnabled", "again"}});
  EXPECT_EQ(defaults->objectForKey("WebGrammarCheckingEnabled"), PropertyList("again"));
  // Nothing registered reaches the file or the suite's own entries.
  EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
  // The file may exist, because "Own" was written to it above. A binary list holds an ASCII key as
  // its plain characters, so searching the bytes for the name is enough.
  EXPECT_FALSE(fs::exists(defaults->path()) &&
               contents(defaults->path()).find("WebGrammarCheckingEnabled") != std::string::npos);
}

}  // namespace
