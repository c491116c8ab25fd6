/*
 * Checks the fixed values behind a log record: the identity of each domain, what a level maps to,
 * and the text, equality and hash of a source code location. A domain either has constants for its
 * type or, for runtime issues, takes its id from a file ID given at construction. Level and
 * location cases are tables, each run through one loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "TolvaneLog/Domain.hpp"
#include "TolvaneLog/Level.hpp"
#include "TolvaneLog/Log.hpp"
#include "TolvaneLog/SourceCodeLocation.hpp"

namespace {

using namespace tolvane::Log;

// The last check compares the logger of a temporary domain by address, so the logger must be
// stored per type and not in the domain object.
TEST(DomainTest, LoggerDomainHasItsIdCodeEmojiAndSystemLogger) {
  Domains::Logger domain;
  EXPECT_EQ(domain.id(), "kit-log");
  EXPECT_EQ(Domains::Logger::staticId(), "kit-log");
  EXPECT_EQ(domain.baseCode(), 20000);
  EXPECT_EQ(domain.emoji(), "\U0001F58B\uFE0F");
  EXPECT_EQ(domain.logger().category, "kit-log");
  EXPECT_EQ(domain.logger().subsystem, currentBundleIdentifier());
  EXPECT_FALSE(domain.logger().subsystem.empty());
  // Made once per domain type.
  EXPECT_EQ(&domain.logger(), &Domains::Logger().logger());
}

TEST(DomainTest, KitDomainIsTheUtilitiesModules) {
  Domains::Kit domain;
  const Domain& asDomain = domain;
  EXPECT_EQ(asDomain.id(), "kit-utils");
  EXPECT_EQ(asDomain.baseCode(), 10000);
  EXPECT_EQ(asDomain.emoji(), "\U0001F680");
  EXPECT_EQ(asDomain.logger().category, "kit-utils");
}

TEST(DomainTest, RuntimeIssueDomainTakesTheModulePartOfAFileID) {
  Domains::KitUI fromPath(FileID("SharedUI/Button.swift"));
  EXPECT_EQ(fromPath.id(), "SharedUI");
  EXPECT_EQ(fromPath.emoji(), "\uF8FF");
  EXPECT_EQ(fromPath.logger().subsystem, "com.apple.runtime-issues");
  EXPECT_EQ(fromPath.logger().category, "SharedUI");

  // Without a slash the whole text is the module, extension included.
  Domains::KitUI withoutSlash(FileID("Standalone.swift"));
  EXPECT_EQ(withoutSlash.id(), "Standalone.swift");

  // The byte 0xFF is never valid in UTF-8 and comes out as the replacement character U+FFFD.
  Domains::KitUI invalid(FileID("Bad\xff/File.swift"));
  EXPECT_EQ(invalid.id(), "Bad\uFFFD");
}

// Both calls must end the process. EXPECT_DEATH runs each in a child process and matches the
// message on its standard error.
TEST(DomainDeathTest, RuntimeIssueDomainIsNoNormalDomain) {
  Domains::KitUI domain(FileID("SharedUI/Button.swift"));
  EXPECT_DEATH(domain.baseCode(), "KitUI should never be used as a normal domain");
  EXPECT_DEATH(Domains::KitUI::staticId(), "KitUI should never be used as a normal domain");
}

struct LevelCase {
  Level level;
  std::string_view text;
  SystemLogType system;
  int logEntry;
};

TEST(LevelTest, MapsToTheSystemLogAndTheLogStore) {
  const LevelCase cases[] = {
      {Level::debug, "debug", SystemLogType::debug, 1},        {Level::info, "info", SystemLogType::info, 2},
      {Level::warning, "warning", SystemLogType::default_, 3}, {Level::error, "error", SystemLogType::error, 4},
      {Level::fault, "fault", SystemLogType::fault, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(description(c.level), c.text);
    EXPECT_EQ(system(c.level), c.system) << c.text;
    EXPECT_EQ(logEntry(c.level), c.logEntry) << c.text;
  }
}

struct LocationCase {
  FileID file;
  std::string_view function;
  std::string expected;
};

// Separators go with the parts they join: an empty module or file name drops the slash, an empty
// function its dot. With all three empty only the line and column remain, after their leading
// space.
TEST(SourceCodeLocationTest, TextFormNamesModuleFileFunctionLineAndColumn) {
  const LocationCase cases[] = {
      {FileID("Editor/Clock.swift"), "tick()", "Editor/Clock.tick() 12:5"},
      {FileID("Editor/Clock.swift"), "", "Editor/Clock 12:5"},
      {FileID("Editor/.swift"), "tick()", "Editor.tick() 12:5"},
      {FileID("/Clock.swift"), "tick()", "Clock.tick() 12:5"},
      {FileID("/.swift"), "", " 12:5"},
  };
  for (const auto& c : cases) {
    SourceCodeLocation location{c.file, c.function, 12, 5};
    EXPECT_EQ(location.description(), c.expected);
  }
}

TEST(SourceCodeLocationTest, CurrentNamesTheTargetAndTheFileBaseName) {
  // The line check subtracts 2 from its own line number, so it must stay exactly two lines below
  // this call.
  auto location = SourceCodeLocation::current();
  EXPECT_EQ(location.file.text(), "TolvaneLogTests/DomainTests.cpp");
  EXPECT_EQ(location.line, static_cast<std::uint64_t>(__LINE__ - 2));
  EXPECT_NE(location.function.find("TestBody"), std::string_view::npos);
  EXPECT_EQ(location.description().substr(0, 27), "TolvaneLogTests/DomainTests");
}

TEST(SourceCodeLocationTest, EqualityAndHashingCoverEveryField) {
  SourceCodeLocation a{FileID("M/F.cpp"), "f()", 1, 2};
  // forSource keeps just the base name of the path, so this compares equal to M/F.cpp.
  SourceCodeLocation sameBytes{FileID::forSource("M", "some/path/F.cpp"), "f()", 1, 2};
  EXPECT_EQ(a, sameBytes);
  EXPECT_EQ(std::hash<SourceCodeLocation>{}(a), std::hash<SourceCodeLocation>{}(sameBytes));
  EXPECT_NE(a, (SourceCodeLocation{FileID("M/F.cpp"), "f()", 1, 3}));
  EXPECT_NE(a, (SourceCodeLocation{FileID("M/G.cpp"), "f()", 1, 2}));
  EXPECT_NE(a, (SourceCodeLocation{FileID("M/F.cpp"), "g()", 1, 2}));
  // No normalisation: precomposed and decomposed "é" differ.
  EXPECT_NE((SourceCodeLocation{FileID("M/\u00e9.cpp"), "", 1, 2}),
            (SourceCodeLocation{FileID("M/e\u0301.cpp"), "", 1, 2}));
  std::unordered_set<SourceCodeLocation> set{a, sameBytes};
  EXPECT_EQ(set.size(), 1u);
}

}  // namespace
