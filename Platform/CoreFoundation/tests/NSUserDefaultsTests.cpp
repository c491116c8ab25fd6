#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/NSUserDefaults.hpp"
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
  std::vector<std::optional<PropertyList>> values;
  void observeValueForKeyPath(std::optional<std::string_view>, const std::shared_ptr<NSObject>&,
                              const Foundation::NSKeyValueChangeDictionary* change, void*) override {
    const auto& value = change->at(std::string(Foundation::NSKeyValueChangeNewKey));
    values.push_back(value.has_value() ? std::optional(std::any_cast<PropertyList>(value)) : std::nullopt);
  }
};

std::string contents(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

unsigned permissions(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class NSUserDefaultsTest : public ::testing::Test {
 protected:
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  fs::path suiteFile(const char* suite) const { return folder_ / kApp / (std::string(suite) + ".plist"); }
};

TEST_F(NSUserDefaultsTest, UnsafeNamesGiveNoStore) {
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "/", "a/b", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_EQ(NSUserDefaults::suite(kApp, name), nullptr) << name;
    EXPECT_EQ(NSUserDefaults::suite(name, "settings"), nullptr) << name;
  }
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(NSUserDefaultsTest, ValuesSurviveANewStoreInPrivateFiles) {
  {
    auto defaults = NSUserDefaults::suite(kApp, "settings");
    ASSERT_TRUE(defaults);
    defaults->setObject(Number::int64(42), "answer");
    defaults->setObject(PropertyList(PropertyList::Array{"a", true}), "list");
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
  tolvane::testing::ScopedEnvironment relative("XDG_CONFIG_HOME", "relative/config");
  tolvane::testing::ScopedEnvironment home("HOME", folder_.path().c_str());
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->path(), (folder_ / ".config" / kApp / "settings.plist").string());
}

TEST_F(NSUserDefaultsTest, ALinkInPlaceOfTheApplicationFolderIsNotFollowed) {
  fs::create_directory(folder_ / "elsewhere");
  fs::create_directory_symlink(folder_ / "elsewhere", folder_ / kApp);
  EXPECT_EQ(NSUserDefaults::suite(kApp, "settings"), nullptr);
}

TEST_F(NSUserDefaultsTest, ObserversHearOnlyRealChangesAlsoFromAnotherProgram) {
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  auto recorder = std::make_shared<Recorder>();
  defaults->addObserver(recorder, "k", Foundation::NSKeyValueObservingOptionNew, nullptr);
  defaults->setObject("one", "k");
  defaults->setObject("one", "k");
  defaults->removeObjectForKey("other");
  defaults->setObject("x", "other");
  // Another program replaces the file, as this store writes it.
  auto bytes = CoreFoundation::propertyListData(PropertyList(PropertyList::Dictionary{{"k", "two"}, {"other", "x"}}),
                                                CoreFoundation::PropertyListFormat::binary);
  std::ofstream(folder_ / kApp / "incoming", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  fs::rename(folder_ / kApp / "incoming", suiteFile("settings"));
  EXPECT_EQ(defaults->objectForKey("other"), PropertyList("x"));
  defaults->removeObjectForKey("k");
  std::vector<std::optional<PropertyList>> expected{PropertyList("one"), PropertyList("two"), std::nullopt};
  EXPECT_EQ(recorder->values, expected);
  defaults->removeObserver(*recorder, "k");
}

TEST_F(NSUserDefaultsTest, AnUnreadableFileIsSetAsideAndReported) {
  fs::create_directories(folder_ / kApp);
  std::ofstream(suiteFile("settings")) << "not a property list";
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  ASSERT_TRUE(defaults);
  EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
  auto reports = defaults->takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, NSUserDefaults::Report::Kind::setAside);
  EXPECT_NE(reports[0].path, defaults->path());
  EXPECT_EQ(contents(reports[0].path), "not a property list");
  EXPECT_TRUE(defaults->takeReports().empty());
  defaults->setObject(true, "fresh");
  EXPECT_EQ(contents(reports[0].path), "not a property list");
}

TEST_F(NSUserDefaultsTest, AWriteThatFailsBeforeTheRenameLosesNothing) {
  auto defaults = NSUserDefaults::suite(kApp, "settings");
  defaults->setObject("kept", "k");
  auto before = contents(suiteFile("settings"));
  NSUserDefaults::setRenameForTesting([](int, const char*, int, const char*) {
    errno = EIO;
    return -1;
  });
  defaults->setObject("lost", "k");
  NSUserDefaults::setRenameForTesting(nullptr);
  EXPECT_EQ(contents(suiteFile("settings")), before);
  EXPECT_EQ(defaults->objectForKey("k"), PropertyList("kept"));
  auto reports = defaults->takeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, NSUserDefaults::Report::Kind::writeFailed);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_ / kApp)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"settings.plist", "settings.plist.lock"}));
}

}  // namespace
