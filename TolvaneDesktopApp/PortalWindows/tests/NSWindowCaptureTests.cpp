// The store screenshot's capture half: the destination and its setting, the
// capture area and rectangle, the store size of the launcher window, the
// file replaced only by a whole new one, the screen-capture mark and the
// failures with their texts.
#include "TolvaneDesktopApp/PortalWindows/NSWindow+Capture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "CoreGraphics/CGImageCoding.hpp"
#include "Foundation/POSIXError.hpp"
#include "NSWindow+Capture+Internal.hpp"
#include "PortalWindowsTestSupport.hpp"
#include "SimulatedDesktop/SimulatedPrivacy.hpp"
#include "SimulatedDesktop/SimulatedScreenPictures.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCaptures.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::PortalWindows {
namespace {

using SimulatedDesktop::PermissionKind;
using SimulatedDesktop::World;
using WebViewWindows::MainWindow;

// The store example's padding: 93.75 above and below, 156.25 at the sides.
constexpr Foundation::NSEdgeInsets kStorePadding{93.75, 156.25, 93.75, 156.25};

// The overlay's controller as the capture sees it: its background panel,
// where its controls sit, and what the capture did to it.
class RecordingHost final : public ScreenCaptureHost {
 public:
  // Set by a test before the capture. True makes the capture hide the controls and show them
  // again; false leaves `hidden` empty.
  bool inside = false;
  // The capture reaches the window to be pictured through this panel's parent, so a null panel and
  // a panel without a parent are two separate failures.
  std::shared_ptr<AppKit::NSWindow> background;
  // Every call in order, so that a test sees the controls come back as well as go: one capture
  // with the controls inside adds true, then false.
  std::vector<bool> hidden;
  std::vector<Foundation::AnyError> failures;

  bool controlsInsideCaptureArea() const override { return inside; }
  void setCaptureControlsHidden(bool hide) override { hidden.push_back(hide); }
  std::shared_ptr<AppKit::NSWindow> captureBackgroundWindow() const override { return background; }
  void captureDidFail(Foundation::AnyError error) override { failures.push_back(std::move(error)); }
};

// What one capture answered its continuation.
struct Outcome {
  // A finished capture fills one of the two: the URL when the continuation returned, the error
  // when it threw.
  std::optional<Foundation::URL> url;
  Foundation::AnyError error;
};

// Our own failures by their reason, the platform's by their description.
std::string failureReason(const Foundation::AnyError& error) {
  // A null error still gives a text, so the helper can be streamed into any assertion message.
  if (!error) return "(no error)";
  if (const auto* own = dynamic_cast<const TolvaneError*>(error.get())) return own->failureReasonMessage().unredacted();
  return error->nsError().description();
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, not an exception.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Captures run against the simulated desktop, which supplies both the permission and the pictures,
// while the files are real ones in a temporary folder. Permission is granted at the start, so a
// test about a refusal has to take it away itself.
class NSWindowCaptureTest : public testing::PortalWindowsFixture {
 protected:
  NSWindowCaptureTest() {
    SimulatedDesktop::installPrivacy(sharedLink(), selfPid());
    CoreGraphics::installScreenPictureService(
        std::make_shared<SimulatedDesktop::SimulatedScreenPictures>(sharedLink()));
    setScreenCapture(true);
    // Set again for each test, so the throwing writer that one test installs does not reach the
    // tests after it. This one writes the real attribute.
    setScreenCaptureMarkWriterForTesting(
        [](const Foundation::URL& url, const URLExtendedAttribute& attribute,
           const std::optional<Foundation::Data>& data) { setExtendedAttribute(url, attribute, data); });
  }
  ~NSWindowCaptureTest() override {
    // Windows are closed and released on the main thread, where they were made, while the
    // fixture's desktop is still there: a derived destructor runs before that of its base.
    onMain([this] {
      for (auto& window : windows_) window->close();
      windows_.clear();
      return 0;
    });
  }

  // The answer is stored in the simulated world under this process's own pid, so a later call
  // replaces the grant made by the constructor.
  void setScreenCapture(bool granted) {
    query("screen capture", [granted](World& world) {
      SimulatedDesktop::PermissionKey key{selfPid(), PermissionKind::screenCapture};
      if (granted) {
        world.permissions().grant(key);
      } else {
        world.permissions().deny(key);
      }
      return 0;
    });
  }

  // A plain window of ours on the first (2×) screen, shown.
  std::shared_ptr<AppKit::NSWindow> makeWindow(Foundation::CGRect frame) {
    // Made on the main thread, as AppKit wants, and kept by the fixture so that the window is
    // closed at the end whatever the test does with its pointer.
    return keep(onMain([frame] {
      auto window = std::make_shared<AppKit::NSWindow>(frame, "Editor");
      window->orderFront();
      return window;
    }));
  }
  // A launcher window at `zoom` in `mode`, hidden, on the first screen.
  std::shared_ptr<MainWindow> makeMainWindow(double zoom, MainWindow::DisplayMode mode,
                                             std::optional<EmulatedOS> emulatedOS = std::nullopt) {
    MainWindow::Environment environment;
    environment.clock = time().continuous();
    environment.flavor = BuildFlavor::development;
    environment.emulatedOS = emulatedOS;
    auto window = onMain([&environment, zoom, mode] {
      auto made = MainWindow::make(std::move(environment));
      made->setDisplayMode(mode);
      made->setUiZoom(zoom);
      // Comes after mode and zoom and passes the current size back in, so it only moves the
      // window. A fixed size here would override the one that mode and zoom had produced, and the
      // expected pixel sizes with it.
      made->setFrame({{200, 150}, made->frame().size});
      return made;
    });
    // Lets work queued by the setup finish before a capture measures the window.
    runUntilIdle();
    keep(window);
    return window;
  }
  // The overlay's panel over `target`'s screen, as the capture finds it.
  std::shared_ptr<RecordingHost> hostOver(const std::shared_ptr<AppKit::NSWindow>& target, bool inside = false) {
    auto host = std::make_shared<RecordingHost>();
    host->inside = inside;
    // The panel covers the target's whole screen, or is empty when the target is on none.
    host->background = keep(onMain([target] {
      auto panel = std::make_shared<AppKit::NSWindow>(
          target->screen() ? target->screen()->frame() : Foundation::CGRect{}, "Overlay");
      // This link is how the capture finds its target; without it the capture fails for want of a
      // target window.
      target->addChildWindow(panel);
      return panel;
    }));
    return host;
  }

  // Runs one capture to its end as the overlay starts it: a main-actor task
  // answering a waiting continuation.
  Outcome capture(std::shared_ptr<ScreenCaptureHost> host, const Foundation::URL& destination,
                  Foundation::NSEdgeInsets padding = kStorePadding) {
    // The host parameter owns the controller until the capture has ended, although the capture
    // itself gets a weak pointer.
    return captureWeakly(host, destination, padding);
  }
  // Takes the host weakly so that a test can pass one that is already gone. An outer task waits on
  // the continuation, and an inner task runs the capture that answers it. Both run on the main
  // actor, so this thread has to drive them.
  Outcome captureWeakly(std::weak_ptr<ScreenCaptureHost> host, Foundation::URL destination,
                        Foundation::NSEdgeInsets padding) {
    // Shared with the task, which fills it in while this function waits.
    auto outcome = std::make_shared<Outcome>();
    auto task = MainActor::startTask([host, destination, padding, outcome]() -> Async<void> {
      auto body = [host, destination, padding](Continuation<Foundation::URL> continuation) {
        auto run = [host, destination, padding, continuation]() -> Async<void> {
          auto capturing = captureScreenshot(host, destination, continuation, padding);
          co_await std::move(capturing);
        };
        MainActor::startTask(std::move(run), "Screen capture");
      };
      auto waiting = withCheckedContinuation<Foundation::URL>("test capture", std::move(body));
      // A failure handed to the continuation is thrown here by the await, so it is stored for the
      // test and does not end the task.
      try {
        outcome->url = co_await std::move(waiting);
      } catch (...) {
        outcome->error = Foundation::currentError();
      }
    });
    runUntilDone(task);
    // The outer task is done once the continuation is answered, when the inner one may still have
    // steps left. Running until idle lets those finish before the test looks at the host, the log
    // or the folder.
    runUntilIdle();
    return *outcome;
  }

  Foundation::URL fileURL(const std::string& name) const { return Foundation::URL::fileURL((folder_ / name).string()); }
  // The decoded PNG file at `name`.
  std::shared_ptr<const CoreGraphics::CGImage> picture(const std::string& name) const {
    // Decoding the file again proves that it is a whole picture, and gives the true pixel size.
    auto bytes = fileBytes(folder_ / name);
    return CoreGraphics::CGImageCreateWithEncodedData(bytes);
  }
  // Lists names directly inside the folder, so a temporary file left beside the destination shows
  // up. The order of a directory iterator is unspecified; the tests compare one name at most.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::size_t count(const std::string& text) const { return logged(text).size(); }

  // Hands back the pointer in its own type, so a window can be made and registered in one
  // expression. The destructor closes whatever was registered.
  template <class W>
  std::shared_ptr<W> keep(std::shared_ptr<W> window) {
    windows_.push_back(window);
    return window;
  }

  tolvane::testing::TemporaryFolder folder_{"store-capture"};
  std::vector<std::shared_ptr<AppKit::NSWindow>> windows_;
};

// The metadata URL is chosen if the setting reads as true and there is such a URL. An absent
// value, and one that is not a boolean such as the string "maybe", count as false.
TEST_F(NSWindowCaptureTest, TheDestinationFollowsTheSettingOnlyWithAMetadataURL) {
  Defaults defaults(Foundation::NSUserDefaults::suite("com.tolvane-m.macos.tests", "store-capture"));
  const auto screenshot = fileURL("screenshot.png");
  const auto metadata = fileURL("metadata/screenshot.png");
  struct Case {
    const char* name;
    std::optional<CoreFoundation::PropertyList> stored;
    bool withMetadata;
    bool toMetadata;
  };
  for (const auto& c :
       {Case{"absent", std::nullopt, true, false}, Case{"true", CoreFoundation::PropertyList(true), true, true},
        Case{"true without a metadata URL", CoreFoundation::PropertyList(true), false, false},
        Case{"false", CoreFoundation::PropertyList(false), true, false},
        Case{"undecodable", CoreFoundation::PropertyList(std::string("maybe")), true, false}}) {
    SCOPED_TRACE(c.name);
    // All cases share one defaults suite, so the absent case removes the key outright and does not
    // rely on finding it unset.
    if (c.stored) {
      defaults.storage()->setObject(*c.stored, kWindowCaptureSaveInExtensionMetadataFolder.rawValue);
    } else {
      defaults.storage()->removeObjectForKey(kWindowCaptureSaveInExtensionMetadataFolder.rawValue);
    }
    auto destination =
        captureDestination(screenshot, c.withMetadata ? std::optional(metadata) : std::nullopt, defaults);
    EXPECT_EQ(destination, c.toMetadata ? metadata : screenshot);
  }
  // Goes through the typed setter and then reads the raw storage too, which pins the stored form:
  // a property list boolean under the same key the cases wrote by hand.
  setWindowCaptureSaveInExtensionMetadataFolder(defaults, true);
  EXPECT_TRUE(windowCaptureSaveInExtensionMetadataFolder(defaults));
  EXPECT_EQ(defaults.storage()->objectForKey(kWindowCaptureSaveInExtensionMetadataFolder.rawValue),
            CoreFoundation::PropertyList(true));
}

TEST_F(NSWindowCaptureTest, TheAreaGrowsTheFrameByThePaddingAndTheRectangleCountsFromTheScreensTop) {
  struct Case {
    const char* name;
    Foundation::CGRect frame;
    Foundation::NSEdgeInsets padding;
    Foundation::CGRect screen;
    Foundation::CGRect area;
    Foundation::CGRect rect;
  };
  // The insets are top, left, bottom, right, so the first width is 400 + 20 + 40 = 460 and the
  // height 300 + 10 + 30 = 340. The area is centred, so uneven padding does not shift it: x is 300
  // - 230 = 70, where taking off the left inset alone would give 80.
  for (const auto& c : {
           Case{"uneven padding",
                {{100, 200}, {400, 300}},
                {10, 20, 30, 40},
                {{0, 0}, {1512, 982}},
                // Centred on the frame: 460 × 340 around (300, 350).
                {{70, 180}, {460, 340}},
                {{70, 462}, {460, 340}}},
           Case{"a screen above",
                {{100, 1100}, {400, 300}},
                {0, 0, 0, 0},
                {{0, 982}, {1920, 1080}},
                {{100, 1100}, {400, 300}},
                {{100, 662}, {400, 300}}},
           Case{"the store padding",
                {{0, 0}, {937.5, 593.75}},
                kStorePadding,
                {{0, 0}, {1512, 982}},
                {{-156.25, -93.75}, {1250, 781.25}},
                {{-156.25, 294.5}, {1250, 781.25}}},
       }) {
    SCOPED_TRACE(c.name);
    auto area = captureArea(c.frame, c.padding);
    EXPECT_EQ(area, c.area);
    // The flipped y is the screen's top edge less the area's: 982 - (180 + 340) = 462. For the
    // screen above, the top is 982 + 1080 = 2062, and 2062 - 1400 = 662. An area reaching past the
    // screen keeps its negative x.
    EXPECT_EQ(captureRect(area, c.screen), c.rect);
  }
  // The rectangle goes through unchanged. The remaining values are fixed choices that decide what
  // the picture shows, such as child windows in and the cursor out.
  const auto configuration = screenshotConfiguration({{1, 2}, {3, 4}});
  EXPECT_EQ(configuration.displayIntent, ScreenCaptureKit::SCScreenshotDisplayIntent::local);
  EXPECT_EQ(configuration.dynamicRange, ScreenCaptureKit::SCScreenshotDynamicRange::sdr);
  EXPECT_EQ(configuration.sourceRect, (Foundation::CGRect{{1, 2}, {3, 4}}));
  EXPECT_TRUE(configuration.includeChildWindows);
  EXPECT_FALSE(configuration.showsCursor);
  EXPECT_FALSE(configuration.ignoreShadows);
}

// The padding is divided by the zoom before it is added to the window's unzoomed size. In the
// compact cases the height is 2 × (187.5 / 1.25 + 64) = 428, and with the Windows emulation 2 ×
// (150 + 66) = 432.
TEST_F(NSWindowCaptureTest, TheLauncherAtAZoomIsResampledToTheStoreSize) {
  struct Case {
    const char* name;
    double zoom;
    MainWindow::DisplayMode mode;
    std::optional<EmulatedOS> emulated;
    std::int64_t width;
    std::int64_t height;
  };
  using Mode = MainWindow::DisplayMode;
  for (const auto& c : {
           // 2 × (312.5 / 1.25 + 750) by 2 × (187.5 / 1.25 + 475).
           Case{"regular", 1.25, Mode::regular, std::nullopt, 2000, 1250},
           Case{"compact", 1.25, Mode::compact, std::nullopt, 2000, 428},
           Case{"compact under Windows", 1.25, Mode::compact, EmulatedOS::windows(11), 2000, 432},
           Case{"compact under macOS", 1.25, Mode::compact, EmulatedOS::macOS(15), 2000, 428},
           // Zoom 1: the native 2 × (750 + 312.5) by 2 × (475 + 187.5).
           Case{"zoom 1", 1, Mode::regular, std::nullopt, 2125, 1325},
       }) {
    SCOPED_TRACE(c.name);
    auto window = makeMainWindow(c.zoom, c.mode, c.emulated);
    auto host = hostOver(window);
    // Each case writes the same file over the last one. The assertion on the error ends the test
    // before a picture left by an earlier case could be measured by mistake.
    auto outcome = capture(host, fileURL("store.png"));
    ASSERT_EQ(outcome.error, nullptr) << failureReason(outcome.error);
    auto image = picture("store.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(image->height(), c.height);
  }
}

// A window that is not the launcher skips the resampling, so its picture is simply the padded area
// at the screen's scale of 2.
TEST_F(NSWindowCaptureTest, AnotherWindowKeepsItsNativeSizeAndTheURLIsTheFileWritten) {
  auto window = makeWindow({{100, 100}, {400, 300}});
  auto host = hostOver(window);
  const auto destination = fileURL("editor.png");
  auto outcome = capture(host, destination);
  ASSERT_EQ(outcome.error, nullptr) << failureReason(outcome.error);
  EXPECT_EQ(outcome.url, destination);
  auto image = picture("editor.png");
  ASSERT_NE(image, nullptr);
  // 2 × (400 + 312.5) by 2 × (300 + 187.5).
  EXPECT_EQ(image->width(), 1425);
  EXPECT_EQ(image->height(), 975);
  EXPECT_TRUE(host->failures.empty());
  auto capturing = logged("Capturing screenshot...");
  ASSERT_EQ(capturing.size(), 1U);
  EXPECT_NE(capturing.front().find("URL"), std::string::npos) << capturing.front();
  EXPECT_NE(capturing.front().find("Frame"), std::string::npos) << capturing.front();
  EXPECT_EQ(count("Screenshot successfully created at: " + destination.path()), 1U);
  // The finished picture is the sole entry, so nothing used on the way to it is left behind.
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"editor.png"});
}

// Runs a failing and then a succeeding capture against the same file and the same host, so the
// host's lists add up over both.
TEST_F(NSWindowCaptureTest, AnExistingFileIsReplacedOnlyAfterASuccess) {
  auto window = makeWindow({{100, 100}, {400, 300}});
  auto host = hostOver(window, true);
  const auto destination = fileURL("old.png");
  // The text is no PNG, so a later successful decode proves that the file was really replaced. The
  // stream is a temporary and closes at the end of the statement, before the capture runs.
  std::ofstream(folder_ / "old.png") << "the old capture";
  // Fails one picture only, which lets the second capture below succeed without any reset.
  query("fail", [](World& world) {
    world.captures().failNextPicture("The display went away");
    return 0;
  });
  auto failed = capture(host, destination);
  ASSERT_NE(failed.error, nullptr);
  EXPECT_EQ(failureReason(failed.error), "The display went away");
  EXPECT_EQ(failed.error->nsError().domain(), ScreenCaptureKit::kSCStreamErrorDomain);
  // A failure is told twice: to the continuation and to the controller.
  ASSERT_EQ(host->failures.size(), 1U);
  EXPECT_EQ(failureReason(host->failures.front()), "The display went away");
  // The old bytes are untouched and no half-written file lies beside them, so the destination is
  // not opened for writing before there is a picture.
  auto old = fileBytes(folder_ / "old.png");
  EXPECT_EQ(std::string(old.begin(), old.end()), "the old capture");
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"old.png"});
  // The controls inside the area were hidden for the picture and are back.
  EXPECT_EQ(host->hidden, (std::vector<bool>{true, false}));

  auto replaced = capture(host, destination);
  ASSERT_EQ(replaced.error, nullptr) << failureReason(replaced.error);
  ASSERT_NE(picture("old.png"), nullptr);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"old.png"});
  // The second capture adds its own pair, so the controls come back after a success just as after
  // a failure.
  EXPECT_EQ(host->hidden, (std::vector<bool>{true, false, true, false}));
}

// With the controls outside the area the host gets no call at all, not even one to show them.
TEST_F(NSWindowCaptureTest, ControlsBelowTheAreaAreNeverTouched) {
  auto window = makeWindow({{100, 100}, {400, 300}});
  auto host = hostOver(window, false);
  ASSERT_EQ(capture(host, fileURL("below.png")).error, nullptr);
  EXPECT_TRUE(host->hidden.empty());
}

TEST_F(NSWindowCaptureTest, WithoutScreenRecordingTheCaptureFailsWithItsHelp) {
  auto window = makeWindow({{100, 100}, {400, 300}});
  auto host = hostOver(window, true);
  // Taken away after the window is up, so the refusal is met by the capture and not by the setup.
  setScreenCapture(false);
  auto outcome = capture(host, fileURL("denied.png"));
  ASSERT_NE(outcome.error, nullptr);
  // The cast also pins the error's type and log domain, and gives access to the help text, which
  // is checked separately from the reason.
  auto* common = dynamic_cast<const CommonError<Log::Domains::App>*>(outcome.error.get());
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->failureReasonMessage().unredacted(), kScreenRecordingNotGranted);
  ASSERT_TRUE(common->helpAnchorMessage());
  EXPECT_EQ(common->helpAnchorMessage()->unredacted(), kScreenRecordingHelp);
  EXPECT_FALSE(common->recoverySuggestionMessage());
  EXPECT_EQ(common->underlyingError(), nullptr);
  EXPECT_EQ(host->failures.size(), 1U);
  // The controls were already hidden when the refusal came, so this way out has to show them again
  // too.
  EXPECT_EQ(host->hidden, (std::vector<bool>{true, false}));
  EXPECT_TRUE(folderEntries().empty());
  // The line is logged after the permission check, so a refused capture leaves no trace of having
  // started.
  EXPECT_EQ(count("Capturing screenshot..."), 0U);
}

// Covers each link in the chain from controller to panel to target. The hosts are built by
// functions, so each is made when its case runs.
TEST_F(NSWindowCaptureTest, AMissingWindowFailsWithItsText) {
  auto window = makeWindow({{100, 100}, {400, 300}});
  struct Case {
    const char* name;
    std::function<std::shared_ptr<ScreenCaptureHost>()> host;
    const char* reason;
  };
  for (const auto& c : {
           Case{"no panel", [] { return std::make_shared<RecordingHost>(); }, kUnableToRetrieveBackgroundWindow},
           Case{"a panel without parent",
                [this] {
                  auto host = std::make_shared<RecordingHost>();
                  // Never added to another window as a child, so it has no parent to lead to a
                  // target.
                  host->background =
                      keep(onMain([] { return std::make_shared<AppKit::NSWindow>(Foundation::CGRect{}); }));
                  return host;
                },
                kUnableToRetrieveTargetWindow},
       }) {
    SCOPED_TRACE(c.name);
    auto outcome = capture(c.host(), fileURL("missing.png"));
    EXPECT_EQ(failureReason(outcome.error), c.reason);
  }
  // A controller gone before the task ran: the continuation still hears.
  std::weak_ptr<ScreenCaptureHost> gone = std::make_shared<RecordingHost>();
  // The shared pointer above was a temporary, so the weak one has expired by now.
  auto outcome = captureWeakly(gone, fileURL("gone.png"), kStorePadding);
  // A vanished controller gives the same text as one without a panel. What matters is that the
  // continuation is answered, since the task waiting on it would otherwise never finish.
  EXPECT_EQ(failureReason(outcome.error), kUnableToRetrieveBackgroundWindow);
}

TEST_F(NSWindowCaptureTest, TheFileIsMarkedAsAScreenCaptureInTheUserNamespace) {
  auto window = makeWindow({{100, 100}, {400, 300}});
  auto host = hostOver(window);
  ASSERT_EQ(capture(host, fileURL("marked.png")).error, nullptr);
  const auto path = (folder_ / "marked.png").string();
  std::vector<char> value(256);
  // This is the Linux form of the call, where ordinary attributes need the "user." prefix in front
  // of their name. It returns the length, or -1 with errno set, also when the value does not fit
  // the buffer.
  auto size = ::getxattr(path.c_str(), "user.com.apple.metadata:kMDItemIsScreenCapture", value.data(), value.size());
  ASSERT_GT(size, 0) << std::strerror(errno);
  // Cuts the buffer to the bytes read; its zero padding would otherwise make the comparison fail.
  // The expected list is 42 bytes: 8 of header, 1 of object, 1 of offset and 32 of trailer.
  value.resize(static_cast<std::size_t>(size));
  // The binary property list of true: the header, the one object (true),
  // its offset and the trailer (1-byte offsets and references, one object,
  // the top one 0, the offset table at 9).
  const std::vector<char> expected{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x09, 0x08, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0,
                                   0,   0,   0,   0,   1,   0,   0,   0,   0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  EXPECT_EQ(value, expected);
}

// The mark is an extra: when it cannot be written, the picture stays, the continuation gets its
// URL and the controller hears of no failure.
TEST_F(NSWindowCaptureTest, AFailedMarkIsLoggedAndTheCaptureStillSucceeds) {
  auto window = makeWindow({{100, 100}, {400, 300}});
  auto host = hostOver(window);
  // Replaces the fixture's writer with one that fails as a file system without extended attributes
  // would.
  setScreenCaptureMarkWriterForTesting(
      [](const Foundation::URL&, const URLExtendedAttribute&, const std::optional<Foundation::Data>&) {
        Foundation::throwPOSIXError(ENOTSUP);
      });
  auto outcome = capture(host, fileURL("unmarked.png"));
  ASSERT_EQ(outcome.error, nullptr) << failureReason(outcome.error);
  EXPECT_NE(picture("unmarked.png"), nullptr);
  auto lines = logged("Failed to set metadata attribute on screenshot file");
  ASSERT_EQ(lines.size(), 1U);
  // The log line has to carry the error number, as it is the one place where this failure can be
  // seen.
  EXPECT_NE(lines.front().find("Code"), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find(std::to_string(ENOTSUP)), std::string::npos) << lines.front();
  EXPECT_TRUE(host->failures.empty());
}

// The check runs by itself first, case by case, because it has an effect of its own: it creates
// missing parent folders.
TEST_F(NSWindowCaptureTest, TheDestinationCheckRefusesFoldersAndMakesAMissingParent) {
  std::filesystem::create_directory(folder_ / "folder.png");
  std::ofstream(folder_ / "plain") << "a file";
  std::ofstream(folder_ / "kept.png") << "kept";
  struct Case {
    const char* name;
    std::string relative;
    std::optional<std::string> reason;
  };
  // For "plain/shot.png" the parent exists but is a file, so it can neither be used nor created.
  // An existing file as the destination is fine, since a capture may replace it.
  for (const auto& c : {Case{"a directory", "folder.png", kDestinationIsDirectory},
                        Case{"a file as the parent", "plain/shot.png", kDestinationContainerIsNotDirectory},
                        Case{"an existing file", "kept.png", std::nullopt},
                        Case{"a missing parent", "made/deeper/shot.png", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    Foundation::AnyError error;
    try {
      checkCaptureDestination(fileURL(c.relative));
    } catch (const Foundation::Error& thrown) {
      // Cloned because the caught object ends with its handler, while the checks come after it.
      error = thrown.clone();
    }
    if (c.reason) {
      EXPECT_EQ(failureReason(error), *c.reason);
    } else {
      EXPECT_EQ(error, nullptr) << failureReason(error);
    }
  }
  // Passing the check does not empty or touch an existing file.
  EXPECT_EQ(fileBytes(folder_ / "kept.png"), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
  // Both levels were missing, so both must have been made, each open to its owner alone. The mask
  // takes the file type bits out of the mode before the comparison.
  for (const auto* made : {"made", "made/deeper"}) {
    struct stat info {};
    ASSERT_EQ(::stat((folder_ / made).c_str(), &info), 0) << made;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777U, 0700U) << made;
  }
  // The capture itself then writes into the made folder.
  auto window = makeWindow({{100, 100}, {400, 300}});
  auto host = hostOver(window);
  // The folders made by the check are enough for a capture to write into.
  ASSERT_EQ(capture(host, fileURL("made/deeper/shot.png")).error, nullptr);
  EXPECT_NE(picture("made/deeper/shot.png"), nullptr);
}

// The capture does not create folders itself: that is left to the destination check, which is not
// run here. The missing parent therefore surfaces as ENOENT, and the controller hears of it as
// well.
TEST_F(NSWindowCaptureTest, AMissingMetadataFolderFailsWithThePlatformsError) {
  auto window = makeWindow({{100, 100}, {400, 300}});
  auto host = hostOver(window);
  auto outcome = capture(host, fileURL("no-such-folder/metadata.png"));
  ASSERT_NE(outcome.error, nullptr);
  EXPECT_EQ(outcome.error->nsError().domain(), "NSPOSIXErrorDomain");
  EXPECT_EQ(outcome.error->nsError().code(), ENOENT);
  EXPECT_EQ(host->failures.size(), 1U);
}

// The side is scale × (padding / zoom + base), rounded to whole pixels. The first case is 2 ×
// (312.5 / 1.25 + 750) = 2 × 1000.
TEST(StorePixelSideTest, OnlyFiniteSidesWithinTheBitmapLimitAreMade) {
  EXPECT_EQ(storePixelSide(2, 312.5, 1.25, 750), 2000);
  // Halves away from zero: 2 × (1.25 / 1 + 0) = 2.5 → 3.
  EXPECT_EQ(storePixelSide(2, 1.25, 1, 0), 3);
  // 0.001 × 10 rounds to 0 pixels, and a side of 0 is no picture.
  EXPECT_EQ(storePixelSide(0.001, 0, 1, 10), std::nullopt);
  // 2 × 8192 = 16384 is already too large.
  EXPECT_EQ(storePixelSide(2, 0, 1, 8192), std::nullopt);
  // Dividing by a zoom of 0 gives infinity, and a NaN zoom stays NaN through the sum. Both have to
  // be caught before the conversion to an integer, which is undefined for them.
  EXPECT_EQ(storePixelSide(1, 1, 0, 750), std::nullopt);
  EXPECT_EQ(storePixelSide(1, 1, std::numeric_limits<double>::quiet_NaN(), 750), std::nullopt);
}

}  // namespace
}  // namespace tolvane::PortalWindows
