/*
 * Checks how Work lists, attaches and detaches disk images by starting the tool as a separate
 * process. A shell script plays the tool: a test first writes what it prints and how it ends, then
 * calls a Work coroutine through run or failure and compares the arguments the script recorded.
 * The Work comes from the service's own acceptance path, since Service::make hands over the
 * session handler and acceptClient sends a client through it. The last fixture replaces the script
 * with the program named by HDIUTIL_PROGRAM, which works against a desktop daemon started for the
 * test.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopDaemonProcess.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Attachment.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"
#include "TolvaneLog/TolvaneError.hpp"
#include "Updater/Work.hpp"
#include "UpdaterTesting.hpp"

namespace tolvane::Updater {
namespace {

// The body is put in as it is, without escaping, so it has to be well-formed XML.
std::string plist(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + body + "</plist>";
}

// The disk image tool played by a script: it records its arguments, one
// a line, prints the fixture's outputs and ends as the fixture says.
class DiskImageToolTest : public ::testing::Test {
 protected:
  // `tool`: the program to run instead of the script.
  explicit DiskImageToolTest(std::optional<std::string> tool = std::nullopt) {
    auto script = folder_.path() / "hdiutil";
    // "arguments" is overwritten by each run and shows the last one, while "calls" is appended to
    // and keeps one line per run with the arguments joined by spaces. The "end" file is sourced
    // and not executed, so an exit or a kill of $$ in it ends the script's own shell, which is the
    // process Work waits for.
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" > '"
                          << (folder_.path() / "arguments").string()
                          << "'\n"
                             "printf '%s\\n' \"$*\" >> '"
                          << (folder_.path() / "calls").string()
                          << "'\n"
                             "cat '"
                          << (folder_.path() / "stdout").string() << "'\ncat '" << (folder_.path() / "stderr").string()
                          << "' >&2\n"
                             ". '"
                          << (folder_.path() / "end").string() << "'\n";
    // A file made by an ofstream has no execute permission, and the script could not be started
    // without it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The script reads all three files on each run, so they must exist before a test starts the
    // tool. The default is a silent success.
    output("", "", "exit 0");
    Environment environment;
    environment.clock = clock_;
    // Does nothing, so that a tear-down that asks for an exit does not end the test process.
    environment.exit = [](int) {};
    environment.diskImageToolPath = tool.value_or(script.string());
    // The tool is a real process and takes real time, so it does not share the manual clock, which
    // stands still until a test advances it.
    environment.toolClock = suspendingClock();
    environment.temporaryDirectory = (folder_.path() / "tmp").string();
    std::filesystem::create_directories(folder_.path() / "tmp");
    environment.wrapSession = [](const ::XPC::XPCSession& session) {
      return std::make_shared<testing::RecordingSession>(session);
    };
    // The listener factory is where the handler for incoming sessions is handed over. gate_ must
    // be filled here before acceptClient can use it below.
    service_ =
        Service::make(Service::kIdentifier, environment, [this](::XPC::XPCListener::IncomingSessionHandler gate) {
          gate_ = std::move(gate);
          return std::make_unique<testing::RecordingListener>(std::make_shared<int>(0));
        });
    work_ = testing::acceptClient(loop_, gate_, service_, request_);
  }
  ~DiskImageToolTest() override {
    service_->tearDown(0);
    // The downcast holds because wrapSession above makes nothing but RecordingSession objects. The
    // check is needed because a finalized Work has given up its session.
    if (work_->session()) static_cast<testing::RecordingSession&>(*work_->session()).endPlatformSession();
    work_.reset();
    // Runs what the tear-down left queued on the main loop while the fixture's members still
    // exist.
    loop_.poll();
    // The redactor is shared by the whole process, so one set by a test is taken away again before
    // the next test.
    SensitiveDataRedactor::setSharedForTesting(nullptr);
  }

  // The last argument is shell code such as "exit 3", not a status number. Each stream is a
  // temporary that closes at the end of its statement, so the text is in the files before a tool
  // starts.
  void output(const std::string& out, const std::string& err, const std::string& end) const {
    std::ofstream(folder_.path() / "stdout") << out;
    std::ofstream(folder_.path() / "stderr") << err;
    std::ofstream(folder_.path() / "end") << end << "\n";
  }
  // Gives the last run's arguments, or an empty list if the tool has never run, since the file is
  // then missing.
  std::vector<std::string> arguments() const {
    std::ifstream file(folder_.path() / "arguments");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  // Every run's arguments, one line per run.
  std::vector<std::string> calls() const {
    // Arguments are joined by spaces here, so a path with a space cannot be told from two
    // arguments. Tests that care use arguments() instead.
    std::ifstream file(folder_.path() / "calls");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  // The operation gets the Work and returns an Async<T>, which is awaited to its end while this
  // thread blocks. The captured shared_ptr keeps the Work alive meanwhile. Operations without a
  // result use std::monostate for T.
  template <class T, class F>
  T run(F operation) {
    auto work = work_;
    return tolvane::testing::runBlocking([work, operation]() -> Async<T> {
      auto running = operation(*work);
      co_return co_await std::move(running);
    });
  }
  std::vector<HDIUtil::Image> mounted() {
    return run<std::vector<HDIUtil::Image>>([](Work& work) { return work.mountedDisks(); });
  }
  // The error of a failing run.
  template <class F>
  Foundation::AnyError failure(F operation) {
    // A null result means that the operation ended without an error, so a test can check for
    // success as well as for failure. A value the operation returns is dropped.
    auto work = work_;
    return tolvane::testing::runBlocking([work, operation]() -> Async<Foundation::AnyError> {
      try {
        auto running = operation(*work);
        co_await std::move(running);
      } catch (...) {
        co_return Foundation::currentError();
      }
      co_return nullptr;
    });
  }
  static std::vector<std::string> attachmentNames(const Foundation::AnyError& error) {
    std::vector<std::string> names;
    // The cast to a reference throws std::bad_cast if the error is of another type, which fails
    // the test instead of giving an empty list.
    for (const auto& attachment : dynamic_cast<const TolvaneError&>(*error).attachments()) {
      names.push_back(attachment->name());
    }
    return names;
  }
  static std::string attachmentText(const Foundation::AnyError& error, std::size_t index) {
    // An index out of range or a source that is not in-memory data throws here, through at() and
    // std::get.
    const auto& data =
        std::get<Foundation::Data>(dynamic_cast<const TolvaneError&>(*error).attachments().at(index)->source());
    return std::string(data.bytes().begin(), data.bytes().end());
  }

  // Members are destroyed in reverse order, so the Work and the service go first and the folder,
  // the log and the loop outlive them. New members that the service uses belong above service_.
  tolvane::testing::DrivenMainLoop loop_;
  testing::UpdaterLog log_;
  tolvane::testing::TemporaryFolder folder_{"updater-hdiutil"};
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  ::XPC::XPCListener::IncomingSessionHandler gate_;
  testing::SocketPairRequest request_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Work> work_;
};

TEST_F(DiskImageToolTest, AnEmptyListingOrEmptyImagesGiveNoImage) {
  // The fixture's default output is empty with status 0. That counts as no image attached, not as
  // a listing that cannot be parsed.
  EXPECT_TRUE(mounted().empty());
  EXPECT_EQ(arguments(), (std::vector<std::string>{"info", "-plist"}));
  output(plist("<dict><key>images</key><array/></dict>"), "", "exit 0");
  EXPECT_TRUE(mounted().empty());
}

TEST_F(DiskImageToolTest, AListingWithoutImagesCannotBeParsed) {
  // A valid property list without the "images" key is an error, unlike empty output or an empty
  // array in the test above.
  output(plist("<dict><key>framework</key><string>1</string></dict>"), "", "exit 0");
  auto error = failure([](Work& work) { return work.mountedDisks(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "Unable to parse mounted disks output");
}

TEST_F(DiskImageToolTest, ImagesDecodeWithAbsentFieldsAndOnlyTheToolsSpellingOfWriteable) {
  // The first image spells the key "writable" and the second "writeable". Only the second spelling
  // is read, so the first image's value is lost although it is true.
  output(plist("<dict><key>images</key><array>"
               "<dict><key>hdid-pid</key><integer>12</integer><key>writable</key><true/></dict>"
               "<dict><key>image-path</key><string>/tmp/a b.dmg</string><key>writeable</key><true/>"
               "<key>system-entities</key><array><dict><key>content-hint</key><string>GUID_partition_scheme</string>"
               "<key>dev-entry</key><string>/dev/disk4</string></dict>"
               "<dict><key>dev-entry</key><string>/dev/disk4s1</string><key>mount-point</key>"
               "<string>/Volumes/Tolvane</string></dict></array></dict>"
               "</array></dict>"),
         "", "exit 0");
  auto images = mounted();
  ASSERT_EQ(images.size(), 2U);
  EXPECT_EQ(images[0].processID, 12);
  EXPECT_FALSE(images[0].path);
  EXPECT_FALSE(images[0].entities);
  // This tests whether the optional holds a value, not whether the value is false: the misspelt
  // key leaves the field absent.
  EXPECT_FALSE(images[0].isWritable);
  EXPECT_EQ(images[1].path, "/tmp/a b.dmg");
  EXPECT_EQ(images[1].isWritable, true);
  ASSERT_TRUE(images[1].entities);
  // The braces hold the content hint, the device entry and the mount point in that order. This
  // entity has no hint, so the first one is empty.
  EXPECT_EQ(images[1].entities->at(1), (HDIUtil::Entity{std::nullopt, "/dev/disk4s1", "/Volumes/Tolvane"}));
}

TEST_F(DiskImageToolTest, AFieldOfAnotherTypeFailsTheWholeDecoding) {
  // The rows are a string in place of the process number, a fraction in place of it, and a string
  // in place of the image array. One bad field fails the listing; the image is not skipped.
  for (const auto* body :
       {"<dict><key>images</key><array><dict><key>hdid-pid</key><string>12</string></dict></array></dict>",
        "<dict><key>images</key><array><dict><key>hdid-pid</key><real>1.5</real></dict></array></dict>",
        "<dict><key>images</key><string>none</string></dict>"}) {
    SCOPED_TRACE(body);
    output(plist(body), "", "exit 0");
    auto error = failure([](Work& work) { return work.mountedDisks(); });
    ASSERT_TRUE(error);
    EXPECT_NE(dynamic_cast<const DecodingError*>(error.get()), nullptr);
  }
  output("not a property list", "", "exit 0");
  // Text that is no property list at all gives the same error type as a field of the wrong type.
  EXPECT_NE(dynamic_cast<const DecodingError*>(failure([](Work& work) { return work.mountedDisks(); }).get()), nullptr);
}

TEST_F(DiskImageToolTest, PathsWithSpacesAndOtherLettersAreOneArgumentEach) {
  auto dmg = Foundation::URL::fileURL("/tmp/Tolvane Update é.dmg");
  auto mountPoint = Foundation::URL::fileURL("/tmp/Mount Ünïcode", true);
  run<std::monostate>([dmg, mountPoint](Work& work) -> Async<std::monostate> {
    auto attaching = work.mountArchive(dmg, mountPoint);
    co_await std::move(attaching);
    co_return std::monostate{};
  });
  // Each path is one element however many spaces it holds, because the script writes "$@" with one
  // argument a line. The mount point is at index 4, which a later test relies on.
  auto expected = std::vector<std::string>{"attach",          dmg.path(),  "-nobrowse", "-mountpoint",
                                           mountPoint.path(), "-noverify", "-quiet"};
  EXPECT_EQ(arguments(), expected);
  EXPECT_EQ(dmg.path(), "/tmp/Tolvane Update é.dmg");
}

TEST_F(DiskImageToolTest, DetachPassesTheDeviceTextOrTheMountPointsPath) {
  run<std::monostate>([](Work& work) -> Async<std::monostate> {
    auto detaching = work.unmountDisk(HDIUtil::Target::disk("/dev/disk4"));
    co_await std::move(detaching);
    co_return std::monostate{};
  });
  EXPECT_EQ(arguments(), (std::vector<std::string>{"detach", "/dev/disk4", "-force", "-quiet"}));
  run<std::monostate>([](Work& work) -> Async<std::monostate> {
    // The percent sign is an ordinary character of this path. The expected value comes from an
    // equal URL's path(), so the test pins that the tool gets the path and not the URL's text.
    auto detaching = work.unmountDisk(HDIUtil::Target::mountPoint(Foundation::URL::fileURL("/tmp/a%20b c", true)));
    co_await std::move(detaching);
    co_return std::monostate{};
  });
  EXPECT_EQ(arguments().at(1), Foundation::URL::fileURL("/tmp/a%20b c", true).path());
}

TEST_F(DiskImageToolTest, AFailedRunCarriesItsTerminationAndTheOutputItPrinted) {
  struct Row {
    std::string out, err, end, help;
    std::vector<std::string> attachments;
  };
  // A stream that stayed empty gives no attachment, so the second row has only "stderr" and the
  // third has none. In the third row the script kills its own shell, which is reported as
  // signaled(9) and not as an exit status.
  for (const auto& row : {Row{"listed", "broken", "exit 1", "Termination status: exited(1)", {"stdout", "stderr"}},
                          Row{"", "only errors", "exit 3", "Termination status: exited(3)", {"stderr"}},
                          Row{"", "", "kill -9 $$", "Termination status: signaled(9)", {}}}) {
    SCOPED_TRACE(row.end);
    output(row.out, row.err, row.end);
    auto error = failure([](Work& work) {
      return work.mountArchive(Foundation::URL::fileURL("/tmp/x.dmg"), Foundation::URL::fileURL("/tmp/m", true));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "Unable to mount DMG. " + row.help);
    EXPECT_EQ(attachmentNames(error), row.attachments);
  }
}

TEST_F(DiskImageToolTest, TheOutputIsRedactedBeforeItIsAttached) {
  // The redactor knows one label, the user name that the tool's error message below contains. The
  // fixture's destructor removes it again.
  SensitiveDataRedactor::setSharedForTesting(
      std::make_shared<SensitiveDataRedactor>(SensitiveDataRedactor::Labels{{"adalovelace", "username"}}));
  output("", "hdiutil: /Users/adalovelace/x.dmg: no such file", "exit 1");
  auto error = failure([](Work& work) { return work.unmountDisk(HDIUtil::Target::disk("/dev/disk9")); });
  ASSERT_TRUE(error);
  EXPECT_THAT(error->localizedDescription(), ::testing::StartsWith("Unable to unmount target"));
  // Standard output is empty in this run and is not attached, so index 0 is the standard error
  // text.
  auto text = attachmentText(error, 0);
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("adalovelace")));
  EXPECT_THAT(text, ::testing::HasSubstr("redacted"));
}

TEST_F(DiskImageToolTest, AHugeListingIsRefusedWithAClearError) {
  {
    // Writes 64 blocks of 1 MiB, 64 MiB in all and four times the limit named in the error. The
    // inner scope closes the stream, so the file is complete before the tool prints it.
    std::ofstream out(folder_.path() / "stdout");
    std::string block(std::size_t{1024} * 1024, 'x');
    for (int i = 0; i < 64; ++i) out << block;
  }
  // The tool itself succeeds, so the refusal comes from the size of the output and not from the
  // exit status.
  std::ofstream(folder_.path() / "end") << "exit 0\n";
  auto error = failure([](Work& work) { return work.mountedDisks(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "Unable to parse mounted disks output. The output is over 16 MiB");
}

// Builds a listing with exactly one image. The entities are raw XML dictionaries, so a test
// decides which keys each of them has and in what order they come.
std::string attachedListing(const std::string& imagePath, const std::string& entities) {
  return plist("<dict><key>images</key><array><dict><key>image-path</key><string>" + imagePath +
               "</string><key>system-entities</key><array>" + entities + "</array></dict></array></dict>");
}

TEST_F(DiskImageToolTest, AnArchiveNobodyAttachedIsLeftAlone) {
  output(attachedListing("/tmp/other.dmg", "<dict><key>dev-entry</key><string>/dev/disk2</string></dict>"), "",
         "exit 0");
  auto error = failure(
      [](Work& work) { return work.unmountDMGIfNecessary(Foundation::URL::fileURL("/tmp/x.dmg"), "/tmp/x.dmg"); });
  EXPECT_FALSE(error);
  // The complete list of runs is compared, which shows that no detach followed the listing.
  // Finding nothing to unmount is a success, not an error.
  EXPECT_EQ(calls(), std::vector<std::string>{"info -plist"});
  EXPECT_TRUE(log_.has("Archive is already unmounted"));
}

TEST_F(DiskImageToolTest, AStaleAttachmentIsDetachedThroughItsWholeDiskDevice) {
  struct Row {
    std::string entities;
    std::string detached;  // empty: nothing detached
  };
  // In the first row the hinted whole disk wins although the partition is listed first and both
  // have a mount point. In the second nothing carries a hint, and /dev/disk5 is still chosen over
  // /dev/disk5s1. In the third the hinted entity has no device, so nothing is detached.
  for (const auto& row :
       {Row{"<dict><key>dev-entry</key><string>/dev/disk4s1</string><key>mount-point</key><string>/m</string></dict>"
            "<dict><key>content-hint</key><string>GUID_partition_scheme</string><key>dev-entry</key>"
            "<string>/dev/disk4</string><key>mount-point</key><string>/m</string></dict>",
            "detach /dev/disk4 -force -quiet"},
        Row{"<dict><key>dev-entry</key><string>/dev/disk5s1</string><key>mount-point</key><string>/m</string></dict>"
            "<dict><key>dev-entry</key><string>/dev/disk5</string></dict>",
            "detach /dev/disk5 -force -quiet"},
        Row{"<dict><key>content-hint</key><string>GUID_partition_scheme</string></dict>"
            "<dict><key>dev-entry</key><string>/dev/disk6s1</string><key>mount-point</key><string>/m</string></dict>",
            ""}}) {
    SCOPED_TRACE(row.detached);
    // The script appends to this file, so without the removal a row would also see the runs of the
    // rows before it.
    std::filesystem::remove(folder_.path() / "calls");
    Log::setBufferLogs(Log::BufferSettings{2000});
    output(attachedListing("/tmp/x.dmg", row.entities), "", "exit 0");
    auto error = failure(
        [](Work& work) { return work.unmountDMGIfNecessary(Foundation::URL::fileURL("/tmp/x.dmg"), "/tmp/x.dmg"); });
    // Holds for the third row too: an image that cannot be detached is logged as a warning and
    // does not fail the call.
    EXPECT_FALSE(error);
    auto expected = std::vector<std::string>{"info -plist"};
    if (!row.detached.empty()) expected.push_back(row.detached);
    EXPECT_EQ(calls(), expected);
    // Both sides are booleans: the warning must appear exactly in the row where nothing was
    // detached.
    EXPECT_EQ(log_.has(Log::Level::warning, "Failed to unmount the disk image"), row.detached.empty());
  }
}

TEST_F(DiskImageToolTest, AFailedAttachRemovesItsMountPoint) {
  output("", "no such image", "exit 1");
  // Without a mount point argument, mountArchive makes a folder of its own under
  // temporaryDirectory. After a failed attach that folder has to be gone again.
  auto error = failure([](Work& work) { return work.mountArchive(Foundation::URL::fileURL("/tmp/x.dmg")); });
  ASSERT_TRUE(error);
  EXPECT_THAT(error->localizedDescription(), ::testing::StartsWith("Unable to mount DMG"));
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path() / "tmp"));
  output("", "", "exit 0");
  auto mountPoint =
      run<Foundation::URL>([](Work& work) { return work.mountArchive(Foundation::URL::fileURL("/tmp/x.dmg")); });
  // The script attaches nothing and creates no folder, so the directory found here was made by
  // mountArchive and is kept after a success.
  EXPECT_TRUE(std::filesystem::is_directory(mountPoint.path()));
  EXPECT_EQ(arguments().at(4), mountPoint.path());
  EXPECT_THAT(mountPoint.path(), ::testing::StartsWith((folder_.path() / "tmp").string() + "/"));
}

// The same steps with the disk image tool's stand-in on a shared desktop
// (`SimulatedDesktop/tools/hdiutil`, an image being a tar file): the agent
// mounts the image, reads the stand-in's listing and detaches the image
// through the whole disk the listing names.
class DiskImageStandInTest : public DiskImageToolTest {
 protected:
  DiskImageStandInTest() : DiskImageToolTest(std::string(HDIUTIL_PROGRAM)) {
    // The base constructor has already built the service and the Work, but no tool has run yet.
    // The daemon must be listening before a test starts the first one.
    EXPECT_TRUE(daemon_.waitUntilListening()) << daemon_.errors();
    // The tool inherits the agent's environment, as the agent the desktop's.
    ::setenv("TOLVANE_SIMULATED_DESKTOP", daemon_.socket().c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }
  ~DiskImageStandInTest() override {
    ::unsetenv("TOLVANE_SIMULATED_DESKTOP");  // NOLINT(concurrency-mt-unsafe)
    // Runs before the base destructor, so the daemon is already stopped when the service is torn
    // down. The variable was removed first because it would otherwise stay set for later tests in
    // this process.
    daemon_.stop(SIGTERM);
  }

  // Declared ahead of the daemon so that the folder exists before the daemon starts and outlives
  // it.
  tolvane::testing::TemporaryFolder daemonFolder_{"updater-hdiutil-daemon"};
  SimulatedDesktop::DesktopDaemonProcess daemon_{
      daemonFolder_, {"--allow", std::filesystem::path(HDIUTIL_PROGRAM).parent_path().string()}};
};

TEST_F(DiskImageStandInTest, TheStandInsImageIsMountedListedAndDetachedThroughItsWholeDisk) {
  auto source = folder_.path() / "source";
  std::filesystem::create_directories(source / "Tolvane.app" / "Contents");
  std::ofstream(source / "Tolvane.app" / "Contents" / "Info.plist") << "<plist/>";
  auto dmg = (folder_.path() / "Tolvane.dmg").string();
  // With -C the archive holds Tolvane.app at its top level instead of the whole source path.
  std::vector<std::string> tar{"tar", "-c", "-f", dmg, "-C", source.string(), "Tolvane.app"};
  std::vector<char*> argv;
  // posix_spawn wants a null-terminated array of mutable pointers. They point into the strings of
  // tar, which therefore must not change until the call has been made.
  for (auto& argument : tar) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t packer = 0;
  ASSERT_EQ(::posix_spawn(&packer, "/usr/bin/tar", nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(packer, &status, 0), packer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto url = Foundation::URL::fileURL(dmg);
  auto mountPoint = run<Foundation::URL>([url](Work& work) { return work.mountArchive(url); });
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(mountPoint.path()) / "Tolvane.app" / "Contents" / "Info.plist"));
  auto images = mounted();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].path, dmg);
  EXPECT_EQ(images[0].isWritable, false);
  // One attached image shows up as two entities: the whole disk with the partition scheme hint,
  // then the volume with the mount point.
  ASSERT_TRUE(images[0].entities && images[0].entities->size() == 2);
  EXPECT_EQ(images[0].entities->at(0).hint, std::optional<std::string>("GUID_partition_scheme"));
  EXPECT_EQ(images[0].entities->at(0).entry, std::optional<std::string>("/dev/disk4"));
  ASSERT_TRUE(images[0].entities->at(1).mountPoint);
  // Compares the directories themselves and not their spelling, so a path that goes through a
  // symbolic link still matches.
  EXPECT_TRUE(std::filesystem::equivalent(*images[0].entities->at(1).mountPoint, mountPoint.path()));

  auto error = failure([url, dmg](Work& work) { return work.unmountDMGIfNecessary(url, dmg); });
  EXPECT_FALSE(error);
  EXPECT_TRUE(mounted().empty());
  // is_empty throws for a path that does not exist, so detaching must leave the mount folder in
  // place with nothing in it.
  EXPECT_TRUE(std::filesystem::is_empty(mountPoint.path()));
  // The daemon's own message confirms that the whole disk was detached, and waiting for it allows
  // for output that arrives late.
  EXPECT_TRUE(daemon_.waitForError("diskImageDetached disk=/dev/disk4")) << daemon_.errors();
}

}  // namespace
}  // namespace tolvane::Updater
