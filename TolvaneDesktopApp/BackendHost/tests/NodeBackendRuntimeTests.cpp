/*
 * Installs the Node runtime from an archive in a bundle into a data folder and checks what is left
 * on disk and in the log. Most tests put an archive in the bundle, call install() and inspect the
 * result; others first damage, link or nest the old runtime to see whether it is replaced or
 * refused. A skipped installation writes an info line, so an empty info log after install() shows
 * that it did not skip. One test kills an installer in a process of its own, using a folder watch
 * to choose the moment.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "BackendHostTesting.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+Runtime.hpp"

namespace tolvane {
namespace {

using testing::BundleFixture;
using testing::RecordedLog;

// A file that cannot be opened reads as an empty string, so comparing with known text also checks
// that the file is there.
std::string contents(const std::filesystem::path& path) {
  std::ifstream stream(path);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Reads the entry itself, not what a link names. The mask drops the file type: a folder's 040700
// becomes 0700.
unsigned mode(const std::filesystem::path& path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return facts.st_mode & 07777;
}

class NodeRuntimeTest : public ::testing::Test {
 protected:
  // Waits for the installation to finish and lets its error out, which the EXPECT_THROW checks
  // rely on.
  void install() const {
    testing::runBlocking([locations = bundle_.locations()]() { return installNode(locations); });
  }

  RecordedLog log_;
  BundleFixture bundle_;
};

TEST_F(NodeRuntimeTest, TheSuffixFollowsTheMachine) {
  // The machine's name and the archive's differ: x86_64 is x64 there, and aarch64 is arm64.
  EXPECT_EQ(nodeTarballSuffix("x86_64"), "-linux-x64.tar.gz");
  EXPECT_EQ(nodeTarballSuffix("aarch64"), "-linux-arm64.tar.gz");
}

TEST_F(NodeRuntimeTest, TheFirstRunExtractsIntoPrivateFolders) {
  auto archive = bundle_.addArchive("v1.0.0");
  auto locations = bundle_.locations();
  auto executable = locations.nodeExecutableURL(archive);
  // The last 7 characters are ".tar.gz". Without them "-linux-x64.tar.gz" leaves "-linux-x64", so
  // the folder is node-v1.0.0-linux-x64.
  EXPECT_EQ(executable, locations.applicationDataDirectory / "node" / "runtime" /
                            ("node-v1.0.0" + nodeTarballSuffix().substr(0, nodeTarballSuffix().size() - 7)) / "bin" /
                            "node");

  install();

  EXPECT_TRUE(std::filesystem::is_regular_file(executable));
  EXPECT_EQ(contents(executable.parent_path().parent_path() / "VERSION"), "v1.0.0");
  EXPECT_EQ(mode(locations.applicationDataDirectory / "node"), 0700u);
  EXPECT_EQ(mode(locations.nodeRuntimeDirectory()), 0700u);
  EXPECT_TRUE(log_.entries("macos-app", Log::Level::info).empty());
}

TEST_F(NodeRuntimeTest, TheSecondRunSkipsTheInstallation) {
  auto archive = bundle_.addArchive("v1.0.0");
  install();
  // Something the extraction would not leave: it survives when nothing is
  // extracted again.
  auto executable = bundle_.locations().nodeExecutableURL(archive);
  std::ofstream(executable.parent_path() / "left-here") << "x";

  install();

  EXPECT_TRUE(std::filesystem::exists(executable.parent_path() / "left-here"));
  auto infos = log_.entries("macos-app", Log::Level::info);
  // One entry after two runs: the first installs without an info line, the second says that it
  // skipped.
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].message,
            "[macos-app] Node.js binary already exists at " + executable.string() + ". Skipping installation.");
}

TEST_F(NodeRuntimeTest, AnotherArchiveVersionReplacesTheWholeRuntime) {
  auto first = bundle_.addArchive("v1.0.0");
  install();
  auto oldExecutable = bundle_.locations().nodeExecutableURL(first);
  // The old archive has to go first. The first by name wins, so v1.0.0 would still be chosen over
  // v2.0.0.
  std::filesystem::remove(first);
  auto second = bundle_.addArchive("v2.0.0");

  install();

  // Two levels above the executable is the old version's top folder, so this checks that all of it
  // is gone.
  EXPECT_FALSE(std::filesystem::exists(oldExecutable.parent_path().parent_path()));
  auto newExecutable = bundle_.locations().nodeExecutableURL(second);
  EXPECT_TRUE(std::filesystem::is_regular_file(newExecutable));
  EXPECT_EQ(contents(newExecutable.parent_path().parent_path() / "VERSION"), "v2.0.0");
}

TEST_F(NodeRuntimeTest, OnlyArchivesForThisMachineCountAndTheFirstByNameWins) {
  // For another system, so it is passed over even when it is the one archive there.
  bundle_.addArchive("v9.0.0", "-darwin-arm64.tar.gz");
  EXPECT_EQ(bundle_.locations().findNodeTarball(), std::nullopt);
  auto first = bundle_.addArchive("v1.0.0");
  bundle_.addArchive("v2.0.0");
  EXPECT_EQ(bundle_.locations().findNodeTarball(), first);
}

TEST_F(NodeRuntimeTest, AnArchiveThatDoesNotExtractFailsTheInstallation) {
  // The name fits this machine, so the archive is found and the error comes from the task that
  // unpacks it.
  std::ofstream(bundle_.bundle() / "node" / ("node-v1.0.0" + nodeTarballSuffix())) << "not an archive";
  EXPECT_THROW(install(), NSTask::Error);
}

TEST_F(NodeRuntimeTest, AMissingArchiveIsReportedWithTheBundlesFiles) {
  std::ofstream(bundle_.bundle() / "node" / "README") << "no archive";
  // Gives the top folder a second entry, which shows in the expected listing that names are sorted
  // and that only `node` is listed separately.
  std::filesystem::create_directories(bundle_.bundle() / "backend");

  reportMissingNodeTarball(bundle_.locations());

  auto errors = log_.entries("macos-app", Log::Level::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message,
            "[macos-app] Node tarball not found in bundle\n"
            "\tResource bundle files: [\n"
            "\t\tnode: [\n\t\t\tREADME\n\t\t]\n"
            "\t\tresourceRoot: [\n\t\t\tbackend\n\t\t\tnode\n\t\t]\n"
            "\t]");
}

TEST_F(NodeRuntimeTest, ABundleWithoutResourceFolderSaysSo) {
  // This bundle path is not created. The listing then holds a text in place of file names and does
  // not throw.
  NodeBackendLocations locations{bundle_.dataDirectory(), bundle_.folder() / "missing.bundle"};
  EXPECT_EQ(locations.resourceBundleFiles(),
            (std::map<std::string, std::vector<std::string>>{{"bundle", {"No resource URL"}}}));
}

// The names in a folder, sorted.
std::set<std::string> names(const std::filesystem::path& folder) {
  std::set<std::string> found;
  // Names that begin with a dot are included, so a temporary folder left beside the runtime would
  // show up here.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found.insert(entry.path().filename().string());
  return found;
}

TEST_F(NodeRuntimeTest, ARuntimeWithoutItsMarkerIsRemovedAndInstalledAgain) {
  auto archive = bundle_.addArchive("v1.0.0");
  install();
  auto locations = bundle_.locations();
  auto executable = locations.nodeExecutableURL(archive);
  // Taken before the damage, to compare with after the second installation.
  auto whole = contents(executable);
  // What an extraction cut short leaves: the executable there but
  // truncated, no marker; and the temporary folder of another one.
  std::filesystem::remove(locations.nodeRuntimeDirectory() / ".tolvane-runtime-complete");
  // The executable still exists at half its size, so a check for its existence alone would skip
  // the installation.
  std::filesystem::resize_file(executable, whole.size() / 2);
  std::filesystem::create_directories(locations.nodeRuntimeDirectory().parent_path() / ".runtime-0badf00d" / "bin");

  install();

  EXPECT_EQ(contents(executable), whole);
  EXPECT_TRUE(std::filesystem::is_regular_file(locations.nodeRuntimeDirectory() / ".tolvane-runtime-complete"));
  // The leftover temporary folder was cleared as well, not just the broken runtime.
  EXPECT_EQ(names(locations.nodeRuntimeDirectory().parent_path()), std::set<std::string>{"runtime"});
  EXPECT_EQ(mode(locations.nodeRuntimeDirectory()), 0700u);
  EXPECT_TRUE(log_.entries("macos-app", Log::Level::info).empty());
}

TEST_F(NodeRuntimeTest, NothingIsRemovedThroughALinkOnTheWayToTheOldRuntime) {
  // Each row turns one folder on the path to the runtime into a link. `installs` tells whether
  // installation should succeed.
  struct Case {
    const char* name;
    // The entry below the data folder's parent that becomes a link.
    std::filesystem::path link;
    bool installs;
  };
  auto data = bundle_.dataDirectory();
  const std::vector<Case> table = {
      {"the data folder", data, false},
      {"the node folder", data / "node", false},
      // The link itself is the old runtime: it goes, what it names stays.
      {"the runtime folder", data / "node" / "runtime", true},
  };
  bundle_.addArchive("v1.0.0");
  for (const auto& c : table) {
    // remove_all does not follow links, so this takes away the previous row's link and not what it
    // names.
    std::filesystem::remove_all(data);
    auto elsewhere = bundle_.folder() / "elsewhere";
    std::filesystem::remove_all(elsewhere);
    // What the link names holds a runtime-shaped tree of its own.
    auto below = std::filesystem::relative(data / "node" / "runtime", c.link);
    // `below` is what remains of the path after the link: "node/runtime" for the data folder,
    // "runtime" for the node folder. Seen through the link, the file then lies exactly where an
    // old runtime's files would.
    std::filesystem::create_directories(elsewhere / below / "keep");
    std::ofstream(elsewhere / below / "keep" / "file") << "not ours";
    std::filesystem::create_directories(c.link.parent_path());
    std::filesystem::create_directory_symlink(elsewhere, c.link);

    if (c.installs) {
      EXPECT_NO_THROW(install()) << c.name;
      // The link has been replaced by a real folder.
      EXPECT_FALSE(std::filesystem::is_symlink(data / "node" / "runtime")) << c.name;
    } else {
      EXPECT_THROW(install(), Foundation::Error) << c.name;
    }
    // Holds for every row, whether the installation went through or was refused.
    EXPECT_EQ(contents(elsewhere / below / "keep" / "file"), "not ours") << c.name;
  }
}

TEST_F(NodeRuntimeTest, AnOldRuntimeNestedUpTo256LevelsIsRemovedAndADeeperOneRefused) {
  auto archive = bundle_.addArchive("v1.0.0");
  auto locations = bundle_.locations();
  auto runtime = locations.nodeRuntimeDirectory();
  // The last depth that is accepted and the first that is not.
  for (int levels : {256, 257}) {
    std::filesystem::remove_all(locations.applicationDataDirectory);
    auto path = runtime;
    // Builds runtime/d/d/... with `levels` folders below the runtime; the leaf file sits in the
    // deepest.
    for (int i = 0; i < levels; ++i) path /= "d";
    std::filesystem::create_directories(path);
    std::ofstream(path / "leaf") << "leaf";
    if (levels == 256) {
      install();
      EXPECT_TRUE(std::filesystem::is_regular_file(locations.nodeExecutableURL(archive)));
      EXPECT_FALSE(std::filesystem::exists(runtime / "d"));
    } else {
      // The old runtime cannot go, so the new one cannot take its place.
      EXPECT_THROW(install(), Foundation::Error);
      EXPECT_FALSE(std::filesystem::exists(locations.nodeExecutableURL(archive)));
      // The refused installation leaves no temporary folder behind either.
      EXPECT_EQ(names(runtime.parent_path()), std::set<std::string>{"runtime"});
    }
  }
}

// Waits, within the bound, until bytes have been written into a file
// "bin/node" anywhere below `root`, following folders as they are made.
class ExecutableWriteWatch {
 public:
  // Watching starts in the constructor, so the object has to be made before the writer starts.
  // Reads do not block; waiting is left to poll().
  explicit ExecutableWriteWatch(const std::filesystem::path& root) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    watch(root);
  }
  ~ExecutableWriteWatch() { ::close(fd_); }
  ExecutableWriteWatch(const ExecutableWriteWatch&) = delete;
  ExecutableWriteWatch& operator=(const ExecutableWriteWatch&) = delete;

  bool wait() {
    auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(testing::kWaitBound);
    while (!seen_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(bound.count())) <= 0) return false;
      // One read can return several events, laid out one after another, so the buffer needs the
      // alignment of the event struct.
      alignas(inotify_event) char buffer[8192];
      ssize_t count = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // An event is followed by `len` bytes of padded name. The step comes before the checks
        // below, so that a skipped event is passed over too.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // An event about the watched folder itself has no name and therefore no path to build.
        if (event->len == 0 || !folders_.contains(event->wd)) continue;
        auto path = folders_[event->wd] / event->name;
        // inotify does not watch subfolders on its own, so a new folder gets its own watch.
        if ((event->mask & IN_ISDIR) && (event->mask & IN_CREATE)) watch(path);
        if ((event->mask & IN_MODIFY) && isExecutable(path)) seen_ = true;
      }
    }
    return true;
  }

 private:
  static bool isExecutable(const std::filesystem::path& path) {
    std::error_code error;
    // Names are checked before the file is touched. On an error file_size returns the largest
    // value, which is above 0, so the error code has to be tested as well.
    return path.filename() == "node" && path.parent_path().filename() == "bin" &&
           std::filesystem::file_size(path, error) > 0 && !error;
  }
  void watch(const std::filesystem::path& folder) {
    // The flags make this fail for anything but a real folder, links included.
    int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MODIFY | IN_ONLYDIR | IN_DONT_FOLLOW);
    // The folder may have been moved or removed since its event; there is nothing left to follow.
    if (wd < 0) return;
    folders_[wd] = folder;
    // What was made before the watch began.
    std::error_code error;
    // The scan has to follow the watch. Done the other way round, an entry made between the two
    // would be neither listed nor reported. A folder found both ways keeps the same descriptor, so
    // it does no harm.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_directory(error) && !it->is_symlink(error)) watch(it->path());
      if (isExecutable(it->path())) seen_ = true;
    }
  }

  int fd_;
  std::map<int, std::filesystem::path> folders_;
  // The scan in the constructor can set this already, and wait() then returns at once.
  bool seen_ = false;
};

TEST_F(NodeRuntimeTest, AnExtractionKilledWhileWritingTheExecutableIsInstalledAgainOnTheNextStart) {
  // An archive whose executable takes many writes: 1 MiB that does not
  // compress.
  std::string name = "node-v1.0.0" + nodeTarballSuffix();
  std::string top = name.substr(0, name.size() - 7);
  auto stage = bundle_.folder() / "stage";
  std::filesystem::create_directories(stage / top / "bin");
  std::string executableBytes(std::size_t{1} << 20, '\0');
  // A fixed seed, so the bytes are the same on every run.
  std::mt19937 random(33);
  for (auto& byte : executableBytes) byte = static_cast<char>(random());
  std::ofstream(stage / top / "bin" / "node", std::ios::binary) << executableBytes;
  auto packed = bundle_.folder() / name;
  // Not compressed: the tool reads a compressed archive from a pipe through
  // a second reader, which would lose what the first one read. It tells
  // the two kinds apart by their bytes, not by the name.
  std::vector<std::string> arguments{"-cf", packed.string(), "-C", stage.string(), top};
  testing::runBlocking(
      [arguments]() -> Async<void> { co_await NSTask::run(Foundation::URL::fileURL("/usr/bin/tar"), arguments); });
  std::string archiveBytes = contents(packed);
  // The archive holds the file uncompressed plus its headers, so it must be larger than the file's
  // 1,048,576 bytes.
  ASSERT_GT(archiveBytes.size(), executableBytes.size());

  // The first start reads the archive from a pipe that the test fills: it
  // gets half of it, and is killed once it has written into the executable.
  auto archive = bundle_.bundle() / "node" / name;
  // The pipe has the archive's name and place, so the installer finds it like any other archive.
  ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0);
  auto data = bundle_.dataDirectory();
  std::filesystem::create_directories(data);
  ExecutableWriteWatch watch(data);
  // The killed installation's tools are reaped here, so none outlives the kill.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Opening for writing alone, without blocking, would fail while there is no reader. This open
  // end also keeps the reader from seeing the end of the file after the first half.
  int pipe = ::open(archive.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered after the child, so that signalling -child reaches the
  // helper and the tools it starts.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::string helper = RUNTIME_INSTALL_HELPER;
  std::string dataArgument = data.string();
  std::string bundleArgument = bundle_.bundle().string();
  char* argv[] = {helper.data(), dataArgument.data(), bundleArgument.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, helper.c_str(), nullptr, &attributes, argv, environ), 0);
  posix_spawnattr_destroy(&attributes);

  // Over half a mebibyte: enough to begin the executable, not enough to finish it.
  std::string_view half(archiveBytes.data(), archiveBytes.size() / 2);
  auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(testing::kWaitBound);
  bool fed = true;
  while (!half.empty() && fed) {
    pollfd ready{pipe, POLLOUT, 0};
    // poll() returns 0 when the bound passes without room in the pipe, which ends the feeding.
    fed = ::poll(&ready, 1, static_cast<int>(bound.count())) == 1;
    ssize_t count = fed ? ::write(pipe, half.data(), half.size()) : -1;
    // A pipe takes less than this at once, so what was accepted is cut off and the rest is offered
    // again.
    if (count > 0) half.remove_prefix(static_cast<std::size_t>(count));
    // A full pipe is no failure; the loop goes back to waiting for room.
    if (count < 0 && errno != EAGAIN) fed = false;
  }
  bool written = fed && watch.wait();
  ::kill(-child, SIGKILL);
  int status = 0;
  // Collects the whole group, including tools that were handed to this process when the helper
  // died. An interrupted wait is repeated; the loop ends when no member is left.
  while (::waitpid(-child, &status, 0) > 0 || errno == EINTR) {
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ::close(pipe);
  // Checked after the clean-up, because a failed ASSERT leaves the test and would otherwise leave
  // processes running.
  ASSERT_TRUE(fed) << "the installation did not read its archive";
  ASSERT_TRUE(written) << "the installation never wrote the executable";

  // The next start, with the whole archive.
  std::filesystem::remove(archive);
  // The whole archive takes the pipe's name, so the expected runtime folder is the same as before
  // the kill.
  std::filesystem::rename(packed, archive);
  install();

  auto executable = bundle_.locations().nodeExecutableURL(archive);
  EXPECT_EQ(contents(executable).size(), executableBytes.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of bytes.
  EXPECT_TRUE(contents(executable) == executableBytes);
  EXPECT_EQ(names(data / "node"), std::set<std::string>{"runtime"});
  EXPECT_TRUE(log_.entries("macos-app", Log::Level::info).empty());
}

using NodeRuntimeDeathTest = NodeRuntimeTest;

TEST_F(NodeRuntimeDeathTest, AMissingArchiveStopsTheProgram) {
  // In this style the child runs the test program anew up to the death statement, instead of
  // continuing from a fork that may have lost other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(nodeTarballBundleUrl(bundle_.locations()), "Fatal error: Node tarball not found in bundle");
  // The existence of an installed runtime does not matter: the archive is
  // looked for first.
  std::filesystem::create_directories(bundle_.locations().nodeRuntimeDirectory() / "node-v1" / "bin");
  EXPECT_DEATH(testing::runBlocking([locations = bundle_.locations()]() { return installNode(locations); }),
               "Node tarball not found in bundle");
}

}  // namespace
}  // namespace tolvane
