// The store screenshot requests on the simulated desktop: the overlay
// toggled behind the key window, the file's name, folder and wallpaper,
// what follows a capture (pasteboard, file viewer, hand-off) and the
// screenshot locations, over a scripted capture the test answers.
#include "TolvaneDesktopApp/AppWindowHandlers/WindowCaptureOverlayHandlers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AppHandlerRequests.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSPasteboardType.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/PasteboardService.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/PortalWindows/BackgroundWindow.hpp"
#include "TolvaneDesktopApp/Windows/HostedPage.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using Foundation::URL;
using CaptureOverlayController = PortalWindows::BackgroundWindow::Controller;

// 2025-03-01 09:05:07 in Berlin (08:05:07 UTC).
constexpr double kCaptureInstant = 1740816307;

// Stands in for a page as the registry sees it: it has a window but no web view, so whatever the
// handlers learn about the capture comes from the window and the page it is registered under.
class CaptureOverlayPage final : public HostedPage {
 public:
  explicit CaptureOverlayPage(std::shared_ptr<AppKit::NSWindow> window) : window_(std::move(window)) {}
  std::shared_ptr<HostedWebView> webView() const override { return nullptr; }
  std::shared_ptr<AppKit::NSWindow> window() const override { return window_; }

 private:
  std::shared_ptr<AppKit::NSWindow> window_;
};

// Starts from a table in which every request is unimplemented and then puts in the capture
// handlers, so a request answered in these tests was answered by
// replaceWindowCaptureOverlayHandlers and by nothing else.
struct CaptureOverlayProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceWindowCaptureOverlayHandlers(slots);
    return slots;
  }
};

// The simulated pasteboard with every write refused.
class RefusingPasteboardService final : public AppKit::PasteboardService {
 public:
  // Wraps the service it replaces. Reading, counting, clearing and declaring types still reach the
  // inner service; writeItems and setData report false, so a handler gets as far as the write
  // itself before it is turned down.
  explicit RefusingPasteboardService(std::shared_ptr<AppKit::PasteboardService> inner) : inner_(std::move(inner)) {}
  std::int64_t changeCount(const std::string& pasteboard) override { return inner_->changeCount(pasteboard); }
  std::int64_t clearContents(const std::string& pasteboard) override { return inner_->clearContents(pasteboard); }
  std::int64_t declareTypes(const std::string& pasteboard,
                            const std::vector<AppKit::NSPasteboardType>& types) override {
    return inner_->declareTypes(pasteboard, types);
  }
  bool writeItems(const std::string& /*pasteboard*/,
                  const std::vector<AppKit::PasteboardItemContent>& /*items*/) override {
    return false;
  }
  bool setData(const std::string& /*pasteboard*/, std::int64_t /*changeCount*/, std::size_t /*index*/,
               const AppKit::NSPasteboardType& /*type*/, const Foundation::Data& /*data*/) override {
    return false;
  }
  Listing items(const std::string& pasteboard) override { return inner_->items(pasteboard); }
  std::optional<Foundation::Data> data(const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
                                       const AppKit::NSPasteboardType& type) override {
    return inner_->data(pasteboard, changeCount, index, type);
  }
  std::vector<std::optional<Foundation::Data>> dataForTypes(
      const std::string& pasteboard, std::int64_t changeCount, std::size_t index,
      const std::vector<AppKit::NSPasteboardType>& types) override {
    return inner_->dataForTypes(pasteboard, changeCount, index, types);
  }
  void setDataProviderHost(std::shared_ptr<AppKit::PasteboardDataProviderHost> host) override {
    inner_->setDataProviderHost(std::move(host));
  }

 private:
  std::shared_ptr<AppKit::PasteboardService> inner_;
};

// Writes one text setting into another application's defaults domain, the way the handlers will
// find it. The tests pass nullopt for a key that has no value, which is a different case from a
// path that does not exist.
void writeDefaultsText(std::string_view domain, const char* key, std::optional<std::string> value) {
  Defaults(Foundation::NSUserDefaults::suite(domain, domain)).setValue(Defaults::Key<std::string>(key), value);
}

class WindowCaptureOverlayTest : public AppHandlerFixture {
 protected:
  // The domains are emptied before the test as well as after it, because a value left behind by a
  // run that was cut short would change the save folder or the locations list.
  WindowCaptureOverlayTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    clearDomains();
  }
  ~WindowCaptureOverlayTest() override {
    // The services go first: revealInFileViewer captures this fixture, so a handler that still ran
    // while the fixture was being taken down would write into it.
    AppWindowHandlers::setServices({});
    // Windows and the registry are released on the main thread, where they were made. Child
    // windows, an open overlay among them, are closed before the window they hang on, and the idle
    // run that follows lets the closing finish before the settings are emptied.
    onMain([this] {
      for (const auto& window : windows_) {
        for (const auto& child : window->childWindows()) child->close();
        window->close();
      }
      registry_.reset();
      return 0;
    });
    runUntilIdle();
    clearDomains();
  }
  static void clearDomains() {
    // The system's screenshot settings and those of both CleanShot X editions; a test that writes
    // to a further domain has to add it here, or its values reach the next test.
    for (auto domain : {AppWindowHandlers::kScreenCaptureDomain, AppWindowHandlers::kCleanShotDomain,
                        AppWindowHandlers::kCleanShotSetappDomain}) {
      Defaults(Foundation::NSUserDefaults::suite(domain, domain)).reset();
    }
  }

  // Seeds one screen (its desktop picture at "<root>/desktop.jpg") and the
  // applications after ours, then installs the desktop and the services.
  void startDesktop(const std::string& applications = "") {
    // The text is pasted into a JSON array straight after our own entry, so a non-empty argument
    // must begin with a comma, as in `, {"bundleIdentifier": ...}`. The empty default leaves a
    // single application in the list.
    seed(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}, "desktopPicture": ")" +
         desktopPicture() + R"("}], "applications": [{"self": true, "name": "Tests"})" + applications +
         R"(], "frontmost": "self", "trusted": ["self"],
         "keyboard": {"inputSources": [{"id": "com.apple.keylayout.US", "name": "U.S.", "layout": "U.S.",
           "asciiCapable": true, "languages": ["en"]}], "selected": "com.apple.keylayout.US", "keyboardType": 40}})");
    // The seed has to be in place before this call, and the application before the windows the
    // tests make. The screen capture permission is granted up front, so that a missing grant is
    // not what decides a test's result.
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    query("grant", [](SimulatedDesktop::World& world) {
      world.permissions().grant({selfPid(), SimulatedDesktop::PermissionKind::screenCapture});
    });
    // The Desktop exists from the start because it is the last resort of the save folder and the
    // only entry of an unconfigured locations list, which leaves out folders that do not exist.
    std::filesystem::create_directories(home() / "Desktop");
    registry_ = onMain([] { return std::make_shared<PageWindowRegistry>(); });
    AppWindowHandlers::Services services;
    services.pageWindows = registry_;
    // A fixed instant and a fixed zone make the file name the same on every machine: 08:05:07 UTC
    // is 09.05.07 in the name.
    services.now = [] { return Foundation::Date::fromTimeIntervalSince1970(kCaptureInstant); };
    services.timeZone = [] { return *Foundation::TimeZone::named("Europe/Berlin"); };
    // The path is worked out once and copied into the closure, so this service does not depend on
    // the fixture, unlike the one for the file viewer below.
    auto homePath = home().string();
    services.homeDirectory = [homePath] { return homePath; };
    // Records the request instead of opening a viewer. Both vectors grow by one entry per call, so
    // equal indexes belong to the same call.
    services.revealInFileViewer = [this](const std::vector<URL>& urls, bool activating) {
      revealed_.push_back(urls);
      revealActivating_.push_back(activating);
    };
    AppWindowHandlers::setServices(std::move(services));
  }

  // The home folder lies below the test's own root, so Desktop, "~/shots" and the like are made
  // and removed there and not in the home of whoever runs the tests.
  std::filesystem::path home() const { return rootFolder() / "home"; }
  std::string desktopPicture() const { return (rootFolder() / "desktop.jpg").string(); }

  // A page window of ours, shown and key.
  std::shared_ptr<AppKit::NSWindow> give(FrontendIdentifier page, std::string title = "Window") {
    // Each window made here becomes the key window, so the last call decides which window a
    // following toggle() works on. The registry entry ties the window to its page, from which the
    // capture takes its name and padding.
    auto window = onMain([&] {
      auto made = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{300, 300}, {600, 300}}, std::move(title));
      made->makeKeyAndOrderFront();
      registry_->setWindow(page, std::make_shared<CaptureOverlayPage>(made));
      return made;
    });
    // Kept for the destructor, which closes the windows in this list; a window made by other means
    // has to be closed by its test.
    windows_.push_back(window);
    runUntilIdle();
    return window;
  }

  // Starts the request without waiting for its reply, since the request stays open as long as the
  // overlay does. The caller gets the running task and awaits it after a capture or a second
  // toggle. The default input spells out all three flags because the request cannot be decoded
  // without them.
  Task<RequestHandlerResult> toggle(const std::string& input = R"({"copyToClipboard": false, "reveal": false,
                                                                  "cleanShotXOverlay": false})") {
    static const auto table = makeRequestHandlerTable<CaptureOverlayProvider>();
    auto task = start(table, "tolvane.showWindowCaptureOverlay", input);
    runUntilIdle();
    // The overlay awaits a capture once its 0.2 s fade-in has ended.
    runFor(std::chrono::milliseconds(250));
    return task;
  }
  // Sends a request and waits for its reply, which suits those that end by themselves: the
  // locations list and input that fails to decode. A request that opens an overlay goes through
  // toggle() instead, as it would not finish here.
  AppHandlerReply call(const std::string& method, std::string data = "null") {
    static const auto table = makeRequestHandlerTable<CaptureOverlayProvider>();
    return send(table, method, std::move(data));
  }

  // Finds the overlay as the first child window of the right type. Null means that none is
  // attached, which is how the tests see that an overlay was never shown or has gone.
  std::shared_ptr<PortalWindows::BackgroundWindow> overlayOf(const std::shared_ptr<AppKit::NSWindow>& window) {
    return onMain([window]() -> std::shared_ptr<PortalWindows::BackgroundWindow> {
      for (const auto& child : window->childWindows()) {
        if (auto panel = std::dynamic_pointer_cast<PortalWindows::BackgroundWindow>(child)) return panel;
      }
      return nullptr;
    });
  }

  // Replaces the overlay's capture with one that answers its destination
  // at once, then presses the capture button; returns the destination.
  URL captureWith(const std::shared_ptr<PortalWindows::BackgroundWindow>& overlay) {
    // Held by shared pointer because the capture closure stays with the controller and may run
    // after this function's frame is gone. It stays empty until the capture is really started.
    auto destination = std::make_shared<std::optional<URL>>();
    onMain([overlay, destination] {
      // The replacement must be in place before the button is pressed, as the press is what starts
      // the capture. It answers with the destination it was given and writes no file, so what
      // follows a capture is tested on the URL alone.
      overlay->controller()->setCaptureTaskForTesting(
          [destination](std::weak_ptr<PortalWindows::ScreenCaptureHost> /*host*/, URL to,
                        Continuation<URL> continuation, Foundation::NSEdgeInsets /*padding*/) -> Async<void> {
            *destination = to;
            continuation.resume(to);
            co_return;
          });
      overlay->controller()->buttonPressed();
      return 0;
    });
    runUntilIdle();
    runFor(std::chrono::milliseconds(250));
    // If the capture never ran, the root folder is returned instead of an exception being thrown,
    // and a comparison with the expected file then fails with a readable message.
    return destination->value_or(URL::fileURL("/"));
  }

  // The kinds of the journal's entries of these kinds, in order.
  std::vector<std::string> journalKinds(const std::vector<std::string>& kinds) {
    // The journal is read through query(), on the simulated world's side, and the kinds are copied
    // out. An empty result shows that none of the asked kinds happened since the desktop was
    // installed.
    return query("journal", [kinds](SimulatedDesktop::World& world) {
      std::vector<std::string> found;
      for (const auto& event : world.journal()) {
        if (std::find(kinds.begin(), kinds.end(), event.kind) != kinds.end()) found.push_back(event.kind);
      }
      return found;
    });
  }

  // Declared before the other members and so destroyed after them; messages logged while the
  // registry and the windows go still have a recorder.
  LoggingScope logging_;
  std::shared_ptr<PageWindowRegistry> registry_;
  std::vector<std::shared_ptr<AppKit::NSWindow>> windows_;
  std::vector<std::vector<URL>> revealed_;
  std::vector<bool> revealActivating_;
};

// A folder URL's path without its trailing "/".
std::string folderPath(const URL& folder) {
  auto path = folder.path();
  // The size check keeps the root folder "/" from turning into an empty path.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool logged(const LoggingScope& logging, const std::string& text) {
  // Looks for a part of a line, so the tests do not depend on a prefix or on details that the
  // message carries around the text.
  auto texts = logging.systemLog().texts();
  return std::any_of(texts.begin(), texts.end(),
                     [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The request works as a toggle on the key window. The first task must still be open while its
// overlay shows; the second request closes that overlay without opening another, and this ends
// both. Being cancelled counts as success, so the log is the one place where the first request's
// end can be told from a capture.
TEST_F(WindowCaptureOverlayTest, ASecondRequestClosesTheFirstOverlayAndBothSucceedTheFirstLoggingTheCancellation) {
  startDesktop();
  auto settings = give(FrontendIdentifier::settings);
  auto first = toggle();
  auto overlay = overlayOf(settings);
  ASSERT_NE(overlay, nullptr);
  EXPECT_FALSE(first.isFinished());
  auto second = toggle();
  EXPECT_EQ(await(second).json, "<none>");
  EXPECT_EQ(await(first).json, "<none>");
  EXPECT_TRUE(onMain([overlay] { return overlay->isClosed(); }));
  EXPECT_EQ(overlayOf(settings), nullptr);
  EXPECT_TRUE(logged(logging_, "Window Capture was cancelled by user"));
}

// Without a window to stand behind there is nothing to capture, and this is not an error. The
// check on the application's window list also rules out an overlay that was made but attached to
// nothing, which overlayOf() could not see.
TEST_F(WindowCaptureOverlayTest, WithoutAKeyWindowNothingShowsAndTheRequestSucceeds) {
  startDesktop();
  EXPECT_EQ(await(toggle()).json, "<none>");
  EXPECT_TRUE(onMain([] { return AppKit::NSApplication::shared()->windows().empty(); }));
}

TEST_F(WindowCaptureOverlayTest, TheSettingsCaptureIsNamedAfterItsTitleOnTheDesktopWithTheDefaultPaddingAndShortcut) {
  startDesktop();
  auto settings = give(FrontendIdentifier::settings);
  auto task = toggle();
  auto overlay = overlayOf(settings);
  ASSERT_NE(overlay, nullptr);
  auto shortcuts = onMain([overlay] { return overlay->controller()->shortcuts(); });
  const auto controlReturn = Keyboard::Shortcut::keyEquivalent(Keyboard::Modifiers::control(), "\r");
  // Counted instead of searched for, so that a shortcut registered twice fails as well as a
  // missing one.
  EXPECT_EQ(std::count(shortcuts.begin(), shortcuts.end(), controlReturn), 1);
  auto destination = captureWith(overlay);
  EXPECT_EQ(await(task).json, "<none>");
  // The window made by give() is titled "Window", yet the file is named "Settings": the name
  // follows the page the window is registered for, not the text in its title bar.
  EXPECT_EQ(destination.path(), (home() / "Desktop" / "Settings 2025-03-01 09.05.07.png").string());
  EXPECT_TRUE(revealed_.empty()) << "nothing asked for";
  EXPECT_TRUE(journalKinds({"openURL", "openURLFailed", "pasteboardWritten"}).empty());
}

// The functions are given the window itself, so it does not matter here that each new window takes
// the key state from the one before. The insets are written in the order top, left, bottom, right;
// the launcher differs from the others in its top and bottom, 75 instead of 115.
TEST_F(WindowCaptureOverlayTest, TheNamesAndPaddingsByWindow) {
  startDesktop();
  struct Case {
    FrontendIdentifier page;
    const char* name;
    Foundation::NSEdgeInsets padding;
  };
  const Case cases[] = {
      {FrontendIdentifier::settings, "Settings", {115, 125, 115, 125}},
      {FrontendIdentifier::ai, "AI Chat", {115, 125, 115, 125}},
      {FrontendIdentifier::feedback, "Send Feedback", {115, 125, 115, 125}},
      // The launcher and the notes are panels; the playground has no title.
      {FrontendIdentifier::main, "Tolvane", {75, 125, 75, 125}},
      {FrontendIdentifier::notes, "Tolvane", {115, 125, 115, 125}},
      {FrontendIdentifier::playground, "Tolvane", {115, 125, 115, 125}},
  };
  for (const auto& item : cases) {
    auto window = give(item.page);
    auto [name, padding] = onMain([window] {
      return std::pair{AppWindowHandlers::windowCaptureName(*window), AppWindowHandlers::windowCapturePadding(*window)};
    });
    EXPECT_EQ(name, item.name) << rawValue(item.page);
    EXPECT_EQ(padding.top, item.padding.top) << rawValue(item.page);
    EXPECT_EQ(padding.left, item.padding.left) << rawValue(item.page);
    EXPECT_EQ(padding.bottom, item.padding.bottom) << rawValue(item.page);
    EXPECT_EQ(padding.right, item.padding.right) << rawValue(item.page);
  }
  // A window the registry does not know gets the application's name, and its own title "X" is not
  // used.
  auto stranger = onMain([] { return std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {10, 10}}, "X"); });
  EXPECT_EQ(onMain([stranger] { return AppWindowHandlers::windowCaptureName(*stranger); }), "Tolvane");
}

// One instant in two zones: 08:05:07 in GMT and an hour later in Berlin, which is still on winter
// time on 1 March. This shows that the zone passed in is used and not the machine's.
TEST(WindowCaptureFileNameTest, TheDateIsDashedTheTimeDottedInTheGivenZone) {
  auto date = Foundation::Date::fromTimeIntervalSince1970(kCaptureInstant);
  EXPECT_EQ(AppWindowHandlers::windowCaptureFileName("Settings", date, *Foundation::TimeZone::named("Europe/Berlin")),
            "Settings 2025-03-01 09.05.07.png");
  EXPECT_EQ(AppWindowHandlers::windowCaptureFileName("Tolvane", date, Foundation::TimeZone::gmt()),
            "Tolvane 2025-03-01 08.05.07.png");
}

TEST(CleanShotQuickAccessURLTest, ThePathIsOneQueryValueWhateverItHolds) {
  // The path holds the characters that would otherwise end or split the value. Left plain, "&"
  // would begin a new parameter and "#" the fragment, and a bare "%" would be read as an escape,
  // so it becomes "%25". The slashes may stay as they are within a query.
  auto url = AppWindowHandlers::cleanShotQuickAccessURL(URL::fileURL("/Users/a b/x&y=z?#%.png"));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->absoluteString(), "cleanshot://add-quick-access-overlay?filepath=/Users/a%20b/x%26y%3Dz%3F%23%25.png");
}

// Both editions are installed here, though not running, which is enough for their settings to
// count. The Setapp edition is looked at first, and its presence alone shuts out the standalone
// one: in the second and third case the standalone export folder exists and is still passed over
// for the screenshot location.
TEST_F(WindowCaptureOverlayTest, TheSaveFolderTable) {
  struct Case {
    const char* name;
    std::optional<std::string> setappExport;
    std::optional<std::string> standaloneExport;
    std::optional<std::string> location;
    const char* expected;  // below the root; "Desktop" is the home's
  };
  startDesktop(R"(, {"bundleIdentifier": "com.getcleanshot.app", "bundlePath": "/Applications/CleanShot X.app",
              "name": "CleanShot X", "running": false},
           {"bundleIdentifier": "com.getcleanshot.app-setapp", "bundlePath": "/Setapp/CleanShot X.app",
              "name": "CleanShot X", "running": false})");
  // These three folders exist, while "missing" and "missing-too" are deliberately not made. A
  // configured path counts only if it is there.
  for (const char* folder : {"export", "setapp-export", "shots"})
    std::filesystem::create_directories(rootFolder() / folder);
  const auto at = [this](const char* folder) { return (rootFolder() / folder).string(); };
  // In the last case "shots" is the name of a folder that does exist below the root, but the
  // setting is not an absolute path, so it is ignored and the Desktop is used.
  const Case cases[] = {
      {"the Setapp export path first", at("setapp-export"), at("export"), at("shots"), "setapp-export"},
      {"a Setapp edition without a value hides the other", std::nullopt, at("export"), at("shots"), "shots"},
      {"a missing export path: the screenshot location", at("missing"), at("export"), at("shots"), "shots"},
      {"neither: the Desktop", at("missing"), std::nullopt, at("missing-too"), "Desktop"},
      {"a relative location is none", std::nullopt, std::nullopt, "shots", "Desktop"},
  };
  // Each round writes all three settings, with nullopt where there is none, so that no value from
  // the round before takes part in the choice.
  for (const auto& item : cases) {
    writeDefaultsText(AppWindowHandlers::kCleanShotSetappDomain, "exportPath", item.setappExport);
    writeDefaultsText(AppWindowHandlers::kCleanShotDomain, "exportPath", item.standaloneExport);
    writeDefaultsText(AppWindowHandlers::kScreenCaptureDomain, "location", item.location);
    auto folder = onMain([] { return AppWindowHandlers::windowCaptureSaveFolder(); });
    auto expected = std::string(item.expected) == "Desktop" ? (home() / "Desktop").string() : at(item.expected);
    EXPECT_EQ(folderPath(folder), expected) << item.name;
  }
}

// Here only the standalone edition is installed. The Setapp domain also holds an export path to an
// existing folder, and the first check shows that it does not win: what counts is the installed
// application, not settings that happen to be there.
TEST_F(WindowCaptureOverlayTest, TheStandaloneEditionsExportPathWinsOverTheScreenshotLocation) {
  startDesktop(R"(, {"bundleIdentifier": "com.getcleanshot.app", "bundlePath": "/Applications/CleanShot X.app",
              "name": "CleanShot X", "running": false})");
  std::filesystem::create_directories(rootFolder() / "export");
  std::filesystem::create_directories(rootFolder() / "shots");
  writeDefaultsText(AppWindowHandlers::kCleanShotSetappDomain, "exportPath", (rootFolder() / "shots").string());
  writeDefaultsText(AppWindowHandlers::kCleanShotDomain, "exportPath", (rootFolder() / "export").string());
  writeDefaultsText(AppWindowHandlers::kScreenCaptureDomain, "location", (rootFolder() / "shots").string());
  EXPECT_EQ(folderPath(onMain([] { return AppWindowHandlers::windowCaptureSaveFolder(); })),
            (rootFolder() / "export").string());
  // Not installed: its export path is not read.
  writeDefaultsText(AppWindowHandlers::kCleanShotDomain, "exportPath", std::nullopt);
  EXPECT_EQ(folderPath(onMain([] { return AppWindowHandlers::windowCaptureSaveFolder(); })),
            (rootFolder() / "shots").string());
}

TEST_F(WindowCaptureOverlayTest, AMissingCustomWallpaperFallsBackToTheDesktopPicture) {
  startDesktop();
  auto settings = give(FrontendIdentifier::settings);
  auto custom = rootFolder() / "custom.png";
  std::filesystem::create_directories(rootFolder());
  {
    // An empty file is enough, since the choice depends on whether the path exists and not on
    // whether it holds an image.
    std::FILE* file = std::fopen(custom.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  const auto wallpaper = [&](std::optional<std::string> path) {
    return onMain([settings, path] { return AppWindowHandlers::windowCaptureWallpaper(path, *settings); });
  };
  auto desktop = URL::fileURL(desktopPicture());
  EXPECT_EQ(wallpaper(custom.string()), URL::fileURL(custom.string()));
  EXPECT_EQ(wallpaper((rootFolder() / "missing.png").string()), desktop);
  // An empty path is treated like one that was not given, so all three of these calls end at the
  // picture of the seeded screen.
  EXPECT_EQ(wallpaper(std::string()), desktop);
  EXPECT_EQ(wallpaper(std::nullopt), desktop);
}

// Runs the whole chain after a capture with every flag set. The two optional fields are sent as
// null, which must decode just like leaving them out, as other tests here do.
TEST_F(WindowCaptureOverlayTest, AllFlagsPutTheFileOnThePasteboardRevealItThenHandItOffInOrder) {
  startDesktop();
  auto settings = give(FrontendIdentifier::settings);
  auto task = toggle(R"({"copyToClipboard": true, "reveal": true, "cleanShotXOverlay": true,
                         "customWallpaper": null, "nodeExtensionLocalSources": null})");
  auto destination = captureWith(overlayOf(settings));
  EXPECT_EQ(await(task).json, "<none>");
  auto pasteboard = AppKit::NSPasteboard::general();
  // The pasteboard carries the capture in two forms: as a URL, for targets that take files, and as
  // text holding the file's name without its folder.
  auto urls = pasteboard->readURLObjects({true});
  ASSERT_TRUE(urls.has_value());
  ASSERT_EQ(urls->size(), 1U);
  EXPECT_EQ(std::any_cast<URL>(urls->front()), destination);
  EXPECT_EQ(pasteboard->stringForType(AppKit::NSPasteboardTypeString), "Settings 2025-03-01 09.05.07.png");
  ASSERT_EQ(revealed_.size(), 1U);
  EXPECT_EQ(revealed_.front(), std::vector<URL>{destination});
  EXPECT_EQ(revealActivating_.front(), true);
  // Both kinds of event are collected, because the seeded desktop has no application for the
  // scheme and the attempt may be noted as a failure. The fields are copied out so they can be
  // examined after the query has ended.
  auto opened = query("opened", [](SimulatedDesktop::World& world) {
    std::vector<std::map<std::string, std::string>> found;
    for (const auto& event : world.journal()) {
      if (event.kind == "openURL" || event.kind == "openURLFailed") found.push_back(event.fields);
    }
    return found;
  });
  ASSERT_EQ(opened.size(), 1U);
  EXPECT_EQ(opened.front().at("scheme"), "cleanshot");
  // No application takes the scheme here: a warning, and still a success.
  EXPECT_TRUE(logged(logging_, "Failed to open CleanShot X overlay"));
}

TEST_F(WindowCaptureOverlayTest, ARefusedPasteboardIsTheRequestsErrorAndNothingFollows) {
  startDesktop();
  // Comes after startDesktop(), since the service to be wrapped is the one that the simulated
  // desktop has installed by then.
  AppKit::NSPasteboard::install(std::make_shared<RefusingPasteboardService>(AppKit::NSPasteboard::service()));
  auto settings = give(FrontendIdentifier::settings);
  auto task = toggle(R"({"copyToClipboard": true, "reveal": true, "cleanShotXOverlay": true})");
  // The capture itself succeeds; the error comes from the step after it. Copying is the first of
  // the three follow-ups, so a refusal there ends the request before the reveal and the hand-off,
  // which the checks below confirm.
  captureWith(overlayOf(settings));
  EXPECT_EQ(await(task).error, "Failed to write file URL to clipboard");
  EXPECT_TRUE(revealed_.empty());
  EXPECT_TRUE(journalKinds({"openURL", "openURLFailed"}).empty());
}

TEST_F(WindowCaptureOverlayTest, AFailedCaptureIsTheRequestsErrorAndAMissingFlagFailsDecoding) {
  startDesktop();
  auto settings = give(FrontendIdentifier::settings);
  auto task = toggle();
  auto overlay = overlayOf(settings);
  onMain([overlay] {
    overlay->controller()->setCaptureTaskForTesting([](std::weak_ptr<PortalWindows::ScreenCaptureHost> /*host*/,
                                                       URL /*to*/, Continuation<URL> continuation,
                                                       Foundation::NSEdgeInsets /*padding*/) -> Async<void> {
      // The reply carries a fixed message; the domain and code of the error thrown here do not
      // show up in it.
      continuation.resumeThrowing(Foundation::NSError("Tests", 28));
      co_return;
    });
    overlay->controller()->buttonPressed();
    return 0;
  });
  runFor(std::chrono::milliseconds(250));
  EXPECT_EQ(await(task).error, "Failed to perform window capture");
  // Each input leaves out a different flag. None of the three has a default, so a missing one
  // fails the request before any overlay is opened.
  for (const char* input :
       {R"({"reveal": false, "cleanShotXOverlay": false})", R"({"copyToClipboard": false, "cleanShotXOverlay": false})",
        R"({"copyToClipboard": false, "reveal": false})"}) {
    EXPECT_EQ(call("tolvane.showWindowCaptureOverlay", input).error, "Failed to decode request") << input;
  }
}

// The list follows a fixed order: the system's screenshot location, the standalone edition's, then
// the Setapp one's. No CleanShot X is in the seed, so unlike the save folder, this list takes the
// editions' settings without asking whether they are installed.
TEST_F(WindowCaptureOverlayTest, TheLocationsListsEqualPathsOnceAndOnlyExistingOnes) {
  startDesktop();
  const auto locations = [this] {
    // The encoder may escape the slashes.
    auto json = call("screenshots.getDefaultScreenshotLocations").json.value_or("<error>");
    std::erase(json, '\\');
    return json;
  };
  // No settings: the Desktop, while it exists.
  EXPECT_EQ(locations(), R"([")" + (home() / "Desktop").string() + R"("])");
  // This call removes a folder only while it is empty, which holds here because no test capture
  // writes a file.
  std::filesystem::remove(home() / "Desktop");
  EXPECT_EQ(locations(), "[]");
  std::filesystem::create_directories(home() / "shots");
  std::filesystem::create_directories(rootFolder() / "clean");
  // "~/shots" and the full path below the home folder are the same place once the tilde is
  // expanded, so the list names it once, at the position of the first. That leaves two entries
  // from three settings.
  writeDefaultsText(AppWindowHandlers::kScreenCaptureDomain, "location", "~/shots");
  writeDefaultsText(AppWindowHandlers::kCleanShotDomain, "location", (home() / "shots").string());
  writeDefaultsText(AppWindowHandlers::kCleanShotSetappDomain, "location", (rootFolder() / "clean").string());
  EXPECT_EQ(locations(),
            R"([")" + (home() / "shots").string() + R"(",")" + (rootFolder() / "clean").string() + R"("])");
  // The standalone edition's comes before the Setapp one's; missing ones go.
  writeDefaultsText(AppWindowHandlers::kCleanShotDomain, "location", (rootFolder() / "clean").string());
  // Now the second entry comes from the standalone edition, and "~/missing" is dropped because
  // there is no such folder. The expected list is therefore the same as before.
  writeDefaultsText(AppWindowHandlers::kCleanShotSetappDomain, "location", "~/missing");
  EXPECT_EQ(locations(),
            R"([")" + (home() / "shots").string() + R"(",")" + (rootFolder() / "clean").string() + R"("])");
}

}  // namespace
}  // namespace tolvane::testing
