// The backend's four reads: the keychain asked only for a named account,
// a missing item an empty reply with one info record, other failures
// passed on, pages refused; a defaults domain as compact JSON (dates, data
// at any depth), never-written and unsafe names empty, values JSON cannot
// hold refused; the seed stable.
#include "TolvaneDesktopApp/SystemHandlers/EarlierEditionReadHandlers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SecurityTesting/InMemoryKeychain.hpp"
#include "SharingHandlersFixture.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using CoreFoundation::PropertyList;
using Security::testing::InMemoryKeychain;

class EarlierEditionReadsTest : public SharingHandlersFixture {
 protected:
  EarlierEditionReadsTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    SystemHandlers::Environment environment;
    environment.keychain = [store = store_, group = group_] { return Keychain(store, group); };
    install(std::move(environment));
  }

  // Writes `domain` as the stored file of the domain `name`.
  void store(const std::string& name, const PropertyList& domain) {
    auto folder = config_ / name;
    std::filesystem::create_directories(folder);
    auto bytes = CoreFoundation::propertyListData(domain, CoreFoundation::PropertyListFormat::binary);
    ASSERT_TRUE(bytes);
    std::ofstream(folder / (name + ".plist"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->bytes().data()), static_cast<std::streamsize>(bytes->size()));
  }
  int logged(const std::string& text) {
    int count = 0;
    for (const auto& line : logging_.systemLog().texts()) count += line.find(text) != std::string::npos;
    return count;
  }

  LoggingScope logging_;
  std::shared_ptr<InMemoryKeychain> store_ = std::make_shared<InMemoryKeychain>();
  std::optional<std::string> group_ = std::string("TEAM.com.tolvane.shared");
};

Foundation::Data bytesOf(std::string_view text) {
  return Foundation::Data(std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST_F(EarlierEditionReadsTest, AnEmptyAccountIsEmptyWithoutAskingTheKeychain) {
  for (const auto* method : {"system.readClassicKeychainValue", "system.readSharedKeychainValue"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(call(method, R"({"service": "anything", "account": ""})").json, "{}");
    EXPECT_EQ(call(method, R"({"service": "", "account": ""})").json, "{}");
  }
  EXPECT_TRUE(store_->calls().empty());
}

TEST_F(EarlierEditionReadsTest, AStoredItemIsItsValueFromItsOwnKeychain) {
  store_->setItem({std::nullopt, "Tolvane", "token"}, bytesOf("classic secret"));
  store_->setItem({group_, "com.tolvane.shared", "token"}, bytesOf("shared secret"));
  EXPECT_EQ(call("system.readClassicKeychainValue", R"({"service": "Tolvane", "account": "token"})").json,
            R"({"value":"classic secret"})");
  EXPECT_EQ(call("system.readSharedKeychainValue", R"({"service": "com.tolvane.shared", "account": "token"})").json,
            R"({"value":"shared secret"})");
  // Each reads its own store only.
  EXPECT_EQ(call("system.readClassicKeychainValue", R"({"service": "com.tolvane.shared", "account": "token"})").json,
            "{}");
  // Values are never logged.
  EXPECT_EQ(logged("secret"), 0);
}

TEST_F(EarlierEditionReadsTest, AMissingItemIsEmptyWithOneInfoRecordNamingServiceAndAccount) {
  struct Row {
    std::string method;
    std::string message;
  };
  for (const auto& row : std::vector<Row>{{"system.readClassicKeychainValue", "Classic keychain item not found"},
                                          {"system.readSharedKeychainValue", "Shared keychain item not found"}}) {
    SCOPED_TRACE(row.method);
    EXPECT_EQ(call(row.method, R"({"service": "svc-name", "account": "acct-name"})").json, "{}");
    EXPECT_EQ(logged(row.message), 1);
    int named = 0;
    for (const auto& line : logging_.systemLog().texts()) {
      if (line.find(row.message) == std::string::npos) continue;
      named += line.find("svc-name") != std::string::npos && line.find("acct-name") != std::string::npos &&
               line.find("Service") != std::string::npos && line.find("Account") != std::string::npos;
    }
    EXPECT_EQ(named, 1);
  }
}

TEST_F(EarlierEditionReadsTest, ASharedReadWithoutASharedGroupIsAMissingItem) {
  SystemHandlers::Environment environment;
  environment.keychain = [store = store_] { return Keychain(store, std::optional<std::string>()); };
  install(std::move(environment));
  EXPECT_EQ(call("system.readSharedKeychainValue", R"({"service": "s", "account": "a"})").json, "{}");
  EXPECT_EQ(logged("Shared keychain item not found"), 1);
}

TEST_F(EarlierEditionReadsTest, OtherKeychainFailuresAreTheReply) {
  store_->setItem({std::nullopt, "Tolvane", "binary"}, Foundation::Data(std::vector<std::uint8_t>{0xff, 0xfe, 0x00}));
  EXPECT_EQ(call("system.readClassicKeychainValue", R"({"service": "Tolvane", "account": "binary"})").error,
            "Cannot present data as a string");
  store_->failNext(InMemoryKeychain::Operation::copyMatching, -25308);
  auto failed = call("system.readClassicKeychainValue", R"({"service": "Tolvane", "account": "other"})");
  ASSERT_TRUE(failed.error);
  EXPECT_NE(failed.error->find("Cannot read an item from the Keychain"), std::string::npos) << *failed.error;
  EXPECT_EQ(logged("Classic keychain item not found"), 0);
}

TEST_F(EarlierEditionReadsTest, APageIsRefusedForEveryRead) {
  auto page = IPCComponent::frontend(FrontendIdentifier::main);
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"system.getDeviceTagFallbackSeed", "null"},
      {"system.readClassicKeychainValue", R"({"service": "s", "account": "a"})"},
      {"system.readSharedKeychainValue", R"({"service": "s", "account": "a"})"},
      {"system.readClassicUserDefaults", R"({})"},
  };
  for (const auto& [method, data] : calls) {
    SCOPED_TRACE(method);
    EXPECT_EQ(call(method, data, page).error, "Unexpected source: frontend:main");
  }
  EXPECT_TRUE(store_->calls().empty());
}

TEST_F(EarlierEditionReadsTest, TheSeedIsTheSameOnEveryCall) {
  auto first = call("system.getDeviceTagFallbackSeed");
  ASSERT_TRUE(first.json) << first.error.value_or("");
  EXPECT_GT(first.json->size(), 2U);
  EXPECT_EQ(call("system.getDeviceTagFallbackSeed").json, first.json);
  EXPECT_EQ(logged(first.json->substr(1, first.json->size() - 2)), 0);
}

TEST_F(EarlierEditionReadsTest, WithoutASuiteNameTheApplicationsOwnDomainIsRead) {
  store("com.tolvane.tests", PropertyList::Dictionary{{"b", PropertyList(true)},
                                                      {"a", PropertyList(std::string("x/y"))},
                                                      {"n", CoreFoundation::Number::int64(-3)}});
  EXPECT_EQ(call("system.readClassicUserDefaults", "{}").json, R"({"json":"{\"a\":\"x\\\/y\",\"b\":true,\"n\":-3}"})");
  EXPECT_EQ(call("system.readClassicUserDefaults", R"({"suiteName": null})").json,
            call("system.readClassicUserDefaults", "{}").json);
}

TEST_F(EarlierEditionReadsTest, OnlyTheSuitesOwnStoredValuesAreRead) {
  store("com.example.old", PropertyList::Dictionary{{"own", PropertyList(std::string("yes"))}});
  store(std::string(Foundation::NSUserDefaults::kGlobalDomain),
        PropertyList::Dictionary{{"AppleInterfaceStyle", PropertyList(std::string("Dark"))}});
  EXPECT_EQ(call("system.readClassicUserDefaults", R"({"suiteName": "com.example.old"})").json,
            R"({"json":"{\"own\":\"yes\"}"})");
  EXPECT_EQ(call("system.readClassicUserDefaults", R"({"suiteName": "com.example.never"})").json, "{}");
  EXPECT_FALSE(std::filesystem::exists(config_ / "com.example.never"));
}

TEST_F(EarlierEditionReadsTest, DatesAndDataAreTextAtAnyDepth) {
  auto date = Foundation::Date::fromTimeIntervalSince1970(1700000000.75);
  PropertyList::Dictionary inner{{"when", PropertyList(date)}, {"bytes", PropertyList(bytesOf("hi!"))}};
  store("com.example.old", PropertyList::Dictionary{
                               {"list", PropertyList(PropertyList::Array{PropertyList(date), PropertyList(inner)})},
                               {"top", PropertyList(bytesOf(std::string(100, 'z')))},
                           });
  auto reply = call("system.readClassicUserDefaults", R"({"suiteName": "com.example.old"})");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  auto snapshot = json(json(*reply.json).at("json").as_string());
  EXPECT_EQ(snapshot.at("list").at(0), "2023-11-14T22:13:20Z");
  EXPECT_EQ(snapshot.at("list").at(1).at("when"), "2023-11-14T22:13:20Z");
  EXPECT_EQ(snapshot.at("list").at(1).at("bytes"), "aGkh");
  // Base64 without line breaks, however long.
  std::string top(snapshot.at("top").as_string());
  EXPECT_EQ(top.find('\n'), std::string::npos);
  EXPECT_EQ(top.size(), 136U);
}

TEST_F(EarlierEditionReadsTest, AValueJSONCannotHoldIsTheInvalidSnapshotError) {
  for (double number : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(number);
    store("com.example.old", PropertyList::Dictionary{{"f", CoreFoundation::Number::float64(number)}});
    EXPECT_EQ(call("system.readClassicUserDefaults", R"({"suiteName": "com.example.old"})").error,
              "Classic UserDefaults snapshot is not valid JSON");
  }
  EXPECT_EQ(logged("Classic UserDefaults snapshot"), 0);
}

TEST_F(EarlierEditionReadsTest, UnsafeSuiteNamesReadNoFile) {
  store("x", PropertyList::Dictionary{{"k", PropertyList(std::string("v"))}});
  for (const auto* name : {"../x", "a/b", "..", ".", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call("system.readClassicUserDefaults", std::string(R"({"suiteName": ")") + name + "\"}").json, "{}");
  }
  // A link in a domain's place is not followed.
  std::filesystem::create_directory_symlink(config_ / "x", config_ / "linked");
  EXPECT_EQ(call("system.readClassicUserDefaults", R"({"suiteName": "linked"})").json, "{}");
}

TEST_F(EarlierEditionReadsTest, DeepNestingStopsAtTheJSONLimit) {
  auto nested = [](int depth) {
    PropertyList value(std::string("leaf"));
    for (int level = 0; level < depth; ++level) value = PropertyList(PropertyList::Array{value});
    return PropertyList::Dictionary{{"deep", value}};
  };
  // The domain's values start at depth 1: 255 arrays and a leaf fit in 256.
  EXPECT_NO_THROW(SystemHandlers::userDefaultsSnapshotJSON(nested(255)));
  try {
    SystemHandlers::userDefaultsSnapshotJSON(nested(256));
    ADD_FAILURE() << "no error";
  } catch (const Foundation::Error& error) {
    EXPECT_EQ(error.localizedDescription(), "Classic UserDefaults snapshot is not valid JSON");
  }
  EXPECT_THROW(SystemHandlers::userDefaultsSnapshotJSON(nested(300)), Foundation::Error);
  // A stored file nested 300 deep is no domain the reader takes: nothing.
  auto folder = config_ / "com.example.deep";
  std::filesystem::create_directories(folder);
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>deep</key>";
  for (int level = 0; level < 300; ++level) xml += "<array>";
  for (int level = 0; level < 300; ++level) xml += "</array>";
  xml += "</dict></plist>";
  std::ofstream(folder / "com.example.deep.plist") << xml;
  EXPECT_EQ(call("system.readClassicUserDefaults", R"({"suiteName": "com.example.deep"})").json, "{}");
}

TEST_F(EarlierEditionReadsTest, MissingOrIllTypedKeysFailDecoding) {
  EXPECT_EQ(call("system.readClassicKeychainValue", R"({"service": "s"})").error, "Failed to decode request");
  EXPECT_EQ(call("system.readSharedKeychainValue", R"({"account": "a"})").error, "Failed to decode request");
  EXPECT_EQ(call("system.readClassicKeychainValue", R"({"service": "s", "account": 1})").error,
            "Failed to decode request");
  EXPECT_EQ(call("system.readClassicUserDefaults", R"({"suiteName": 5})").error, "Failed to decode request");
  EXPECT_TRUE(store_->calls().empty());
}

}  // namespace
}  // namespace tolvane::testing
