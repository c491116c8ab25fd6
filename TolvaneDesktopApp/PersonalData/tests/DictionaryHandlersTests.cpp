// The dictionary look-ups over the simulated desktop's dictionaries and
// spell checker: terms, HTML definitions from every active dictionary (and
// the plain-text fallback when the private functions are missing), and
// suggestions; the three requests through the handler registry.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSSpellChecker.hpp"
#include "CoreServices/DictionaryServices.hpp"
#include "Foundation/NSException.hpp"
#include "Foundation/SymbolSource.hpp"
#include "SimulatedDesktop/SimulatedDictionaryServices.hpp"
#include "SimulatedDesktop/SimulatedSpellChecker.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/PersonalData/DictionaryLookup.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace {

using tolvane::PersonalData::DictionaryDefinition;
using tolvane::PersonalData::DictionaryWordRecord;
using tolvane::PersonalData::WordDictionary;
namespace lookup = tolvane::PersonalData::DictionaryLookup;

// Three dictionaries: the first and the third share a short name; the
// second is a thesaurus. "tab…" words give many completions, "ca…" words
// guesses.
constexpr std::string_view kDictionariesSeed = R"({
  "dictionaries": [
    {"name": "Oxford English", "shortName": "English", "entries": [
      {"headword": "run", "html": "<p>run A1</p>", "text": "run | rʌn | move fast", "forms": ["running", "ran"]},
      {"headword": "run", "html": "<p>run A2</p>", "text": "run | rʌn | a score"},
      {"headword": "Polish", "html": "<p>Polish people</p>", "text": "Pol·ish | ˈpəʊlɪʃ | of Poland"},
      {"headword": "polish", "html": "<p>polish shine</p>", "text": "pol·ish | ˈpɒlɪʃ | to shine"},
      {"headword": "March", "html": "<p>March month</p>", "text": "March | mɑːtʃ | the third month"},
      {"headword": "ice cream", "html": "<p>ice cream</p>", "text": "ice cream | frozen"},
      {"headword": "quote", "html": "<p>quote</p>", "text": "quote | kwəʊt | \"say\" & <repeat> 'words'\nagain"},
      {"headword": "bass", "html": "<p>bass</p>", "text": "bass1 | beɪs | a low voice"},
      {"headword": "car", "html": "<p>car</p>", "text": "car | a vehicle"},
      {"headword": "cart", "html": "<p>cart</p>", "text": "cart | a wagon"},
      {"headword": "cast", "html": "<p>cast</p>", "text": "cast | to throw"},
      {"headword": "castle", "html": "<p>castle</p>", "text": "castle | a fort"},
      {"headword": "cat", "html": "<p>cat</p>", "text": "cat | a pet"},
      {"headword": "runner", "html": "<p>runner</p>", "text": "runner | one who runs"},
      {"headword": "runners", "html": "<p>runners</p>", "text": "runners | more of them"},
      {"headword": "runner's", "html": "<p>runner's</p>", "text": "runner's | of a runner"}
    ]},
    {"name": "Oxford Thesaurus", "shortName": "Thesaurus", "entries": [
      {"headword": "run", "html": "<p>run B</p>", "text": "run | sprint"}
    ]},
    {"name": "Collins English", "shortName": "English", "entries": [
      {"headword": "run", "html": "<p>run C</p>", "text": "run | go quickly"}
    ]}
  ],
  "spellingWords": ["car", "cart", "cast", "castle", "cat", "runner", "runner's", "runners", "bass"]
})";

// The tests reach the code in two ways: directly through the lookup functions, or by request name
// through call(), which runs the handler table as a real request would. Each test gets a freshly
// seeded desktop and newly installed services, so a test may swap a service or take functions away
// without preparing anything first.
class DictionaryRequestsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // One of the two is set, never both: json holds the encoded answer, error the message made from
  // a RequestHandlerError.
  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };

  // Extends the seed in parsed form rather than as text, then serializes it again for seed(). The
  // services installed afterwards work over the same shared link.
  DictionaryRequestsTest() {
    // This object owns the parsed seed, and the two array references below point into it. Both
    // keys are already in the seed, so operator[] inserts nothing and the references stay valid
    // while words are added.
    auto seedText = boost::json::parse(kDictionariesSeed).as_object();
    // Twenty-six "tab…" words after "tab", each with a definition.
    auto& entries = seedText["dictionaries"].as_array()[0].as_object()["entries"].as_array();
    auto& words = seedText["spellingWords"].as_array();
    entries.push_back(boost::json::object{{"headword", "tab"}, {"html", "<p>tab</p>"}, {"text", "tab | a flap"}});
    // Words go into both arrays, because a suggestion needs a definition from a dictionary as well
    // as a word from the spell checker. A spelling word alone would not be enough.
    words.emplace_back("tab");
    // With "tab" itself this makes 27 words, well above the limits of 3 and 8 used below, so a cut
    // at the limit can be told from running out of words.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      std::string word = std::string("tab") + letter;
      entries.push_back(
          boost::json::object{{"headword", word}, {"html", "<p>" + word + "</p>"}, {"text", word + " | x"}});
      words.emplace_back(word);
    }
    seed(boost::json::serialize(seedText));
    // Installing also registers the private functions, which is why tests that took some away call
    // this again to get them back.
    SimulatedDesktop::installSimulatedDictionaryServices(sharedLink(), selfPid());
    AppKit::installSpellCheckingService(
        std::make_shared<SimulatedDesktop::SimulatedSpellChecker>(sharedLink(), selfPid()));
  }
  // The services are installed for the whole process and were given this fixture's link, so they
  // are taken out when the test ends. This also removes a service that a test put in their place.
  ~DictionaryRequestsTest() override {
    CoreServices::installDictionaryServicesService(nullptr);
    AppKit::installSpellCheckingService(nullptr);
  }

  // Takes the private function `name` away, as a system without it.
  static void removeFunction(std::string_view name) {
    // The name stays registered but its function answers null, which resolveFunction reports as an
    // error. The effect lasts until the simulated services are installed again.
    Foundation::registerLoadedImageFunction(std::string(name), [] { return static_cast<void*>(nullptr); });
  }

  // Runs one request to its end and turns the outcome into a Reply. Only a RequestHandlerError
  // becomes an error text; another exception leaves this function and fails the test.
  Reply call(std::string_view method, std::string data) {
    auto entry = table().at(std::string(method));
    // The task holds its own copy of the handler entry and takes over the data, so it refers to no
    // local of this function.
    auto task = tolvane::startTask([entry, data = std::move(data)]() -> tolvane::Async<tolvane::RequestHandlerResult> {
      auto result = co_await entry(data, tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
      co_return result;
    });
    try {
      // The five seconds are the bound for every request made here, including those with 10 MiB of
      // text.
      auto result = runUntilDone(task, std::chrono::seconds(5));
      // A handler that finishes without a value is marked with a text that is not valid JSON, so
      // it can't pass for an answer.
      if (!result) return {"<none>", std::nullopt};
      return {tolvane::JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const tolvane::RequestHandlerError& error) {
      return {std::nullopt, tolvane::replyMessage(error)};
    }
  }
  static const tolvane::RequestHandlerTable& table() {
    // Built on first use and shared by the tests after that. All slots start as not implemented
    // and the dictionary handlers then replace their own, so the order of these two steps matters:
    // the other way round would wipe them out.
    static const tolvane::RequestHandlerTable handlers = [] {
      auto slots = tolvane::RequestHandlerSlots::notImplemented();
      tolvane::PersonalData::replaceDictionaryHandlers(slots);
      return tolvane::makeRequestHandlerTable(slots);
    }();
    return handlers;
  }

  // Reduces records to their words and marks guesses with a question mark, so one list checks
  // words, order and origin together: a guessed "cat" becomes "cat?". Definitions are not compared
  // this way.
  static std::vector<std::string> words(const std::vector<DictionaryWordRecord>& records) {
    std::vector<std::string> found;
    for (const auto& record : records) found.push_back(record.word + (record.isGuess ? "?" : ""));
    return found;
  }
};

TEST_F(DictionaryRequestsTest, TheTermIsTheLongestHeadwordAtAWordBoundaryElseTheFirstWord) {
  struct Case {
    std::string text;
    std::string term;
  };
  // The text is trimmed of spaces and newlines before the look-up, so "  run fast \n" is searched
  // as "run fast". Capitals don't hinder a match, but the answer keeps the spelling of the text:
  // "ICE CREAM", not the headword "ice cream".
  const std::vector<Case> cases{
      {" \n \n  ", ""},
      {"", ""},
      {"  run fast \n", "run"},
      {"ice cream cone", "ice cream"},
      // "ice cream" does not end at a word boundary here, and "ice" is no
      // headword: the first word.
      {"ice creamy", "ice"},
      {"ICE CREAM now", "ICE CREAM"},
      {"unknown words", "unknown"},
      // A start that is no term at all: the trimmed text.
      {"  !!! run  ", "!!! run"},
  };
  for (const auto& entry : cases) EXPECT_EQ(lookup::extractTerm(entry.text), entry.term) << entry.text;
}

TEST_F(DictionaryRequestsTest, ATermCallThatRaisesCountsAsNoTerm) {
  // Stands in for the simulated service and raises from the range call, the one that finds a term.
  struct Raising : CoreServices::DictionaryServicesService {
    Foundation::CFRange termRange(std::string_view /*text*/, std::int64_t /*offset*/) const override {
      throw Foundation::NSException("NSRangeException", "out of range");
    }
    std::optional<std::string> textDefinition(std::string_view /*text*/, Foundation::CFRange /*range*/) const override {
      return std::nullopt;
    }
  };
  CoreServices::installDictionaryServicesService(std::make_shared<Raising>());
  // The exception must not reach the caller. The whole trimmed text comes back, "run fast", and
  // not the first word "run" that a working call would give, while termRange itself reports that
  // there is no range.
  EXPECT_EQ(lookup::extractTerm("  run fast "), "run fast");
  EXPECT_EQ(lookup::termRange("run"), std::nullopt);
}

TEST_F(DictionaryRequestsTest, EveryActiveDictionaryGivesABlockInOrderAndSharedShortNamesAreMerged) {
  // The tests build their own list instead of using activeDictionaries(), whose list is kept after
  // the first build and would not show the functions a test has removed.
  auto dictionaries = WordDictionary::buildActiveDictionaries();
  ASSERT_EQ(dictionaries.size(), 3U);
  EXPECT_EQ(dictionaries[0].name, "Oxford English");
  EXPECT_EQ(dictionaries[1].shortName, "Thesaurus");
  // The first dictionary gives A1 and A2, the second B, the third C. Since the first and third
  // share the short name "English", C is appended to the first block after a rule, and that block
  // keeps its place ahead of "Thesaurus".
  EXPECT_EQ(lookup::definitions(" run\n", dictionaries),
            (std::vector<DictionaryDefinition>{{"English", "<p>run A1</p><hr /><p>run A2</p><hr /><p>run C</p>"},
                                               {"Thesaurus", "<p>run B</p>"}}));
}

TEST_F(DictionaryRequestsTest, ExactHeadwordsArePreferredAndOtherCapitalsFoundOtherwise) {
  auto dictionaries = WordDictionary::buildActiveDictionaries();
  struct Case {
    std::string word;
    std::vector<DictionaryDefinition> definitions;
  };
  // "polish" and "Polish" are both headwords, so each finds only its own entry. "march" has no
  // exact headword and therefore gets "March". A word that is unknown or blank gives an empty
  // list, with no fallback block.
  const std::vector<Case> cases{
      {"polish", {{"English", "<p>polish shine</p>"}}},
      {"Polish", {{"English", "<p>Polish people</p>"}}},
      {"march", {{"English", "<p>March month</p>"}}},
      // An inflected form is answered through its headword.
      {"running", {{"English", "<p>run A1</p><hr /><p>run A2</p><hr /><p>run C</p>"}, {"Thesaurus", "<p>run B</p>"}}},
      {"zzz", {}},
      {"  \n ", {}},
  };
  for (const auto& entry : cases)
    EXPECT_EQ(lookup::definitions(entry.word, dictionaries), entry.definitions) << entry.word;
}

TEST_F(DictionaryRequestsTest, WithoutAnyPrivateFunctionTheEscapedPlainTextIsTheFallback) {
  for (auto name : {CoreServices::kDCSGetActiveDictionaries, CoreServices::kDCSDictionaryGetName,
                    CoreServices::kDCSDictionaryGetShortName, CoreServices::kDCSCopyRecordsForSearchString,
                    CoreServices::kDCSRecordGetHeadword, CoreServices::kDCSRecordCopyData}) {
    removeFunction(name);
  }
  // Missing functions give an empty list here, not an exception, so callers need no handling of
  // their own.
  auto dictionaries = WordDictionary::buildActiveDictionaries();
  EXPECT_TRUE(dictionaries.empty());
  // The plain-text definition is still available with all six functions gone. Quotes, ampersand
  // and angle brackets are escaped so that the text can't act as markup, and the newline before
  // "again" becomes a line break element.
  EXPECT_EQ(lookup::definitions("quote", dictionaries),
            (std::vector<DictionaryDefinition>{
                {"Dictionary",
                 "<article class=\"tolvane-definition-fallback\">\n<p>quote | kwəʊt | &quot;say&quot; "
                 "&amp; &lt;repeat&gt; &#39;words&#39;<br />again</p>\n</article>"}}));
  // A word without a plain-text definition has nothing to fall back on.
  EXPECT_EQ(lookup::definitions("zzz", dictionaries), std::vector<DictionaryDefinition>{});
  SimulatedDesktop::installSimulatedDictionaryServices(sharedLink(), selfPid());
}

TEST_F(DictionaryRequestsTest, EachMissingPrivateFunctionHasItsOwnOutcome) {
  const std::vector<DictionaryDefinition> fallback{
      {"Dictionary", "<article class=\"tolvane-definition-fallback\">\n<p>cat | a pet</p>\n</article>"}};
  // One row per missing function. The two name functions affect only labels, so the HTML is still
  // found; the three record functions are all needed for HTML, so losing any one of them leads to
  // the plain-text block.
  struct Case {
    std::string_view missing;
    std::string name;
    std::string shortName;
    bool fallsBack;
  };
  const std::vector<Case> cases{
      {CoreServices::kDCSDictionaryGetName, "", "English", false},
      // No short name: the full name stands in.
      {CoreServices::kDCSDictionaryGetShortName, "Oxford English", "Oxford English", false},
      {CoreServices::kDCSCopyRecordsForSearchString, "Oxford English", "English", true},
      {CoreServices::kDCSRecordGetHeadword, "Oxford English", "English", true},
      {CoreServices::kDCSRecordCopyData, "Oxford English", "English", true},
  };
  for (const auto& entry : cases) {
    // Brings back the function removed in the previous pass, so exactly one is missing at a time.
    SimulatedDesktop::installSimulatedDictionaryServices(sharedLink(), selfPid());
    removeFunction(entry.missing);
    auto dictionaries = WordDictionary::buildActiveDictionaries();
    // An assertion that stops the test, because the lines below index the first element.
    ASSERT_EQ(dictionaries.size(), 3U) << entry.missing;
    EXPECT_EQ(dictionaries[0].name, entry.name) << entry.missing;
    EXPECT_EQ(dictionaries[0].shortName, entry.shortName) << entry.missing;
    auto definitions = lookup::definitions("cat", dictionaries);
    if (entry.fallsBack) {
      EXPECT_EQ(definitions, fallback) << entry.missing;
    } else {
      // Only the first dictionary has "cat", so one block is expected. Its title is the short name
      // in use, which is "Oxford English" when the short-name function is missing.
      EXPECT_EQ(definitions, (std::vector<DictionaryDefinition>{{entry.shortName, "<p>cat</p>"}})) << entry.missing;
    }
  }
  SimulatedDesktop::installSimulatedDictionaryServices(sharedLink(), selfPid());
}

TEST_F(DictionaryRequestsTest, AMissingFunctionIsTheNamedResolutionError) {
  removeFunction(CoreServices::kDCSRecordCopyData);
  // Caught by hand because both the domain and the code are compared; the failure line is reached
  // only if nothing was thrown.
  try {
    WordDictionary::resolveFunction(CoreServices::kDCSRecordCopyData);
    ADD_FAILURE() << "resolved";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "dictionary.privateapi");
    EXPECT_EQ(error.code(), 2);
  }
  // Every use resolves again: a function that comes back is found.
  SimulatedDesktop::installSimulatedDictionaryServices(sharedLink(), selfPid());
  EXPECT_NE(WordDictionary::resolveFunction(CoreServices::kDCSRecordCopyData), nullptr);
}

TEST_F(DictionaryRequestsTest, SuggestionsAreTheTermAndCompletionsUpToTheLimit) {
  struct Case {
    std::string text;
    std::int64_t limit;
    std::vector<std::string> words;
  };
  std::vector<std::string> all{"tab"};
  for (char letter = 'a'; letter <= 'z'; ++letter) all.push_back(std::string("tab") + letter);
  // At limit 8 or 3 the term and completions already number more than two, so no guesses are asked
  // for. At limit 0 the guess is "tabb", because "taba" is as near but already listed. The limit
  // of 1 << 40 has 32 zero low bits: cut to 32 bits it would act like 0 instead of returning all
  // 27 words.
  const std::vector<Case> cases{
      {"", 8, {}},
      {"tab", 8, {"tab", "taba", "tabb", "tabc", "tabd", "tabe", "tabf", "tabg"}},
      {"tab", 3, {"tab", "taba", "tabb"}},
      // The limit is checked after a word is added: the term and one more;
      // two words, so one guess follows.
      {"tab", 0, {"tab", "taba", "tabb?"}},
      {"tab", -1, {"tab", "taba", "tabb?"}},
      {"tab", std::int64_t{1} << 40, all},
      // The text with "'s" is never a completion; it comes back only as a
      // guess, two edits away, since the term and "runners" are two words.
      {"runner", 8, {"runner", "runners", "runner's?"}},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(words(lookup::suggestions(entry.text, entry.limit)), entry.words) << entry.text << " " << entry.limit;
  }
}

TEST_F(DictionaryRequestsTest, GuessesAreAskedForOnlyAtTwoCandidatesOrFewer) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  // In these lists nearer guesses come first, and equally near ones in alphabetical order: for
  // "caat", three words are one edit away, then "car" and "tabt" are two. For "cas" the candidates
  // are counted before those without a definition are dropped. Counting the two words that remain
  // would bring in guesses such as "cat".
  const std::vector<Case> cases{
      // The term "car" and the completion "cart": two, so guesses follow
      // ("cat" one edit away, then "cast", "tab" and "tabr"; "bass" is too
      // far).
      {"car", {"car", "cart", "cat?", "cast?", "tab?", "tabr?"}},
      // The term "cas" (no definition: dropped), "cast" and "castle": three.
      {"cas", {"cast", "castle"}},
      // No term with a definition, no completion: only guesses.
      {"caat", {"cart?", "cast?", "cat?", "car?", "tabt?"}},
  };
  for (const auto& entry : cases) EXPECT_EQ(words(lookup::suggestions(entry.text, 8)), entry.words) << entry.text;
}

TEST_F(DictionaryRequestsTest, ASuggestionsDefinitionLosesItsHomographOne) {
  // The seeded text starts with "bass1", and the digit is gone from the result while the rest is
  // unchanged. Whole records are compared, so the definitions and guess flags are checked too.
  EXPECT_EQ(lookup::suggestions("bass", 8),
            (std::vector<DictionaryWordRecord>{{"bass", "bass | beɪs | a low voice", false},
                                               {"cast", "cast | to throw", true},
                                               {"tabs", "tabs | x", true}}));
}

TEST_F(DictionaryRequestsTest, TheRequestsAnswerThroughTheRegistry) {
  // The answer is compared as encoded JSON, so the expected string includes its quotation marks.
  EXPECT_EQ(call("dictionary.extractTerm", R"({"text":"  ice cream cone"})").json, R"("ice cream")");
  auto definitions = call("dictionary.getHtmlDefinitions", R"({"word":"polish"})");
  ASSERT_TRUE(definitions.json) << definitions.error.value_or("");
  // Both sides are parsed first, so key order and spacing in the encoded answer don't matter.
  EXPECT_EQ(boost::json::parse(*definitions.json),
            boost::json::parse(R"([{"dictionaryName":"English","htmlContent":"<p>polish shine</p>"}])"));
  // A null limit is accepted, unlike a limit given as text or as a fraction, which the next test
  // expects to be refused.
  auto suggestions = call("dictionary.getSuggestions", R"({"text":"bass","limit":null})");
  ASSERT_TRUE(suggestions.json) << suggestions.error.value_or("");
  EXPECT_EQ(boost::json::parse(*suggestions.json),
            boost::json::parse(R"([{"word":"bass","definition":"bass | beɪs | a low voice","isGuess":false},
                                   {"word":"cast","definition":"cast | to throw","isGuess":true},
                                   {"word":"tabs","definition":"tabs | x","isGuess":true}])"));
  // Without a limit: eight.
  auto eight = call("dictionary.getSuggestions", R"({"text":"tab"})");
  ASSERT_TRUE(eight.json);
  // There are 27 matching words, so getting eight shows that the default limit was applied.
  EXPECT_EQ(boost::json::parse(*eight.json).as_array().size(), 8U);
}

TEST_F(DictionaryRequestsTest, BadInputGetsADecodingErrorAndOddTextsAnAnswer) {
  // Covers a wrong type, a missing key, null for a required text, a number given as a string, and
  // a fraction where an integer is needed. They all give the same message, which repeats nothing
  // of the input.
  for (const auto& [method, data] : std::vector<std::pair<std::string, std::string>>{
           {"dictionary.extractTerm", R"({"text":42})"},
           {"dictionary.extractTerm", R"({})"},
           {"dictionary.getHtmlDefinitions", R"({"word":null})"},
           {"dictionary.getSuggestions", R"({"text":"tab","limit":"8"})"},
           {"dictionary.getSuggestions", R"({"text":"tab","limit":1.5})"},
       }) {
    EXPECT_EQ(call(method, data).error, "Failed to decode request") << method << " " << data;
  }
  // The page host's frames turn lone surrogates into U+FFFD before a
  // request is decoded; such texts are answered. An escape that still
  // names one is refused, never a crash.
  auto replaced = call("dictionary.extractTerm", R"({"text":"\ufffd"})");
  ASSERT_TRUE(replaced.json) << replaced.error.value_or("");
  // The raw string passes the escape on to the JSON decoder, and these three bytes are U+FFFD in
  // UTF-8. It is no term, so the trimmed text itself comes back.
  EXPECT_EQ(boost::json::parse(*replaced.json).as_string(), "\xEF\xBF\xBD");
  // The replacement character is part of the word, so "run" is not found inside it and the answer
  // is an empty list, not an error.
  EXPECT_EQ(call("dictionary.getHtmlDefinitions", R"({"word":"\ufffdrun"})").json, "[]");
  EXPECT_TRUE(call("dictionary.getSuggestions", R"({"text":"ca\ufffd"})").json);
  EXPECT_EQ(call("dictionary.extractTerm", R"({"text":"\ud800"})").error, "Failed to decode request");
  // A 10 MiB text is answered.
  std::string huge(std::size_t{10} * 1024 * 1024, 'a');
  // The headword is followed by a single word of 10,485,760 letters, and the answer must still be
  // just "run".
  auto term = call("dictionary.extractTerm", R"({"text":"run )" + huge + R"("})");
  EXPECT_EQ(term.json, R"("run")");
  // Here the huge text is one unknown word: it has no definition, completion or near guess, so
  // nothing is suggested.
  auto suggestions = call("dictionary.getSuggestions", R"({"text":")" + huge + R"("})");
  EXPECT_EQ(suggestions.json, "[]");
}

TEST_F(DictionaryRequestsTest, TheActiveListIsBuiltOnceForConcurrentFirstUsers) {
  // Sized before the threads start, so the vector never reallocates under them, and each thread
  // writes only its own slot.
  std::vector<const std::vector<WordDictionary>*> seen(8, nullptr);
  {
    // A jthread joins when destroyed, so the end of this block guarantees that all eight slots are
    // written before they are read.
    std::vector<std::jthread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index) {
      // The index is captured by value because the loop goes on changing it. Storing the address
      // lets the test tell one shared list from equal copies.
      threads.emplace_back([&seen, index] { seen[index] = &WordDictionary::activeDictionaries(); });
    }
  }
  for (const auto* list : seen) EXPECT_EQ(list, seen.front());
  // Equal addresses alone would not exclude a thread building a second list that was then thrown
  // away; the count does.
  EXPECT_EQ(WordDictionary::activeDictionaryBuildsForTesting(), 1U);
  // Built from the dictionaries of the time, and kept.
  EXPECT_EQ(seen.front()->size(), 3U);
  removeFunction(CoreServices::kDCSGetActiveDictionaries);
  // With the listing function gone, three dictionaries can come only from the list built earlier,
  // and the unchanged count confirms that no new build was made.
  EXPECT_EQ(WordDictionary::activeDictionaries().size(), 3U);
  EXPECT_EQ(WordDictionary::activeDictionaryBuildsForTesting(), 1U);
  SimulatedDesktop::installSimulatedDictionaryServices(sharedLink(), selfPid());
}

}  // namespace
