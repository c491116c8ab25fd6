/*
 * Runs performUpdate from the archive to the relaunch on application folders and tar archives in a
 * temporary directory. A shell script plays the disk image tool and keeps what is attached in a
 * file, while the fixture supplies its own application launcher, process table, bundle replacement
 * and daemon connection. The update helper drives the coroutine and advances the manual clock
 * whenever it sleeps. Afterwards the tests compare the announced steps, the installed bundle, the
 * temporary folder and the attachment record. Archives are signed with a test key whose public
 * half is the environment's publisherKey, so the two constants have to stay a pair.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "Foundation/POSIXError.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtilsUpdater/NSFileManager+Bundle.hpp"
#include "Updater/Work.hpp"
#include "UpdaterTesting.hpp"

namespace tolvane::Updater {
namespace {

// The test publisher's key pair (a fixed seed).
constexpr const char* kTestSeedHex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// The public half of the seed above. If only one of the two is changed, the signatures made by
// sign no longer match and the updates of signed images fail.
constexpr const char* kTestPublicKeyHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Reads two digits for each byte, so "0aff" gives 10 and 255. The text must have an even number of
// digits; stoi throws on a pair that does not start with a hex digit.
std::vector<unsigned char> bytesOf(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t index = 0; index < hex.size(); index += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(index, 2), nullptr, 16)));
  }
  return bytes;
}

// Writes "<archive>.sig": the test publisher's signature of the archive.
void sign(const std::filesystem::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  std::vector<unsigned char> message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto seed = bytesOf(kTestSeedHex);
  // For Ed25519 the raw private key is the 32-byte seed itself, here 64 hex digits.
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::vector<unsigned char> signature(64);
  std::size_t length = signature.size();
  // The digest must be null, because Ed25519 does its own hashing and takes no separate one.
  EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
  // OpenSSL signs with Ed25519 in a single call over the whole message, which is why the archive
  // is read into memory first. length goes in as the buffer's size and comes out as the
  // signature's.
  EVP_DigestSign(context, signature.data(), &length, message.data(), message.size());
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  // The signature is written as raw bytes next to the archive, for example "update.dmg.sig" for
  // "update.dmg".
  std::ofstream(archive.string() + ".sig", std::ios::binary)
      .write(reinterpret_cast<const char*>(signature.data()), static_cast<std::streamsize>(length));
}

// The disk image tool played by a script over tar images: "attach"
// extracts the image into the mount folder and records it, "info" lists the
// record, "detach" of its device empties the folder and forgets it.
std::string toolScript(const std::filesystem::path& state) {
  auto record = (state / "attached").string();
  auto calls = (state / "calls").string();
  // In "attach", $2 is the archive and $5 the mount folder, as Work passes -nobrowse and
  // -mountpoint between them. The record holds these two paths on two lines, so one image can be
  // attached at a time, and a failed tar exits before anything is recorded. "detach" accepts only
  // the whole disk, not /dev/disk9s1. It keeps the mount folder itself, and it truncates the
  // record, which "info" then takes as nothing attached.
  return "#!/bin/sh\n"
         "echo \"$1\" >> '" +
         calls +
         "'\n"
         "case \"$1\" in\n"
         "info)\n"
         "  printf '<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>images</key><array>'\n"
         "  if [ -s '" +
         record +
         "' ]; then\n"
         "    image=$(sed -n 1p '" +
         record + "'); mount=$(sed -n 2p '" + record +
         "')\n"
         "    printf '<dict><key>image-path</key><string>%s</string><key>system-entities</key><array>' \"$image\"\n"
         "    printf '<dict><key>content-hint</key><string>GUID_partition_scheme</string><key>dev-entry</key>"
         "<string>/dev/disk9</string></dict>'\n"
         "    printf '<dict><key>dev-entry</key><string>/dev/disk9s1</string><key>mount-point</key><string>%s</string>"
         "</dict></array></dict>' \"$mount\"\n"
         "  fi\n"
         "  printf '</array></dict></plist>' ;;\n"
         "attach)\n"
         "  tar -xf \"$2\" -C \"$5\" || exit 1\n"
         "  printf '%s\\n%s\\n' \"$2\" \"$5\" > '" +
         record +
         "' ;;\n"
         "detach)\n"
         "  [ \"$2\" = /dev/disk9 ] || exit 1\n"
         "  mount=$(sed -n 2p '" +
         record + "'); find \"$mount\" -mindepth 1 -delete; : > '" + record +
         "' ;;\n"
         "esac\n";
}

class InstallationTest : public ::testing::Test {
 protected:
  // Everything that reaches outside the temporary folder is replaced before Service::make is
  // called with the environment.
  InstallationTest() {
    for (const char* folder : {"tmp", "state", "Applications", "images"})
      std::filesystem::create_directories(path(folder));
    auto script = path("state") / "hdiutil";
    std::ofstream(script) << toolScript(path("state"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    Environment environment;
    environment.clock = clock_;
    environment.exit = [](int) {};
    environment.workspace = AppKit::NSWorkspace(fake_);
    environment.processes = processes_;
    environment.diskImageToolPath = script.string();
    environment.toolClock = suspendingClock();
    environment.temporaryDirectory = path("tmp").string();
    environment.publisherKey = kTestPublicKeyHex;
    environment.registerURL = [](const Foundation::URL&, bool) { return 0; };
    environment.openApplication = [this](const Foundation::URL& url,
                                         std::vector<std::string> arguments) -> Async<Foundation::AnyError> {
      // The call is recorded even when it is going to fail, so opens_ counts attempts. The error
      // is returned as a value and not thrown, and a null openFailure_ means success.
      opens_.emplace_back(url.path(), std::move(arguments));
      co_return openFailure_;
    };
    // Does the real replacement unless a test sets breakReplacement_, which makes it fail halfway
    // and gives the update something to restore.
    environment.replaceItem = [this](const Foundation::URL& from, const Foundation::URL& to) {
      if (breakReplacement_) {
        // Leaves the installed bundle half removed, then fails.
        std::filesystem::remove(std::filesystem::path(to.path()) / "Contents" / "Info.plist");
        Foundation::posixError(5).raise();
      }
      NSFileManager::replaceBundle(from, to);
    };
    environment.connectDaemon = [this](const std::string&) -> std::shared_ptr<DaemonConnection> {
      // Counted before the throw, so a test can tell that the daemon was tried although no
      // connection ever succeeds.
      ++daemonConnections_;
      throw ::XPC::XPCRichError::invalid("no daemon");
    };
    environment.wrapSession = [this](const ::XPC::XPCSession& session) {
      // The fixture keeps its own reference to the session, so the sent messages stay readable
      // whatever the Work does with its own.
      session_ = std::make_shared<testing::RecordingSession>(session);
      return session_;
    };
    service_ =
        Service::make(Service::kIdentifier, environment, [this](::XPC::XPCListener::IncomingSessionHandler gate) {
          gate_ = std::move(gate);
          return std::make_unique<testing::RecordingListener>(std::make_shared<int>(0));
        });
    work_ = testing::acceptClient(loop_, gate_, service_, request_);
    (void)tolvane::testing::waitUntil([this] { return clock_->sleeperCount() == 0; });
    // The tests call performUpdate directly and skip startUpdate, so the step that startUpdate
    // would set is set here.
    work_->setKind(UpdateStep(UpdateStep::Kind::kickstart));
  }
  ~InstallationTest() override {
    service_->tearDown(0);
    // Goes through the fixture's reference, so it works whether or not the Work still holds the
    // session.
    session_->endPlatformSession();
    work_.reset();
    loop_.poll();
  }

  std::filesystem::path path(const std::string& name) const { return folder_.path() / name; }
  static Foundation::URL url(const std::filesystem::path& path) {
    return Foundation::URL::fileURL(path.string(), true);
  }

  // An application bundle folder with an identifier and a marker file.
  static void application(const std::filesystem::path& where, const std::string& identifier,
                          const std::string& marker) {
    // The marker is an empty-handed way to tell bundles apart: installed() writes a file named
    // "old" and standardImage() one named "new", and the tests look for these names after an
    // update.
    std::filesystem::create_directories(where / "Contents" / "MacOS");
    std::ofstream(where / "Contents" / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>"
        << R"(<key>CFBundleExecutable</key><string>Tolvane</string><key>CFBundlePackageType</key><string>APPL</string></dict></plist>)";
    std::ofstream(where / "Contents" / "MacOS" / marker) << marker;
  }
  // A tar image holding `entries` (made under a folder of its own), signed
  // unless told otherwise.
  std::filesystem::path image(const std::string& name, const std::function<void(const std::filesystem::path&)>& fill,
                              bool signed_ = true) {
    auto content = path("images") / (name + ".content");
    std::filesystem::create_directories(content);
    fill(content);
    auto archive = path("images") / (name + ".dmg");
    // Packing "." from inside the content folder puts the entries at the top of the archive, where
    // the tests expect the application to be found.
    std::vector<std::string> arguments{"-cf", archive.string(), "-C", content.string(), "."};
    tolvane::testing::runBlocking([arguments]() -> Async<void> {
      auto packing = NSTask::run(Foundation::URL::fileURL("/usr/bin/tar"), arguments);
      co_await std::move(packing);
    });
    // The signature covers the archive's bytes, so it can be made only after tar has finished.
    if (signed_) sign(archive);
    return archive;
  }
  std::filesystem::path standardImage(const std::string& appName = "Tolvane.app",
                                      const std::string& identifier = "com.example.tolvane") {
    // The image is always named "update", so a second call in one test would add to the same
    // content folder and pack both applications. Tests that loop therefore delete "images" between
    // rows.
    return image("update",
                 [&](const std::filesystem::path& content) { application(content / appName, identifier, "new"); });
  }
  std::filesystem::path installed(const std::string& name = "Tolvane.app") const {
    auto where = path("Applications") / name;
    application(where, "com.example.tolvane", "old");
    return where;
  }

  // Runs the update to its end, advancing virtual time whenever it sleeps.
  Foundation::AnyError update(const std::filesystem::path& archive, const std::filesystem::path& target,
                              bool silent = false) {
    // The installed bundle is passed both as the bundle to update and as the target, with no
    // backend directory. Since startUpdate is bypassed, its finalize calls do not happen, and the
    // fixture can go on using the Work for another run.
    auto work = work_;
    auto bundleURL = url(target);
    auto dmg = Foundation::URL::fileURL(archive.string());
    auto task = startTask([work, bundleURL, dmg, silent]() -> Async<Foundation::AnyError> {
      try {
        auto updating = work->performUpdate(bundleURL, dmg, bundleURL, silent, std::nullopt);
        co_await std::move(updating);
      } catch (...) {
        co_return Foundation::currentError();
      }
      co_return nullptr;
    });
    for (int round = 0; round < 500; ++round) {
      // Waits until the task has either finished or gone to sleep on the manual clock. The loop is
      // polled inside the condition because work queued on it would otherwise not move.
      bool settled = tolvane::testing::waitUntil([&] {
        loop_.poll();
        return task.isFinished() || clock_->sleeperCount() > 0;
      });
      if (!settled || task.isFinished()) break;
      // Jumps to the next deadline instead of waiting for it, so delays between retries cost no
      // real time. The bound of 500 rounds keeps a task that sleeps again and again from holding
      // this loop forever.
      if (auto next = clock_->nextDeadline()) clock_->advance(*next);
    }
    loop_.poll();
    return tolvane::testing::waitForValue(task);
  }

  std::vector<std::string> announced() const {
    std::vector<std::string> steps;
    // Each payload is decoded as an update announcement, so the result keeps the order of sending
    // and a message of another kind makes the decoding fail.
    for (const auto& payload : session_->sent()) {
      steps.push_back(XPC::messageDecoder().decode<Announcement::Update>(payload).step.description());
    }
    return steps;
  }
  // What is left in the temporary folder: each entry and whether it is an
  // empty folder.
  std::vector<bool> temporaryLeftovers() const {
    // An empty result means that nothing is left, {true} means one empty folder, and a false entry
    // means a file or a folder with something in it.
    std::vector<bool> empties;
    for (const auto& entry : std::filesystem::directory_iterator(path("tmp"))) {
      empties.push_back(entry.is_directory() && std::filesystem::is_empty(entry.path()));
    }
    return empties;
  }
  bool attached() const {
    std::ifstream record(path("state") / "attached");
    // The record is missing before the first attach and empty after a detach. Both give false.
    std::string line;
    return static_cast<bool>(std::getline(record, line)) && !line.empty();
  }

  // Members are destroyed in reverse order. The lambdas in the environment refer to this fixture,
  // so the fields they use are declared above service_ and outlive it.
  tolvane::testing::DrivenMainLoop loop_;
  testing::UpdaterLog log_;
  tolvane::testing::TemporaryFolder folder_{"updater-install"};
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::shared_ptr<AppKit::testing::FakeWorkspaceService> fake_ =
      std::make_shared<AppKit::testing::FakeWorkspaceService>();
  std::shared_ptr<testing::FakeProcessTable> processes_ = std::make_shared<testing::FakeProcessTable>();
  std::vector<std::pair<std::string, std::vector<std::string>>> opens_;
  Foundation::AnyError openFailure_;
  bool breakReplacement_ = false;
  int daemonConnections_ = 0;
  std::shared_ptr<testing::RecordingSession> session_;
  ::XPC::XPCListener::IncomingSessionHandler gate_;
  testing::SocketPairRequest request_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Work> work_;
};

TEST_F(InstallationTest, AnUpdateAnnouncesEveryStepInOrderAndLeavesOnlyTheEmptyBackupFolder) {
  auto target = installed();
  auto error = update(standardImage(), target, true);
  ASSERT_FALSE(error) << error->localizedDescription();
  // The whole sequence is compared, so a step that is missing, repeated or out of order fails.
  // kickstart is not in it because the fixture sets that step without announcing it.
  EXPECT_EQ(announced(), (std::vector<std::string>{
                             UpdateStep(UpdateStep::Kind::verifyingArchive).description(),
                             UpdateStep(UpdateStep::Kind::verifyingHostApplication).description(),
                             UpdateStep(UpdateStep::Kind::verifyingLoadedDiskImages).description(),
                             UpdateStep(UpdateStep::Kind::backingUpBundle).description(),
                             UpdateStep(UpdateStep::Kind::mountingDiskImage).description(),
                             UpdateStep(UpdateStep::Kind::verifyingDiskImage).description(),
                             UpdateStep(UpdateStep::Kind::copyingDiskImageContent).description(),
                             UpdateStep(UpdateStep::Kind::unmountingDiskImage).description(),
                             UpdateStep(UpdateStep::Kind::removingQuarantine).description(),
                             UpdateStep(UpdateStep::Kind::shuttingDownApp).description(),
                             UpdateStep(UpdateStep::Kind::replacingApplicationBundle).description(),
                             UpdateStep(UpdateStep::Kind::restartingApplication).description(),
                             UpdateStep(UpdateStep::Kind::finishedSuccessfully).description(),
                         }));
  EXPECT_TRUE(std::filesystem::exists(target / "Contents" / "MacOS" / "new"));
  EXPECT_FALSE(std::filesystem::exists(target / "Contents" / "MacOS" / "old"));
  ASSERT_EQ(opens_.size(), 1U);
  // The third argument of update asked for a silent run, which shows up as this launch argument.
  EXPECT_EQ(opens_.front().second, std::vector<std::string>{"--silent-restart"});
  // Exactly one entry remains and it is an empty folder: the mount folder is gone and the backup
  // has been emptied.
  EXPECT_EQ(temporaryLeftovers(), std::vector<bool>{true});
  EXPECT_FALSE(attached());
}

TEST_F(InstallationTest, AnUpdateNotAtKickstartIsRefusedBeforeAnythingIsMade) {
  // Any step other than kickstart would do; this one is what an update already under way would
  // show.
  work_->setKind(UpdateStep(UpdateStep::Kind::verifyingArchive));
  auto error = update(standardImage(), installed());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "Invalid update step");
  EXPECT_TRUE(session_->sent().empty());
  EXPECT_TRUE(temporaryLeftovers().empty());
}

TEST_F(InstallationTest, TheDestinationFollowsTheInstalledEditionsName) {
  struct Row {
    std::string installedName;
    std::string imageName;
    std::string expected;  // the bundle that ends up installed
    bool oldRemoved;
  };
  // The first two rows take the name of the bundle in the image and remove the old one. In the
  // third both names agree, and in the fourth "Other.app" keeps its own name although the image
  // holds "Tolvane.app". In these last two the new bundle lands on the old path, so there is no
  // separate old bundle to look for.
  for (const auto& row : {Row{"Tolvane Beta.app", "Tolvane.app", "Tolvane.app", true},
                          Row{"Tolvane M Internal.app", "Tolvane.app", "Tolvane.app", true},
                          Row{"Tolvane Beta.app", "Tolvane Beta.app", "Tolvane Beta.app", false},
                          Row{"Other.app", "Tolvane.app", "Other.app", false}}) {
    SCOPED_TRACE(row.installedName + " <- " + row.imageName);
    // Clears the bundles of the row before, which could otherwise satisfy the checks below.
    // installed() creates the folder again.
    std::filesystem::remove_all(path("Applications"));
    std::filesystem::remove_all(path("images"));
    std::filesystem::create_directories(path("images"));
    // The previous row left the Work at a finished step, and an update that does not start from
    // kickstart is refused.
    work_->setKind(UpdateStep(UpdateStep::Kind::kickstart));
    opens_.clear();
    auto target = installed(row.installedName);
    auto error = update(standardImage(row.imageName), target);
    ASSERT_FALSE(error) << error->localizedDescription();
    EXPECT_TRUE(std::filesystem::exists(path("Applications") / row.expected / "Contents" / "MacOS" / "new"));
    if (row.oldRemoved) {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    ASSERT_EQ(opens_.size(), 1U);
    EXPECT_THAT(opens_.front().first, ::testing::HasSubstr(row.expected));
  }
}

TEST_F(InstallationTest, AnUnreplaceableDestinationGoesToTheDaemon) {
  // The permission bits set below do not hold back the superuser, so the update would succeed and
  // never turn to the daemon.
  if (::geteuid() == 0) GTEST_SKIP() << "a privileged process may replace every bundle";
  auto target = installed();
  // Without write permission on the parent folder, entries in it can be neither renamed nor
  // removed, so the installed bundle cannot be replaced directly.
  std::filesystem::permissions(path("Applications"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto error = update(standardImage(), target);
  // Restored before the first assertion, because a failed ASSERT_TRUE returns at once and the
  // temporary folder could then not be deleted.
  std::filesystem::permissions(path("Applications"), std::filesystem::perms::owner_all);
  ASSERT_TRUE(error);
  EXPECT_THAT(error->localizedDescription(),
              ::testing::StartsWith("Couldn't connect to the privileged updater LaunchDaemon."));
  // One attempt only: a failed connection ends the update and is not retried.
  EXPECT_EQ(daemonConnections_, 1);
}

// The name is shown in the test's trace. The description is the start of the expected message,
// since some errors add details after it.
struct FailureRow {
  std::string name;
  std::string description;
};

TEST_F(InstallationTest, EveryFailureRemovesWhatItsPointMadeAndDetachesTheImage) {
  auto target = installed();
  // Each row holds a function and not a finished archive, because the images folder is emptied at
  // the start of each round and an archive made earlier would be lost.
  std::vector<std::pair<FailureRow, std::function<std::filesystem::path()>>> rows{
      {{"missing archive", "DMG archive doesn't exist on the given path."},
       [this] { return path("images") / "absent.dmg"; }},
      {{"broken image", "Unable to mount DMG"},
       [this] {
         // tar cannot read this file, so the script's "attach" exits with 1 before it records
         // anything.
         auto broken = path("images") / "broken.dmg";
         std::ofstream(broken) << "not a tar file";
         return broken;
       }},
      {{"application in a subfolder", "Invalid DMG archive. No app bundle was found inside"},
       [this] {
         // The bundle itself is a good one but lies one folder down, which shows that subfolders
         // are not searched.
         return image("nested", [](const std::filesystem::path& content) {
           application(content / "Extras" / "Tolvane.app", "com.example.tolvane", "new");
         });
       }},
      {{"foreign identifier", "The app inside the DMG is not the installed app."},
       [this] { return standardImage("Tolvane.app", "com.example.other"); }},
      {{"bad signature", "The update's signature could not be verified."},
       [this] {
         // The same content as a good update, only without a signature file beside the archive, so
         // the missing signature alone causes the refusal.
         return image(
             "unsigned",
             [](const std::filesystem::path& content) {
               application(content / "Tolvane.app", "com.example.tolvane", "new");
             },
             false);
       }},
  };
  for (auto& [row, makeImage] : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(path("images"));
    std::filesystem::create_directories(path("images"));
    // A failed run does not leave the Work at kickstart, so the step is set again for each row.
    work_->setKind(UpdateStep(UpdateStep::Kind::kickstart));
    auto archive = makeImage();
    auto error = update(archive, target);
    ASSERT_TRUE(error);
    EXPECT_THAT(error->localizedDescription(), ::testing::StartsWith(row.description));
    EXPECT_FALSE(attached());
    // An empty folder may remain, but no file and no folder with contents.
    for (bool empty : temporaryLeftovers()) EXPECT_TRUE(empty);
    // The installed bundle is untouched, and nothing was opened.
    EXPECT_TRUE(std::filesystem::exists(target / "Contents" / "MacOS" / "old"));
    // The bundle was installed once before the loop and serves all rows, so damage done by one row
    // would also show up in the next.
    EXPECT_TRUE(opens_.empty());
  }
}

TEST_F(InstallationTest, AFailedReplacementPutsTheBackupBack) {
  auto target = installed();
  breakReplacement_ = true;
  auto error = update(standardImage(), target);
  ASSERT_TRUE(error);
  // This check proves the restore: the broken replacement deletes Info.plist, so it can only be
  // back if the backup was used. The "old" marker is not touched by the broken replacement.
  EXPECT_TRUE(std::filesystem::exists(target / "Contents" / "Info.plist"));
  EXPECT_TRUE(std::filesystem::exists(target / "Contents" / "MacOS" / "old"));
  EXPECT_TRUE(opens_.empty());
  for (bool empty : temporaryLeftovers()) EXPECT_TRUE(empty);
  EXPECT_FALSE(attached());
}

TEST_F(InstallationTest, AFailedRelaunchLeavesTheNewBundleInstalled) {
  auto target = installed();
  // The launcher returns this error on every attempt, so the retries run out. Their delays pass on
  // the manual clock that update() advances.
  openFailure_ = Foundation::posixError(1).clone();
  auto error = update(standardImage(), target);
  ASSERT_TRUE(error);
  EXPECT_THAT(error->localizedDescription(), ::testing::StartsWith("Unable to launch target bundle after retrying"));
  // Unlike a failed replacement, a failed relaunch does not bring the old bundle back: the update
  // is reported as failed, but the new application stays in place.
  EXPECT_TRUE(std::filesystem::exists(target / "Contents" / "MacOS" / "new"));
  for (bool empty : temporaryLeftovers()) EXPECT_TRUE(empty);
}

}  // namespace
}  // namespace tolvane::Updater
