/*
 * Runs the application object's launch steps one at a time, namely log options, file log, crash
 * reporting, relocation monitor and registered defaults, and then the notes toggle in the menu
 * bar. Most tests make a fresh application from a build flavor and the fixture's shared defaults,
 * call one step and read the outcome from the process-wide log settings, the buffered records, the
 * defaults or the disk. Values must be in the defaults before the step is called, since the step
 * reads them then. The menu-bar test also needs a driven main loop, because its work runs on the
 * pool while the test thread serves the main loop.
 */
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraService.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using Lines = std::vector<std::string>;

// Fixture whose defaults outlive the single application objects, so what one object stores, such
// as the anonymous id, is there for the next. Log settings are process-wide and are read back
// through Log.
class ProgramApplicationObjectTest : public ::testing::Test {
 protected:
  // records() reads this buffer; it is switched on after logging_ has been made, as members come
  // before the constructor's body.
  ProgramApplicationObjectTest() { Log::setBufferLogs(Log::BufferSettings{1000}); }

  // Makes a new object at each call. The defaults leave the crash-reporting address empty, and
  // accessibility is reported as trusted, so a test that needs it refused has to build its own
  // environment.
  ApplicationObservers::Application application(BuildFlavor flavor, std::string dsn = {}) {
    ApplicationObservers::Application::Environment environment;
    environment.defaults = defaults_;
    environment.flavor = flavor;
    environment.sentryDsn = std::move(dsn);
    environment.startRelocationMonitor = [this] { ++relocationMonitors_; };
    environment.isAccessibilityTrusted = [] { return true; };
    return ApplicationObservers::Application(1000, std::move(environment));
  }

  Lines records(Log::Level level) const {
    Lines found;
    for (const auto& entry : Log::gatherBufferedLogs()) {
      // Keeps the first line of each message, so that details on later lines do not matter to an
      // exact comparison. A message without a line break is kept whole, because find() then gives
      // npos and substr() takes everything.
      if (entry.level == level) found.push_back(entry.message.substr(0, entry.message.find('\n')));
    }
    return found;
  }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::TemporaryFolder folder_{"program-application"};
  // Declared after folder_, whose path it needs; together with the next member it keeps
  // configuration and log files inside the temporary folder.
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", (folder_.path() / "config").c_str()};
  tolvane::testing::ScopedEnvironment state_{"XDG_STATE_HOME", (folder_.path() / "state").c_str()};
  Defaults defaults_{Foundation::NSUserDefaults::suite("com.tolvane-m.macos.tests", "program")};
  int relocationMonitors_ = 0;
};

TEST_F(ProgramApplicationObjectTest, LogOptionsFollowTheDefaultsOrTheFlavor) {
  struct Case {
    BuildFlavor flavor;
    std::optional<bool> emoji;
    std::optional<bool> traces;
    Log::SystemSettings expected;
  };
  // The expected pair is emoji, then traces. Without stored values development gives both and
  // staging gives neither. A stored value overrides just its own half: internal with traces set to
  // false gives {true, false}, and production with emoji set to true gives {true, false} as well.
  const Case cases[] = {
      {BuildFlavor::development, std::nullopt, std::nullopt, {true, true}},
      {BuildFlavor::internal, std::nullopt, false, {true, false}},
      {BuildFlavor::staging, std::nullopt, std::nullopt, {false, false}},
      {BuildFlavor::production, true, std::nullopt, {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.flavor)));
    // Written in every round, also when empty, since the defaults are shared: the false that the
    // internal case stores for traces would otherwise still be there for the staging case.
    defaults_.setValue(Defaults::Key<bool>("tolvane_errorReporting_logEmoji"), c.emoji);
    defaults_.setValue(Defaults::Key<bool>("tolvane_errorReporting_logTraces"), c.traces);
    application(c.flavor).setUpLogOptions();
    EXPECT_EQ(Log::systemLogs(), c.expected);
  }
}

TEST_F(ProgramApplicationObjectTest, TheFileLogIsMadeInTheLogsFolderUnlessSwitchedOff) {
  defaults_.setValue(Defaults::Key<bool>("tolvane_errorReporting_logFileEnabled"), std::optional<bool>(false));
  application(BuildFlavor::production).setUpFileLog();
  EXPECT_EQ(Log::fileLogs(), nullptr);
  EXPECT_TRUE(records(Log::Level::info).empty());

  // An empty optional takes the stored false away, so the second half of the test runs with no
  // value at all and shows that the file log is on by default.
  defaults_.setValue(Defaults::Key<bool>("tolvane_errorReporting_logFileEnabled"), std::optional<bool>());
  application(BuildFlavor::production).setUpFileLog();
  auto file = Log::fileLogs();
  ASSERT_NE(file, nullptr);
  const auto folder = folder_.path() / "state" / "Logs" / ReverseDNS::current().rawValue();
  EXPECT_EQ(std::filesystem::path(file->url().path()).parent_path(), folder);
  // Compares only the start of the name; the rest depends on when the file was made.
  EXPECT_EQ(std::filesystem::path(file->url().path()).filename().string().rfind("tolvane-m-", 0), 0u);
  EXPECT_EQ(records(Log::Level::info), Lines{"[macos-app] Set up file logging"});
  // Flushed first, so that the check for the file does not race with writing that is still
  // pending.
  file->flush();
  EXPECT_TRUE(std::filesystem::exists(file->url().path()));
}

TEST_F(ProgramApplicationObjectTest, OptingOutOfCrashReportingStartsNothing) {
  defaults_.setValue(Defaults::Key<bool>("tolvane_errorReporting_optOut"), std::optional<bool>(true));
  // A valid address is given, so the opt-out is the only reason left for not starting.
  application(BuildFlavor::production, "https://key@example.invalid/1").setUpSentry();
  EXPECT_EQ(Log::sentryLogs(), std::nullopt);
  EXPECT_EQ(records(Log::Level::info), Lines{"[macos-app] \u26A0\uFE0F Sentry reporting disabled"});
  // Opting out must also leave no trace in the defaults: no anonymous id is made for a user who is
  // not reported.
  EXPECT_EQ(defaults_.value(Defaults::Key<std::string>("tolvane_AnonymousId")), std::nullopt);
}

TEST_F(ProgramApplicationObjectTest, CrashReportingUsesAStoredOrNewAnonymousIdAndTheFlavorsRates) {
  // No id is stored yet, so this run has to make one, store it and use it; the checks below
  // compare the settings with the stored text and ask that it parses as a UUID.
  application(BuildFlavor::staging, "https://key@example.invalid/1").setUpSentry();
  auto stored = defaults_.value(Defaults::Key<std::string>("tolvane_AnonymousId"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(Foundation::UUID::fromString(*stored));
  auto settings = Log::sentryLogs();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->userId(), *stored);
  EXPECT_EQ(settings->environment(), "staging");
  EXPECT_EQ(settings->samplingRate(), 1);
  EXPECT_TRUE(settings->submitErrorsByDefault());
  EXPECT_FALSE(settings->autoSessionTrackingEnabled());
  EXPECT_EQ(settings->tags().at("permission.accessibility"), "true");

  // Not a UUID on purpose: a stored id is taken as it stands and is neither checked nor replaced.
  defaults_.setValue(Defaults::Key<std::string>("tolvane_AnonymousId"), std::optional<std::string>("someone"));
  application(BuildFlavor::production, "https://key@example.invalid/1").setUpSentry();
  settings = Log::sentryLogs();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->userId(), "someone");
  EXPECT_EQ(settings->environment(), "production");
  // Production samples one in ten errors and one in twenty traces, where staging above reported
  // every error with a rate of 1.
  EXPECT_EQ(settings->samplingRate(), 0.1);
  EXPECT_EQ(settings->tracesSamplingRate(), 0.05);
}

TEST_F(ProgramApplicationObjectTest, WithoutTheBuildsAddressCrashReportingIsNotSetUpAndSaysSo) {
  // No address is passed, so it is the empty default of application() that stops the set-up.
  // Unlike the opt-out, this is logged as an error.
  application(BuildFlavor::production).setUpSentry();
  EXPECT_EQ(Log::sentryLogs(), std::nullopt);
  // The application's own errors: the permission tags' first look at the
  // privacy database may log its own (once per process, in the utilities'
  // domain) when this test runs first.
  auto errors = records(Log::Level::error);
  std::erase_if(errors, [](const std::string& line) { return !line.starts_with("[macos-app]"); });
  EXPECT_EQ(errors, Lines{"[macos-app] \U0001F525 Sentry reporting couldn't be set up."});
}

TEST_F(ProgramApplicationObjectTest, TheRelocationMonitorIsStartedThroughTheEnvironment) {
  // The environment's part just counts, so no real monitor runs; one call of the step means one
  // start.
  application(BuildFlavor::production).setUpAppRelocationMonitor();
  EXPECT_EQ(relocationMonitors_, 1);
}

TEST_F(ProgramApplicationObjectTest, TheTextSubstitutionDefaultsAreRegisteredAsFalseAndNeverWritten) {
  application(BuildFlavor::production).registerDefaults();
  for (const auto* key :
       {"WebAutomaticQuoteSubstitutionEnabled", "WebAutomaticDashSubstitutionEnabled", "WebGrammarCheckingEnabled"}) {
    EXPECT_EQ(defaults_.value(Defaults::Key<bool>(key)), std::optional<bool>(false)) << key;
  }
  // Registered values are a fallback beside the stored ones: value() finds false for each key
  // while the storage itself stays empty. That is why a value set by the user can win below.
  EXPECT_TRUE(defaults_.storage()->dictionaryRepresentation().empty());
  // The user's own value wins.
  defaults_.setValue(Defaults::Key<bool>("WebGrammarCheckingEnabled"), std::optional<bool>(true));
  EXPECT_EQ(defaults_.value(Defaults::Key<bool>("WebGrammarCheckingEnabled")), std::optional<bool>(true));
}

TEST_F(ProgramApplicationObjectTest, ThePermissionTagsAreTrueOnlyForGrantedPermissions) {
  ApplicationObservers::Application::Environment environment;
  environment.defaults = defaults_;
  environment.flavor = BuildFlavor::production;
  environment.sentryDsn = "https://key@example.invalid/1";
  // Built by hand because application() reports accessibility as trusted, and here it has to be
  // refused.
  environment.isAccessibilityTrusted = [] { return false; };
  // Grants a single tag, so a mix-up between the tags would show as a wrong "true" or a missing
  // one. The tags hold the texts "true" and "false", not booleans.
  environment.isPermissionGranted = [](const std::string& tag) { return tag == "permission.contacts"; };
  ApplicationObservers::Application(1000, std::move(environment)).setUpSentry();
  auto settings = Log::sentryLogs();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->tags().at("permission.contacts"), "true");
  for (const auto* tag :
       {"permission.accessibility", "permission.calendars", "permission.desktop_folder", "permission.documents_folder",
        "permission.downloads_folder", "permission.full_disk_access"}) {
    EXPECT_EQ(settings->tags().at(tag), "false") << tag;
  }
}

TEST_F(ProgramApplicationObjectTest, APrivacyQueryThatCannotBeAnsweredReadsFalse) {
  // No privacy service is installed in this test: the folder queries throw.
  application(BuildFlavor::production, "https://key@example.invalid/1").setUpSentry();
  auto settings = Log::sentryLogs();
  ASSERT_TRUE(settings);
  for (const auto* tag : {"permission.desktop_folder", "permission.documents_folder", "permission.downloads_folder",
                          "permission.full_disk_access"}) {
    // The failed query must neither stop the set-up nor leave the tag out: at() would throw for a
    // missing tag.
    EXPECT_EQ(settings->tags().at(tag), "false") << tag;
  }
}

// The logs folder with `count` earlier files of the category "tolvane-m",
// a minute apart, the oldest first.
std::vector<std::filesystem::path> plantLogFiles(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  std::vector<std::filesystem::path> files;
  for (int index = 0; index < count; ++index) {
    // The minute is padded to two digits so that the names sort in the order of age: index 3 gives
    // "10.03.00" and index 11 gives "10.11.00". The minute field keeps the name a valid time for
    // counts up to 60.
    auto path = folder / ("tolvane-m-2026-12-01 10." + std::string(index < 10 ? "0" : "") + std::to_string(index) +
                          ".00+0000.log");
    std::ofstream(path) << "earlier";
    // Index 0 is dated an hour ago and each later file a minute newer, so with 13 files the last
    // is 48 minutes old and all are older than the file the test then makes.
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::minutes(index));
    files.push_back(path);
  }
  return files;
}

// The limit counts the earlier files and not the new one: of 13 planted files 12 stay, and with
// the new file the folder holds 13.
TEST_F(ProgramApplicationObjectTest, ThirteenEarlierFilesLeaveTheTwelveNewestAndTheNewOne) {
  const auto folder = folder_.path() / "state" / "Logs" / ReverseDNS::current().rawValue();
  auto earlier = plantLogFiles(folder, 13);
  application(BuildFlavor::production).setUpFileLog();
  auto file = Log::fileLogs();
  ASSERT_NE(file, nullptr);
  file->flush();
  // Files made within one clock tick share a creation time, so which one
  // goes is the pruning's own order: one of the thirteen.
  std::size_t kept = 0;
  for (const auto& path : earlier) kept += std::filesystem::exists(path) ? 1 : 0;
  EXPECT_EQ(kept, 12U);
  EXPECT_TRUE(std::filesystem::exists(file->url().path()));
  std::size_t count = 0;
  // Counts the folder itself and not the known paths, so an unexpected extra file would be noticed
  // too.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(count, 13U);
}

// Same 13 files as in the pruning test, one over the limit, so a pruning that ran regardless of
// the switch would remove one.
TEST_F(ProgramApplicationObjectTest, WithTheFileLogSwitchedOffNothingIsPruned) {
  const auto folder = folder_.path() / "state" / "Logs" / ReverseDNS::current().rawValue();
  auto earlier = plantLogFiles(folder, 13);
  defaults_.setValue(Defaults::Key<bool>("tolvane_errorReporting_logFileEnabled"), std::optional<bool>(false));
  application(BuildFlavor::production).setUpFileLog();
  for (const auto& path : earlier) EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(ProgramApplicationObjectTest, ALinkInTheLogsFolderIsRemovedNeverItsTarget) {
  const auto folder = folder_.path() / "state" / "Logs" / ReverseDNS::current().rawValue();
  std::filesystem::create_directories(folder);
  const auto target = folder_.path() / "precious.log";
  std::ofstream(target) << "keep";
  // The link is the oldest entry and sorts last by name, so it is the one
  // past the twelve kept whatever the clock's resolution.
  const auto link = folder / "tolvane-m-2026-12-01 10.59.00+0000.log";
  // Made before the planted files, so that it is the oldest entry; its minute, 59, also puts it
  // behind their names, which end at 11.
  std::filesystem::create_symlink(target, link);
  // Twelve files and the link make 13 earlier entries, so exactly one has to go.
  plantLogFiles(folder, 12);
  application(BuildFlavor::production).setUpFileLog();
  // is_symlink() looks at the link itself. exists() would follow it, and so could not tell a
  // removed link from a link whose target was deleted.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::exists(target));
  // The content is read as well, since a target that still exists might have been emptied through
  // the link.
  std::ifstream kept(target);
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "keep");
}

TEST_F(ProgramApplicationObjectTest, SpotlightIsOnlyReadInDevelopmentAndInternalBuilds) {
  // Switched on for all four flavors, so the differences in the loop come from the flavor alone.
  defaults_.setValue(Defaults::Key<bool>("tolvane_errorReporting_spotlightEnabled"), std::optional<bool>(true));
  for (auto flavor : {BuildFlavor::development, BuildFlavor::internal, BuildFlavor::staging, BuildFlavor::production}) {
    application(flavor, "https://key@example.invalid/1").setUpSentry();
    auto settings = Log::sentryLogs();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->spotlightEnabled(), isPrivate(flavor)) << rawValue(flavor);
  }
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// Runs `operation` on the pool while the test thread drives the main loop.
template <class F>
auto driveMenuBarWork(tolvane::testing::DrivenMainLoop& loop, F operation) {
  // The operation starts away from the test thread, which must stay free to poll: a step that hops
  // to the main loop would otherwise wait for a thread that is itself waiting.
  auto task = startTask(std::move(operation), TaskOptions{std::nullopt, std::nullopt, {}});
  auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
  while (!task.isFinished() && std::chrono::steady_clock::now() < deadline) loop.poll();
  // One more turn for work the task may have posted to the main loop just before it finished.
  loop.poll();
  // Waits no longer, as the loop above has ended either with a finished task or with the time
  // bound used up.
  return tolvane::testing::waitForValue(task, std::chrono::milliseconds(0));
}

// Follows the service's item list through the toggle's life: shown, hidden, shown again, removed
// by the clean-up, and then refused. The item is put back before the clean-up so that the empty
// list after it is the clean-up's doing.
TEST_F(ProgramApplicationObjectTest, TheNotesToggleAndTheMenuBarsTerminationCleanUp) {
  tolvane::testing::DrivenMainLoop loop;
  // The menu bar needs an application object with a window server; the null connection serves as
  // one without a real desktop.
  AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  auto service = std::make_shared<MenuBarExtraService>();
  MenuBarExtras::MenuBarExtraServices services;
  services.menuBarExtraService = [service] { return service; };
  // Answers each image request with an error and no image, so the item must appear in the list
  // even though its picture cannot be drawn.
  services.renderImage = [](RenderImageRequestInput) -> Async<RenderImageRequestOutput> {
    co_return RenderImageRequestOutput{std::nullopt, std::string("no pages here")};
  };
  MenuBarExtras::setMenuBarExtraServices(std::move(services));
  // One object for the whole test, unlike the steps above, because the clean-up has to affect
  // later calls on the same object.
  auto object = application(BuildFlavor::production);
  auto toggle = [&loop, &object](bool enabled, bool showToggle) {
    driveMenuBarWork(loop, [&object, enabled, showToggle]() -> Async<void> {
      auto setting = object.setUpNotesMenuBarToggle(enabled, showToggle);
      co_await std::move(setting);
    });
  };
  auto ids = [&loop, service] {
    // Reads the ids from the service itself, not from the application object, so the checks see
    // what the menu bar would hold.
    return driveMenuBarWork(loop, [service]() -> Async<std::vector<std::string>> {
      auto reading = service->itemIds();
      co_return co_await std::move(reading);
    });
  };
  toggle(true, true);
  EXPECT_EQ(ids(), Lines{"tolvane-notes-toggle-menu-bar-item"});
  // Enabled stays true and only the second flag changes, so it alone is enough to remove the item.
  toggle(true, false);
  EXPECT_TRUE(ids().empty());
  toggle(true, true);
  driveMenuBarWork(loop, [&object]() -> Async<void> {
    auto cleaning = object.cleanUpMenuBarForTermination();
    co_await std::move(cleaning);
  });
  EXPECT_TRUE(ids().empty());
  // Once the clean-up began, the toggle is not shown again.
  toggle(true, true);
  EXPECT_TRUE(ids().empty());
  // The services are process-wide and hold this test's service object, so empty ones are put back
  // for the tests that follow.
  MenuBarExtras::setMenuBarExtraServices({});
  AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
}

}  // namespace
}  // namespace tolvane
