// The built program on the default world, on real time: it launches,
// quits on SIGINT after its clean-up, a second copy hands over and
// leaves, and the demo's steps on standard input reach it. Every wait is
// bounded, so a hung program fails the test instead of hanging it.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using namespace std::chrono_literals;

// Generous: a sanitizer build on a busy two-core machine starts slowly.
constexpr auto kBound = std::chrono::seconds(120);

// One run of the program with its own home, data, state, caches and
// runtime folders, standard input kept open (the world's step reader waits
// on it) and standard error read into `output`.
class ProgramRun {
 public:
  // `program` with `arguments`: the application itself unless told.
  explicit ProgramRun(const std::filesystem::path& root, std::string program = TOLVANE_PROGRAM,
                      std::vector<std::string> arguments = {})
      : program_(std::move(program)), arguments_(std::move(arguments)), runtime_((root / "run").string()) {
    for (const char* folder : {"home", "data", "state", "cache", "config", "run"}) {
      std::filesystem::create_directories(root / folder);
    }
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    environment_ = {
        "HOME=" + (root / "home").string(),
        "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_STATE_HOME=" + (root / "state").string(),
        "XDG_CACHE_HOME=" + (root / "cache").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(),
        "XDG_RUNTIME_DIR=" + (root / "run").string(),
    };
    if (const char* path = std::getenv("PATH")) environment_.push_back(std::string("PATH=") + path);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  ~ProgramRun() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (errorRead_ >= 0) ::close(errorRead_);
    if (inputWrite_ >= 0) ::close(inputWrite_);
  }

  void start() {
    int input[2];
    int error[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(error, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments{program_.data()};
    for (auto& argument : arguments_) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    std::vector<char*> variables;
    for (auto& variable : environment_) variables.push_back(variable.data());
    variables.push_back(nullptr);
    int spawned = ::posix_spawn(&pid_, program_.c_str(), &actions, nullptr, arguments.data(), variables.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(error[1]);
    inputWrite_ = input[1];
    errorRead_ = error[0];
    ASSERT_EQ(spawned, 0) << "posix_spawn failed";
  }

  // Reads standard error until `line` has been seen (true) or the program
  // closed it or the bound passed (false).
  bool waitForLine(const std::string& line) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      if (hasLine(line)) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || !readSome(left)) return hasLine(line);
    }
  }

  // Reads standard error to its end and waits for the exit status; none
  // when the bound passed.
  std::optional<int> waitForExit() {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      if (!readSome(left)) break;
    }
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = status;
        return status;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  // Reads standard error until a line ending in `tail` has been seen
  // (after `from`: the output read so far when counted then) (true) or
  // the program closed it or the bound passed (false).
  bool waitForLineEnding(const std::string& tail, std::size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      if (hasLineEnding(tail, from)) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || !readSome(left)) return hasLineEnding(tail, from);
    }
  }

  // Reads standard error until `text` has been seen anywhere in it (after
  // `from`) (true) or the program closed it or the bound passed (false).
  bool waitForText(const std::string& text, std::size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
      if (output_.find(text, from) != std::string::npos) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || !readSome(left)) return output_.find(text, from) != std::string::npos;
    }
  }

  // Reads standard error until a line starting with `head` has been seen
  // (true) or the program closed it or the bound passed (false).
  bool waitForLineStarting(const std::string& head, std::chrono::milliseconds bound = kBound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (hasLineStarting(head)) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || !readSome(left)) return hasLineStarting(head);
    }
  }

  // Writes one line to the program's standard input.
  void send(const std::string& line) const {
    std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
      ssize_t count = ::write(inputWrite_, text.data() + written, text.size() - written);
      ASSERT_GT(count, 0) << "the program's standard input is closed";
      written += static_cast<std::size_t>(count);
    }
  }

  void signal(int number) const { ::kill(pid_, number); }
  const std::string& output() const { return output_; }

  // The pid of the program the daemon started: from its line "Started the
  // application <program> (pid <pid>)"; 0 before it.
  pid_t childPid() const {
    const std::string marker = "[desktop] Started the application ";
    auto at = output_.find(marker);
    if (at == std::string::npos) return 0;
    auto open = output_.find("(pid ", at);
    if (open == std::string::npos) return 0;
    return static_cast<pid_t>(std::atol(output_.c_str() + open + 5));
  }

  // Processes still running with this run's runtime folder in their
  // environment: whatever the run started and left.
  std::vector<pid_t> processesOfTheRun() const {
    const std::string marker = "XDG_RUNTIME_DIR=" + runtime_;
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const auto name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream file(entry.path() / "environ", std::ios::binary);
      std::string variable;
      while (std::getline(file, variable, '\0')) {
        if (variable == marker) {
          found.push_back(static_cast<pid_t>(std::atol(name.c_str())));
          break;
        }
      }
    }
    return found;
  }

  // The position of the first line equal to `line`, after `from`; npos when
  // there is none.
  std::size_t find(const std::string& line, std::size_t from = 0) const {
    std::size_t at = from;
    while ((at = output_.find(line, at)) != std::string::npos) {
      bool starts = at == 0 || output_[at - 1] == '\n';
      std::size_t end = at + line.size();
      if (starts && (end == output_.size() || output_[end] == '\n')) return at;
      at = end;
    }
    return std::string::npos;
  }

  // The first whole line starting with `head`; empty when there is none.
  std::string lineStarting(const std::string& head) const {
    for (std::size_t at = output_.find(head); at != std::string::npos; at = output_.find(head, at + 1)) {
      if (at != 0 && output_[at - 1] != '\n') continue;
      auto end = output_.find('\n', at);
      return output_.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return {};
  }

  // How many lines equal `line`.
  std::size_t countLines(const std::string& line) const {
    std::size_t count = 0;
    for (std::size_t at = find(line); at != std::string::npos; at = find(line, at + line.size())) ++count;
    return count;
  }

 private:
  bool hasLine(const std::string& line) const { return find(line) != std::string::npos; }
  bool hasLineStarting(const std::string& head) const {
    for (std::size_t at = output_.find(head); at != std::string::npos; at = output_.find(head, at + 1)) {
      if (at == 0 || output_[at - 1] == '\n') return true;
    }
    return false;
  }
  bool hasLineEnding(const std::string& tail, std::size_t from = 0) const {
    for (std::size_t at = output_.find(tail, from); at != std::string::npos; at = output_.find(tail, at + 1)) {
      std::size_t end = at + tail.size();
      if (end == output_.size() || output_[end] == '\n') return true;
    }
    return false;
  }

  // Reads what is there within `bound`; false at the end of the stream.
  bool readSome(std::chrono::milliseconds bound) {
    pollfd entry{errorRead_, POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(bound.count(), 1000)));
    if (ready <= 0) return ready == 0 || errno == EINTR;
    char buffer[4096];
    ssize_t count = ::read(errorRead_, buffer, sizeof buffer);
    if (count <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  std::string program_;
  std::vector<std::string> arguments_;
  std::string runtime_;
  std::vector<std::string> environment_;
  pid_t pid_ = -1;
  int inputWrite_ = -1;
  int errorRead_ = -1;
  std::string output_;
  std::optional<int> status_;
};

// The records of a launch, in the order they come.
const std::vector<std::string> kLaunchRecords{
    "[macos-app] Set up file logging",
    "[macos-app] Tolvane started\u2026",
    "[macos-app] Backend ready (pid",
};

TEST(ProgramSmokeTest, LaunchesAndQuitsCleanlyOnInterrupt) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path());
  run.start();
  ASSERT_TRUE(run.waitForLine("[macos-app] Harmonzing app appearance from settings")) << run.output();
  // The core library hands its records over on a thread of its own: the
  // backend's readiness may be printed after the harmonisation it allowed.
  ASSERT_TRUE(run.waitForLineStarting(kLaunchRecords.back())) << run.output();
  std::size_t at = 0;
  for (const auto& record : kLaunchRecords) {
    auto found = run.output().find(record, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << record << "\n" << run.output();
    at = found;
  }

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the program did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status)) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();

  // The clean-up, then the backend's shutdown, then the final answer.
  std::vector<std::string> quitting{
      "[macos-app] Termination coordinator will perform tasks",
      "[macos-app] Will shutdown backend",
      "[macos-app] Did shutdown backend",
      "[macos-app] Termination coordinator did perform tasks",
      "\tTermination coordinate state: terminating",
  };
  std::size_t from = 0;
  for (const auto& line : quitting) {
    auto found = run.find(line, from);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << run.output();
    from = found;
  }
  EXPECT_EQ(run.find("[macos-app] Failed to shut down backend"), std::string::npos) << run.output();
}

// The first-window task runs at launch, not at the end: a fresh launch (the
// default world's user has completed the onboarding) reveals the launcher,
// a silent restart primes it and opens nothing: the launcher (window 3) is
// ordered in transparent and out again.
constexpr const char* kOpensAWindow = "[macos-app] Main window will reveal";
constexpr const char* kPrimesTheMainWindow = " orderWindowOut window=3";
// The heads-up display the launcher's page opens once the launch shows it:
// the program's second window, at the pop-up menu level.
constexpr const char* kLaunchHUD = "setWindowLevel level=101 window=4";

TEST(ProgramSmokeTest, AFreshLaunchRevealsTheLauncherAtLaunch) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path());
  run.start();
  ASSERT_TRUE(run.waitForLine(kOpensAWindow)) << run.output();
  EXPECT_LT(run.find("[macos-app] Tolvane started\u2026"), run.find(kOpensAWindow)) << run.output();
  EXPECT_EQ(run.output().find(kPrimesTheMainWindow), std::string::npos) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
}

// The default world with `text` inserted after the first `after`, as the
// developer's world of a run in `root` (its runtime folder's
// "tolvane/desktop/world.json"). False when the default world lacks `after`.
bool writeDeveloperWorld(const std::filesystem::path& root, const std::string& after, const std::string& text) {
  std::ifstream seed(TOLVANE_DEFAULT_WORLD);
  std::string world((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
  auto at = world.find(after);
  if (at == std::string::npos) return false;
  world.insert(at + after.size(), text);
  std::filesystem::create_directories(root / "run" / "tolvane" / "desktop");
  std::ofstream(root / "run" / "tolvane" / "desktop" / "world.json") << world;
  return true;
}

// `make run` with the window cache mode "auto": hiding the launcher makes
// its page ask for the web-content reset, which 5 s later replaces the
// launcher by a copy whose page loads in a fresh content process, ends the
// old page's process, and the hotkey then shows the copy.
TEST(ProgramSmokeTest, InTheAutoCacheModeHidingTheLauncherResetsItsWebContent) {
  tolvane::testing::TemporaryFolder folder;
  ASSERT_TRUE(
      writeDeveloperWorld(folder.path(), "\"applicationDefaults\": {", " \"tolvane_WindowCacheMode_v2\": \"auto\","));
  ProgramRun run(folder.path());
  run.start();
  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=3")) << run.output();
  ASSERT_TRUE(run.waitForLineEnding("hotKeyRegistered reference=3")) << run.output();
  // A visible heads-up display is a window of ours that holds the reset
  // off: the launcher hides once the launch's display is gone (window 4).
  ASSERT_TRUE(run.waitForLineEnding(" closeWindow window=4")) << run.output();
  run.send(R"({"step": "pressKeys", "keyCode": 49, "modifiers": [58]})");
  ASSERT_TRUE(run.waitForLine("[macos-app] Resetting main window state")) << run.output();
  ASSERT_TRUE(run.waitForLine("[page 2] -> createPage")) << run.output();
  ASSERT_TRUE(run.waitForLine("[page 1] <- terminated")) << run.output();
  auto before = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 49, "modifiers": [58]})");
  EXPECT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=5", before)) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
}

TEST(ProgramSmokeTest, ASilentRestartPrimesTheMainWindowAtLaunch) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_PROGRAM, {"--silent-restart"});
  run.start();
  ASSERT_TRUE(run.waitForLineEnding(kPrimesTheMainWindow)) << run.output();
  EXPECT_LT(run.find("[macos-app] Tolvane started\u2026"), run.output().find(kPrimesTheMainWindow)) << run.output();
  ASSERT_TRUE(run.waitForLine("[macos-app] Harmonzing app appearance from settings")) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
  EXPECT_EQ(run.find(kOpensAWindow), std::string::npos) << "no window is shown\n" << run.output();
}

TEST(ProgramSmokeTest, ASecondCopyHandsOverAndLeaves) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun first(folder.path());
  first.start();
  ASSERT_TRUE(first.waitForLine("[macos-app] Tolvane started\u2026")) << first.output();

  ProgramRun second(folder.path());
  second.start();
  auto status = second.waitForExit();
  ASSERT_TRUE(status) << "the second copy did not end\n" << second.output();
  EXPECT_TRUE(WIFEXITED(*status)) << second.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << second.output();
  EXPECT_NE(second.find("[macos-app] Single instance: another instance holds the index lock"), std::string::npos)
      << second.output();
  // It never got as far as launching.
  EXPECT_EQ(second.find("[macos-app] Tolvane started\u2026"), std::string::npos) << second.output();

  first.signal(SIGINT);
  auto firstStatus = first.waitForExit();
  ASSERT_TRUE(firstStatus) << first.output();
  EXPECT_EQ(WEXITSTATUS(*firstStatus), 0) << first.output();
}

// The demo's steps on standard input: ⌥Space, the launcher's global hotkey,
// hides the launcher the launch revealed; granting the camera is journaled and the
// program's permission read-out sees it.
TEST(ProgramSmokeTest, StepsPressTheLauncherHotkeyAndGrantAPermission) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path());
  run.start();
  ASSERT_TRUE(run.waitForLine("[desktop] permissions: 1 of 11 granted")) << run.output();
  // Three hotkeys: the launcher's and the two the stand-in backend lists.
  ASSERT_TRUE(run.waitForLineEnding("hotKeyRegistered reference=3")) << run.output();

  // The launcher (window 3) is shown: the hotkey hides it.
  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=3")) << run.output();
  auto before = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 49, "modifiers": [58]})");
  ASSERT_TRUE(run.waitForLineEnding("orderWindowOut window=3", before)) << run.output();
  // The daemon journals the press and hands it on at once; its line and the
  // application's reach the shared output in either order.
  EXPECT_TRUE(run.waitForText(" hotKeyPressed ")) << run.output();

  run.send(R"({"step": "grant", "application": "self", "permission": "camera"})");
  ASSERT_TRUE(run.waitForLineEnding("permissionChanged kind=camera")) << run.output();
  ASSERT_TRUE(run.waitForLine("[desktop] permissions: 2 of 11 granted")) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
}

// `make run` on the shared desktop: the desktop daemon starts the program on
// its world (the default world, whose "self" the program becomes when it
// connects), the steps typed into the daemon reach it as they do in
// process, and Ctrl-C stops the program (its clean-up runs), then what it
// left, then the daemon, with status 0 and no process of the run left.
TEST(ProgramSmokeTest, OnTheSharedDesktopTheDaemonRunsTheProgramAndStopsEverything) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_DESKTOP_PROGRAM, {"run"});
  run.start();
  ASSERT_TRUE(run.waitForLine("[macos-app] Harmonzing app appearance from settings")) << run.output();
  EXPECT_TRUE(run.waitForLineEnding(" applicationItself pid=" + std::to_string(run.childPid()))) << run.output();
  ASSERT_TRUE(run.waitForLine("[desktop] permissions: 1 of 11 granted")) << run.output();
  ASSERT_TRUE(run.waitForLineEnding("hotKeyRegistered reference=3")) << run.output();

  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=3")) << run.output();
  auto before = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 49, "modifiers": [58]})");
  ASSERT_TRUE(run.waitForLineEnding("orderWindowOut window=3", before)) << run.output();
  run.send(R"({"step": "grant", "application": "self", "permission": "camera"})");
  ASSERT_TRUE(run.waitForLine("[desktop] permissions: 2 of 11 granted")) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the run did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
  std::size_t from = 0;
  for (const std::string line : {"[macos-app] Will shutdown backend", "[macos-app] Did shutdown backend",
                                 "[desktop] The application ended with status 0"}) {
    auto found = run.find(line, from);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << run.output();
    from = found;
  }
  EXPECT_EQ(run.processesOfTheRun(), std::vector<pid_t>{}) << run.output();
}

// `make run`, the shared desktop end to end: a world step typed into the
// daemon activates TextEdit; typed requests then make the stand-in backend
// ask the program for the workspace context and the frontmost
// application's, which the accessibility helper the program spawned reads
// from the daemon's world: the answers name TextEdit, and only their shape
// is logged; then the frontmost application, select-all and hiding the
// others. Ctrl-C then ends the daemon, the program and the helper.
TEST(ProgramSmokeTest, OnTheSharedDesktopTheBackendAsksForTheWorkspaceAfterAWorldStep) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_DESKTOP_PROGRAM, {"run"});
  run.start();
  ASSERT_TRUE(run.waitForLine("[macos-app] Harmonzing app appearance from settings")) << run.output();
  ASSERT_TRUE(run.waitForLineStarting("[macos-node] Backend started (pid ")) << run.output();

  // The daemon's world keeps its bundles in its private folder.
  std::error_code rootError;
  const auto textEdit = (std::filesystem::canonical(folder.path() / "run" / "tolvane" / "desktop", rootError) /
                         "Applications" / "TextEdit.app")
                            .string();
  ASSERT_FALSE(rootError) << rootError.message();
  run.send(R"({"step": "activate", "application": "com.apple.TextEdit"})");
  ASSERT_TRUE(run.waitForLineEnding(" worldStep source=line 1 step=activate")) << run.output();
  run.send(R"({"step": "backendRequest", "method": "workspace.getWorkspaceContext", "data": {}})");
  ASSERT_TRUE(
      run.waitForLine("[desktop] The backend request line 2 (workspace.getWorkspaceContext) went to the backend"))
      << run.output();
  // The windows that accessibility reaches: TextEdit's and Safari's.
  ASSERT_TRUE(
      run.waitForLineStarting("[macos-node] Typed host request workspace.getWorkspaceContext answered: "
                              "frontmost application \"TextEdit\" (\"" +
                              textEdit + "\"), 2 windows"))
      << run.output();
  run.send(R"({"step": "backendRequest", "method": "workspace.getFrontmostAppContext", "data": {}})");
  // The application, its window and the window's text field.
  ASSERT_TRUE(
      run.waitForLine("[macos-node] Typed host request workspace.getFrontmostAppContext answered: "
                      "application \"TextEdit\" (\"" +
                      textEdit + "\"), 3 nodes"))
      << run.output();
  // The helper the program spawned answered.
  EXPECT_NE(run.find("[accessibility] XPC Service received a message"), std::string::npos) << run.output();

  // The selected text of TextEdit's empty field: after the accessibility
  // read, two synthetic copies (⌘C to TextEdit), each followed by the
  // user's pasteboard written back marked restored; the request fails.
  run.send(R"({"step": "copyText", "text": "Hello"})");
  ASSERT_TRUE(run.waitForLineEnding(" worldStep source=line 4 step=copyText")) << run.output();
  const auto beforeCapture = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "applications.getSelectedText"})");
  ASSERT_TRUE(
      run.waitForLine("[macos-node] Typed host request applications.getSelectedText failed: "
                      "Unable to get selected text from frontmost application"))
      << run.output();
  auto countAfterCapture = [&](const std::string& text) {
    std::size_t count = 0;
    for (auto at = run.output().find(text, beforeCapture); at != std::string::npos;
         at = run.output().find(text, at + text.size())) {
      ++count;
    }
    return count;
  };
  EXPECT_EQ(countAfterCapture(" eventPostedToProcess type=keyDown"), 2U) << run.output();
  EXPECT_EQ(countAfterCapture(" types=public.utf8-plain-text,com.tolvane.RestoredType"), 2U) << run.output();
  EXPECT_EQ(run.output().find("Hello", beforeCapture), std::string::npos) << run.output();

  // The application the user was working in: the backend's
  // "applications.getFrontmost" names TextEdit by its bundle (the frontmost
  // history is installed with the observers, before the network observer's
  // first update reaches the backend), "applications.selectAll" selects its
  // focused field's text by ⌘A, and "applications.hideAllExceptFrontmost"
  // hides every other application, this one included.
  ASSERT_TRUE(run.waitForLine("[macos-node] system.networkConfigurationChanged: null")) << run.output();
  run.send(R"({"step": "backendRequest", "method": "applications.getFrontmost", "data": {}})");
  ASSERT_TRUE(
      run.waitForLine("[macos-node] Typed host request applications.getFrontmost answered: application "
                      "\"TextEdit\" (\"" +
                      textEdit + "\")"))
      << run.output();

  auto mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "applications.selectAll"})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request applications.selectAll answered: null", mark))
      << run.output();
  // TextEdit is the world's first simulated application.
  ASSERT_TRUE(run.waitForText(" pid 5000000 textFieldEdited edit=selectAll", mark)) << run.output();

  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "applications.hideAllExceptFrontmost"})");
  ASSERT_TRUE(
      run.waitForText("[macos-node] Typed host request applications.hideAllExceptFrontmost answered: null", mark))
      << run.output();
  ASSERT_TRUE(run.waitForText(" pid 5000001 hideApplication", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" pid " + std::to_string(run.childPid()) + " hideApplication", mark)) << run.output();
  EXPECT_EQ(run.output().find(" pid 5000000 hideApplication", mark), std::string::npos) << run.output();

  // The applications on the machine: the default world's two used ones,
  // newest first; Safari opened in front from its bundle path (activated
  // and reopened); quitting all asks TextEdit and Safari and leaves the
  // program (an accessory application) alone.
  const auto safari = (std::filesystem::path(textEdit).parent_path() / "Safari.app").string();
  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "applications.getAllInstalled"})");
  ASSERT_TRUE(
      run.waitForText("[macos-node] Typed host request applications.getAllInstalled answered: a list of 2 "
                      "items: \"" +
                          textEdit + "\", \"" + safari + "\"",
                      mark))
      << run.output();
  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "applications.open", "data": {"tolvaneAppId": ")" + safari +
           R"(", "foregroundIfRunning": true}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request applications.open answered: null", mark))
      << run.output();
  ASSERT_TRUE(run.waitForText(" pid 5000001 activateApplication", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" pid 5000001 openApplication activates=true", mark)) << run.output();
  // The running ones as the running-applications model keeps them: TextEdit
  // and Safari among them, Safari shown again by the open.
  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "applications.getAllRunning"})");
  const std::string runningAnswer = "[macos-node] Typed host request applications.getAllRunning answered: a list of ";
  ASSERT_TRUE(run.waitForText("; indicators shown", mark)) << run.output();
  {
    auto at = run.output().find(runningAnswer, mark);
    ASSERT_NE(at, std::string::npos) << run.output();
    auto line = run.output().substr(at, run.output().find('\n', at) - at);
    EXPECT_NE(line.find("\"" + textEdit + "\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"" + safari + "\""), std::string::npos) << line;
  }
  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "applications.quitAll", "data": {}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request applications.quitAll answered: null", mark))
      << run.output();
  ASSERT_TRUE(run.waitForText(" pid 5000000 terminationRequested", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" pid 5000001 terminationRequested", mark)) << run.output();
  EXPECT_EQ(run.output().find(" pid " + std::to_string(run.childPid()) + " terminationRequested", mark),
            std::string::npos)
      << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the run did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
  std::size_t from = 0;
  for (const std::string line : {"[macos-app] Did shutdown backend", "[desktop] The application ended with status 0"}) {
    auto found = run.find(line, from);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << run.output();
    from = found;
  }
  EXPECT_EQ(run.processesOfTheRun(), std::vector<pid_t>{}) << run.output();
  EXPECT_FALSE(std::filesystem::exists(
      std::filesystem::symlink_status(folder.path() / "run" / "tolvane" / "desktop" / "backend-requests")));
}

// `make run`, the window requests: the backend opens the AI chat and the
// notes window, each in front and key, then hides the chat, which closes by
// its own close.
TEST(ProgramSmokeTest, OnTheSharedDesktopTheBackendShowsAndHidesTheApplicationsWindows) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_DESKTOP_PROGRAM, {"run"});
  run.start();
  ASSERT_TRUE(run.waitForLineStarting("[macos-node] Backend started (pid ")) << run.output();
  // The launcher's page opens its heads-up display once it shows.
  ASSERT_TRUE(run.waitForLineEnding(kLaunchHUD)) << run.output();

  auto mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "tolvane.showAiChatWindow", "data": {"floating": false}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request tolvane.showAiChatWindow answered: null", mark))
      << run.output();
  // The program's and the backend's lines reach the output in either order.
  // The chat is the program's third window (the launcher is window 3, its
  // heads-up display window 4).
  ASSERT_TRUE(run.waitForText(" setKeyWindow nonactivatingPanel=false window=5", mark)) << run.output();

  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "tolvane.showNotesWindow", "data": {}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request tolvane.showNotesWindow answered: null", mark))
      << run.output();
  // The notes panel (window 6) is a non-activating panel: key once its page
  // drew, then opaque; the backend hears of its focus.
  ASSERT_TRUE(run.waitForText(" setKeyWindow nonactivatingPanel=true window=6", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" setWindowAlpha alpha=1 window=6", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(R"([macos-node] system.updateWindowFocus: "notes" focused true)", mark)) << run.output();

  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "tolvane.hideWindow", "data": {"identifier": "ai"}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request tolvane.hideWindow answered: null", mark))
      << run.output();
  ASSERT_TRUE(run.waitForText(" closeWindow window=5", mark)) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the run did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
}

// `make run`, navigation, menus, a layout and a capture: the helper lists
// both windows and raises Safari's; TextEdit's menu bar is read; a layout
// fills TextEdit's screen; the stand-in capture tool writes a private PNG.
TEST(ProgramSmokeTest, OnTheSharedDesktopTheBackendSwitchesWindowsReadsMenusPlacesALayoutAndCaptures) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_DESKTOP_PROGRAM, {"run"});
  run.start();
  ASSERT_TRUE(run.waitForLineStarting("[macos-node] Backend started (pid ")) << run.output();

  auto mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "navigation.getAllWindows"})");
  ASSERT_TRUE(
      run.waitForText("[macos-node] Typed host request navigation.getAllWindows answered: "
                      R"(a list of 2 items: "5000001_2", "5000000_1")",
                      mark))
      << run.output();

  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "navigation.switchToWindow", "data": {"id": "5000001_2"}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request navigation.switchToWindow answered: null", mark))
      << run.output();
  ASSERT_TRUE(run.waitForText(" pid 5000001 activateApplication", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" pid 5000001 axPerformAction action=AXRaise element=1 result=0", mark)) << run.output();

  run.send(R"({"step": "activate", "application": "com.apple.TextEdit"})");
  ASSERT_TRUE(run.waitForLineEnding(" worldStep source=line 3 step=activate")) << run.output();
  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "appMenuBar.getMenuBar", "data": {}})");
  // File and Edit with two items each; the Apple menu is left out.
  ASSERT_TRUE(run.waitForText(
      "[macos-node] Typed host request appMenuBar.getMenuBar answered: a menu bar of 2 menus, 4 items", mark))
      << run.output();

  std::error_code rootError;
  const auto textEdit = (std::filesystem::canonical(folder.path() / "run" / "tolvane" / "desktop", rootError) /
                         "Applications" / "TextEdit.app")
                            .string();
  ASSERT_FALSE(rootError) << rootError.message();
  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "windowManagement.openAndSetWindowBounds", "data": {"layouts": [)"
           R"({"source": {"tolvaneAppId": ")" +
           textEdit +
           R"("}, "layout": {"position": "center", "size": null, "offset": null, "ignoreGap": false}, )"
           R"("zPosition": 0}]}})");
  ASSERT_TRUE(run.waitForText(
      "[macos-node] Typed host request windowManagement.openAndSetWindowBounds answered: 1 succeeded, 0 failed", mark))
      << run.output();
  EXPECT_NE(run.output().find(" pid 5000000 setWindowFrame window=1", mark), std::string::npos) << run.output();

  mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "workspace.captureFocusedWindow"})");
  ASSERT_TRUE(run.waitForText(
      "[macos-node] Typed host request workspace.captureFocusedWindow answered: a capture file of ", mark))
      << run.output();
  EXPECT_NE(run.output().find(" capturePicture ", mark), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("kind=window", mark), std::string::npos) << run.output();
  // One private PNG in the program's temporary folder; the pre-authorisation
  // picture is gone.
  std::vector<std::filesystem::path> captures;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path() / "run")) {
    if (entry.path().filename().string().starts_with("tolvane-screenshot-")) captures.push_back(entry.path());
  }
  ASSERT_EQ(captures.size(), 1u) << run.output();
  EXPECT_NE(captures[0].filename(), "tolvane-screenshot-preauth.png");
  EXPECT_EQ(captures[0].extension(), ".png");
  EXPECT_EQ(captures[0].parent_path().filename(), "tmp");
  EXPECT_EQ(std::filesystem::status(captures[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ifstream png(captures[0], std::ios::binary);
  std::string signature(8, '\0');
  png.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the run did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
}

// `make run`, the theme tints: the launch asks the stand-in backend for the
// settings' two themes; a dark system appearance reaches the launcher's
// page.
TEST(ProgramSmokeTest, OnTheSharedDesktopTheThemesAreLoadedAndADarkSystemReachesTheLauncherPage) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_DESKTOP_PROGRAM, {"run"});
  run.start();
  ASSERT_TRUE(run.waitForLine("[macos-node] themes.getById: \"tolvane-dark\"")) << run.output();
  ASSERT_TRUE(run.waitForLine("[macos-node] themes.getById: \"tolvane-light\"")) << run.output();
  ASSERT_TRUE(run.waitForLine("[frontend] [main] Read the general settings")) << run.output();
  // The launch ends by revealing the launcher; the change comes after it.
  ASSERT_TRUE(run.waitForLine("[macos-app] Window did become key")) << run.output();

  auto mark = run.output().size();
  run.send(R"({"step": "setSystemAppearance", "appearance": "dark"})");
  ASSERT_TRUE(run.waitForText(" worldStep source=line 1 step=setSystemAppearance", mark)) << run.output();
  ASSERT_TRUE(run.waitForText("[frontend] [main] Window appearance: dark", mark)) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the run did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
}

// `make run`, clipboard history: the launch turns it on, which spawns the
// pasteboard helper on the shared desktop; a copy in the world then reaches
// the stand-in backend as one "clipboard.add", logged by its shape only;
// Ctrl-C ends the helper with the rest.
TEST(ProgramSmokeTest, OnTheSharedDesktopACopyReachesTheBackendAsOneClipboardEntry) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_DESKTOP_PROGRAM, {"run"});
  run.start();
  ASSERT_TRUE(run.waitForLine("[pasteboard] Clipboard capture worker started")) << run.output();
  // The helper reads the pasteboard server's lines from the world's log.
  ASSERT_TRUE(run.waitForLineStarting("[macos-node] Backend started (pid ")) << run.output();

  // A copy made before the helper's reader of the world's log is in place
  // is not seen: the copy is made again until one is.
  const std::string added = "[macos-node] clipboard.add: 1 item (";
  bool seen = false;
  for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
    run.send(R"({"step": "copyText", "text": "Hello"})");
    seen = run.waitForLineStarting(added, 3s);
  }
  ASSERT_TRUE(seen) << run.output();
  auto line = run.output().find("\n" + added) + 1;
  auto text = run.output().substr(line, run.output().find('\n', line) - line);
  EXPECT_TRUE(text.ends_with(" 5 bytes) macos:1")) << text;
  EXPECT_EQ(run.output().find("Hello"), std::string::npos) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the run did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
  EXPECT_EQ(run.processesOfTheRun(), std::vector<pid_t>{}) << run.output();
}

// `make run`'s clipboard requests: a "frontmost" entry is pasted into
// TextEdit's field by ⌘V (the field asks the application's provider for
// the text) and the clipboard of before comes back 0.18 s later marked
// restored, none of these writes captured by the pasteboard helper; a file
// put on the pasteboard is read back as one file path.
TEST(ProgramSmokeTest, OnTheSharedDesktopTheBackendPastesAnEntryIntoTextEditAndPutsTheClipboardBack) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_DESKTOP_PROGRAM, {"run"});
  run.start();
  ASSERT_TRUE(run.waitForLine("[pasteboard] Clipboard capture worker started")) << run.output();
  ASSERT_TRUE(run.waitForLineStarting("[macos-node] Backend started (pid ")) << run.output();
  std::error_code rootError;
  const auto textEdit = (std::filesystem::canonical(folder.path() / "run" / "tolvane" / "desktop", rootError) /
                         "Applications" / "TextEdit.app")
                            .string();
  ASSERT_FALSE(rootError) << rootError.message();
  auto beforeActivation = run.output().size();
  run.send(R"({"step": "activate", "application": "com.apple.TextEdit"})");
  ASSERT_TRUE(run.waitForLineEnding(" worldStep source=line 1 step=activate")) << run.output();
  // The world has switched; the paste's target is the application in front
  // as the program has heard it, so the program must have heard it first.
  ASSERT_TRUE(run.waitForText("[macos-app] Application did resign active", beforeActivation)) << run.output();
  run.send(R"({"step": "copyText", "text": "Hello"})");
  ASSERT_TRUE(run.waitForLineEnding(" worldStep source=line 2 step=copyText")) << run.output();

  auto mark = run.output().size();
  run.send(
      R"({"step": "backendRequest", "method": "clipboard.placeInClipboard", "data": {"entry": {"target": "frontmost", )"
      R"("items": [{"representations": [{"content": "Pasted", "contentType": "text", "mimeType": "text/plain"}]}]}}})");
  ASSERT_TRUE(
      run.waitForText("[macos-node] Typed host request clipboard.placeInClipboard sent: target \"frontmost\", "
                      "1 item of text/plain",
                      mark))
      << run.output();
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request clipboard.placeInClipboard answered: null", mark))
      << run.output();
  // ⌘V to TextEdit (the world's first simulated application), which reads
  // the lazily provided text into its field.
  ASSERT_TRUE(run.waitForText(" eventPostedToProcess type=keyDown", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" reader=5000000 token=1 type=public.utf8-plain-text", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" pid 5000000 pasted element=3 length=6", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" types=public.utf8-plain-text,com.tolvane.RestoredType", mark)) << run.output();

  run.send(R"({"step": "backendRequest", "method": "clipboard.copyFile", "data": {"path": ")" + textEdit + R"("}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request clipboard.copyFile answered: null", mark))
      << run.output();
  run.send(R"({"step": "backendRequest", "method": "clipboard.getFilePaths"})");
  ASSERT_TRUE(
      run.waitForText("[macos-node] Typed host request clipboard.getFilePaths answered: a list of 1 item", mark))
      << run.output();
  // The file is an ordinary copy, which the helper captures: it was
  // watching all along, and captured none of the paste's writes.
  ASSERT_TRUE(run.waitForText("[macos-node] clipboard.add: 1 item (text/uri-list ", mark)) << run.output();
  for (auto at = run.output().find("[macos-node] clipboard.add: ", mark); at != std::string::npos;
       at = run.output().find("[macos-node] clipboard.add: ", at + 1)) {
    auto line = run.output().substr(at, run.output().find('\n', at) - at);
    EXPECT_EQ(line.find(" 6 bytes"), std::string::npos) << line;
  }
  // The entry's text reaches no line.
  EXPECT_EQ(run.output().find("Pasted", mark), std::string::npos) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the run did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
  EXPECT_EQ(run.processesOfTheRun(), std::vector<pid_t>{}) << run.output();
}

// `make run`'s file requests: the backend opens an address in the world's
// browser, reveals TextEdit's bundle, puts a scratch file into the home
// Trash with its info file, and is refused an open panel (it has no
// window to show it on).
TEST(ProgramSmokeTest, TheBackendOpensRevealsAndTrashesFilesAndIsRefusedAPanel) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_DESKTOP_PROGRAM, {"run"});
  run.start();
  ASSERT_TRUE(run.waitForLineStarting("[macos-node] Backend started (pid ")) << run.output();
  std::error_code rootError;
  const auto textEdit = (std::filesystem::canonical(folder.path() / "run" / "tolvane" / "desktop", rootError) /
                         "Applications" / "TextEdit.app")
                            .string();
  ASSERT_FALSE(rootError) << rootError.message();
  const auto scratch = folder.path() / "home" / "tolvane-scratch.txt";
  std::filesystem::create_directories(scratch.parent_path());
  std::ofstream(scratch) << "scratch";

  auto mark = run.output().size();
  run.send(R"({"step": "backendRequest", "method": "fileSystem.openFile", "data": {"path": "https://example.org"}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request fileSystem.openFile answered: null", mark))
      << run.output();
  EXPECT_TRUE(run.waitForText(" openURL activates=true scheme=https urlLength=19", mark)) << run.output();

  run.send(R"({"step": "backendRequest", "method": "fileSystem.revealFile", "data": {"path": ")" + textEdit + R"("}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request fileSystem.revealFile answered: null", mark))
      << run.output();
  EXPECT_TRUE(run.waitForText(" revealInFileViewer count=1", mark)) << run.output();

  run.send(R"({"step": "backendRequest", "method": "fileSystem.placeInTrash", "data": {"path": ")" + scratch.string() +
           R"("}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request fileSystem.placeInTrash answered: null", mark))
      << run.output();
  EXPECT_FALSE(std::filesystem::exists(scratch));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "data" / "Trash" / "files" / "tolvane-scratch.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "data" / "Trash" / "info" / "tolvane-scratch.txt.trashinfo"));

  run.send(R"({"step": "backendRequest", "method": "fileSystem.showOpenFileDialog", "data": )"
           R"({"canChooseFiles": true, "canChooseDirectories": false, "allowsMultipleSelection": false, )"
           R"("showsHiddenFiles": false}})");
  EXPECT_TRUE(run.waitForText(
      "[macos-node] Typed host request fileSystem.showOpenFileDialog failed: Unexpected non webview source backend",
      mark))
      << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the run did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
  EXPECT_EQ(run.processesOfTheRun(), std::vector<pid_t>{}) << run.output();
}

// `make run`'s launcher on its hotkey: the launch reveals it (front, opaque,
// key, its page and the backend told), ⌥Space hides and shows it, over the
// frontmost editor it takes the keys while the editor stays frontmost,
// Escape on its page hides it, and activating the editor hides it.
TEST(ProgramSmokeTest, TheLauncherRevealsAtLaunchAndFollowsItsHotkeyEscapeAndTheEditor) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path());
  run.start();
  ASSERT_TRUE(run.waitForLineEnding("setWindowAlpha alpha=1 window=3")) << run.output();
  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=3")) << run.output();
  // The page is told it is focused (the backend's report may be sent before
  // the backend runs, so its line is not awaited here).
  ASSERT_TRUE(run.waitForLine("[macos-app] Publishing window focus")) << run.output();
  ASSERT_TRUE(run.waitForLineEnding("hotKeyRegistered reference=3")) << run.output();

  auto mark = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 49, "modifiers": [58]})");
  ASSERT_TRUE(run.waitForLineEnding("orderWindowOut window=3", mark)) << run.output();
  ASSERT_TRUE(run.waitForText("system.updateWindowClosed: \"main\"", mark)) << run.output();

  mark = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 49, "modifiers": [58]})");
  ASSERT_TRUE(run.waitForText(" setKeyWindow nonactivatingPanel=true window=", mark)) << run.output();
  // Closed and shown again, the launcher is a new window to the server: its
  // page and the backend hear it is visible again.
  ASSERT_TRUE(run.waitForText("system.updateWindowVisibility: \"main\" visible true", mark)) << run.output();
  // The page check half a second after the reveal: the first 250 ms, in
  // which a key lost to another application is asked back, are over.
  ASSERT_TRUE(run.waitForText("[page 1] -> evaluate", mark)) << run.output();

  mark = run.output().size();
  run.send(R"({"step": "activate", "application": "com.apple.TextEdit"})");
  ASSERT_TRUE(run.waitForLineEnding("keyFocusRevoked to=5000000", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" orderWindowOut window=", mark)) << run.output();

  mark = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 49, "modifiers": [58]})");
  ASSERT_TRUE(run.waitForText(" hotKeyPressed frontmost=5000000", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" setKeyWindow nonactivatingPanel=true window=", mark)) << run.output();
  EXPECT_EQ(run.output().find(" activateApplication", mark), std::string::npos) << "the editor stays frontmost\n"
                                                                                << run.output();

  mark = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 53})");
  ASSERT_TRUE(run.waitForText("[page 1] -> keydown", mark)) << run.output();
  ASSERT_TRUE(run.waitForText(" orderWindowOut window=", mark)) << run.output();

  mark = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 49, "modifiers": [58]})");
  ASSERT_TRUE(run.waitForText(" setKeyWindow nonactivatingPanel=true window=", mark)) << run.output();
  ASSERT_TRUE(run.waitForText("[page 1] -> evaluate", mark)) << run.output();
  mark = run.output().size();
  run.send(R"({"step": "activate", "application": "com.apple.TextEdit"})");
  ASSERT_TRUE(run.waitForText(" orderWindowOut window=", mark)) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
}

// `make run`'s launcher page, once the launch shows it, fetches three native
// images and logs each one's type and size, in order; its request without
// a "path", sent first, is refused and logged by no one.
TEST(ProgramSmokeTest, TheLauncherPageFetchesItsDemoImagesOnceVisible) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path());
  run.start();
  const std::vector<std::pair<std::string, std::string>> images{
      {"[frontend] [main] Home folder icon: ", "image/png"},
      {"[frontend] [main] Sprite \"magnifying-glass\": ", "image/svg+xml; charset=utf-8"},
      {"[frontend] [main] Thumbs-up glyph: ", "image/png"},
  };
  std::size_t previous = 0;
  for (const auto& [head, type] : images) {
    ASSERT_TRUE(run.waitForLineStarting(head)) << run.output();
    auto line = run.lineStarting(head);
    auto rest = line.substr(head.size());
    ASSERT_TRUE(rest.starts_with(type + ", ") && rest.ends_with(" bytes")) << line;
    auto count = rest.substr(type.size() + 2, rest.size() - type.size() - 2 - std::string(" bytes").size());
    ASSERT_FALSE(count.empty()) << line;
    EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << line;
    EXPECT_NE(count, "0") << line;
    auto at = run.output().find(line);
    EXPECT_GE(at, previous) << "out of order: " << line << "\n" << run.output();
    previous = at;
  }
  // Four image requests reached the native side; the first one's refusal
  // left no line.
  EXPECT_EQ(run.countLines("[page 1] <- schemeStart"), 4U) << run.output();
  EXPECT_EQ(run.output().find("without a path"), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find("invalidPath"), std::string::npos) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
}

// The page's backend request of a method without arguments carries the
// JSON null, as the native side's own requests do, so the backend answers it.
TEST(ProgramSmokeTest, TheLauncherPagesSettingsRequestReachesTheBackend) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path());
  run.start();
  ASSERT_TRUE(run.waitForLineStarting("[frontend] [main] Read the general settings")) << run.output();
  EXPECT_EQ(run.output().find("Settings request failed"), std::string::npos) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
}

// `make run`'s "Settings…": the menu item makes the settings window, which
// takes an activation token (the regular policy) and shows itself, key,
// once its page is ready.
TEST(ProgramSmokeTest, TheSettingsMenuItemOpensTheSettingsWindowKeyOnceReady) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path());
  run.start();
  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=3")) << run.output();
  ASSERT_TRUE(run.waitForLineEnding(kLaunchHUD)) << run.output();

  auto mark = run.output().size();
  run.send(R"({"step": "clickMenuItem", "menu": ["Tolvane", "Settings\u2026"]})");
  ASSERT_TRUE(run.waitForText("Set app activation policy to 'regular'", mark)) << run.output();
  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=false window=5", mark)) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
}

// A sign-in domain the world forces gates "Settings…": the launcher's page
// is asked first, and the window opens on its verdict. The same value set
// by the user is no policy: nothing is asked.
TEST(ProgramSmokeTest, AForcedSignInDomainAsksTheLauncherPageBeforeSettingsOpens) {
  struct Case {
    const char* name;
    const char* after;
    const char* text;
    bool asked;
  };
  const std::vector<Case> cases{
      {"forced", "{", " \"managedDefaults\": {\"RequiredSignInDomain\": \"example.com\"},", true},
      {"set by the user", "\"applicationDefaults\": {", " \"RequiredSignInDomain\": \"example.com\",", false},
  };
  for (const auto& each : cases) {
    tolvane::testing::TemporaryFolder folder;
    ASSERT_TRUE(writeDeveloperWorld(folder.path(), each.after, each.text)) << each.name;
    ProgramRun run(folder.path());
    run.start();
    ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=3")) << each.name << run.output();
    ASSERT_TRUE(run.waitForLineEnding(kLaunchHUD)) << each.name << run.output();

    auto mark = run.output().size();
    run.send(R"({"step": "clickMenuItem", "menu": ["Tolvane", "Settings\u2026"]})");
    ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=false window=5", mark))
        << each.name << run.output();
    auto asked = run.output().find("Asked for the managed sign-in policy", mark);
    EXPECT_EQ(asked != std::string::npos, each.asked) << each.name << run.output();
    if (each.asked) {
      EXPECT_LT(asked, run.output().find("Set app activation policy to 'regular'", mark)) << run.output();
    }

    run.signal(SIGINT);
    auto status = run.waitForExit();
    ASSERT_TRUE(status) << each.name << run.output();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << each.name << run.output();
  }
}

// `make run`'s heads-up display: each time the launcher shows, its page
// opens a portal at the pop-up menu level on every space, which shows once
// the page sizes it, fades out after 2 s over 1 s, is ordered out and
// closes from its page's callback.
TEST(ProgramSmokeTest, TheLauncherPageShowsAHeadsUpDisplayEachTimeTheLauncherShows) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path());
  run.start();
  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=3")) << run.output();
  const std::vector<std::string> life{
      "setWindowLevel level=101 window=4",
      "setWindowCollectionBehavior behavior=73 window=4",
      "orderWindowFront window=4",
      "setWindowAlpha alpha=1 window=4",
      "setWindowAlpha alpha=0 window=4",
      "orderWindowOut window=4",
      "closeWindow window=4",
  };
  std::size_t at = 0;
  for (const auto& line : life) {
    ASSERT_TRUE(run.waitForLineEnding(line, at)) << line << "\n" << run.output();
    at = run.output().find(line, at);
  }
  EXPECT_EQ(run.output().find("Error executing window.onAnimateOutComplete()"), std::string::npos) << run.output();

  // Hidden and shown again: a new launcher window, then a new display.
  auto mark = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 49, "modifiers": [58]})");
  ASSERT_TRUE(run.waitForLineEnding("orderWindowOut window=3", mark)) << run.output();
  mark = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 49, "modifiers": [58]})");
  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=5", mark)) << run.output();
  ASSERT_TRUE(run.waitForLineEnding("setWindowLevel level=101 window=6", mark)) << run.output();
  ASSERT_TRUE(run.waitForLineEnding("closeWindow window=6", mark)) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
}

// `make run`'s action panel: a Tab key-down on the launcher's page opens an
// action panel portal at the modal-panel level, which shows once the page
// sizes it; the next Tab animates it out and the page closes it once it
// has gone.
TEST(ProgramSmokeTest, TabOpensAnActionPanelUnderTheLauncherSearchFieldAndTabAgainClosesIt) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path());
  run.start();
  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=3")) << run.output();

  auto mark = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 48})");
  ASSERT_TRUE(run.waitForText("[frontend] [main] Action panel opened under the search field", mark)) << run.output();
  const std::string level = " setWindowLevel level=8 window=";
  auto at = run.output().find(level, mark);
  ASSERT_NE(at, std::string::npos) << run.output();
  auto number = run.output().substr(at + level.size());
  number = number.substr(0, number.find('\n'));
  ASSERT_NE(number, "3") << run.output();
  for (const auto* kind : {"orderWindowFront", "setWindowFrame", "setWindowAlpha alpha=1"}) {
    auto line = std::string(kind) + " window=" + number;
    ASSERT_TRUE(run.waitForLineEnding(line, at)) << line << "\n" << run.output();
  }

  mark = run.output().size();
  run.send(R"({"step": "pressKeys", "keyCode": 48})");
  ASSERT_TRUE(run.waitForText("[frontend] [main] Action panel closed", mark)) << run.output();
  ASSERT_TRUE(run.waitForLineEnding("closeWindow window=" + number, mark)) << run.output();
  EXPECT_EQ(run.output().find("Error executing window.onAnimateOutComplete() for action panel"), std::string::npos)
      << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
}

// The Help menu's "Send Feedback…" opens the feedback window once its page
// is ready, key, and closes it when chosen again while it is key.
TEST(ProgramSmokeTest, SendFeedbackTogglesTheFeedbackWindow) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path());
  run.start();
  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=true window=3")) << run.output();
  ASSERT_TRUE(run.waitForLineEnding(kLaunchHUD)) << run.output();

  auto mark = run.output().size();
  run.send(R"({"step": "clickMenuItem", "menu": ["Help", "Send Feedback\u2026"]})");
  // Made at the floating level 3, it opens at level 0 once its page is ready.
  ASSERT_TRUE(run.waitForText(" setWindowLevel level=3 window=5", mark)) << run.output();
  ASSERT_TRUE(run.waitForLineEnding("setKeyWindow nonactivatingPanel=false window=5", mark)) << run.output();

  mark = run.output().size();
  run.send(R"({"step": "clickMenuItem", "menu": ["Help", "Send Feedback\u2026"]})");
  ASSERT_TRUE(run.waitForLineEnding("closeWindow window=5", mark)) << run.output();

  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << run.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << run.output();
}

// `make run`'s snippets on the shared desktop. Before the launch this test,
// a second process, holds the expansion lease as another copy holding it
// in Safari's name would: the application waits for it. Once the test lets
// go and Safari leaves the front for TextEdit, the application takes the
// lease; "sig" typed into TextEdit then becomes the backend's "Best
// regards" in the editor's field, and the backend hears of its use.
TEST(ProgramSmokeTest, OnTheSharedDesktopAKeywordTypedIntoTextEditExpandsOnceTheHeldLeaseIsFree) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_DESKTOP_PROGRAM, {"run"});
  const auto shared = folder.path() / "data" / "com.tolvane.shared";
  std::filesystem::create_directories(shared);
  std::filesystem::permissions(shared, std::filesystem::perms::owner_all);
  const auto leasePath = shared / "SnippetExpansion.Production.lock";
  int held = ::open(leasePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // Safari's pid in the default world.
  const std::string record = R"({"pid":5000001,"bundleId":"com.apple.Safari","flavor":"production","acquiredAt":0})";
  ASSERT_EQ(::write(held, record.data(), record.size()), static_cast<ssize_t>(record.size()));
  auto leaseRecord = [&leasePath] {
    std::ifstream file(leasePath);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };

  run.start();
  ASSERT_TRUE(run.waitForText("[macos-app] Starting snippets keyword observer")) << run.output();
  ASSERT_TRUE(run.waitForText("[macos-app] Snippet monitoring waiting for expansion lease")) << run.output();
  // The holder as its record names it.
  ASSERT_TRUE(run.waitForText("\tOwner PID: 5000001", run.output().find("waiting for expansion lease")))
      << run.output();
  ASSERT_TRUE(run.waitForLineStarting("[macos-node] Backend started (pid ")) << run.output();
  // The launch reveals the launcher, which takes the key window; TextEdit
  // must come to the front after that, or the keys go to the launcher.
  ASSERT_TRUE(run.waitForLine("[macos-app] Window did become key")) << run.output();
  auto mark = run.output().size();
  run.send(R"({"step": "activate", "application": "com.apple.Safari"})");
  ASSERT_TRUE(run.waitForLineEnding(" worldStep source=line 1 step=activate", mark)) << run.output();
  // The holder has not gone: its coming to the front changes nothing.
  EXPECT_EQ(leaseRecord(), record);

  // Let go, then the holder leaves the front: the application takes the
  // lease and starts with TextEdit in front.
  ::close(held);
  run.send(R"({"step": "activate", "application": "com.apple.TextEdit"})");
  ASSERT_TRUE(tolvane::testing::waitUntil([&] {
    return leaseRecord().find("\"pid\":" + std::to_string(run.childPid()) + ",") != std::string::npos;
  })) << leaseRecord()
      << "\n"
      << run.output();
  // A round trip through the application after it took the lease: its
  // monitors, added right after, are in place by its answer.
  mark = run.output().size();
  run.send(
      R"({"step": "backendRequest", "method": "snippets.expand", "data": {"snippetId": "snippet-1", "text": ""}})");
  ASSERT_TRUE(run.waitForText("[macos-node] Typed host request snippets.expand answered: null", mark)) << run.output();
  mark = run.output().size();
  for (const char* key : {"1", "34", "5"}) {
    run.send(std::string(R"({"step": "pressKeys", "keyCode": )") + key + "}");
  }
  ASSERT_TRUE(run.waitForText(" pid 5000000 pasted element=3 length=12", mark)) << run.output();
  ASSERT_TRUE(run.waitForText("[macos-node] snippets.updateAccessedAt: \"snippet-1\"", mark)) << run.output();
  ASSERT_TRUE(run.waitForText("[macos-node] snippets.updateCopyCount: \"snippet-1\"", mark)) << run.output();
  // Typed text and the snippet's reach no line of the application's.
  for (auto at = run.output().find("[macos-app] ", mark); at != std::string::npos;
       at = run.output().find("[macos-app] ", at + 1)) {
    auto line = run.output().substr(at, run.output().find('\n', at) - at);
    EXPECT_EQ(line.find("Best regards"), std::string::npos) << line;
  }
  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the run did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
  EXPECT_EQ(run.processesOfTheRun(), std::vector<pid_t>{}) << run.output();
}

// `make run`, the media requests: the volume steps on the world's speakers,
// the mute toggles, a fractional percentage is refused, and play/pause is
// posted as the media key's two system-defined events.
TEST(ProgramSmokeTest, OnTheSharedDesktopTheBackendStepsTheVolumeAndPostsTheMediaKeys) {
  tolvane::testing::TemporaryFolder folder;
  ProgramRun run(folder.path(), TOLVANE_DESKTOP_PROGRAM, {"run"});
  run.start();
  ASSERT_TRUE(run.waitForLineStarting("[macos-node] Backend started (pid ")) << run.output();
  struct Step {
    const char* line;
    const char* answer;
    const char* journal;
  };
  const std::vector<Step> steps{
      {R"({"step": "backendRequest", "method": "media.turnVolumeUp"})",
       "[macos-node] Typed host request media.turnVolumeUp answered: volume 0.55", " audioPropertySet selector=vmvc"},
      {R"({"step": "backendRequest", "method": "media.turnVolumeDown"})",
       "[macos-node] Typed host request media.turnVolumeDown answered: volume 0.5", " audioPropertySet selector=vmvc"},
      {R"({"step": "backendRequest", "method": "media.toggleMute"})",
       "[macos-node] Typed host request media.toggleMute answered: muted", " audioPropertySet selector=mute"},
      {R"({"step": "backendRequest", "method": "media.toggleMute"})",
       "[macos-node] Typed host request media.toggleMute answered: unmuted", " audioPropertySet selector=mute"},
      {R"({"step": "backendRequest", "method": "media.setVolume", "data": {"volume": 37.5}})",
       "[macos-node] Typed host request media.setVolume failed: Failed to decode request", nullptr},
      {R"({"step": "backendRequest", "method": "media.playPause"})",
       "[macos-node] Typed host request media.playPause answered: null", " systemDefinedEvent"},
      // The application's own start sound, found in its resource bundle
      // (without the file the request fails); loaded by reference, so the
      // world hears no bytes of it.
      {R"({"step": "backendRequest", "method": "media.playCustomSound", "data": {"soundName": "dictation-start"}})",
       "[macos-node] Typed host request media.playCustomSound answered: null", " soundPlayed length=0"},
      // New headphones become the default output and take the next step;
      // once they are unplugged there is no default output at all.
      {R"({"step": "setDefaultOutput", "name": "Headphones"})", " step=setDefaultOutput", nullptr},
      {R"({"step": "backendRequest", "method": "media.turnVolumeUp"})",
       "[macos-node] Typed host request media.turnVolumeUp answered: volume 0.55", " audioPropertySet selector=vmvc"},
      {R"({"step": "removeOutputDevice", "name": "Headphones"})", " step=removeOutputDevice", nullptr},
      {R"({"step": "backendRequest", "method": "media.turnVolumeUp"})",
       "[macos-node] Typed host request media.turnVolumeUp failed: Unable to retrieve default audio output", nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
    auto mark = run.output().size();
    run.send(step.line);
    ASSERT_TRUE(run.waitForText(step.answer, mark)) << run.output();
    if (step.journal != nullptr) {
      EXPECT_TRUE(run.waitForText(step.journal, mark)) << run.output();
    } else {
      EXPECT_EQ(run.output().find(" audioPropertySet ", mark), std::string::npos) << run.output();
    }
  }
  run.signal(SIGINT);
  auto status = run.waitForExit();
  ASSERT_TRUE(status) << "the run did not end\n" << run.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output();
}

}  // namespace
