/*
 * Checks that user and machine names are replaced in text as whole words, and that the direct scan
 * of ASCII text agrees with the ICU pattern. Labels pair a name with the word for its marker, and
 * a redactor built from them does the replacing. Two tables hold chosen inputs, and a generated
 * run composes thousands more from pieces of names. Later tests read names from the system and
 * replace the shared instance, which outlives a test and is therefore reset with
 * setSharedForTesting(nullptr).
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Log.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"

namespace {

using tolvane::SensitiveDataRedactor;

// An empty host name or a computer name of nullopt stands for a machine without one, so a row can
// test the user name alone.
struct RedactionCase {
  std::string name;
  std::string username;
  std::string hostName;
  std::optional<std::string> computerName;
  std::string input;
  std::string expected;
};

class RedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, ReplacesSensitiveWholeWords) {
  const auto& c = GetParam();
  // Goes through makeSystemLabels, so a row checks which names become labels as well as how they
  // are replaced.
  SensitiveDataRedactor redactor(SensitiveDataRedactor::makeSystemLabels(c.username, c.hostName, c.computerName));
  EXPECT_EQ(redactor.redact(c.input), c.expected);
}

// The length limit lies between "al", which is kept, and "ann", which is replaced. A host "studio"
// also covers "studio.local", and the longer form is taken whole so that no ".local" is left
// behind; "desk.local" covers "desk" in turn. If user and host are both "maker", the user's marker
// is used. The dot in "a.b" stands for itself, so "axb" stays.
INSTANTIATE_TEST_SUITE_P(
    Table, RedactionTest,
    ::testing::Values(
        RedactionCase{"TwoCharacterUserIsKept", "al", "", std::nullopt, "al logged in as al", "al logged in as al"},
        RedactionCase{"ThreeCharacterUserIsReplaced", "ann", "", std::nullopt, "ann: /Users/ann/x",
                      "<redacted_username>: /Users/<redacted_username>/x"},
        RedactionCase{"CaseIsIgnored", "alice", "", std::nullopt, "ALICE and Alice",
                      "<redacted_username> and <redacted_username>"},
        RedactionCase{"LongerWordIsKept", "alice", "", std::nullopt, "alices alice_x xalice", "alices alice_x xalice"},
        RedactionCase{"HostFormsAndComputerName", "alice", "studio", std::string("Studio Mac"),
                      "studio, studio.local and Studio Mac",
                      "<redacted_hostname>, <redacted_hostname> and <redacted_hostname>"},
        RedactionCase{"LocalSuffixIsPartOfTheMatch", "alice", "studio", std::nullopt, "ping studio.local now",
                      "ping <redacted_hostname> now"},
        RedactionCase{"LocalHostNameWithSuffix", "alice", "desk.local", std::nullopt, "desk or desk.local",
                      "<redacted_hostname> or <redacted_hostname>"},
        RedactionCase{"UserNameWinsOverEqualHostName", "maker", "maker", std::nullopt, "maker", "<redacted_username>"},
        RedactionCase{"PunctuationMatchesLiterally", "a.b", "", std::nullopt, "a.b axb", "<redacted_username> axb"},
        RedactionCase{"EmptyText", "alice", "studio", std::nullopt, "", ""},
        RedactionCase{"NoMatch", "alice", "studio", std::nullopt, "nothing here", "nothing here"},
        RedactionCase{"NonASCIIText", "j\u00f6rg", "", std::nullopt, "\u00fcber J\u00d6RG \U0001F600",
                      "\u00fcber <redacted_username> \U0001F600"}),
    [](const ::testing::TestParamInfo<RedactionCase>& info) { return info.param.name; });

// ASCII text is scanned for the names directly, other text goes through
// the ICU pattern: both must give what the pattern gives.
struct ScanCase {
  std::string name;
  // Takes finished labels and not three names, so a row can use a pair that makeSystemLabels would
  // not give, such as the marker word "kelvin".
  SensitiveDataRedactor::Labels labels;
  std::string input;
  std::string expected;
};

class ASCIIScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ASCIIScanTest, GivesWhatThePatternGives) {
  const auto& c = GetParam();
  SensitiveDataRedactor redactor(c.labels);
  // Both paths are held to the written result, so two equal but wrong answers still fail. If just
  // the second check fails, the path chosen by redact is the one that differs.
  EXPECT_EQ(redactor.redactWithPatternForTesting(c.input), c.expected);
  EXPECT_EQ(redactor.redact(c.input), c.expected);
}

SensitiveDataRedactor::Labels systemLabels(const std::string& user, const std::string& host,
                                           std::optional<std::string> computer = std::nullopt) {
  return SensitiveDataRedactor::makeSystemLabels(user, host, computer);
}

// In "Bob Box, box" the computer name starts further left than the "Box" inside it, so it wins. In
// "studio.localx" the longer name fails because a letter follows, and the shorter "studio" matches
// since the dot ends the word. "Desk." ends in punctuation, so the word boundary after it needs a
// word character: "Desk.x" matches, "Desk. " does not. The Kelvin sign folds to "k", so a name
// that is not ASCII can still occur in ASCII text.
INSTANTIATE_TEST_SUITE_P(
    Table, ASCIIScanTest,
    ::testing::Values(
        ScanCase{"LeftmostNameWins", systemLabels("box", "", std::string("Bob Box")), "Bob Box, box",
                 "<redacted_hostname>, <redacted_username>"},
        ScanCase{"UnderscoreAndDigitsAreWordCharacters", systemLabels("alice", ""),
                 "alice_1 1alice alice2 _alice alice-x (alice) alice",
                 "alice_1 1alice alice2 _alice <redacted_username>-x (<redacted_username>) <redacted_username>"},
        ScanCase{"CaseVariants", systemLabels("alice", ""), "ALICE aLiCe Alice",
                 "<redacted_username> <redacted_username> <redacted_username>"},
        ScanCase{"LongerOverlappingNameFirst", systemLabels("alice", "studio"), "studio.local studio.localx",
                 "<redacted_hostname> <redacted_hostname>.localx"},
        ScanCase{"NameEndingInPunctuationNeedsAWordAfterIt", systemLabels("alice", "", std::string("Desk.")),
                 "Desk. Desk.x", "Desk. <redacted_hostname>x"},
        ScanCase{"NamesBackToBack", systemLabels("alice", "studio"), "alice studio,alice",
                 "<redacted_username> <redacted_hostname>,<redacted_username>"},
        ScanCase{"NameThatFoldsToASCII", SensitiveDataRedactor::Labels{{"\u212Aate", "kelvin"}}, "KATE and kate",
                 "<redacted_kelvin> and <redacted_kelvin>"},
        ScanCase{"NonASCIIText", systemLabels("j\u00f6rg", "studio"), "J\u00d6RG at studio \u00fcber",
                 "<redacted_username> at <redacted_hostname> \u00fcber"},
        ScanCase{"NonASCIINameIsNotMetInASCIIText", systemLabels("j\u00f6rg", ""), "jorg JORG", "jorg JORG"},
        ScanCase{"WholeTextIsTheName", systemLabels("alice", ""), "alice", "<redacted_username>"}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

// Texts made of names, their pieces and separators: the scan and the
// pattern agree on every one.
TEST(ASCIIScanAgreementTest, AgreesWithThePatternOnComposedTexts) {
  SensitiveDataRedactor redactor(systemLabels("alice", "studio", std::string("Bob Box")));
  // Pieces are joined without a separator, so "ali" and "ce" make a full name, "studio" and
  // ".local" the longer host form, and "Bob" and " Box" the computer name. A "_", "1" or "x"
  // beside a name takes away its word boundary.
  const std::vector<std::string> pieces{"alice",  "ALICE", "Alice", "ali", "ce", "studio", "STUDIO",
                                        ".local", "Bob",   " Box",  "box", "_",  "1",      " ",
                                        ".",      "-",     "x",     "\t",  "/",  "@"};
  // A fixed start value composes the same texts on every run, so a failure can be repeated.
  std::uint32_t state = 12345;
  auto next = [&state] {
    // Unsigned arithmetic wraps at 32 bits, as this generator needs. Its lowest bits repeat after
    // short periods, so the shift drops eight of them before the remainders are taken.
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // Gives one to eight pieces, so an empty text is not composed here; the table above has that
    // case.
    auto count = 1 + next() % 8;
    for (std::uint32_t k = 0; k < count; ++k) text += pieces[next() % pieces.size()];
    ASSERT_EQ(redactor.redact(text), redactor.redactWithPatternForTesting(text)) << text;
  }
}

TEST(SensitiveDataRedactorTest, MatchWithoutAMarkerBecomesThePlainMarker) {
  // "STRASSE" matches "straße" case-insensitively, but its lower-case form is
  // not a key.
  SensitiveDataRedactor redactor(SensitiveDataRedactor::Labels{{"stra\u00dfe", "street"}});
  // A match that finds no marker must still be hidden, and not put back as it was.
  EXPECT_EQ(redactor.redact("at STRASSE 1"), "at <redacted> 1");
  EXPECT_EQ(redactor.redact("at stra\u00dfe 1"), "at <redacted_street> 1");
}

TEST(SensitiveDataRedactorTest, SystemLabelsAndPatterns) {
  auto labels = SensitiveDataRedactor::makeSystemLabels("bob", "box", std::string("Bob's Box"));
  // Copied to a vector so that the order of the labels is compared too; patterns() below gives a
  // map sorted by name, which would not show it.
  std::vector<std::pair<std::string, std::string>> entries(labels.begin(), labels.end());
  EXPECT_EQ(entries,
            (std::vector<std::pair<std::string, std::string>>{
                {"box", "hostname"}, {"Bob's Box", "hostname"}, {"box.local", "hostname"}, {"bob", "username"}}));

  // A user name of two characters and no host leave no labels at all. Such a redactor must return
  // its input unchanged.
  SensitiveDataRedactor redactor(SensitiveDataRedactor::makeSystemLabels("Bo", "", std::nullopt));
  EXPECT_TRUE(redactor.patterns().empty());
  EXPECT_EQ(redactor.redact("Bo"), "Bo");

  SensitiveDataRedactor kept(labels);
  EXPECT_EQ(kept.patterns(), (std::map<std::string, std::string>{{"Bob's Box", "<redacted_hostname>"},
                                                                 {"bob", "<redacted_username>"},
                                                                 {"box", "<redacted_hostname>"},
                                                                 {"box.local", "<redacted_hostname>"}}));
}

TEST(SensitiveDataRedactorTest, ReadsTheSystemNames) {
  tolvane::testing::TemporaryFolder folder;
  std::string path = (folder / "machine-info").string();
  {
    // The inner block closes the stream, so the text is written out before readSystemNames opens
    // the file.
    std::ofstream file(path);
    // The value's outer quotes are dropped and the escaped ones become plain quotes. The CHASSIS
    // line shows that other keys are passed over.
    file << "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Alice's \\\"Desk\\\"\"\n";
  }
  auto names = SensitiveDataRedactor::readSystemNames(path);
  EXPECT_EQ(names.computerName, std::optional<std::string>("Alice's \"Desk\""));
  // The file holds neither of these names and they vary between machines, so they are just checked
  // to be present.
  EXPECT_FALSE(names.username.empty());
  EXPECT_FALSE(names.hostName.empty());

  // A missing file means no computer name and is not an error.
  EXPECT_FALSE(SensitiveDataRedactor::readSystemNames((folder / "no-such-file").string()).computerName);
}

TEST(SensitiveDataRedactorTest, SharedInstanceIsMadeOnceFromTheSystem) {
  // Drops any instance left by an earlier test, so the next call has to build one from the system.
  SensitiveDataRedactor::setSharedForTesting(nullptr);
  auto first = SensitiveDataRedactor::shared();
  EXPECT_EQ(first, SensitiveDataRedactor::shared());
  auto names = SensitiveDataRedactor::readSystemNames();
  // Shorter user names get no label, so the check would fail on a machine with such an account.
  if (names.username.size() >= 3) {
    EXPECT_EQ(first->redact("by " + names.username), "by <redacted_username>");
  }
}

// Each thread keeps its own reference to the shared instance; a replacement
// reaches every thread at its next record.
TEST(SensitiveDataRedactorTest, ReplacedSharedInstanceIsUsedByEveryThread) {
  SensitiveDataRedactor::setSharedForTesting(
      std::make_shared<const SensitiveDataRedactor>(SensitiveDataRedactor::Labels{{"first", "one"}}));
  std::string before;
  // The join comes before the result is read, so the two threads do not race on it.
  std::thread([&] { before = SensitiveDataRedactor::redactShared("first second"); }).join();
  EXPECT_EQ(before, "<redacted_one> second");
  // Makes this thread use the first instance before the replacement. The check after the
  // replacement then shows that a thread already holding a reference moves on, not just that a new
  // thread starts with the new instance.
  EXPECT_EQ(SensitiveDataRedactor::redactShared("first second"), "<redacted_one> second");

  SensitiveDataRedactor::setSharedForTesting(
      std::make_shared<const SensitiveDataRedactor>(SensitiveDataRedactor::Labels{{"second", "two"}}));
  EXPECT_EQ(SensitiveDataRedactor::redactShared("first second"), "first <redacted_two>");
  std::string after;
  std::thread([&] { after = SensitiveDataRedactor::redactShared("first second"); }).join();
  EXPECT_EQ(after, "first <redacted_two>");
  // Without this, later tests in the same process would redact with the label "second".
  SensitiveDataRedactor::setSharedForTesting(nullptr);
}

TEST(SensitiveDataRedactorTest, RedactsFromManyThreadsAtOnce) {
  SensitiveDataRedactor redactor(SensitiveDataRedactor::makeSystemLabels("alice", "studio", std::nullopt));
  std::vector<std::thread> threads;
  // One slot for each thread, sized before the threads start and read after the joins, so the
  // results need no lock.
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is copied because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k) results[i] = redactor.redact("alice@studio.local");
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, "<redacted_username>@<redacted_hostname>");
}

TEST(ShouldRedactDataTest, CanBeWritten) {
  tolvane::Log::setShouldRedactData(false);
  EXPECT_FALSE(tolvane::Log::shouldRedactData());
  // Tries the second value as well, so the test does not pass just because the setting already had
  // the first one. It is left at true.
  tolvane::Log::setShouldRedactData(true);
  EXPECT_TRUE(tolvane::Log::shouldRedactData());
}

}  // namespace
