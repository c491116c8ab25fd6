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

class UserServiceUnitTest : public ::testing::Test {
 protected:
  UserServiceUnitTest() {
    std::filesystem::create_directories(bundle() / "Contents" / "MacOS");
    std::filesystem::create_directories(bundle() / "Contents" / "Library" / "LaunchAgents");
    auto program = bundle() / "Contents" / "MacOS" / "Updater";
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  std::filesystem::path bundle() const { return folder_ / "Tolvane 100%.app"; }
  std::filesystem::path units() const { return folder_ / "config" / "systemd" / "user"; }

  void describe(const std::string& body) const {
    std::ofstream(bundle() / "Contents" / "Library" / "LaunchAgents" / "Updater.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" << body << "</dict></plist>";
  }

  UserServiceUnitManagement manager() {
    return UserServiceUnitManagement(bundle(), units(), [this](const std::vector<std::string>& arguments) {
      std::lock_guard lock(mutex_);
      calls_.push_back(arguments);
      auto answer = answers_.empty() ? std::optional<int>(0) : answers_.front();
      if (!answers_.empty()) answers_.erase(answers_.begin());
      return answer;
    });
  }

  std::string unitFile() const {
    std::ifstream stream(units() / "com.tolvane-m.macos.updater.service");
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  }

  tolvane::testing::TemporaryFolder folder_{"service-units"};
  std::mutex mutex_;
  std::vector<std::vector<std::string>> calls_;
  std::vector<std::optional<int>> answers_;
};

constexpr const char* kAgent =
    "<key>Label</key><string>com.tolvane-m.macos.updater</string>"
    "<key>BundleProgram</key><string>Contents/MacOS/Updater</string>";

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
  auto services = manager();
  for (const auto& [description, status] : cases) {
    describe(description);
    EXPECT_EQ(services.status("Updater.plist"), status) << description;
  }
  EXPECT_EQ(services.status("Other.plist"), SMAppServiceStatus::notFound);
  EXPECT_EQ(services.status("../Updater.plist"), SMAppServiceStatus::notFound);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(UserServiceUnitTest, RegisteringWritesAPrivateUnitAndEnablesIt) {
  describe(kAgent);
  auto service = SMAppService::agent("Updater.plist", std::make_shared<UserServiceUnitManagement>(manager()));
  service.registerService();

  auto program = (bundle() / "Contents" / "MacOS" / "Updater").string();
  std::string escaped;
  for (char character : program) {
    if (character == '%') escaped.push_back('%');
    escaped.push_back(character);
  }
  EXPECT_EQ(unitFile(), "[Unit]\nDescription=com.tolvane-m.macos.updater\n\n[Service]\nExecStart=\"" + escaped +
                            "\"\n\n[Install]\nWantedBy=default.target\n");
  struct stat facts {};
  ASSERT_EQ(::stat((units() / "com.tolvane-m.macos.updater.service").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(units().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0700u);
  EXPECT_EQ(calls_, (std::vector<std::vector<std::string>>{{"daemon-reload"},
                                                           {"enable", "com.tolvane-m.macos.updater.service"}}));

  // Enabled, then disabled by the user, then no manager to ask.
  answers_ = {0, 1, std::nullopt};
  EXPECT_EQ(service.status(), SMAppServiceStatus::enabled);
  EXPECT_EQ(service.status(), SMAppServiceStatus::requiresApproval);
  EXPECT_EQ(service.status(), SMAppServiceStatus::notFound);
  EXPECT_EQ(calls_.back(), (std::vector<std::string>{"is-enabled", "--quiet", "com.tolvane-m.macos.updater.service"}));
}

TEST_F(UserServiceUnitTest, ARefusingManagerFailsTheRegistration) {
  describe(kAgent);
  auto services = manager();
  answers_ = {0, 1};
  EXPECT_THROW(services.registerAgent("Updater.plist"), Foundation::Error);
  answers_ = {std::nullopt};
  EXPECT_THROW(services.registerAgent("Updater.plist"), Foundation::Error);
  describe("<key>Label</key><string>updater</string>");
  EXPECT_THROW(services.registerAgent("Updater.plist"), Foundation::Error);
}

TEST_F(UserServiceUnitTest, UnregisteringDisablesAndRemovesTheUnit) {
  describe(kAgent);
  auto manager = std::make_shared<UserServiceUnitManagement>(this->manager());
  auto service = SMAppService::agent("Updater.plist", manager);
  auto unregister = [&service] {
    Foundation::AnyError outcome = std::make_shared<Foundation::NSError>("unset", 0);
    service.unregister([&outcome](Foundation::AnyError error) { outcome = std::move(error); });
    return outcome;
  };
  // Not registered yet: nothing to remove.
  auto missing = unregister();
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->nsError().code(), ENOENT);

  service.registerService();
  calls_.clear();
  EXPECT_EQ(unregister(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(units() / "com.tolvane-m.macos.updater.service"));
  EXPECT_EQ(calls_, (std::vector<std::vector<std::string>>{{"disable", "com.tolvane-m.macos.updater.service"},
                                                           {"daemon-reload"}}));
  EXPECT_EQ(service.status(), SMAppServiceStatus::notRegistered);

  // A manager that refuses to disable keeps the unit.
  service.registerService();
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
  for (const auto& service : {SMAppService::mainApp(manager), SMAppService::daemon("Updater.plist", manager)}) {
    EXPECT_EQ(service.status(), SMAppServiceStatus::notFound);
    EXPECT_THROW(service.registerService(), Foundation::Error);
    Foundation::AnyError outcome;
    service.unregister([&outcome](Foundation::AnyError error) { outcome = std::move(error); });
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->nsError().code(), ENOENT);
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(std::filesystem::exists(units()));
}

TEST(UserServiceUnitText, QuotesTheProgramAndRefusesControlCharacters) {
  EXPECT_EQ(UserServiceUnitManagement::unitText("agent", "/opt/A \"b\" $HOME\\x%i"),
            "[Unit]\nDescription=agent\n\n[Service]\nExecStart=\"/opt/A \\\"b\\\" $$HOME\\\\x%%i\"\n\n[Install]\n"
            "WantedBy=default.target\n");
  EXPECT_EQ(UserServiceUnitManagement::unitText("agent", "/opt/a\nExecStartPre=/bin/evil"), std::nullopt);
}

class LoginItemTest : public UserServiceUnitTest {
 protected:
  LoginItemTest() {
    std::ofstream(bundle() / "Contents" / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>CFBundleIdentifier</key><string>com.tolvane-m.macos</string>"
        << "<key>CFBundleExecutable</key><string>Tolvane</string><key>CFBundleName</key><string>Tolvane</string>"
        << "</dict></plist>";
  }
  std::filesystem::path autostart() const { return folder_ / "config" / "autostart"; }
  std::filesystem::path entry() const { return autostart() / "com.tolvane-m.macos.desktop"; }
  SMAppService mainApp() {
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
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->nsError().code(), ENOENT);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(LoginItemTest, ALinkInTheEntrysPlaceIsReplacedNeverFollowedAndALinkedFolderIsRefused) {
  std::filesystem::create_directories(autostart());
  const auto target = folder_ / "target.desktop";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, entry());
  auto service = mainApp();
  EXPECT_EQ(service.status(), SMAppServiceStatus::notRegistered);
  service.registerService();
  EXPECT_FALSE(std::filesystem::is_symlink(entry()));
  std::ifstream kept(target);
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "keep");
  // A folder that is a link is not written through.
  std::filesystem::remove_all(autostart());
  std::filesystem::create_directories(folder_ / "elsewhere");
  std::filesystem::create_directory_symlink(folder_ / "elsewhere", autostart());
  EXPECT_THROW(service.registerService(), Foundation::Error);
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "elsewhere"));
}

TEST(LoginItemText, TheExecIsOneQuotedPathEscapedForTheEntry) {
  EXPECT_EQ(UserServiceUnitManagement::desktopEntryText("T", "/opt/A \"b\" $HOME\\x%i`"),
            "[Desktop Entry]\nType=Application\nName=T\nExec=\"/opt/A \\\\\"b\\\\\" \\\\$HOME\\\\\\\\x%%i\\\\`\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(UserServiceUnitManagement::desktopEntryText("T", "/opt/a\nExec=/bin/evil"), std::nullopt);
}

}  // namespace
}  // namespace ServiceManagement
