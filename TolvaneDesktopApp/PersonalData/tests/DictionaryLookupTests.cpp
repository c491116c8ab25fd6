// The dictionary look-ups' text rules, without dictionaries: the headword
// of a plain-text definition, case-insensitive uniqueness, HTML escaping
// and the removal of a suggestion's homograph number.
#include "TolvaneDesktopApp/PersonalData/DictionaryLookup.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace lookup = tolvane::PersonalData::DictionaryLookup;

TEST(DictionaryHeadword, IsThePartBeforeTheBarWithoutSyllableDots) {
  struct Case {
    std::string definition;
    std::optional<std::string> headword;
  };
  const std::vector<Case> cases{
      {"run | rʌn | move fast", "run"},
      // One word written with syllable dots.
      {"ap·ple | ˈapəl | a fruit", "apple"},
      // A plain word then its dotted spelling: the word once.
      {"running run·ning | ˈrʌnɪŋ | the act", "running"},
      // Two words and their dotted spellings.
      {"ice cream ice cream· | ˈaɪs | frozen", "ice cream"},
      // A word and its numeral without dots: kept whole, numeral included.
      {"bass 1 | beɪs | low", "bass 1"},
      // With dots the numeral is dropped before the pieces are counted.
      {"bass 2 bass· | beɪs | low", "bass"},
      // An odd number of pieces: the dots removed from the whole text.
      {"un·der the weath·er | idiom", "under the weather"},
      // An even number whose halves differ: the dots removed from the whole.
      {"long·er walk·ing | x", "longer walking"},
      // Surrounding white space and line breaks are trimmed.
      {" \n run\t | rʌn", "run"},
      {"no bar here", std::nullopt},
      // The bar must have a space on each side, exactly.
      {"run |rʌn", std::nullopt},
      {"run| rʌn", std::nullopt},
      {"   | empty before", std::nullopt},
      {"", std::nullopt},
      // The first bar counts.
      {"first | second | third", "first"},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(lookup::headword(entry.definition), entry.headword) << entry.definition;
  }
}

TEST(DictionaryUniqueCaseInsensitive, KeepsTheFirstOfEachSpellingIgnoringCase) {
  EXPECT_EQ(lookup::uniqueCaseInsensitive({"Run", "run", "RUN", "ran", "Ærø", "ærø"}),
            (std::vector<std::string>{"Run", "ran", "Ærø"}));
  EXPECT_EQ(lookup::uniqueCaseInsensitive({}), std::vector<std::string>{});
}

TEST(DictionaryEscapeHTML, ReplacesTheFiveCharactersAndLineFeeds) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const std::vector<Case> cases{
      {R"(a & b < c > d " e ' f)", "a &amp; b &lt; c &gt; d &quot; e &#39; f"},
      {"one\ntwo\n", "one<br />two<br />"},
      // A carriage return and line feed is one character, copied unchanged.
      {"one\r\ntwo", "one\r\ntwo"},
      {"tab\there é😀", "tab\there é😀"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (const auto& entry : cases) EXPECT_EQ(lookup::escapeHTML(entry.text), entry.escaped) << entry.text;
}

TEST(DictionaryHomographOne, IsRemovedOnlyBeforeTheFirstSpaceWithinThirtyCharacters) {
  struct Case {
    std::string definition;
    std::string result;
  };
  const std::string twentyEight(28, 'a');
  const std::string twentyNine(29, 'a');
  std::string accented;
  for (int index = 0; index < 28; ++index) accented += "é";
  const std::vector<Case> cases{
      {"bass1 | beɪs | low", "bass | beɪs | low"},
      {"bass2 | beɪs", "bass2 | beɪs"},
      {"bass | beɪs 1 x", "bass | beɪs 1 x"},
      // The space is the first character.
      {" 1 x", " 1 x"},
      // A "1" alone before the space is still removed.
      {"1 x", " x"},
      {"nospace1", "nospace1"},
      // The first space as the 30th character: the "1" before it goes.
      {twentyEight + "1 x", twentyEight + " x"},
      // The first space as the 31st character: beyond the window.
      {twentyNine + "1 x", twentyNine + "1 x"},
      // Characters, not bytes, are counted.
      {accented + "1 x", accented + " x"},
      {"", ""},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(lookup::removingHomographOne(entry.definition), entry.result) << entry.definition;
  }
}

}  // namespace
