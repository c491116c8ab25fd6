// Launch agents as user service units, with a recorded `systemctl`.
#include "ServiceManagement/UserServiceUnitManagement.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "Foundation/Error.hpp"
#include "ServiceManagement/SMAppService.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace ServiceManagement {
namespace {

// Builds an application bundle in a temporary folder and replaces `systemctl` with a runner that
// logs its arguments in calls_ and answers from answers_. The units folder is deliberately left
// uncreated, so a test can tell from its absence that a refused registration wrote nothing.
class UserServiceUnitTest : public ::testing::Test {
 protected:
  UserServiceUnitTest() {
    std::filesystem::create_directories(bundle() / "Contents" / "MacOS");
    std::filesystem::create_directories(bundle() / "Contents" / "Library" / "LaunchAgents");
    auto program = bundle() / "Contents" / "MacOS" / "Updater";
    std::ofstream(program) << "#!/bin/sh\n";
    // A stream creates the file without execute permission, so it is added here.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  // The space and the percent sign make the unit and entry texts depend on quoting and on doubling
  // "%".
  std::filesystem::path bundle() const { return folder_ / "Tolvane 100%.app"; }
  std::filesystem::path units() const { return folder_ / "config" / "systemd" / "user"; }

  // Replaces the earlier description, since opening the stream truncates the file. The body goes
  // in as raw XML, so a test can leave out keys or give them the wrong type.
  void describe(const std::string& body) const {
    std::ofstream(bundle() / "Contents" / "Library" / "LaunchAgents" / "Updater.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" << body << "</dict></plist>";
  }

  // The runner captures the fixture, so managers made here, and copies of them, share one log and
  // one answer queue and must not outlive the test.
  UserServiceUnitManagement manager() {
    return UserServiceUnitManagement(bundle(), units(), [this](const std::vector<std::string>& arguments) {
      std::lock_guard lock(mutex_);
      calls_.push_back(arguments);
      // With no answers queued a command exits with 0; std::nullopt stands for a `systemctl` that
      // gave no exit status. With {0, 1} the first command gets 0, the second 1, and later ones 0
      // again.
      auto answer = answers_.empty() ? std::optional<int>(0) : answers_.front();
      if (!answers_.empty()) answers_.erase(answers_.begin());
      return answer;
    });
  }

  // A missing unit gives an empty string, not a failure, so a comparison with the full text also
  // catches a file that was not written.
  std::string unitFile() const {
    std::ifstream stream(units() / "com.tolvane-m.macos.updater.service");
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  }

  tolvane::testing::TemporaryFolder folder_{"service-units"};
  // Held only inside the runner. Tests read calls_ and set answers_ without it, which relies on no
  // command running at that moment.
  std::mutex mutex_;
  std::vector<std::vector<std::string>> calls_;
  std::vector<std::optional<int>> answers_;
};

// The label becomes the unit's file name, with ".service" added, and the program's path is
// relative to the bundle.
constexpr const char* kAgent =
    "<key>Label</key><string>com.tolvane-m.macos.updater</string>"
    "<key>BundleProgram</key><string>Contents/MacOS/Updater</string>";

// The first description is accepted; each later one spoils one thing: no program, a label that is
// a path, a program outside the bundle, a program that does not exist, a relative `Program`.
TEST_F(UserServiceUnitTest, AnAgentIsFoundOnlyWhenItsDescriptionAndProgramAreSound) {
  const std::vector<std::pair<std::string, SMAppServiceStatus>> cases = {
      {kAgent, SMAppServiceStatus::notRegistered},
      {"<key>Label</key><string>com.tolvane-m.macos.updater</string>", SMAppServiceStatus::notFound},
      {"<key>Label</key><string>../escape</string><key>BundleProgram</key><string>Contents/MacOS/Updater</string>",
       SMAppServiceStatus::notFound},
      {"<key>Label</key><string>updater</string><key>BundleProgram</key><string>../../bin/sh</string>",
       SMAppServiceStatus::notFound},
      {"<key>Label</key><string>updater</string><key>BundleProgram</key><string>Contents/MacOS/Missing</string>",
       SMAppServiceStatus::notFound},
      {"<key>Label</key><string>updater</string><key>Program</key><string>relative/Updater</string>",
       SMAppServiceStatus::notFound},
  };
  // One manager answers for all the cases while the file changes beneath it, so status must read
  // the description anew: an answer kept from the first case would fail the second.
  auto services = manager();
  for (const auto& [description, status] : cases) {
    describe(description);
    EXPECT_EQ(services.status("Updater.plist"), status) << description;
  }
  EXPECT_EQ(services.status("Other.plist"), SMAppServiceStatus::notFound);
  EXPECT_EQ(services.status("../Updater.plist"), SMAppServiceStatus::notFound);
  // With no unit file written, status must settle its answer without running `systemctl`.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(UserServiceUnitTest, RegisteringWritesAPrivateUnitAndEnablesIt) {
  describe(kAgent);
  auto service = SMAppService::agent("Updater.plist", std::make_shared<UserServiceUnitManagement>(manager()));
  service.registerService();

  auto program = (bundle() / "Contents" / "MacOS" / "Updater").string();
  // systemd expands "%" specifiers in unit files, so a literal one is written twice: "100%.app"
  // becomes "100%%.app".
  std::string escaped;
  for (char character : program) {
    if (character == '%') escaped.push_back('%');
    escaped.push_back(character);
  }
  EXPECT_EQ(unitFile(), "[Unit]\nDescription=com.tolvane-m.macos.updater\n\n[Service]\nExecStart=\"" + escaped +
                            "\"\n\n[Install]\nWantedBy=default.target\n");
  // The word `struct` is required, because `stat` also names the function called below.
  struct stat facts {};
  ASSERT_EQ(::stat((units() / "com.tolvane-m.macos.updater.service").c_str(), &facts), 0);
  // The mask 07777 covers the set-id and sticky bits too, so the mode must be exactly read and
  // write for the owner.
  EXPECT_EQ(facts.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(units().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0700u);
  EXPECT_EQ(calls_, (std::vector<std::vector<std::string>>{{"daemon-reload"},
                                                           {"enable", "com.tolvane-m.macos.updater.service"}}));

  // Enabled, then disabled by the user, then no manager to ask.
  answers_ = {0, 1, std::nullopt};
  // The unit file exists now, so each read spends one answer: 0 gives enabled, 1 requires
  // approval, none gives not found. A read that ran two commands would shift the results after it.
  EXPECT_EQ(service.status(), SMAppServiceStatus::enabled);
  EXPECT_EQ(service.status(), SMAppServiceStatus::requiresApproval);
  EXPECT_EQ(service.status(), SMAppServiceStatus::notFound);
  EXPECT_EQ(calls_.back(), (std::vector<std::string>{"is-enabled", "--quiet", "com.tolvane-m.macos.updater.service"}));
}

TEST_F(UserServiceUnitTest, ARefusingManagerFailsTheRegistration) {
  describe(kAgent);
  auto services = manager();
  // The reload gets 0 and the enabling gets 1, so the registration fails at its second command.
  answers_ = {0, 1};
  EXPECT_THROW(services.registerAgent("Updater.plist"), Foundation::Error);
  // Here the very first command, the reload, gets no exit status.
  answers_ = {std::nullopt};
  EXPECT_THROW(services.registerAgent("Updater.plist"), Foundation::Error);
  describe("<key>Label</key><string>updater</string>");
  // The queue is used up and the runner would answer 0, so this failure comes from the
  // description, which has no program.
  EXPECT_THROW(services.registerAgent("Updater.plist"), Foundation::Error);
}

TEST_F(UserServiceUnitTest, UnregisteringDisablesAndRemovesTheUnit) {
  describe(kAgent);
  auto manager = std::make_shared<UserServiceUnitManagement>(this->manager());
  auto service = SMAppService::agent("Updater.plist", manager);
  auto unregister = [&service] {
    // Starts as a non-null error so that a null result proves the completion ran and reported
    // success. The completion must run before `unregister` returns, because it writes to this
    // local by reference.
    Foundation::AnyError outcome = std::make_shared<Foundation::NSError>("unset", 0);
    service.unregister([&outcome](Foundation::AnyError error) { outcome = std::move(error); });
    return outcome;
  };
  // Not registered yet: nothing to remove.
  auto missing = unregister();
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->nsError().code(), ENOENT);

  service.registerService();
  // Drops the commands of the registration, leaving just those of the unregistration to compare.
  calls_.clear();
  EXPECT_EQ(unregister(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(units() / "com.tolvane-m.macos.updater.service"));
  // Disabling comes before the file is removed; the refusal at the end of this test depends on
  // that order to find the unit still in place.
  EXPECT_EQ(calls_, (std::vector<std::vector<std::string>>{{"disable", "com.tolvane-m.macos.updater.service"},
                                                           {"daemon-reload"}}));
  // The runner would answer 0, which a status read takes for enabled, so the absent unit file has
  // to decide this result.
  EXPECT_EQ(service.status(), SMAppServiceStatus::notRegistered);

  // A manager that refuses to disable keeps the unit.
  service.registerService();
  // Goes to `disable`, the first command of an unregistration; its non-zero exit is reported as
  // EIO.
  answers_ = {1};
  auto refused = unregister();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->nsError().code(), EIO);
  EXPECT_TRUE(std::filesystem::exists(units() / "com.tolvane-m.macos.updater.service"));
}

// (A bundle without an information list: its main application has no login
// item either.)
TEST_F(UserServiceUnitTest, TheMainApplicationAndDaemonsHaveNoFormHere) {
  describe(kAgent);
  auto manager = std::make_shared<UserServiceUnitManagement>(this->manager());
  // The same plist name is accepted for an agent in the other tests, so the daemon is turned down
  // for its kind. Status, registration and unregistration must agree on that.
  for (const auto& service : {SMAppService::mainApp(manager), SMAppService::daemon("Updater.plist", manager)}) {
    EXPECT_EQ(service.status(), SMAppServiceStatus::notFound);
    EXPECT_THROW(service.registerService(), Foundation::Error);
    Foundation::AnyError outcome;
    service.unregister([&outcome](Foundation::AnyError error) { outcome = std::move(error); });
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->nsError().code(), ENOENT);
  }
  EXPECT_TRUE(calls_.empty());
  // The refusal comes before any write: not even the folder for units is made.
  EXPECT_FALSE(std::filesystem::exists(units()));
}

TEST(UserServiceUnitText, QuotesTheProgramAndRefusesControlCharacters) {
  // Inside the quotes, a quote or backslash gets a backslash before it, while "$" and "%" are
  // doubled, because systemd would otherwise expand `$HOME` and `%i`.
  EXPECT_EQ(UserServiceUnitManagement::unitText("agent", "/opt/A \"b\" $HOME\\x%i"),
            "[Unit]\nDescription=agent\n\n[Service]\nExecStart=\"/opt/A \\\"b\\\" $$HOME\\\\x%%i\"\n\n[Install]\n"
            "WantedBy=default.target\n");
  // A newline would end the `ExecStart` line and turn the rest into a directive of its own, so
  // there is no text at all.
  EXPECT_EQ(UserServiceUnitManagement::unitText("agent", "/opt/a\nExecStartPre=/bin/evil"), std::nullopt);
}

// Adds an information list to the bundle, which gives the main application a login item: a desktop
// entry in the autostart folder instead of a systemd unit.
class LoginItemTest : public UserServiceUnitTest {
 protected:
  LoginItemTest() {
    // The identifier names the entry's file and the executable ends its `Exec` path. No file is
    // created at that path, and the login item registers all the same.
    std::ofstream(bundle() / "Contents" / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>CFBundleIdentifier</key><string>com.tolvane-m.macos</string>"
        << "<key>CFBundleExecutable</key><string>Tolvane</string><key>CFBundleName</key><string>Tolvane</string>"
        << "</dict></plist>";
  }
  std::filesystem::path autostart() const { return folder_ / "config" / "autostart"; }
  std::filesystem::path entry() const { return autostart() / "com.tolvane-m.macos.desktop"; }
  SMAppService mainApp() {
    // Passes no runner, since a login item is handled through files alone. Each call builds a new
    // manager, so whatever carries over between two of them lies on disk.
    return SMAppService::mainApp(std::make_shared<UserServiceUnitManagement>(bundle(), units(), nullptr, autostart()));
  }
  std::string entryText() const {
    std::ifstream stream(entry());
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  }
};

TEST_F(LoginItemTest, TheLoginItemIsAPrivateAutostartEntryWrittenWholeAndRemoved) {
  auto service = mainApp();
  EXPECT_EQ(service.status(), SMAppServiceStatus::notRegistered);
  service.registerService();
  EXPECT_EQ(service.status(), SMAppServiceStatus::enabled);
  // The bundle's "%" is doubled in the entry's `Exec`.
  auto path = bundle().string() + "/Contents/MacOS/Tolvane";
  // Doubles the first "%" alone, which is enough while the bundle's name holds the only one in the
  // path.
  path.replace(path.find('%'), 1, "%%");
  EXPECT_EQ(entryText(),
            "[Desktop Entry]\nType=Application\nName=Tolvane\nExec=\"" + path + "\"\nX-GNOME-Autostart-enabled=true\n");
  struct stat facts {};
  ASSERT_EQ(::stat(entry().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(autostart().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700U);
  Foundation::AnyError outcome;
  service.unregister([&outcome](Foundation::AnyError error) { outcome = std::move(error); });
  EXPECT_EQ(outcome, nullptr);
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(service.status(), SMAppServiceStatus::notRegistered);
  // Unregistering what is not registered fails.
  service.unregister([&outcome](Foundation::AnyError error) { outcome = std::move(error); });
  // The successful unregistration left this null, so an error here shows that the second
  // completion ran as well.
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->nsError().code(), ENOENT);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(LoginItemTest, ALinkInTheEntrysPlaceIsReplacedNeverFollowedAndALinkedFolderIsRefused) {
  std::filesystem::create_directories(autostart());
  const auto target = folder_ / "target.desktop";
  std::ofstream(target) << "keep";
  // The link leads to a file that exists, so a check that followed it would take the login item
  // for registered.
  std::filesystem::create_symlink(target, entry());
  auto service = mainApp();
  EXPECT_EQ(service.status(), SMAppServiceStatus::notRegistered);
  service.registerService();
  // The entry must now be a file of its own. Writing through the link would have kept the link and
  // overwritten the "keep" in its target.
  EXPECT_FALSE(std::filesystem::is_symlink(entry()));
  std::ifstream kept(target);
  // The empty braces make the end-of-stream iterator, so the whole file is read.
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "keep");
  // A folder that is a link is not written through.
  std::filesystem::remove_all(autostart());
  std::filesystem::create_directories(folder_ / "elsewhere");
  // The link can be created only because the real folder was removed first. The target starts
  // empty, so a single file in it would show that the link was followed.
  std::filesystem::create_directory_symlink(folder_ / "elsewhere", autostart());
  EXPECT_THROW(service.registerService(), Foundation::Error);
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "elsewhere"));
}

TEST(LoginItemText, TheExecIsOneQuotedPathEscapedForTheEntry) {
  // Two escapings apply in turn. Quoting for `Exec` puts a backslash before a quote, backtick, "$"
  // or backslash; the entry's string rules then double every backslash. So a quote ends up with
  // two before it, and one backslash becomes four. "%" is just doubled.
  EXPECT_EQ(UserServiceUnitManagement::desktopEntryText("T", "/opt/A \"b\" $HOME\\x%i`"),
            "[Desktop Entry]\nType=Application\nName=T\nExec=\"/opt/A \\\\\"b\\\\\" \\\\$HOME\\\\\\\\x%%i\\\\`\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(UserServiceUnitManagement::desktopEntryText("T", "/opt/a\nExec=/bin/evil"), std::nullopt);
}

// An agent whose description names services: a socket unit for each.
class SocketUnitTest : public UserServiceUnitTest {
 protected:
  SocketUnitTest() {
    // Runs after the base fixture and replaces the description. The first service shares the
    // agent's label, so its socket unit and the service unit differ only in their extension.
    describe(std::string(kAgent) +
             "<key>MachServices</key><dict><key>com.tolvane-m.macos.updater</key><true/>"
             "<key>com.tolvane-m.macos.updater.extra</key><true/></dict>");
  }
  // This runner ignores answers_ and reports success for every command, so a refusal cannot be
  // scripted through it.
  std::shared_ptr<UserServiceUnitManagement> socketManager() {
    return std::make_shared<UserServiceUnitManagement>(
        bundle(), units(),
        [this](const std::vector<std::string>& arguments) {
          std::lock_guard lock(mutex_);
          calls_.push_back(arguments);
          return std::optional<int>(0);
        },
        folder_ / "config" / "autostart", runtime());
  }
  // The space and "%" carry into the socket paths, which are written without quotes.
  std::filesystem::path runtime() const { return folder_ / "run 1%"; }
  std::string unit(const std::string& name) const {
    std::ifstream stream(units() / name);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  }
  // Builds the expected text separately from the code under test, with the socket at
  // `tolvane-xpc/<name>` in the runtime folder and each "%" doubled.
  std::string socketUnit(const std::string& name) const {
    std::string path;
    for (char character : (runtime() / "tolvane-xpc" / name).string()) {
      if (character == '%') path.push_back('%');
      path.push_back(character);
    }
    // `Service=` is needed because systemd pairs a socket with the service of the same name by
    // default: the ".extra" socket would look for an ".extra" service, which is not written.
    return "[Unit]\nDescription=" + name + "\n\n[Socket]\nListenStream=" + path +
           "\nSocketMode=0600\nDirectoryMode=0700\nService=com.tolvane-m.macos.updater.service\n\n[Install]\n"
           "WantedBy=sockets.target\n";
  }
};

TEST_F(SocketUnitTest, RegisteringWritesAndStartsASocketUnitPerNamedService) {
  SMAppService::agent("Updater.plist", socketManager()).registerService();
  for (const auto* name : {"com.tolvane-m.macos.updater", "com.tolvane-m.macos.updater.extra"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(unit(std::string(name) + ".socket"), socketUnit(name));
    struct stat facts {};
    ASSERT_EQ(::stat((units() / (std::string(name) + ".socket")).c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0600u);
  }
  // The sockets are enabled with `--now` and so listen at once; the service is only enabled, as a
  // connection to a socket can start it.
  EXPECT_EQ(calls_,
            (std::vector<std::vector<std::string>>{{"daemon-reload"},
                                                   {"enable", "com.tolvane-m.macos.updater.service"},
                                                   {"enable", "--now", "com.tolvane-m.macos.updater.socket"},
                                                   {"enable", "--now", "com.tolvane-m.macos.updater.extra.socket"}}));
}

TEST_F(SocketUnitTest, UnregisteringStopsAndRemovesTheSocketUnitsFirst) {
  auto service = SMAppService::agent("Updater.plist", socketManager());
  service.registerService();
  calls_.clear();
  Foundation::AnyError outcome = std::make_shared<Foundation::NSError>("unset", 0);
  service.unregister([&outcome](Foundation::AnyError error) { outcome = std::move(error); });
  EXPECT_EQ(outcome, nullptr);
  // The sockets stop before the service is disabled, since a listening socket could start it
  // again.
  EXPECT_EQ(calls_,
            (std::vector<std::vector<std::string>>{{"disable", "--now", "com.tolvane-m.macos.updater.socket"},
                                                   {"disable", "--now", "com.tolvane-m.macos.updater.extra.socket"},
                                                   {"disable", "com.tolvane-m.macos.updater.service"},
                                                   {"daemon-reload"}}));
  // Both socket units and the service unit must be gone, but the folder stays: `is_empty` throws
  // on a missing path.
  EXPECT_TRUE(std::filesystem::is_empty(units()));
}

TEST_F(SocketUnitTest, UnsoundServiceNamesMakeTheAgentUnknown) {
  auto manager = socketManager();
  // A name that is a path, a name with a space, and a string where a dictionary belongs. The
  // agent's own keys are sound, so the services alone cause the refusal.
  for (const auto* names : {"<key>MachServices</key><dict><key>../escape</key><true/></dict>",
                            "<key>MachServices</key><dict><key>a b</key><true/></dict>",
                            "<key>MachServices</key><string>com.tolvane-m.macos.updater</string>"}) {
    SCOPED_TRACE(names);
    describe(std::string(kAgent) + names);
    EXPECT_EQ(manager->status("Updater.plist"), SMAppServiceStatus::notFound);
    EXPECT_THROW(manager->registerAgent("Updater.plist"), Foundation::Error);
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(std::filesystem::exists(units()));
}

TEST_F(SocketUnitTest, ASocketPathOverTheAddressLimitWritesNoUnit) {
  // The runtime folder's path leaves exactly 108 bytes for the longer name.
  const std::string longer = "com.tolvane-m.macos.updater.extra";
  auto base = folder_.path().string() + "/";
  // The separator and "tolvane-xpc/" take 13 bytes and the longer name 33, leaving 62 for the
  // folder and the filler: a base of 30 gets 32. The subtraction is unsigned, so the base must
  // stay below 62 bytes.
  auto fill = 108 - base.size() - std::string("/tolvane-xpc/").size() - longer.size();
  auto runtimeFolder = base + std::string(fill, 'r');
  ASSERT_EQ((std::filesystem::path(runtimeFolder) / "tolvane-xpc" / longer).string().size(), 108u);
  UserServiceUnitManagement manager(
      bundle(), units(), [](const std::vector<std::string>&) { return std::optional<int>(0); },
      folder_ / "config" / "autostart", runtimeFolder);
  // Caught by hand instead of with EXPECT_THROW, so that the error's code can be checked too.
  try {
    manager.registerAgent("Updater.plist");
    ADD_FAILURE() << "a socket path over the limit was registered";
  } catch (const Foundation::Error& error) {
    EXPECT_EQ(error.nsError().code(), EINVAL);
  }
  // The shorter name's path has 102 bytes and would fit, yet nothing is written for the service
  // either: one path over the limit stops the whole registration.
  EXPECT_FALSE(std::filesystem::exists(units() / "com.tolvane-m.macos.updater.service"));
}

TEST(UserServiceSocketUnitText, CarriesAPathWithinTheAddressLimitAndNoControlCharacters) {
  const std::string at = "/" + std::string(106, 'p');  // 107 bytes: the longest a socket address holds
  EXPECT_NE(UserServiceUnitManagement::socketUnitText("n", at, "l"), std::nullopt);
  // One byte more makes 108, which leaves no room for the terminating null in Linux's 108-byte
  // `sun_path`.
  EXPECT_EQ(UserServiceUnitManagement::socketUnitText("n", at + "p", "l"), std::nullopt);
  EXPECT_EQ(UserServiceUnitManagement::socketUnitText("n", "/run/a\nExecStartPre=/bin/evil", "l"), std::nullopt);
  EXPECT_EQ(UserServiceUnitManagement::socketUnitText("n", "", "l"), std::nullopt);
  EXPECT_EQ(UserServiceUnitManagement::socketUnitText("n", "/run/100%/n", "l"),
            "[Unit]\nDescription=n\n\n[Socket]\nListenStream=/run/100%%/n\nSocketMode=0600\nDirectoryMode=0700\n"
            "Service=l.service\n\n[Install]\nWantedBy=sockets.target\n");
}

}  // namespace
}  // namespace ServiceManagement
