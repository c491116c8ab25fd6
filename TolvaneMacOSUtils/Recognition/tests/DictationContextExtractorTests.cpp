#include "TolvaneMacOSUtils/Recognition/DictationContextExtractor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/TimeZone.hpp"
#include "NaturalLanguage/NLTagger.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"

namespace {

using tolvane::DictationContext;
using tolvane::DictationContextExtractor;
using namespace NaturalLanguage;

// A tagger that knows the tags of some words: every listed word is found in
// the text, in order, and tagged; the rest of the text gives no tokens.
struct FakeTagger final : TaggingEngine {
  std::vector<std::pair<std::string, std::optional<std::string>>> words;
  std::vector<NLTaggerOptions> asked;

  std::vector<NLTaggedToken> tags(std::string_view text, NLTokenUnit, NLTagScheme, NLTaggerOptions options) override {
    asked.push_back(options);
    std::vector<NLTaggedToken> tokens;
    std::size_t from = 0;
    for (const auto& [word, tag] : words) {
      auto at = text.find(word, from);
      if (at == std::string_view::npos) continue;
      tokens.push_back(NLTaggedToken{at, word.size(), tag});
      from = at + word.size();
    }
    return tokens;
  }
};

class DictationContextExtractorTest : public ::testing::Test {
 protected:
  DictationContextExtractorTest() {
    installTaggingEngine(tagger_);
    Foundation::TimeZone::setCurrentForTesting(Foundation::TimeZone::named("Europe/Berlin"));
  }
  ~DictationContextExtractorTest() override {
    installTaggingEngine(nullptr);
    Foundation::TimeZone::setCurrentForTesting(std::nullopt);
  }

  DictationContext make(const std::string& text, std::vector<std::pair<std::string, std::optional<std::string>>> words,
                        std::optional<std::string> app = std::nullopt) {
    tagger_->words = std::move(words);
    return DictationContextExtractor::make(text, std::move(app));
  }

  std::shared_ptr<FakeTagger> tagger_ = std::make_shared<FakeTagger>();
};

const std::string kPerson(NLTagPersonalName);
const std::string kPlace(NLTagPlaceName);
const std::string kOrganization(NLTagOrganizationName);
const std::string kNoun(NLTagNoun);
const std::string kAdjective(NLTagAdjective);
const std::string kVerb(NLTagVerb);

TEST_F(DictationContextExtractorTest, EmptyTextKeepsOnlyTheApplicationName) {
  auto context = make("", {{"x", kNoun}}, "Notes");
  EXPECT_EQ(context, (DictationContext{.frontmostAppName = "Notes"}));
  EXPECT_TRUE(tagger_->asked.empty());
}

TEST_F(DictationContextExtractorTest, TaggerIsAskedForWordsWithoutPunctuationOrWhitespaceAndJoinedNames) {
  make("Anna", {{"Anna", kPerson}});
  ASSERT_EQ(tagger_->asked.size(), 1U);
  EXPECT_EQ(tagger_->asked[0].rawValue, 22U);
}

TEST_F(DictationContextExtractorTest, TokensGoToTheirCategoryFirstSpellingWinsAndShortOrUntaggedOnesAreDropped) {
  auto context = make("Anna met ANNA and anna in Paris; Acme builds a red house, x. Hello", {{"Anna", kPerson},
                                                                                             {"met", kVerb},
                                                                                             {"ANNA", kPerson},
                                                                                             {"anna", kPerson},
                                                                                             {" Paris", kPlace},
                                                                                             {"Acme", kOrganization},
                                                                                             {"red", kAdjective},
                                                                                             {"house", kNoun},
                                                                                             {"x", kNoun},
                                                                                             {"Hello", std::nullopt}});
  EXPECT_EQ(context.personalNames, (std::vector<std::string>{"Anna"}));
  EXPECT_EQ(context.placeNames, (std::vector<std::string>{"Paris"}));
  EXPECT_EQ(context.organizationNames, (std::vector<std::string>{"Acme"}));
  EXPECT_EQ(context.otherTerms, (std::vector<std::string>{"red", "house"}));
}

TEST_F(DictationContextExtractorTest, AWordInTwoCategoriesStaysInTheFirstOfPersonsOrganisationsPlacesTerms) {
  // "Jordan" first as the second tag, then as the first.
  std::vector<std::tuple<std::string, std::string, std::vector<std::string> DictationContext::*,
                         std::vector<std::string> DictationContext::*>>
      cases{
          {kOrganization, kPerson, &DictationContext::personalNames, &DictationContext::organizationNames},
          {kPlace, kOrganization, &DictationContext::organizationNames, &DictationContext::placeNames},
          {kNoun, kPlace, &DictationContext::placeNames, &DictationContext::otherTerms},
          {kNoun, kPerson, &DictationContext::personalNames, &DictationContext::otherTerms},
      };
  for (const auto& [later, earlier, kept, emptied] : cases) {
    auto context = make("jordan Jordan", {{"jordan", later}, {"Jordan", earlier}});
    EXPECT_EQ(context.*kept, (std::vector<std::string>{"Jordan"})) << earlier << " over " << later;
    EXPECT_TRUE((context.*emptied).empty()) << earlier << " over " << later;
  }
}

TEST_F(DictationContextExtractorTest, ListsAreCappedAtFiftyAndOtherTermsAtThirty) {
  std::string text;
  std::vector<std::pair<std::string, std::optional<std::string>>> words;
  for (int index = 0; index < 60; ++index) {
    auto noun = "noun" + std::to_string(index);
    auto person = "person" + std::to_string(index);
    text += noun + " " + person + " ";
    words.emplace_back(noun, kNoun);
    words.emplace_back(person, kPerson);
  }
  for (int index = 0; index < 60; ++index) text += "https://example.com/" + std::to_string(index) + " ";
  auto context = make(text, words);
  ASSERT_EQ(context.otherTerms.size(), 30U);
  EXPECT_EQ(context.otherTerms.front(), "noun0");
  EXPECT_EQ(context.otherTerms.back(), "noun29");
  ASSERT_EQ(context.personalNames.size(), 50U);
  EXPECT_EQ(context.personalNames.back(), "person49");
  ASSERT_EQ(context.urls.size(), 50U);
  EXPECT_EQ(context.urls.back(), "https://example.com/49");
}

TEST_F(DictationContextExtractorTest, LinksEmailsPhonesAndDatesFromTheDetector) {
  struct Case {
    std::string text;
    std::vector<std::string> DictationContext::*list;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases{
      {"see https://Example.com/A and https://example.com/a and https://Example.com/A.",
       &DictationContext::urls,
       {"https://Example.com/A", "https://example.com/a"}},
      {"visit www.example.org today", &DictationContext::urls, {"http://www.example.org"}},
      {"write to mailto:anna@example.com or bob@example.org",
       &DictationContext::emails,
       {"anna@example.com", "bob@example.org"}},
      {"MAILTO:Anna@Example.com", &DictationContext::emails, {"Anna@Example.com"}},
      {"an empty mailto: link", &DictationContext::emails, {}},
      {"an empty mailto: link", &DictationContext::urls, {}},
      {"call +49 30 1234567 or (030) 555-1234", &DictationContext::phoneNumbers, {"+49 30 1234567", "(030) 555-1234"}},
      {"due 2026-12-19, moved to December 24, 2026 at 2026-12-31T23:30:00Z",
       &DictationContext::dates,
       {"2026-12-19T11:00:00Z", "2026-12-24T11:00:00Z", "2026-12-31T23:30:00Z"}},
      {"on 3 March 2027 14:00", &DictationContext::dates, {"2027-03-03T11:00:00Z"}},
      {"not a date 2026-13-40", &DictationContext::dates, {}},
  };
  for (const auto& c : cases) {
    auto context = make(c.text, {});
    EXPECT_EQ(context.*(c.list), c.expected) << c.text;
  }
  // A date is not also a phone number.
  EXPECT_TRUE(make("2026-12-19", {}).phoneNumbers.empty());
}

TEST_F(DictationContextExtractorTest, EncodesWithTheFieldNamesAndLeavesOutAnAbsentApplicationName) {
  tolvane::JSONEncoder encoder;
  EXPECT_EQ(encoder.encode(make("Anna", {{"Anna", kPerson}})),
            R"({"personalNames":["Anna"],"placeNames":[],"organizationNames":[],"urls":[],"emails":[],)"
            R"("phoneNumbers":[],"dates":[],"otherTerms":[]})");
  EXPECT_EQ(encoder.encode(make("", {}, "Mail")),
            R"({"frontmostAppName":"Mail","personalNames":[],"placeNames":[],"organizationNames":[],"urls":[],)"
            R"("emails":[],"phoneNumbers":[],"dates":[],"otherTerms":[]})");
}

TEST(WordBoundaryTaggingEngineTest, FindsWordsButTagsNone) {
  WordBoundaryTaggingEngine engine;
  std::string text = "Grüße, Anna!  Bis bald.";
  auto tokens = engine.tags(text, NLTokenUnit::word, NLTagScheme::nameTypeOrLexicalClass,
                            NLTaggerOptions{NLTaggerOptions::omitPunctuation | NLTaggerOptions::omitWhitespace});
  std::vector<std::string> words;
  for (const auto& token : tokens) {
    EXPECT_FALSE(token.tag);
    words.push_back(text.substr(token.offset, token.length));
  }
  EXPECT_EQ(words, (std::vector<std::string>{"Grüße", "Anna", "Bis", "bald"}));
}

}  // namespace
