/*
 * Checks how macOS shortcuts are listed, run and encoded, with a simulated Shortcuts app on one
 * side and a fake command-line tool on the other. Two plain tests cover line parsing and JSON. The
 * others share a fixture that installs both sides in process-wide settings, seeds the app's state,
 * calls the bridge, and then looks at the result, the app's counters, the tool's arguments, the
 * log and the files on disk. The bridge asks the app first and turns to the tool when that fails,
 * so a test picks its path by making the app answer or not. Time comes from a manual clock, which
 * moves when a test advances it.
 */
#include "TolvaneMacOSUtils/ShortcutsApp/AppleShortcut.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScriptingBridge/SBObject.hpp"
#include "SimulatedDesktop/SimulatedScriptingBridge.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldShortcutsApp.hpp"
#include "SimulatedDesktopTesting/FakeTool.hpp"
#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/PlantedFIFO.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/ShortcutsApp/ScriptingBridge+AppleShortcuts.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using SimulatedDesktop::ScriptingFolderReference;
using SimulatedDesktop::ScriptingIcon;
using SimulatedDesktop::ScriptingObjectReference;
using SimulatedDesktop::SimulatedShortcut;
using SimulatedDesktop::World;
using SimulatedDesktop::WorldShortcutsApp;
using ShortcutBridge = AppleShortcut::Bridge;
using SimulatedDesktop::testing::FakeTool;

namespace {

constexpr const char* kFirst = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";
// Serves both as the second shortcut's id and as the id of the folder that seedApp creates, so the
// same value in two places of an expected result is intended.
constexpr const char* kSecond = "11111111-2222-4333-8444-555555555555";

// The text must be a well-formed UUID, because the optional is dereferenced unchecked.
Foundation::UUID uuid(const char* text) { return *Foundation::UUID::fromString(text); }

TEST(AppleShortcutLineTest, AnIdentifiedLineIsANameABlankAndTheUUIDInParentheses) {
  struct Row {
    std::string line;
    std::optional<std::string> name;  // nothing: skipped
  };
  const std::string id = kFirst;
  // The first row has parentheses inside the name, so a parser cannot simply stop at the first
  // opening one. A line holding nothing but the parenthesised UUID still parses, with an empty
  // name, which differs from a skipped line. Text after the closing parenthesis is dropped, and
  // lowercase digits give the same UUID.
  const std::vector<Row> rows{
      {"My (Work) Shortcut (" + id + ")", "My (Work) Shortcut"},
      {"(" + id + ")", ""},
      {"Plain (" + id + ") trailing text", "Plain"},
      {"Lowercase (" + std::string("0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9") + ")", "Lowercase"},
      {"No parentheses " + id, std::nullopt},
      {"Not a UUID (not-a-uuid)", std::nullopt},
      {"Only closing " + id + ")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    auto parsed = ShortcutBridge::parseIdentifiedLine(row.line);
    // A mismatch ends the whole test here, which keeps the dereferences below from touching an
    // empty optional.
    ASSERT_EQ(parsed.has_value(), row.name.has_value()) << row.line;
    if (!parsed) continue;
    EXPECT_EQ(parsed->second, *row.name) << row.line;
    EXPECT_EQ(parsed->first, uuid(kFirst)) << row.line;
  }
}

TEST(AppleShortcutEncodingTest, KeysFollowTheFieldsAndAbsentOptionalsAreLeftOut) {
  JSONEncoder encoder;
  // An absent id, acceptsInput, folder or imagePath leaves no key at all, not a null, so a
  // shortcut known by name alone encodes to a single key.
  EXPECT_EQ(encoder.encode(AppleShortcut{std::nullopt, "By name"}), R"({"name":"By name"})");
  AppleShortcut full{uuid(kFirst), "Full", true, AppleShortcut::Folder{uuid(kSecond), "Work"}, "/cache/x.png"};
  // The comparison is on exact text, so it also fixes the key order and the escaping of slashes:
  // /cache/x.png comes out as \/cache\/x.png.
  EXPECT_EQ(encoder.encode(full), std::string(R"({"id":")") + kFirst +
                                      R"(","name":"Full","acceptsInput":true,"folder":{"id":")" + kSecond +
                                      R"(","name":"Work"},"imagePath":"\/cache\/x.png"})");
  // False is a value and is written, unlike an absent acceptsInput. The folder follows the same
  // rule as the shortcut and drops its missing id.
  AppleShortcut noFolderID{std::nullopt, "N", false, AppleShortcut::Folder{std::nullopt, "F"}};
  EXPECT_EQ(encoder.encode(noFolderID), R"({"name":"N","acceptsInput":false,"folder":{"name":"F"}})");
}

// The bridge over a world of its own (its clocks manual) and a fake tool,
// on real threads: the tool is a real process.
class AppleShortcutBridgeTest : public ::testing::Test {
 protected:
  AppleShortcutBridgeTest()
      : clock_(std::make_shared<tolvane::testing::ManualClock>()),
        world_(World::make({clock_, clock_})),
        link_(std::make_shared<SimulatedDesktop::LocalWorldLink>(world_)),
        caches_("XDG_CACHE_HOME", folder_.path().c_str()) {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    ScriptingBridge::installScriptingBridgeService(std::make_shared<SimulatedDesktop::SimulatedScriptingBridge>(link_));
    // Gives each test a working tool that prints nothing. Tests that care about the tool's
    // behaviour call useTool again.
    useTool("exit 0");
  }
  // This body runs before the members are destroyed, so the process-wide service and settings are
  // reset while the link, clock and folder they refer to still exist. Without it the next test
  // would start with this one's state.
  ~AppleShortcutBridgeTest() override {
    ScriptingBridge::installScriptingBridgeService(nullptr);
    AppleShortcut::setSettings({});
  }

  // Replaces the tool and the bridge's settings together. Each call makes a new FakeTool, so
  // ran(), runs() and arguments() afterwards speak of the latest tool and not of earlier ones.
  void useTool(const std::string& body) {
    tool_ = std::make_unique<FakeTool>("shortcuts", body);
    AppleShortcut::Settings settings;
    settings.tool = Foundation::URL::fileURL(tool_->path().string());
    settings.temporaryDirectory = folder_.path() / "tmp";
    // The bridge shares the clock with the simulated world, so one advance moves both the app's
    // delay and the bridge's time limit.
    settings.continuousClock = clock_;
    AppleShortcut::setSettings(settings);
  }
  // Runs the callable on the simulated app through the link and hands back its result. It serves
  // for changing state as well as reading counters; callers with nothing to report return 0.
  template <class F>
  auto app(F change) {
    return link_->query("app", [change](World& world) { return change(world.shortcutsApp()); });
  }
  // Blocks the test thread until the listing is done. Nobody can advance the manual clock
  // meanwhile, so a test with a delayed answer has to start a task instead.
  std::vector<AppleShortcut> getAll() {
    return tolvane::testing::runBlocking(
        []() -> Async<std::vector<AppleShortcut>> { co_return co_await AppleShortcut::bridge().getAll(); });
  }
  std::optional<Foundation::Data> run(std::optional<Foundation::UUID> id, std::string name,
                                      std::optional<std::string> input) {
    // The captures are copies held by the closure, not by the coroutine's frame, so the closure
    // has to live until the run has finished.
    return tolvane::testing::runBlocking([id, name, input]() -> Async<std::optional<Foundation::Data>> {
      co_return co_await AppleShortcut::bridge().run(id, name, input);
    });
  }
  // Returns the bridge error that the call throws, for field-by-field checks. Another type of
  // exception passes through. If nothing is thrown, the test is marked failed and a placeholder
  // error is returned so that the caller can go on.
  ShortcutBridge::Error commandLineFailure(const std::function<void()>& call) {
    try {
      call();
    } catch (const ShortcutBridge::Error& error) {
      return error;
    }
    ADD_FAILURE() << "no bridge error";
    return ShortcutBridge::Error(ShortcutBridge::Error::Case::appUnavailable);
  }
  std::vector<std::string> debugTexts() const {
    std::vector<std::string> texts;
    for (const auto& record : logging_.systemLog().records()) {
      if (record.type == Log::SystemLogType::debug) texts.push_back(record.text);
    }
    return texts;
  }
  // Must name the same place the bridge writes to: the caches root set through XDG_CACHE_HOME,
  // then the program's reverse-DNS name, then the icon folder.
  std::filesystem::path iconFolder() const {
    return folder_.path() / ReverseDNS::current().rawValue() / "apple-shortcuts";
  }

  // Builds a shortcut with plain, valid properties. The id is free text so that a test can pass
  // something that is no UUID, and without png the icon property is not set at all.
  static SimulatedShortcut shortcut(std::string id, std::string name,
                                    std::optional<std::vector<std::uint8_t>> png = {}) {
    SimulatedShortcut made;
    made.properties["id"] = std::move(id);
    made.properties["name"] = std::move(name);
    made.properties["acceptsInput"] = 1.0;
    // Index 0 is the one folder that seedApp puts in the app, which is why listings expect the
    // folder "Work".
    made.properties["folder"] = ScriptingFolderReference{0};
    if (png) made.properties["icon"] = ScriptingIcon{std::move(png)};
    return made;
  }
  // Assigns both lists instead of appending, so a second call replaces what the first one seeded.
  void seedApp(std::vector<SimulatedShortcut> shortcuts) {
    app([shortcuts](WorldShortcutsApp& shortcutsApp) {
      SimulatedDesktop::SimulatedShortcutFolder folder;
      folder.properties["id"] = std::string(kSecond);
      folder.properties["name"] = std::string("Work");
      shortcutsApp.folders = {folder};
      shortcutsApp.shortcuts = shortcuts;
      return 0;
    });
  }

  // Declaration order matters from here on: members are built top down and destroyed bottom up.
  // The clock must exist before the world, the world before its link, and the folder before the
  // environment variable that points into it.
  std::shared_ptr<tolvane::testing::ManualClock> clock_;
  std::shared_ptr<World> world_;
  std::shared_ptr<SimulatedDesktop::LocalWorldLink> link_;
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment caches_;
  std::unique_ptr<FakeTool> tool_;
  tolvane::testing::LoggingScope logging_;
};

TEST_F(AppleShortcutBridgeTest, TheScriptingBridgeListingReadsEachPropertyOnceAndCachesIcons) {
  seedApp({shortcut(kFirst, "First", std::vector<std::uint8_t>{1, 2, 3}), shortcut(kSecond, "Second")});
  auto listed = getAll();
  ASSERT_EQ(listed.size(), 2u);
  auto icon = iconFolder() / (std::string(kFirst) + ".png");
  EXPECT_EQ(listed[0],
            (AppleShortcut{uuid(kFirst), "First", true, AppleShortcut::Folder{uuid(kSecond), "Work"}, icon.string()}));
  EXPECT_EQ(listed[1], (AppleShortcut{uuid(kSecond), "Second", true, AppleShortcut::Folder{uuid(kSecond), "Work"}}));
  EXPECT_FALSE(tool_->ran()) << "the tool is the fallback only";
  // Shortcut 0 is asked for each property exactly once. Reading a value again instead of keeping
  // it would raise the count to 2.
  for (const char* key : {"id", "name", "acceptsInput", "folder", "icon"}) {
    EXPECT_EQ(app([key](WorldShortcutsApp& a) {
                return a.reads({ScriptingObjectReference::Kind::shortcut, 0}, key);
              }),
              1u)
        << key;
  }
  // In this mode the system does not put up a consent prompt when the app is addressed.
  EXPECT_EQ(app([](WorldShortcutsApp& a) { return a.sendMode; }), ScriptingBridge::kAEDoNotPromptForUserConsent);
  // The cached file, private, holding the icon's bytes.
  struct stat facts {};
  ASSERT_EQ(::stat(icon.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_size, 3);
  EXPECT_EQ(::stat(iconFolder().c_str(), &facts), 0);
  // The mask drops the file type bits and leaves the permissions: the owner has full access, group
  // and others none.
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
}

TEST_F(AppleShortcutBridgeTest, AnUnchangedIconIsNotRewrittenAndAChangedOneIs) {
  seedApp({shortcut(kFirst, "First", std::vector<std::uint8_t>{1, 2, 3})});
  (void)getAll();
  auto icon = iconFolder() / (std::string(kFirst) + ".png");
  struct stat first {};
  ASSERT_EQ(::stat(icon.c_str(), &first), 0);
  (void)getAll();
  struct stat second {};
  ASSERT_EQ(::stat(icon.c_str(), &second), 0);
  // The inode tells whether the file was replaced. A new file renamed over the old one has another
  // inode, even when the bytes are equal.
  EXPECT_EQ(first.st_ino, second.st_ino) << "rewritten";
  seedApp({shortcut(kFirst, "First", std::vector<std::uint8_t>{4, 5})});
  (void)getAll();
  struct stat third {};
  ASSERT_EQ(::stat(icon.c_str(), &third), 0);
  // A different inode also shows that the changed icon came as a new file and was not written into
  // the old one, which would keep its inode.
  EXPECT_NE(first.st_ino, third.st_ino);
  EXPECT_EQ(third.st_size, 2);
}

TEST_F(AppleShortcutBridgeTest, ALinkPlantedAtAnIconCacheFolderIsNeverFollowed) {
  struct Case {
    const char* name;
    std::filesystem::path link;
  };
  // The link is tried at two depths, since checking the last folder alone would miss a link one
  // level higher.
  const std::vector<Case> cases{
      {"at the icon folder", iconFolder()},
      {"at the program's caches folder", iconFolder().parent_path()},
  };
  seedApp({shortcut(kFirst, "First", std::vector<std::uint8_t>{1, 2, 3})});
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Clears what an earlier round left. Then just the parents are created, so the link's own name
    // is still free.
    std::filesystem::remove_all(iconFolder().parent_path());
    std::filesystem::create_directories(test.link.parent_path());
    auto target = folder_.path() / "elsewhere";
    std::filesystem::create_directories(target);
    // Sets the mode outright, because the umask may have narrowed it at creation. A followed link
    // would show here, as the icon folder is normally given 0700.
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    std::filesystem::create_symlink(target, test.link);
    auto listed = getAll();
    // The shortcut itself is still listed; a refused cache folder costs it nothing but its image
    // path.
    ASSERT_EQ(listed.size(), 1u);
    // The icon is not cached, and the link's target is left as it was.
    EXPECT_EQ(listed[0].imagePath, std::nullopt);
    struct stat facts {};
    ASSERT_EQ(::stat(target.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0755u);
    EXPECT_TRUE(std::filesystem::is_empty(target));
    EXPECT_TRUE(std::filesystem::is_symlink(test.link));
    std::filesystem::remove(test.link);
    std::filesystem::remove_all(target);
  }
}

TEST_F(AppleShortcutBridgeTest, APipeAtACachedIconsNameIsReplacedWithoutBlocking) {
  seedApp({shortcut(kFirst, "First", std::vector<std::uint8_t>{1, 2, 3})});
  std::filesystem::create_directories(iconFolder());
  auto icon = iconFolder() / (std::string(kFirst) + ".png");
  // Opening a FIFO for reading normally blocks until a writer appears, so code that opens the
  // cached file to compare it could hang here.
  tolvane::testing::PlantedFIFO fifo(icon);
  std::vector<AppleShortcut> listed;
  // Longer than the FIFO's own bound, which lets a blocked open go first.
  auto list = [&] {
    listed = tolvane::testing::runBlocking(
        []() -> Async<std::vector<AppleShortcut>> { co_return co_await AppleShortcut::bridge().getAll(); }, {},
        2 * std::chrono::milliseconds(tolvane::testing::kWaitBound));
  };
  EXPECT_TRUE(fifo.returnsWithoutBlocking(list)) << "blocked opening a FIFO";
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].imagePath, icon.string());
  // symlink_status looks at the entry itself, so a link to a regular file would not pass.
  EXPECT_EQ(std::filesystem::symlink_status(icon).type(), std::filesystem::file_type::regular);
  EXPECT_EQ(std::filesystem::file_size(icon), 3u);
}

TEST_F(AppleShortcutBridgeTest, AnIdThatIsNoUUIDNeverReachesTheCacheFolder) {
  // Joined to the icon folder, this id would climb two levels, past the icon folder and the
  // program's folder, and land at escaped.png in the caches root. That is the path checked below.
  seedApp({shortcut("../../escaped", "Odd", std::vector<std::uint8_t>{9}), shortcut(kFirst, "Icon-less")});
  auto listed = getAll();
  ASSERT_EQ(listed.size(), 2u);
  // The id is dropped but the shortcut stays in the list, under its name.
  EXPECT_EQ(listed[0].id, std::nullopt);
  EXPECT_EQ(listed[0].imagePath, std::nullopt);
  EXPECT_EQ(listed[1].imagePath, std::nullopt) << "no icon";
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "escaped.png"));
  // Either outcome is accepted: the folder was never made, or it is there and empty.
  EXPECT_FALSE(std::filesystem::exists(iconFolder()) && !std::filesystem::is_empty(iconFolder()));
}

TEST_F(AppleShortcutBridgeTest, AWronglyTypedPropertyRaisesAndItsShortcutIsLeftOut) {
  auto wrong = shortcut(kFirst, "Wrong");
  // A string stands where a number is expected. The error affects this shortcut alone, and the one
  // after it is still listed.
  wrong.properties["acceptsInput"] = std::string("yes");
  seedApp({wrong, shortcut(kSecond, "Right")});
  auto listed = getAll();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "Right");
  // Read directly, the exception comes out as its error.
  auto application = ScriptingBridge::SBApplication::applicationWithBundleIdentifier("com.apple.shortcuts.events");
  ASSERT_TRUE(application);
  auto value = application->valueForKey("shortcuts");
  const auto* elements = value.get<std::shared_ptr<const ScriptingBridge::SBElementArray>>();
  ASSERT_TRUE(elements);
  auto all = (*elements)->get();
  // Element 0 is the wrongly typed shortcut: the direct read sees the app's full list, not the
  // filtered one that getAll returned.
  auto made = ScriptingBridgeShortcut::make(all.get<ScriptingBridge::SBList>()->at(0));
  ASSERT_TRUE(made);
  try {
    catchingNSException([&] { (void)made->acceptsInput(); });
    ADD_FAILURE() << "no exception";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "NSInternalInconsistencyException");
    EXPECT_EQ(error.localizedDescription(), "Value in SBObject was not of the expected type");
  }
  // A written value is kept and sends nothing.
  made->acceptsInputProperty().set(true);
  EXPECT_TRUE(made->acceptsInput());
  EXPECT_EQ(app([](WorldShortcutsApp& a) {
              return a.reads({ScriptingObjectReference::Kind::shortcut, 0}, "acceptsInput");
            }),
            2u);
}

// Scripting Bridge unavailable, the listing with identifiers failing: two
// debug records, in order, then the names.
TEST_F(AppleShortcutBridgeTest, TheListingFallsBackToTheToolThenToNames) {
  app([](WorldShortcutsApp& a) {
    a.addressable = false;
    return 0;
  });
  // The second argument separates the two listings: the one with identifiers fails, the plain one
  // prints. Blanks around a name are trimmed, and lines with nothing but whitespace, here an empty
  // one and one with a carriage return, are dropped.
  useTool(R"(if [ "$2" = "--show-identifiers" ]; then exit 1; fi; printf ' \tFirst\t \n\n  \r\nSecond\n')");
  auto listed = getAll();
  EXPECT_EQ(listed, (std::vector<AppleShortcut>{{std::nullopt, "First"}, {std::nullopt, "Second"}}));
  auto texts = debugTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("ScriptingBridge shortcuts fetch failed, falling back to command line"), std::string::npos);
  EXPECT_NE(texts[1].find("Command-line shortcuts fetch with identifiers failed, falling back to names"),
            std::string::npos);
  // These are the arguments of the tool's last run, the plain listing.
  EXPECT_EQ(tool_->arguments(), (std::vector<std::string>{"list"}));
}

TEST_F(AppleShortcutBridgeTest, TheListingWithIdentifiersSkipsLinesThatDoNotParse) {
  app([](WorldShortcutsApp& a) {
    a.hasShortcutsElement = false;
    return 0;
  });
  // Prints four lines, of which two parse. Skipped lines do not make the listing fail, so there is
  // no second run for names.
  useTool(std::string("printf 'My (Work) Shortcut (") + kFirst + ")\\nNo parentheses\\nBad (x-y)\\n(" + kSecond +
          ")\\n'");
  auto listed = getAll();
  EXPECT_EQ(listed, (std::vector<AppleShortcut>{{uuid(kFirst), "My (Work) Shortcut"}, {uuid(kSecond), ""}}));
  EXPECT_EQ(tool_->arguments(), (std::vector<std::string>{"list", "--show-identifiers"}));
}

TEST_F(AppleShortcutBridgeTest, BothListingsFailingThrowTheSecondFailure) {
  struct Row {
    std::string body;
    std::string status;
  };
  app([](WorldShortcutsApp& a) {
    a.addressable = false;
    return 0;
  });
  // The two rows cover both ways a process can end: an exit code, and a signal, for which the
  // shell kills itself.
  for (const auto& row : std::vector<Row>{{"echo broken >&2; exit 2", "exited(2)"}, {"kill -9 $$", "signaled(9)"}}) {
    useTool(row.body);
    auto error = commandLineFailure([this] { (void)getAll(); });
    EXPECT_EQ(error.value, ShortcutBridge::Error::Case::commandLineFailed);
    EXPECT_EQ(error.arguments, (std::vector<std::string>{"list"}));
    EXPECT_EQ(error.terminationStatus, row.status);
    // Two runs per row, first with identifiers and then without. The error carries the arguments
    // of the second.
    EXPECT_EQ(tool_->runs(), 2u);
  }
  EXPECT_EQ(commandLineFailure([this] {
              useTool("echo broken >&2; exit 2");
              (void)getAll();
            }).standardError,
            "broken\n");
}

TEST_F(AppleShortcutBridgeTest, ARunOnTheToolPassesTheIdOrNameAndItsInputFile) {
  app([](WorldShortcutsApp& a) {
    a.addressable = false;
    return 0;
  });
  useTool("printf out");
  // The id wins over the name, and reaches the tool in uppercase although it was given in
  // lowercase. Empty input counts as no input, so neither "-i" nor a file is passed.
  auto output = run(uuid("0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9"), "Ignored", std::string());
  ASSERT_TRUE(output);
  EXPECT_EQ(output->toString(), "out");
  EXPECT_EQ(tool_->arguments(), (std::vector<std::string>{"run", kFirst}));

  // With input: "-i" and a private file that is gone after the run, also
  // when the run fails.
  useTool(R"(cat "$4"; stat -c %a "$4"; exit 3)");
  // The file's path is the fourth argument, after "run", the name and "-i". The script reads it
  // and then exits with 3, so the checks below see the clean-up on the failing path.
  auto error = commandLineFailure([this] { (void)run(std::nullopt, "By name", std::string("the input")); });
  auto arguments = tool_->arguments();
  ASSERT_EQ(arguments.size(), 4u);
  EXPECT_EQ(arguments[0], "run");
  EXPECT_EQ(arguments[1], "By name");
  EXPECT_EQ(arguments[2], "-i");
  EXPECT_EQ(std::filesystem::path(arguments[3]).parent_path(), folder_.path() / "tmp");
  EXPECT_TRUE(std::filesystem::path(arguments[3]).filename().string().starts_with("tolvane_shortcut_input_"));
  EXPECT_FALSE(std::filesystem::exists(arguments[3]));
  EXPECT_EQ(error.terminationStatus, "exited(3)");
  EXPECT_EQ(error.arguments, (std::vector<std::string>{"run", "By name", "-i", arguments[3]}));

  // Nothing printed: present and empty.
  useTool("exit 0");
  auto empty = run(std::nullopt, "Quiet", std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes().empty());
}

TEST_F(AppleShortcutBridgeTest, ARunOverScriptingBridgeFindsTheShortcutAndRepliesWithItsData) {
  auto first = shortcut(kFirst, "First");
  first.reply = std::vector<std::uint8_t>{'o', 'k'};
  auto texty = shortcut(kSecond, "Texty");
  texty.reply = std::string("text");
  seedApp({first, texty});
  // The name matches no shortcut, so this succeeds through the id alone.
  auto output = run(uuid(kFirst), "Other name", std::string("in"));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->toString(), "ok");
  // The app did run this shortcut, so turning to the tool would run it a second time. A reply that
  // is not data gives an empty optional instead.
  EXPECT_EQ(run(std::nullopt, "Texty", std::nullopt), std::nullopt) << "text is no data, and no fallback";
  EXPECT_FALSE(tool_->ran());
  auto runs = app([](WorldShortcutsApp& a) { return a.runs(); });
  ASSERT_EQ(runs.size(), 2u);
  // Each pair holds the shortcut's index and the size of its input: shortcut 0 received "in", 2
  // bytes. The run without input has no size.
  EXPECT_EQ(runs[0], (std::pair<std::size_t, std::optional<std::size_t>>{0, 2}));
  EXPECT_EQ(runs[1].second, std::nullopt);
  // Not found: the tool runs instead.
  useTool("printf fallback");
  EXPECT_EQ(run(std::nullopt, "Missing", std::nullopt)->toString(), "fallback");
  EXPECT_EQ(debugTexts().back().find("ScriptingBridge failed, falling back to command line") != std::string::npos,
            true);
}

// A listing gets 10 s of the continuous clock; a late one is discarded and
// the tool's listing is the result.
TEST_F(AppleShortcutBridgeTest, ASlowScriptingBridgeListingGivesWayAfterTenSeconds) {
  seedApp({shortcut(kFirst, "From Scripting ShortcutBridge")});
  app([](WorldShortcutsApp& a) {
    a.listingDelay = 15s;
    return 0;
  });
  useTool(std::string("printf 'From the tool (") + kSecond + ")\\n'");
  // Started as a task so that the test thread stays free to move the clock while the listing
  // waits.
  auto task =
      startTask([]() -> Async<std::vector<AppleShortcut>> { co_return co_await AppleShortcut::bridge().getAll(); });
  // The listing's answer (15 s) and the time limit (10 s) both wait.
  ASSERT_TRUE(clock_->waitForSleepers(2));
  // Stops one second short of the limit. The next step reaches 10 s exactly, and the last one
  // reaches 15 s, when the app's answer falls due. Both sleepers must be waiting before the first
  // step, or their time would count from a later moment.
  clock_->advance(9s);
  EXPECT_FALSE(task.isFinished());
  clock_->advance(1s);
  auto listed = tolvane::testing::waitForValue(task);
  EXPECT_EQ(listed, (std::vector<AppleShortcut>{{uuid(kSecond), "From the tool"}}));
  // The late answer finds nobody waiting.
  clock_->advance(5s);
  ASSERT_TRUE(clock_->waitForSleepers(0));
}

}  // namespace
