#include "TolvaneDesktopApp/Snippets/SystemSnippet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane {
namespace {

using CoreFoundation::Number;
using CoreFoundation::PropertyList;

constexpr const char* kNothing = "Nothing was received from the global persistent domain";
constexpr const char* kNotSnippets =
    "The global persistent domain object couldn't be transformed into a array of snippets";

// The global preferences file every program of the user shares.
std::shared_ptr<Foundation::NSUserDefaults> globalPreferences() {
  auto suite = Foundation::NSUserDefaults::suite(Foundation::NSUserDefaults::kGlobalDomain,
                                                 Foundation::NSUserDefaults::kGlobalDomain);
  EXPECT_NE(suite, nullptr);
  return suite;
}

PropertyList entry(PropertyList on, PropertyList replace) {
  return PropertyList::Dictionary{{"on", std::move(on)}, {"replace", std::move(replace)}, {"with", "ignored"}};
}

// The failure text of reading, or nothing when it succeeds.
std::optional<std::string> readFailure() {
  try {
    SystemSnippet::readAll();
  } catch (const TolvaneError& error) {
    return error.errorDescription();
  }
  return std::nullopt;
}

class SystemSnippetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    auto suite = globalPreferences();
    for (const auto& [key, value] : suite->dictionaryRepresentation()) suite->removeObjectForKey(key);
  }
  void store(PropertyList items) {
    globalPreferences()->setObject(std::move(items), "NSUserDictionaryReplacementItems");
  }
};

TEST_F(SystemSnippetTest, NoGlobalPreferencesOrNoKeyIsNothingReceived) {
  EXPECT_EQ(readFailure(), std::optional<std::string>(kNothing));
  globalPreferences()->setObject(true, "AppleSomethingElse");
  EXPECT_EQ(readFailure(), std::optional<std::string>(kNothing));
}

TEST_F(SystemSnippetTest, AValueThatIsNoArrayOfDictionariesCannotBeTransformed) {
  for (const auto& value : {PropertyList(PropertyList::Dictionary{{"replace", "a"}}), PropertyList(Number::int64(3)),
                            PropertyList(PropertyList::Array{entry(true, "omw"), "text"}), PropertyList("omw")}) {
    store(value);
    EXPECT_EQ(readFailure(), std::optional<std::string>(kNotSnippets));
  }
}

TEST_F(SystemSnippetTest, EntriesAreReadInOrderAndTheInvalidOnesSkipped) {
  store(PropertyList::Array{
      entry(true, "omw"),
      entry(false, "brb"),
      entry(Number::int64(1), "one"),
      entry(Number::int8(0), "zero"),
      entry(Number::int64(2), "two"),
      entry(Number::float64(1), "float"),
      entry("YES", "text"),
      PropertyList::Dictionary{{"replace", "noOn"}},
      PropertyList::Dictionary{{"on", true}},
      entry(true, ""),
      entry(true, Number::int64(5)),
      PropertyList::Dictionary{},
      entry(true, "omw"),
  });
  auto snippets = SystemSnippet::readAll();
  EXPECT_EQ(snippets,
            (std::vector<SystemSnippet>{{"omw", true}, {"brb", false}, {"one", true}, {"zero", false}, {"omw", true}}));
}

TEST_F(SystemSnippetTest, AnEmptyListIsNoFailure) {
  store(PropertyList::Array{});
  EXPECT_TRUE(SystemSnippet::readAll().empty());
}

TEST(SystemSnippetKeywordsTest, ReplacementsWithholdTheirKeywordsUnlessUnrestrictedSupersedes) {
  std::vector<KeywordSnippet> snippets{{"1", "A"}, {"2", "B"}, {"3", ""}};
  std::vector<SystemSnippet> system{{"A", false}};
  using Kind = SnippetActor::Configuration::Expansion::Kind;
  struct Case {
    Kind kind;
    bool supersede;
    std::set<std::string> expected;
  };
  for (const auto& c : {Case{Kind::afterDelimiter, false, {"B"}}, Case{Kind::afterDelimiter, true, {"B"}},
                        Case{Kind::immediately, false, {"B"}}, Case{Kind::immediately, true, {"A", "B"}}}) {
    SnippetActor::Configuration configuration;
    configuration.expansion.kind = c.kind;
    configuration.expansion.supersedesSystemSnippets = c.supersede;
    EXPECT_EQ(parserKeywords(snippets, keywordsOf(system), configuration), c.expected);
  }
}

}  // namespace
}  // namespace tolvane
