/*
 * Checks a typed key-value store whose suites are kept as files below the configuration folder.
 * Typed reads and writes go through keys, while storage() gives the raw property list, which the
 * tests use to plant undecodable entries and to see what was really stored. Problems that do not
 * reach the caller as an error or a missing value go to the log, so many tests also compare the
 * buffered messages. Each test has its own folder, and opening the same suite again reads what an
 * earlier store wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/Log.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace {

using namespace tolvane;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

constexpr const char* kDecodeFailure =
    "[kit-foundation] Failed to decode default value for key count with error The data couldn\u2019t be read because "
    "it isn\u2019t in the correct format.";

// A private configuration folder and a ring of log entries for each test.
class DefaultsTest : public ::testing::Test {
 protected:
  // The buffer has to be on before a store does anything, or its messages would be missed. Twenty
  // entries are more than a test here expects, so surplus messages show up as well.
  void SetUp() override { Log::setBufferLogs(Log::BufferSettings{20}); }

  // Each call opens the suite anew. The result is dereferenced unchecked, so the name must be one
  // that suite accepts.
  Defaults store(const char* suite = "settings") const { return *Defaults::suite(suite); }
  std::vector<std::string> messages() const {
    std::vector<std::string> result;
    // Gathering leaves the entries in the buffer; one test below reads them a second time to check
    // the level.
    for (const auto& entry : Log::gatherBufferedLogs()) result.push_back(entry.message);
    return result;
  }
  std::filesystem::path suiteFolder() const { return folder_ / ReverseDNS::current().rawValue(); }

  // The folder comes first because the environment variable on the next line takes its path.
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  tolvane::testing::LoggingScope logging_;
};

const Defaults::Key<long> kCount{"count"};
const Defaults::Key<bool> kEnabled{"enabled"};
const Defaults::Key<std::string> kName{"name"};

TEST_F(DefaultsTest, WritingNothingRemovesTheEntry) {
  auto defaults = store();
  defaults.setValue(kCount, std::optional<long>(3));
  EXPECT_EQ(defaults.value(kCount), 3);
  defaults.setValue(kCount, std::optional<long>());
  EXPECT_EQ(defaults.value(kCount), std::nullopt);
  // The raw look proves that the entry is gone, and not stored as some empty value that merely
  // decodes to nothing.
  EXPECT_FALSE(defaults.storage()->objectForKey("count"));
  EXPECT_EQ(defaults.value(kCount, [] { return 9L; }), 9);
  EXPECT_TRUE(messages().empty());
}

TEST_F(DefaultsTest, ValuesSurviveANewStore) {
  store().setValue(kName, std::optional<std::string>("Ada"));
  EXPECT_EQ(store().value(kName), "Ada");
  EXPECT_EQ(Defaults::suite("other")->value(kName), std::nullopt);
}

TEST_F(DefaultsTest, AnEntryThatDoesNotDecodeReadsNothingAndLogsEachRead) {
  auto defaults = store();
  defaults.storage()->setObject("many", "count");
  EXPECT_EQ(defaults.value(kCount), std::nullopt);
  EXPECT_EQ(defaults.value(kCount, [] { return 1L; }), 1);
  // Two reads leave two messages: a failure is reported each time and not just once per key. The
  // fallback hides it from the caller, so the log is the place where it shows.
  EXPECT_EQ(messages(), (std::vector<std::string>{kDecodeFailure, kDecodeFailure}));
  EXPECT_EQ(Log::gatherBufferedLogs().front().level, Log::Level::error);
  EXPECT_EQ(defaults.storage()->objectForKey("count"), PropertyList("many"));
}

TEST_F(DefaultsTest, GetThrowsTheDecodingErrorAndLogsNothing) {
  auto defaults = store();
  defaults.storage()->setObject("many", "count");
  // Unlike value, get hands the failure to the caller and therefore logs nothing. A missing entry
  // is no failure in either.
  EXPECT_THROW(defaults.get(kCount), DecodingError);
  EXPECT_EQ(defaults.get(kName), std::nullopt);
  EXPECT_TRUE(messages().empty());
}

TEST_F(DefaultsTest, OtherProgramsFormsAndNilElements) {
  auto defaults = store();
  // A stored integer 1 must read as true, since an entry need not have been written as a boolean.
  defaults.storage()->setObject(Number::int64(1), "enabled");
  EXPECT_EQ(defaults.value(kEnabled), true);
  const Defaults::Key<std::vector<std::optional<int>>> list{"list"};
  // A property list has no null, so the empty element is dropped and {1, nothing, 3} is stored as
  // {1, 3}. Positions after it shift, and the gap cannot be read back.
  defaults.setValue(list, std::optional<std::vector<std::optional<int>>>({1, std::nullopt, 3}));
  EXPECT_EQ(defaults.storage()->objectForKey("list"),
            PropertyList(PropertyList::Array{Number::int32(1), Number::int32(3)}));
}

TEST_F(DefaultsTest, AValueWithNothingToStoreIsLoggedAndKeepsTheEntry) {
  auto defaults = store();
  const Defaults::Key<std::optional<int>> nested{"nested"};
  defaults.setValue(nested, std::optional<std::optional<int>>(5));
  // The outer optional is set and the inner one is empty. That is a value that cannot be encoded,
  // not a request to remove, so the 5 stays and an error is logged; an empty outer optional would
  // remove the entry.
  defaults.setValue(nested, std::optional<std::optional<int>>(std::optional<int>()));
  EXPECT_EQ(defaults.storage()->objectForKey("nested"), PropertyList(Number::int32(5)));
  EXPECT_EQ(messages(), std::vector<std::string>{"[kit-foundation] Failed to encode default value for key nested "
                                                 "with error The data couldn\u2019t be written because it isn\u2019t "
                                                 "in the correct format."});
}

TEST_F(DefaultsTest, ModifyingAnUnreadableEntryToNothingRemovesIt) {
  auto defaults = store();
  defaults.storage()->setObject("many", "count");
  // An entry that does not decode is handed over as nothing. The closure leaves it so, and writing
  // nothing back removes the entry.
  defaults.modifyValue(kCount, [](std::optional<long>& value) { EXPECT_EQ(value, std::nullopt); });
  EXPECT_FALSE(defaults.storage()->objectForKey("count"));
  defaults.modifyValue(kCount, [](std::optional<long>& value) { value = 4; });
  defaults.modifyValue(kCount, [](std::optional<long>& value) { *value += 1; });
  EXPECT_EQ(defaults.value(kCount), 5);
}

TEST_F(DefaultsTest, ResetRemovesEveryEntry) {
  auto defaults = store();
  defaults.setValue(kCount, std::optional<long>(1));
  defaults.setValue(kName, std::optional<std::string>("x"));
  defaults.reset();
  EXPECT_TRUE(defaults.storage()->dictionaryRepresentation().empty());
  // A newly opened store is empty too, so the reset reached the file and not just the entries in
  // memory.
  EXPECT_TRUE(store().storage()->dictionaryRepresentation().empty());
}

TEST_F(DefaultsTest, TheWrapperReadsItsDefaultAndNeverRemoves) {
  Defaults::Value<long> withDefault(7, kCount);
  EXPECT_EQ(withDefault.wrappedValue(), 7);
  // With a default, assigning nothing stores that default, so the entry becomes 7.
  withDefault.setWrappedValue(std::nullopt);
  EXPECT_EQ(Defaults().storage()->objectForKey("count"), PropertyList(Number::int64(7)));
  Defaults::Value<long> plain(kCount);
  // Without a default, assigning nothing removes the entry. The first wrapper then reads 7 again,
  // this time from its default.
  plain.setWrappedValue(std::nullopt);
  EXPECT_EQ(plain.wrappedValue(), std::nullopt);
  EXPECT_EQ(withDefault.wrappedValue(), 7);
}

TEST_F(DefaultsTest, ASuiteNameThatIsNotOneComponentGivesNoStore) {
  // The suite name becomes a file name, so an empty name, a parent reference or a slash would not
  // name one file inside the folder.
  for (const char* name : {"", "..", "a/b"}) EXPECT_FALSE(Defaults::suite(name)) << name;
}

TEST_F(DefaultsTest, AnUnreadableFileIsSetAsideAndLogged) {
  std::filesystem::create_directories(suiteFolder());
  // The file has to be in place before the store is opened. Its content is no property list, so
  // the store starts out empty.
  std::ofstream(suiteFolder() / "settings.plist") << "garbage";
  auto defaults = store();
  EXPECT_EQ(defaults.value(kCount), std::nullopt);
  auto logged = messages();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("[kit-foundation] Unreadable defaults file was set aside", 0), 0u) << logged[0];
  bool keptAside = false;
  for (const auto& entry : std::filesystem::directory_iterator(suiteFolder())) {
    // Only the start of the name is compared, since the part after the hyphen is not fixed here.
    keptAside |= entry.path().filename().string().rfind("settings.plist.corrupt-", 0) == 0;
  }
  EXPECT_TRUE(keptAside);
}

TEST_F(DefaultsTest, AFailedWriteIsLoggedAndKeepsTheStoredValue) {
  auto defaults = store();
  defaults.setValue(kCount, std::optional<long>(1));
  // Imitates a full disk the way renameat reports it: the return value is -1 and errno holds the
  // reason.
  Foundation::NSUserDefaults::setRenameForTesting([](int, const char*, int, const char*) {
    errno = ENOSPC;
    return -1;
  });
  defaults.setValue(kCount, std::optional<long>(2));
  // The hook is removed before the checks, because a failing ASSERT leaves the test at once and
  // would keep it active for later tests.
  Foundation::NSUserDefaults::setRenameForTesting(nullptr);
  // The failed write of 2 must not linger in memory either, or the store would show a value that
  // its file does not hold.
  EXPECT_EQ(defaults.value(kCount), 1);
  auto logged = messages();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("[kit-foundation] Failed to write defaults file", 0), 0u) << logged[0];
}

TEST_F(DefaultsTest, ChangesOfAnEmptyKeyFinishAtOnce) {
  auto defaults = store();
  auto stream = defaults.changes(Defaults::Key<long>(""));
  // A stream that did not finish would keep next waiting, and the test would hang instead of
  // failing.
  EXPECT_EQ(
      tolvane::testing::runBlocking([stream]() -> Async<bool> { co_return (co_await stream.next()).has_value(); }),
      false);
}

TEST_F(DefaultsTest, NotificationsGiveEachNewValueDecoded) {
  auto defaults = store();
  // The stream is opened before the writes and read after them, so it has to keep the values in
  // between.
  auto stream = defaults.notifications(kCount);
  defaults.setValue(kCount, std::optional<long>(1));
  defaults.setValue(kCount, std::optional<long>(1));
  defaults.storage()->setObject("many", "count");
  defaults.setValue(kCount, std::optional<long>());
  auto received = tolvane::testing::runBlocking([stream]() -> Async<std::vector<std::optional<long>>> {
    std::vector<std::optional<long>> values;
    // Exactly three values are read, as waiting for a fourth could block. Dereferencing removes
    // the optional that marks the end of the stream; the inner one says whether there was a value.
    for (int i = 0; i < 3; ++i) values.push_back(*co_await stream.next());
    co_return values;
  });
  // Four writes give three values: the second 1 changes nothing and is skipped. "many" and the
  // removal both decode to nothing, yet both are reported, because the stored entry differs. The
  // undecodable one is not logged here, unlike with value.
  EXPECT_EQ(received, (std::vector<std::optional<long>>{1, std::nullopt, std::nullopt}));
  EXPECT_TRUE(messages().empty());
}

}  // namespace
