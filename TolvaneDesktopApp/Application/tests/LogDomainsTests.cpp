/*
 * Checks five log domains against a table of expected ids, base codes and emoji, then checks that
 * concurrent first use gives each domain a single logger. Both tests walk the table from
 * domainCases(), whose rows refer to the constant domain objects below. The concurrency test runs
 * in a child process, since a logger already made in this one would leave no first use to race
 * for. The child reports through its exit code and prints any mismatch to stderr.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TolvaneDesktopApp/BackendHost/Log+Node.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Records/Log+Frontend.hpp"
#include "TolvaneDesktopApp/Records/Log+MenuBar.hpp"
#include "TolvaneDesktopApp/Records/Log+WebKit.hpp"
#include "TolvaneKit/Build/BuildIdentityTesting.hpp"

namespace tolvane {
namespace {

struct DomainCase {
  // A reference, so a row must not outlive its domain; the rows below refer to namespace-scope
  // constants, which last as long as the process.
  const Log::Domain& domain;
  std::string_view staticId;
  std::string_view id;
  std::int64_t baseCode;
  std::string_view emoji;
};

const Log::Domains::App kApp{};
const Log::Domains::Frontend kFrontend{};
const Log::Domains::Node kNode{};
const Log::Domains::WebKit kWebKit{};
const Log::Domains::MenuBar kMenuBar{};

std::vector<DomainCase> domainCases() {
  return {
      {kApp, Log::Domains::App::staticId(), "macos-app", 150000, "\U0001F4BB"},
      {kFrontend, Log::Domains::Frontend::staticId(), "frontend", 130000, "\U0001FA9F"},
      {kNode, Log::Domains::Node::staticId(), "macos-node", 140000, "\U0001F50C"},
      {kWebKit, Log::Domains::WebKit::staticId(), "macos-webkit", 160000, "\U0001F310"},
      {kMenuBar, Log::Domains::MenuBar::staticId(), "menu-bar", 160000, "\U0001F36B"},
  };
}

TEST(LogDomainsTest, TheApplicationsDomainsHaveTheirIdsCodesAndEmoji) {
  for (const auto& c : domainCases()) {
    EXPECT_EQ(c.domain.id(), c.id);
    // The class's static id and the object's id are both compared with the same literal, so the
    // two cannot drift apart.
    EXPECT_EQ(c.staticId, c.id);
    EXPECT_EQ(c.domain.baseCode(), c.baseCode) << c.id;
    EXPECT_EQ(c.domain.emoji(), c.emoji) << c.id;
  }
  // "menu-bar" keeps the base code of "macos-webkit".
  EXPECT_EQ(kMenuBar.baseCode(), kWebKit.baseCode());
}

class LogDomainsDeathTest : public ::testing::Test {
 protected:
  // In this style the child runs the test binary anew instead of carrying on from a fork, so it
  // inherits no logger made by the parent. It must be set before EXPECT_EXIT starts the child.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// In a fresh process with the production build's identity, eight threads
// ask for every domain's logger at once: each domain makes one logger, its
// category the domain's id, its subsystem the bundle identifier.
TEST_F(LogDomainsDeathTest, EachDomainMakesOneLoggerUnderConcurrentFirstUse) {
  EXPECT_EXIT(
      {
        tolvaneTestingSetBuildIdentifier("com.tolvane-m.macos");
        tolvaneTestingSetBuildFlavor("Production");
        auto cases = domainCases();
        constexpr std::size_t kThreads = 8;
        std::vector<std::vector<const Log::SystemLogger*>> seen(kThreads);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < kThreads; ++i) {
          // No lock is needed: seen has its full size before the first thread starts, and each
          // thread appends only to its own seen[i]. The index is captured by value because the
          // loop goes on changing it.
          threads.emplace_back([&cases, &seen, i] {
            // Each thread starts at a different domain.
            for (std::size_t k = 0; k < cases.size(); ++k) {
              // With five domains, thread 3 asks for indexes 3, 4, 0, 1, 2. Threads 0 and 5 both
              // begin at index 0, so eight threads are bound to share starting domains.
              seen[i].push_back(&cases[(i + k) % cases.size()].domain.logger());
            }
          });
        }
        for (auto& thread : threads) thread.join();
        std::string failures;
        for (std::size_t i = 0; i < kThreads; ++i) {
          for (std::size_t k = 0; k < cases.size(); ++k) {
            // The same index formula as in the threads, so seen[i][k] is paired with the domain it
            // was asked from.
            const auto& domain = cases[(i + k) % cases.size()].domain;
            const auto* logger = seen[i][k];
            // Compares addresses: an equal logger at another place would still be a second one.
            if (logger != &domain.logger()) failures += std::string(domain.id()) + ": a second logger\n";
            if (logger->category != domain.id())
              failures += std::string(domain.id()) + ": category " + logger->category + "\n";
            if (logger->subsystem != "com.tolvane-m.macos") {
              failures += std::string(domain.id()) + ": subsystem " + logger->subsystem + "\n";
            }
          }
        }
        if (!failures.empty()) {
          // A failed expectation would not change the child's exit code, so mismatches are
          // gathered as text and turned into exit code 1. _Exit runs no static destructors.
          std::fprintf(stderr, "%s", failures.c_str());
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvane
