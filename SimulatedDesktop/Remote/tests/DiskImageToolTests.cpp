// The disk image tool's stand-in on a shared desktop: an image (a tar file)
// is unpacked into its empty mount folder and recorded in the daemon's
// world, listed as a property list, and detached again by its mount point
// or either device; images whose members would land or point outside the
// mount folder are refused before anything is unpacked.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "DesktopDaemonProcess.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace SimulatedDesktop {
namespace {

namespace fs = std::filesystem;
using DiskImagePlist = CoreFoundation::PropertyList;

// The default status of -1 is what a run reports when no program exited by itself: the pipe or the
// spawn failed, a signal ended it, or it was killed after the wait bound. Tests for a refusal
// compare with 1, so none of these passes for one.
struct DiskImageToolRun {
  int status = -1;
  std::string output;
};

// Runs `program` with `arguments` and the given environment (the tool on
// the daemon's socket, or tar to make images); its exit status (-1 when it
// did not end within the wait bound: it is killed then) and standard
// output.
DiskImageToolRun runDiskImageProgram(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::optional<std::string>& socket) {
  // `argv` holds pointers into these strings, so `all` gets its last element before the first
  // pointer is taken and stays alive until the spawn; a later insertion could move the strings.
  // The program itself comes first, as argv[0].
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::string variable = "TOLVANE_SIMULATED_DESKTOP=" + socket.value_or("");
  std::string path = "PATH=/usr/bin:/bin";
  // Without a socket the second entry is null and ends the list there, so the child sees only
  // PATH. This process's own variables are not passed on, so a desktop named in the test's
  // environment does not reach the child.
  std::vector<char*> environment{path.data(), socket ? variable.data() : nullptr, nullptr};
  int pipe[2];
  // Both ends close at exec, and only the copy that dup2 makes as standard output stays open in
  // the program.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, zero for success; `pid` is used only after a
  // zero.
  int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  DiskImageToolRun run;
  if (spawned != 0) {
    ::close(pipe[0]);
    return run;
  }
  char buffer[4096];
  ssize_t count = 0;
  // Read to the end before waiting: a program that writes more than the pipe holds would block
  // until someone reads, and never exit. The zero that ends the loop comes only when no write end
  // is open, which is why this process has closed its own copy above.
  while ((count = ::read(pipe[0], buffer, sizeof buffer)) > 0)
    run.output.append(buffer, static_cast<std::size_t>(count));
  ::close(pipe[0]);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended,
  // which also reaps it and fills `status`.
  bool ended = tolvane::testing::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  // The second waitpid has no WNOHANG: it reaps the killed child, so no zombie is left. What was
  // read so far is still returned, with status -1.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return run;
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A file that is missing or cannot be opened reads as an empty string.
std::string readDiskImageFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The folder test comes first because is_empty throws for a path that does not exist; a mount
// folder that was removed gives false.
bool isEmptyMountFolder(const fs::path& folder) { return fs::is_directory(folder) && fs::is_empty(folder); }

// Null when the value is of another kind. The pointer leads into `value`, so it must not outlive
// it.
const DiskImagePlist::Dictionary* plistDictionary(const DiskImagePlist& value) {
  return std::get_if<DiskImagePlist::Dictionary>(&value.storage);
}
const DiskImagePlist::Array* plistArray(const DiskImagePlist& value) {
  return std::get_if<DiskImagePlist::Array>(&value.storage);
}
std::string plistText(const DiskImagePlist::Dictionary& entry, const std::string& key) {
  auto found = entry.find(key);
  if (found == entry.end()) return "<none>";
  const auto* value = std::get_if<std::string>(&found->second.storage);
  return value ? *value : "<not text>";
}

// Each test starts a daemon of its own, so the world begins without images and the device numbers
// begin anew. The folders are declared before the daemon pointer, so they exist when the
// constructor starts it and outlast it on destruction.
class DiskImageToolTest : public ::testing::Test {
 protected:
  DiskImageToolTest() {
    daemon_ = std::make_unique<DesktopDaemonProcess>(
        folder_, std::vector<std::string>{"--allow", fs::path(HDIUTIL_PROGRAM).parent_path().string()});
    EXPECT_TRUE(daemon_->waitUntilListening()) << daemon_->errors();
    fs::create_directories(source() / "Tolvane.app" / "Contents" / "MacOS");
    std::ofstream(source() / "Tolvane.app" / "Contents" / "Info.plist") << "<plist/>";
    std::ofstream(source() / "Tolvane.app" / "Contents" / "MacOS" / "Tolvane") << "program";
    // The target is relative to Contents, so the link stays within the bundle wherever that is
    // unpacked.
    fs::create_symlink("MacOS/Tolvane", source() / "Tolvane.app" / "Contents" / "Current");
    fs::create_directory(mount());
  }
  // stop waits for the daemon and clears its pid, so the SIGKILL in the process object's own
  // destructor finds nothing left to end.
  ~DiskImageToolTest() override { daemon_->stop(SIGTERM); }

  fs::path source() const { return work_ / "source"; }
  fs::path mount() const { return work_ / "mount"; }
  fs::path image(const char* name) const { return work_ / name; }

  // Packs `members` of `from` into the image `name` with GNU tar, with the
  // extra options (-P keeps absolute and ".." names as given).
  fs::path pack(const char* name, const std::vector<std::string>& members, const fs::path& from,
                const std::vector<std::string>& options = {}) {
    // tar enters `from` before it looks up the members, so relative names are stored relative to
    // that folder.
    std::vector<std::string> arguments{"-c", "-f", image(name).string(), "-C", from.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), members.begin(), members.end());
    EXPECT_EQ(runDiskImageProgram("/usr/bin/tar", arguments, std::nullopt).status, 0) << name;
    return image(name);
  }
  DiskImageToolRun tool(const std::vector<std::string>& arguments) {
    return runDiskImageProgram(HDIUTIL_PROGRAM, arguments, daemon_->socket());
  }
  DiskImageToolRun attach(const fs::path& made) {
    // The mount folder is the same for each attach, so a test must detach one image before it can
    // attach the next.
    return tool({"attach", made.string(), "-nobrowse", "-mountpoint", mount().string(), "-noverify", "-quiet"});
  }
  // The images "info -plist" lists.
  std::vector<DiskImagePlist> listed() {
    // A list without an "images" array gives an empty result; a failed run or output that does not
    // parse records a test failure as well. The array is returned as a copy, since `value` ends
    // with this call.
    auto run = tool({"info", "-plist"});
    EXPECT_EQ(run.status, 0);
    auto value = CoreFoundation::propertyListFromData(Foundation::Data::fromString(run.output));
    EXPECT_TRUE(value) << run.output;
    if (!value || !plistDictionary(*value)) return {};
    auto images = plistDictionary(*value)->find("images");
    if (images == plistDictionary(*value)->end() || !plistArray(images->second)) return {};
    return *plistArray(images->second);
  }

  tolvane::testing::TemporaryFolder folder_{"tolvane-hdiutil-daemon"};
  tolvane::testing::TemporaryFolder work_{"tolvane-hdiutil-work"};
  std::unique_ptr<DesktopDaemonProcess> daemon_;
};

TEST_F(DiskImageToolTest, AnAttachedImageIsUnpackedListedWithItsTwoDevicesAndDetachedByEitherName) {
  auto made = pack("Tolvane.dmg", {"Tolvane.app"}, source());
  // Three rounds on one daemon: detached by the whole disk, by the partition and by the mount
  // point. They expect disks 4, 5 and 6, since a number is not used again after its image is
  // detached.
  for (const std::string target : {"/dev/disk4", "/dev/disk5s1", "(mount point)"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(attach(made).status, 0) << daemon_->errors();
    EXPECT_EQ(readDiskImageFile(mount() / "Tolvane.app" / "Contents" / "MacOS" / "Tolvane"), "program");
    EXPECT_EQ(fs::read_symlink(mount() / "Tolvane.app" / "Contents" / "Current"), "MacOS/Tolvane");
    auto images = listed();
    ASSERT_EQ(images.size(), 1u);
    const auto* entry = plistDictionary(images[0]);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(plistText(*entry, "image-path"), made.string());
    ASSERT_TRUE(entry->count("system-entities"));
    const auto* entities = plistArray(entry->at("system-entities"));
    ASSERT_TRUE(entities != nullptr && entities->size() == 2);
    const auto* whole = plistDictionary((*entities)[0]);
    const auto* partition = plistDictionary((*entities)[1]);
    ASSERT_TRUE(whole && partition);
    EXPECT_EQ(plistText(*whole, "content-hint"), "GUID_partition_scheme");
    EXPECT_EQ(plistText(*whole, "mount-point"), "<none>");
    EXPECT_EQ(plistText(*partition, "dev-entry"), plistText(*whole, "dev-entry") + "s1");
    EXPECT_EQ(plistText(*partition, "mount-point"), mount().string());
    // Numbered in order, from disk 4.
    auto name = target == "(mount point)" ? mount().string() : target;
    // The first ten characters name the whole disk: "/dev/disk5s1" gives "/dev/disk5", and
    // "/dev/disk4" stays as it is. The mount point round has no device in its name; its number is
    // checked in the daemon's messages after the loop.
    if (target != "(mount point)") {
      EXPECT_EQ(plistText(*whole, "dev-entry"), target.substr(0, 10));
    }

    // Detaching empties the mount folder but must leave the folder itself, which the next round
    // mounts on.
    ASSERT_EQ(tool({"detach", name, "-force", "-quiet"}).status, 0);
    EXPECT_TRUE(isEmptyMountFolder(mount()));
    EXPECT_TRUE(listed().empty());
    // Detached once only.
    EXPECT_EQ(tool({"detach", name, "-force", "-quiet"}).status, 1);
  }
  EXPECT_TRUE(daemon_->waitForError("diskImageAttached disk=/dev/disk6")) << daemon_->errors();
  EXPECT_TRUE(daemon_->waitForError("diskImageDetached disk=/dev/disk6")) << daemon_->errors();
}

TEST_F(DiskImageToolTest, AMemberThatWouldLandOrPointOutsideTheMountFolderRefusesTheWholeImage) {
  auto outside = work_ / "outside";
  fs::create_directory(outside);
  std::ofstream(outside / "secret") << "x";
  auto links = work_ / "links";
  fs::create_directories(links / "folder");
  std::ofstream(links / "folder" / "file") << "y";
  fs::create_symlink("/etc", links / "absolute");
  fs::create_symlink("../outside", links / "up");
  fs::create_symlink("folder", links / "inside");
  ASSERT_EQ(::mkfifo((links / "pipe").c_str(), 0600), 0);
  // A member below a link: the folder's file renamed under the link's name.
  auto below = pack("below.dmg", {"inside"}, links);
  // -r appends to the existing image, and the transform stores "folder/file" as "inside/file". The
  // image then holds the link `inside` followed by a member beneath it, so a plain unpack would
  // write the file through the link.
  ASSERT_EQ(runDiskImageProgram(
                "/usr/bin/tar",
                {"-r", "-f", below.string(), "-C", links.string(), "--transform=s,^folder,inside,", "folder/file"},
                std::nullopt)
                .status,
            0);
  struct Case {
    const char* name;
    fs::path image;
  };
  // The images are all packed before the first attach. -P matters in the first two: tar otherwise
  // drops a leading "/" or "../" from member names, and nothing would be left to refuse.
  // `source()` and the mount folder are siblings, so "../outside/secret" and the link to
  // "../outside" both lead from the mount folder to `outside`.
  for (const auto& [name, made] : {
           Case{"absolute name", pack("absolute.dmg", {(outside / "secret").string()}, work_.path(), {"-P"})},
           Case{"dot-dot name", pack("dots.dmg", {"../outside/secret"}, source(), {"-P"})},
           Case{"link to an absolute path", pack("link-absolute.dmg", {"absolute"}, links)},
           Case{"link upwards", pack("link-up.dmg", {"up"}, links)},
           Case{"member below a link", below},
           Case{"special file", pack("pipe.dmg", {"pipe"}, links)},
       }) {
    SCOPED_TRACE(name);
    EXPECT_EQ(attach(made).status, 1);
    EXPECT_TRUE(isEmptyMountFolder(mount()));
    EXPECT_TRUE(listed().empty());
  }
  EXPECT_EQ(readDiskImageFile(outside / "secret"), "x");
  // A link within the image's own folders is fine.
  ASSERT_EQ(attach(pack("inside.dmg", {"inside", "folder"}, links)).status, 0);
  // Reading through the unpacked link shows that it was kept: inside/file is folder/file. The link
  // stands before its target folder in the image, so a link to a later member must be accepted.
  EXPECT_EQ(readDiskImageFile(mount() / "inside" / "file"), "y");
}

TEST_F(DiskImageToolTest, ABusyMountFolderOrAnImageThatIsNoTarFileIsRefusedAndNothingChanges) {
  auto made = pack("Tolvane.dmg", {"Tolvane.app"}, source());
  std::ofstream(mount() / "mine") << "kept";
  EXPECT_EQ(attach(made).status, 1);
  EXPECT_EQ(readDiskImageFile(mount() / "mine"), "kept");
  // With the folder empty again, the refusals below come from the image or the arguments, not from
  // a busy mount folder.
  fs::remove(mount() / "mine");
  std::ofstream(image("garbage.dmg")) << "not an archive";
  EXPECT_EQ(attach(image("garbage.dmg")).status, 1);
  EXPECT_EQ(attach(work_ / "missing.dmg").status, 1);
  EXPECT_EQ(attach(source()).status, 1);
  EXPECT_TRUE(isEmptyMountFolder(mount()));
  EXPECT_TRUE(listed().empty());
  // Unknown verbs and options end the same way.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"create", made.string()}, {"attach", made.string()}, {"info"}, {"detach"}, {"attach", "-x"}}) {
    // `made` is a good image, so these fail on their arguments alone: a verb the tool lacks,
    // attach without a mount point, info without -plist, detach without a name, and an unknown
    // option.
    EXPECT_EQ(tool(arguments).status, 1) << arguments.front();
  }
}

TEST(DiskImageToolAloneTest, WithoutASharedDesktopThereIsNothingToAttach) {
  // There is no fixture and so no daemon: the child's environment holds PATH alone, and the tool
  // must fail instead of printing an empty list.
  EXPECT_EQ(runDiskImageProgram(HDIUTIL_PROGRAM, {"info", "-plist"}, std::nullopt).status, 1);
}

}  // namespace
}  // namespace SimulatedDesktop
