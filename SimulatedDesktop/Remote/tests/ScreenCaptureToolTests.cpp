// The capture tool's stand-in on a shared desktop: it joins the daemon's
// world, asks for the window's, the screen's or the selected area's picture
// and writes a new PNG file (0600, never over a file or through a link).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "DesktopDaemonProcess.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace SimulatedDesktop {
namespace {

// At scale 2 each side doubles in pixels: the 30 by 40 window becomes 60 by 80, the 200 by 100
// screen 400 by 200 and the 50 by 25 selection 100 by 50. The sizes expected below follow from
// these numbers, so change them together.
constexpr const char* kCaptureDaemonSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 200, "height": 100 }, "scale": 2 } ],
  "applications": [ { "bundleIdentifier": "com.example.A", "name": "A",
    "windows": [ { "title": "w", "frame": { "x": 10, "y": 20, "width": 30, "height": 40 } } ] } ],
  "screenAreaSelection": { "x": 0, "y": 0, "width": 50, "height": 25 }
})";

// Runs the tool on the daemon's socket (none: without a desktop) and
// returns its exit status (-1 when it did not end within the wait bound;
// it is killed then).
int runTool(const std::optional<std::string>& socket, const std::vector<std::string>& options) {
  std::vector<std::string> arguments{SCREENCAPTURE_PROGRAM};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // These pointers lead into the strings of `arguments`, so they are taken only after the last
  // insert: a later growth of that vector could move the strings and leave them dangling. The
  // closing null ends the list for posix_spawn.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::string variable = "TOLVANE_SIMULATED_DESKTOP=" + socket.value_or("");
  // This is the child's whole environment; nothing is inherited from the test. Without a socket
  // the list starts with its null, so the tool sees no variable at all rather than an empty one.
  std::vector<char*> environment{socket ? variable.data() : nullptr, nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, SCREENCAPTURE_PROGRAM, nullptr, nullptr, argv.data(), environment.data()) != 0) return -1;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the tool still runs and its pid once it has been reaped,
  // so `status` is set only when the wait succeeds.
  bool ended = tolvane::testing::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  // A tool ended by a signal also gives -1, which no exit status can equal, so a crash is not
  // mistaken for the refusal status 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> captureBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The width and height of a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> capturedPNGSize(const std::vector<std::uint8_t>& png) {
  auto word = [&png](std::size_t at) {
    return (std::uint32_t{png[at]} << 24U) | (std::uint32_t{png[at + 1]} << 16U) | (std::uint32_t{png[at + 2]} << 8U) |
           png[at + 3];
  };
  // The 8-byte signature and the header chunk's 4-byte length and 4-byte type come first, so the
  // big-endian width starts at 16 and the height at 20. The caller must have checked for at least
  // 24 bytes.
  return {word(16), word(20)};
}

class ScreenCaptureToolTest : public ::testing::Test {
 protected:
  ScreenCaptureToolTest() {
    // The temporary stream closes at the end of this statement, so the seed is complete on disk
    // before the daemon starts.
    std::ofstream(folder_ / "seed.json") << kCaptureDaemonSeed;
    // The second folder holds this test's own executable, since the test connects to the daemon
    // too, not just the tool.
    daemon_ = std::make_unique<DesktopDaemonProcess>(
        folder_,
        std::vector<std::string>{"--seed", (folder_ / "seed.json").string(), "--allow",
                                 std::filesystem::path(SCREENCAPTURE_PROGRAM).parent_path().string(), "--allow",
                                 std::filesystem::read_symlink("/proc/self/exe").parent_path().string()});
    // An ASSERT cannot be used here: it returns from the function, which a constructor does not
    // allow.
    EXPECT_TRUE(daemon_->waitUntilListening()) << daemon_->errors();
  }
  ~ScreenCaptureToolTest() override { daemon_->stop(SIGTERM); }

  std::string windowNumber() {
    auto remote = RemoteWorldLink::connect(daemon_->socket());
    auto windows = remote->query(CopyWindowInfo{false});
    return windows && !windows->empty() ? std::to_string(windows->front().number) : "0";
  }
  std::string out(const char* name) const { return (output_ / name).string(); }

  // Declared before `daemon_`, so the folder is destroyed after it.
  tolvane::testing::TemporaryFolder folder_{"tolvane-capture-daemon"};
  tolvane::testing::TemporaryFolder output_{"tolvane-capture-out"};
  std::unique_ptr<DesktopDaemonProcess> daemon_;
};

TEST_F(ScreenCaptureToolTest, EachCaptureIsANewPrivatePNGAtTheScreensScale) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::uint32_t width;
    std::uint32_t height;
  };
  for (const auto& [name, options, width, height] : {
           Case{"window.png", {"-l", windowNumber(), "-o", "-x"}, 60, 80},
           Case{"screen.png", {"-x"}, 400, 200},
           Case{"area.png", {"-i"}, 100, 50},
       }) {
    SCOPED_TRACE(name);
    auto arguments = options;
    arguments.push_back(out(name));
    ASSERT_EQ(runTool(daemon_->socket(), arguments), 0) << daemon_->errors();
    auto png = captureBytes(out(name));
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 4),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(capturedPNGSize(png), std::make_pair(width, height));
    struct stat info {};
    ASSERT_EQ(::stat(out(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
  }
  // Journaled by kind, number and size.
  EXPECT_TRUE(daemon_->waitForError("capturePicture")) << daemon_->errors();
}

TEST_F(ScreenCaptureToolTest, NoWindowAndACancelledSelectionEndWithoutAFile) {
  EXPECT_EQ(runTool(daemon_->socket(), {"-l", "4000000", "-o", out("none.png")}), 0);
  EXPECT_FALSE(std::filesystem::exists(out("none.png")));
  auto remote = RemoteWorldLink::connect(daemon_->socket());
  // An empty answer means the step was applied. It replaces the seed's rectangle, so it must come
  // before the tool runs with "-i".
  auto refused = remote->query(
      ApplyWorldStep{R"({"step":"setScreenAreaSelection","screenAreaSelection":"cancel"})", "(test)", 0, {}, {}});
  ASSERT_EQ(refused, std::nullopt);
  EXPECT_EQ(runTool(daemon_->socket(), {"-i", out("cancelled.png")}), 0);
  EXPECT_FALSE(std::filesystem::exists(out("cancelled.png")));
}

TEST_F(ScreenCaptureToolTest, AnExistingFileOrALinkIsNeverWritten) {
  std::ofstream(out("taken.png")) << "mine";
  EXPECT_EQ(runTool(daemon_->socket(), {"-x", out("taken.png")}), 1);
  EXPECT_EQ(captureBytes(out("taken.png")).size(), 4u);
  // The link dangles on purpose: a tool that followed it would create target.png, which the check
  // below would find.
  std::filesystem::create_symlink(out("target.png"), out("link.png"));
  EXPECT_EQ(runTool(daemon_->socket(), {"-x", out("link.png")}), 1);
  EXPECT_FALSE(std::filesystem::exists(out("target.png")));
  // Bad arguments end the same way, before the world is asked.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"-l", "12a", out("a.png")}, {"-q", out("b.png")}, {"-x"}, {"-l", "1", "-i", out("c.png")}}) {
    // In turn: a number with a letter in it, the option "-q", no output path, and a window
    // together with a selection.
    EXPECT_EQ(runTool(daemon_->socket(), arguments), 1) << arguments.front();
  }
}

TEST(ScreenCaptureToolAloneTest, WithoutASharedDesktopThereIsNothingToCapture) {
  tolvane::testing::TemporaryFolder output("tolvane-capture-out");
  EXPECT_EQ(runTool(std::nullopt, {"-x", (output / "x.png").string()}), 1);
  EXPECT_FALSE(std::filesystem::exists(output / "x.png"));
}

}  // namespace
}  // namespace SimulatedDesktop
