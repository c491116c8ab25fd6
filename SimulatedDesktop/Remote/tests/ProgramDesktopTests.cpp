/*
 * Checks how a program gets its desktop from joinOrMakeDesktop: with the variable unset or empty
 * it calls the given maker, with a socket path it connects to the world served there, and when
 * that path cannot be reached the process exits with code 1 and the reason. The fixture counts the
 * maker's calls, so the tests can tell a joined world from a made one.
 */
#include "SimulatedDesktop/ProgramDesktop.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace SimulatedDesktop {
namespace {

// A program's choice of desktop, with `TOLVANE_SIMULATED_DESKTOP` set as
// each test says and restored after it.
class ProgramDesktopTest : public testing::DesktopFixture {
 protected:
  // The old value is copied before a test changes the variable, since the pointer from getenv may
  // not survive setenv. An empty `saved_` means it was unset, which the destructor keeps apart
  // from set but empty.
  ProgramDesktopTest() {
    if (const char* value = std::getenv(kSimulatedDesktopVariable)) saved_ = value;
    seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":100,"height":100}}],
             "applications":[{"bundleIdentifier":"com.example.A","name":"A",
               "windows":[{"title":"w","frame":{"x":1,"y":2,"width":3,"height":4}}]}]})");
  }
  ~ProgramDesktopTest() override {
    if (saved_) {
      ::setenv(kSimulatedDesktopVariable, saved_->c_str(), 1);
    } else {
      ::unsetenv(kSimulatedDesktopVariable);
    }
  }

  // A world of the program's own: this test's, counted.
  std::function<std::shared_ptr<WorldLink>()> ownWorld() {
    // The function holds `this`, so it must not be called after the test object is gone.
    return [this]() -> std::shared_ptr<WorldLink> {
      ++made_;
      return sharedLink();
    };
  }

  int made_ = 0;

 private:
  std::optional<std::string> saved_;
};

TEST_F(ProgramDesktopTest, WithoutANamedWorldTheProgramMakesItsOwn) {
  // The cast gives both elements one type, which the list needs.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(value ? "empty" : "unset");
    if (value) {
      ::setenv(kSimulatedDesktopVariable, value, 1);
    } else {
      ::unsetenv(kSimulatedDesktopVariable);
    }
    // Both rounds share one fixture, so the count starts over.
    made_ = 0;
    auto desktop = joinOrMakeDesktop("program: ", ownWorld());
    EXPECT_EQ(desktop.link, sharedLink());
    EXPECT_FALSE(desktop.joined);
    EXPECT_EQ(made_, 1);
    // A program that makes none has none.
    EXPECT_EQ(joinOrMakeDesktop("program: ", {}).link, nullptr);
  }
}

TEST_F(ProgramDesktopTest, ANamedWorldIsJoinedAndNoneIsMade) {
  ::setenv(kSimulatedDesktopVariable, serveWorld().c_str(), 1);
  auto desktop = joinOrMakeDesktop("program: ", ownWorld());
  ASSERT_NE(desktop.link, nullptr);
  EXPECT_TRUE(desktop.joined);
  EXPECT_EQ(made_, 0);
  // The joined link is another object than the fixture's own but leads to the same world, so both
  // give the same window list.
  EXPECT_NE(desktop.link, sharedLink());
  EXPECT_EQ(desktop.link->query(CopyWindowInfo{false}), link().query(CopyWindowInfo{false}));
}

TEST_F(ProgramDesktopTest, ANamedWorldOutOfReachEndsTheProgramWithItsReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The folder exists but holds no socket, hence the "No such file or directory" in the reason.
  tolvane::testing::TemporaryFolder folder("tolvane-no-world");
  ::setenv(kSimulatedDesktopVariable, (folder / "world.sock").c_str(), 1);
  // The child runs the test again, in a folder of its own: the reason names
  // that folder's socket.
  EXPECT_EXIT(joinOrMakeDesktop("program: ", ownWorld()), ::testing::ExitedWithCode(1),
              "program: Could not reach the world at /.*/world\\.sock: No such file or directory");
}

}  // namespace
}  // namespace SimulatedDesktop
