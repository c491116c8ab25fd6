// The sign-in policy request, the haptic feedback names and the defaults
// change notification.
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "Foundation/NSNull.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SystemHandlersFixture.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPolicyHandlers.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"

namespace tolvane::testing {
namespace {

using CoreFoundation::PropertyList;

class SystemSignInPolicyTest : public SystemHandlersFixture {
 protected:
  // The defaults are those of the application's own identifier, the same ones the policy request
  // consults.
  SystemSignInPolicyTest() : defaults_(Foundation::NSUserDefaults::standard(ReverseDNS::current().rawValue())) {}
  // The forced and the ordinary value are both removed, since the defaults outlive the test and a
  // leftover in either place would show up in the next one.
  ~SystemSignInPolicyTest() override {
    defaults_->setManagedValues({});
    defaults_->removeObjectForKey("RequiredSignInDomain");
  }
  std::shared_ptr<Foundation::NSUserDefaults> defaults_;
};

// The steps run in order: trim, drop one leading at sign, lower the case, and treat an empty rest
// as no domain. The order shows in "@ x", where the space comes to the front only after the
// trimming and so stays, and in "@@x", which loses just one sign.
TEST(SystemSignInDomainTest, TheDomainIsTrimmedBeforeItsAtSignGoes) {
  struct Case {
    std::string value;
    std::optional<std::string> domain;
  };
  for (const auto& each : std::vector<Case>{{" @Example.COM ", "example.com"},
                                            {"@@x", "@x"},
                                            {"@ x", " x"},
                                            {"@", std::nullopt},
                                            {" \t ", std::nullopt}}) {
    EXPECT_EQ(SystemHandlers::normalizedSignInDomain(each.value), each.domain) << each.value;
  }
}

// The same key is first set as a managed value and then as an ordinary one. The second reply is an
// empty object, with the key left out instead of null, although the ordinary value is a valid
// domain.
TEST_F(SystemSignInPolicyTest, OnlyAForcedValueIsThePolicy) {
  defaults_->setManagedValues({{"RequiredSignInDomain", PropertyList(" @Example.COM ")}});
  EXPECT_EQ(call("system.getManagedSignInPolicy"), success(R"({"requiredDomain":"example.com"})"));
  defaults_->setManagedValues({});
  defaults_->setObject(PropertyList("example.com"), "RequiredSignInDomain");
  EXPECT_EQ(call("system.getManagedSignInPolicy"), success("{}"));
}

class SystemHapticFeedbackTest : public SystemHandlersFixture {};

TEST_F(SystemHapticFeedbackTest, TheThreeNamesPerformTheirPatternsNow) {
  for (const std::string name : {"alignment", "generic", "level-change"}) {
    EXPECT_EQ(call("system.performHapticFeedback", R"({"pattern":")" + name + "\"}"), success()) << name;
  }
  // The feedback reaches the world through queued work, so the queue is drained before the records
  // are read.
  runUntilIdle();
  auto records = screens().haptics();
  ASSERT_EQ(records.size(), 3u);
  // The records come in the order of the calls, alignment, generic, level-change, hence 1, 0, 2.
  EXPECT_EQ(records[0].pattern, 1);
  EXPECT_EQ(records[1].pattern, 0);
  EXPECT_EQ(records[2].pattern, 2);
  for (const auto& record : records) EXPECT_EQ(record.performanceTime, 1);
}

// Names are matched exactly, including case, hyphen and trailing space. A string that is no known
// name gets InvalidPatternError, while a missing pattern or one that is not a string fails
// earlier, in decoding.
TEST_F(SystemHapticFeedbackTest, AnyOtherNameFailsAndPerformsNothing) {
  for (const std::string name : {"Generic", "levelchange", "", "level-change "}) {
    auto reply = call("system.performHapticFeedback", R"({"pattern":")" + name + "\"}");
    ASSERT_TRUE(reply.error) << name;
    EXPECT_NE(reply.error->find("InvalidPatternError"), std::string::npos) << *reply.error;
  }
  EXPECT_EQ(call("system.performHapticFeedback", "{}").error, "Failed to decode request");
  EXPECT_EQ(call("system.performHapticFeedback", R"({"pattern":2})").error, "Failed to decode request");
  // Draining the queue first gives a wrongly sent feedback the chance to arrive; otherwise the
  // check for none could pass too early.
  runUntilIdle();
  EXPECT_TRUE(screens().haptics().empty());
}

class UserDefaultsDidChangeTest : public SystemHandlersFixture {
 protected:
  UserDefaultsDidChangeTest() {
    token_ = Foundation::NotificationCenter::defaultCenter()->addObserver(
        Foundation::Notification::Name("tolvane_userDefaultsDidChange"), nullptr,
        [this](const Foundation::Notification& notification) { posted_.push_back(notification.userInfo()); });
  }
  // The observer's lambda holds `this`, so it has to be gone before posted_ is destroyed; the
  // destructor's body runs before the members go.
  ~UserDefaultsDidChangeTest() override { Foundation::NotificationCenter::defaultCenter()->removeObserver(*token_); }

  std::optional<Foundation::NotificationCenter::ObserverToken> token_;
  std::vector<Foundation::Notification::UserInfo> posted_;
};

// Even a key that looks like a real setting is posted as unknown, so observers cannot tell the
// keys apart by it. any_cast asks for the exact stored type and throws on any other, which makes
// the casts checks of their own.
TEST_F(UserDefaultsDidChangeTest, EveryKeyTextIsUnknownAndTheValueIsPassedWhole) {
  EXPECT_EQ(call("userDefaults.didChange", R"({"key":"KeepWindowVisibleOnResignKey","value":[1,"a",[true]]})"),
            success());
  EXPECT_EQ(call("userDefaults.didChange", R"({"key":"anything else","value":2.5})"), success());
  ASSERT_EQ(posted_.size(), 2u);
  for (const auto& info : posted_) {
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(std::any_cast<SystemHandlers::UserDefaultsKey>(info.at("key")), SystemHandlers::UserDefaultsKey::unknown);
  }
  using Value = UserDefaultsGetRequestOutput;
  const Value whole{Value::Array{Value{1L}, Value{std::string("a")}, Value{Value::Array{Value{true}}}}};
  EXPECT_EQ(std::any_cast<Value>(posted_[0].at("value")), whole);
  EXPECT_EQ(std::any_cast<Value>(posted_[1].at("value")), Value{2.5});
}

// A missing value and an explicit null are posted alike, and the "value" entry is present in both
// cases, so an observer may look it up without testing for it.
TEST_F(UserDefaultsDidChangeTest, NoValueIsTheNullObject) {
  EXPECT_EQ(call("userDefaults.didChange", R"({"key":"k"})"), success());
  EXPECT_EQ(call("userDefaults.didChange", R"({"key":"k","value":null})"), success());
  ASSERT_EQ(posted_.size(), 2u);
  for (const auto& info : posted_) {
    ASSERT_TRUE(info.contains("value"));
    EXPECT_NO_THROW((void)std::any_cast<Foundation::NSNull>(info.at("value")));
  }
}

TEST_F(UserDefaultsDidChangeTest, BadInputPostsNothing) {
  // 300 nested arrays round a single 1, with the brackets balanced: the text is well formed and
  // only its depth makes decoding fail.
  std::string deep(300, '[');
  deep += "1" + std::string(300, ']');
  // The other inputs lack the key, give it as a number, or pass an object as the value; arrays are
  // accepted at this place but objects are not.
  for (const auto& bad : {std::string("{}"), std::string(R"({"key":3})"), std::string(R"({"value":1})"),
                          std::string(R"({"key":"k","value":{"a":1}})"), R"({"key":"k","value":)" + deep + "}"}) {
    EXPECT_EQ(call("userDefaults.didChange", bad).error, "Failed to decode request") << bad.substr(0, 40);
  }
  EXPECT_TRUE(posted_.empty());
}

}  // namespace
}  // namespace tolvane::testing
