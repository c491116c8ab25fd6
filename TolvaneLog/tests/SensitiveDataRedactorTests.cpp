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

struct RedactionCase {
  std::string name;
  std::string username;
  std::string hostName;
  std::optional<std::string> computerName;
  std::string input;
  std::string expected;
};

class RedactionTest : public testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, ReplacesSensitiveWholeWords) {
  const auto& c = GetParam();
  SensitiveDataRedactor redactor(SensitiveDataRedactor::makeSystemLabels(c.username, c.hostName, c.computerName));
  EXPECT_EQ(redactor.redact(c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedactionTest,
    testing::Values(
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
    [](const testing::TestParamInfo<RedactionCase>& info) { return info.param.name; });

TEST(SensitiveDataRedactorTest, MatchWithoutAMarkerBecomesThePlainMarker) {
  // "STRASSE" matches "straße" case-insensitively, but its lower-case form is
  // not a key.
  SensitiveDataRedactor redactor(SensitiveDataRedactor::Labels{{"stra\u00dfe", "street"}});
  EXPECT_EQ(redactor.redact("at STRASSE 1"), "at <redacted> 1");
  EXPECT_EQ(redactor.redact("at stra\u00dfe 1"), "at <redacted_street> 1");
}

TEST(SensitiveDataRedactorTest, SystemLabelsAndPatterns) {
  auto labels = SensitiveDataRedactor::makeSystemLabels("bob", "box", std::string("Bob's Box"));
  std::vector<std::pair<std::string, std::string>> entries(labels.begin(), labels.end());
  EXPECT_EQ(entries,
            (std::vector<std::pair<std::string, std::string>>{
                {"box", "hostname"}, {"Bob's Box", "hostname"}, {"box.local", "hostname"}, {"bob", "username"}}));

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
    std::ofstream file(path);
    file << "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Alice's \\\"Desk\\\"\"\n";
  }
  auto names = SensitiveDataRedactor::readSystemNames(path);
  EXPECT_EQ(names.computerName, std::optional<std::string>("Alice's \"Desk\""));
  EXPECT_FALSE(names.username.empty());
  EXPECT_FALSE(names.hostName.empty());

  EXPECT_FALSE(SensitiveDataRedactor::readSystemNames((folder / "no-such-file").string()).computerName);
}

TEST(SensitiveDataRedactorTest, SharedInstanceIsMadeOnceFromTheSystem) {
  SensitiveDataRedactor::setSharedForTesting(nullptr);
  auto first = SensitiveDataRedactor::shared();
  EXPECT_EQ(first, SensitiveDataRedactor::shared());
  auto names = SensitiveDataRedactor::readSystemNames();
  if (names.username.size() >= 3) {
    EXPECT_EQ(first->redact("by " + names.username), "by <redacted_username>");
  }
}

TEST(SensitiveDataRedactorTest, RedactsFromManyThreadsAtOnce) {
  SensitiveDataRedactor redactor(SensitiveDataRedactor::makeSystemLabels("alice", "studio", std::nullopt));
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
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
  tolvane::Log::setShouldRedactData(true);
  EXPECT_TRUE(tolvane::Log::shouldRedactData());
}

}  // namespace
