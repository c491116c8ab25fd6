// The UI tests' presentation capture and the screenshot request over the
// simulated desktop, read back as Cairo's pixels: the canvas sizes, the
// wallpaper (and what is no wallpaper), the tint and border of each
// appearance, which other windows are drawn, the overlays, the launcher's
// centring with its settle, the HUD's precedence and the refused sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "AppHandlerRequests.hpp"
#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "CoreGraphics/CGImageCoding.hpp"
#include "Foundation/Data.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/NSWindow+UiTestingCapture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/UiTestingHandlers.hpp"
#include "TolvaneDesktopApp/Windows/HostedPage.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneKitTesting/PlantedFIFO.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::testing {
namespace {

using CoreGraphics::CGImage;

// The registry maps identifiers to pages, not to windows, so a test window needs a page around it.
// This one has no web view and just hands back the window it was given.
class CapturePage final : public HostedPage {
 public:
  explicit CapturePage(std::shared_ptr<AppKit::NSWindow> window) : window_(std::move(window)) {}
  std::shared_ptr<HostedWebView> webView() const override { return nullptr; }
  std::shared_ptr<AppKit::NSWindow> window() const override { return window_; }

 private:
  std::shared_ptr<AppKit::NSWindow> window_;
};

// Windows of the classes the capture tells apart by name.
class CaptureHUDWindow final : public AppKit::NSWindow {
 public:
  using AppKit::NSWindow::NSWindow;
  // The capture finds the HUD by this name, so such a window needs no entry in the registry.
  std::string className() const override { return "HUDWindow"; }
};
class CaptureBackdropWindow final : public AppKit::NSWindow {
 public:
  using AppKit::NSWindow::NSWindow;
  // This name keeps a window out of the capture even at a higher level, which would otherwise get
  // it drawn.
  std::string className() const override { return "BackgroundWindow"; }
};

// Gives makeRequestHandlerTable() a table in which the UI testing handlers replace their slots and
// the others stay not implemented.
struct CaptureProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceUiTestingHandlers(slots);
    return slots;
  }
};

// Plain ints, so a failed comparison prints numbers and not characters.
struct Pixel {
  int red = 0;
  int green = 0;
  int blue = 0;
  int alpha = 0;
};

// The pixel at column x, row y counted from the bottom (the drawing's
// coordinates).
Pixel pixelAt(const CGImage& image, std::int64_t x, std::int64_t yFromBottom) {
  // Rows are stored from the top, so y is turned over: on a 1060 pixel high canvas y 0 is row
  // 1059, and y 530 is row 529.
  auto row = image.height() - 1 - yFromBottom;
  // Four bytes a pixel in the order red, green, blue, alpha, with no padding between rows. For
  // (650, 530) on 1300 × 1060 that is (529 × 1300 + 650) × 4 = 2753400. The caller must stay
  // inside the image, as nothing here checks it.
  auto offset = static_cast<std::size_t>((row * image.width() + x) * 4);
  const auto& pixels = image.pixels();
  return {pixels[offset], pixels[offset + 1], pixels[offset + 2], pixels[offset + 3]};
}

// A 2× screen first (the launcher's), a 1× screen to its left.
std::string captureSeed(const std::string& desktopPicture = {}) {
  // The path goes into the JSON as it is, so it must not contain a quote or a backslash. Only the
  // first screen gets the picture.
  std::string picture = desktopPicture.empty() ? "" : R"(, "desktopPicture": ")" + desktopPicture + R"(")";
  // The second screen spans x −1920 to 0, so a window placed at a negative x, such as −1700, is on
  // the 1× screen and the others are on the 2× one.
  return R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1512, "height": 982}, "scale": 2)" + picture +
         R"(}, {"frame": {"x": -1920, "y": 0, "width": 1920, "height": 1080}, "scale": 1}],
             "applications": [{"self": true, "name": "Tests"}], "frontmost": "self"})";
}

// Tests call start() themselves, because some must write a picture before its path goes into the
// seed. After that they show windows and either compose() a canvas directly or send the whole
// request through call() and screenshot().
class UiTestingCaptureTest : public AppHandlerFixture {
 protected:
  void start(const std::string& desktopPicture = {}) {
    // The seed describes the desktop, so it comes before the installation of the desktop that is
    // built from it.
    seed(captureSeed(desktopPicture));
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    registry_ = onMain([] { return std::make_shared<PageWindowRegistry>(); });
    AppWindowHandlers::Services services;
    services.pageWindows = registry_;
    // The handlers wait on the fixture's clock, which is also the one the launcher test measures
    // the settle on.
    services.clock = time().continuous();
    AppWindowHandlers::setServices(std::move(services));
    // Set last: the destructor takes it as the sign that there are services and windows to take
    // down.
    started_ = true;
  }
  ~UiTestingCaptureTest() override {
    if (!started_) return;
    // The services share the registry, so they let go of it first. The windows are then closed and
    // the last reference dropped on the main thread, where both were created, and the final run
    // lets work queued by the closing finish.
    AppWindowHandlers::setServices({});
    onMain([this] {
      for (const auto& window : windows_) window->close();
      registry_.reset();
    });
    runUntilIdle();
  }

  // The template argument picks the window class, and with it the class name the capture sees.
  // Without a page the window is not in the registry, so a request cannot find it by identifier.
  template <class Window = AppKit::NSWindow>
  std::shared_ptr<AppKit::NSWindow> show(Foundation::CGRect frame, std::optional<FrontendIdentifier> page = {},
                                         const std::string& appearance = std::string(AppKit::NSAppearanceNameAqua)) {
    auto window = onMain([&]() -> std::shared_ptr<AppKit::NSWindow> {
      auto made = std::make_shared<Window>(frame, "Window");
      // Set explicitly, because the card's tint and border follow it and must not depend on the
      // desktop's own appearance.
      made->setAppearance(AppKit::NSAppearance::named(appearance));
      made->orderFront();
      if (page) registry_->setWindow(*page, std::make_shared<CapturePage>(made));
      return made;
    });
    // Keeps the window for the destructor to close, even if the test orders it out or drops its
    // pointer. The run to idle then lets the showing take effect before anything is captured.
    windows_.push_back(window);
    runUntilIdle();
    return window;
  }

  std::shared_ptr<const CGImage> compose(const std::shared_ptr<AppKit::NSWindow>& window,
                                         Foundation::NSEdgeInsets padding,
                                         std::optional<std::string> overlay = std::nullopt,
                                         std::optional<Foundation::URL> wallpaper = std::nullopt) {
    // Calls the capture without the request around it, so the canvas keeps its own size and is not
    // stretched to 2000 × 1250. The pixel positions in these tests rely on that. The window must
    // be on a screen, as screen() is dereferenced.
    return onMain([&] {
      return AppWindowHandlers::captureProcessWindow(*window, *window->screen(), wallpaper, padding, overlay);
    });
  }

  AppHandlerReply call(const std::string& method, std::string data = "null") {
    // Built at the first call and shared by later tests. That works because the provider holds no
    // state and the handlers take their services from what start() installed.
    static const auto table = makeRequestHandlerTable<CaptureProvider>();
    return send(table, method, std::move(data));
  }

  // The screenshot request's PNG, decoded.
  std::shared_ptr<const CGImage> screenshot(const std::string& input) {
    // The image is cut out of the reply by position: nine characters come before the base64 text
    // and two after it, eleven in all. A change to the reply's shape has to be followed here.
    auto reply = call("uiTesting.screenshot", input);
    if (!reply.json) {
      ADD_FAILURE() << "screenshot failed: " << reply.error.value_or("");
      return nullptr;
    }
    // {"data":"<base64>"}
    auto text = reply.json->substr(9, reply.json->size() - 11);
    // The encoder may escape the base64 alphabet's slash.
    std::erase(text, '\\');
    // Dropping the backslashes loses nothing, as base64 does not use them. A text that does not
    // decode gives null, which the tests check for.
    auto bytes = Foundation::Data::fromBase64(text);
    if (!bytes) return nullptr;
    return CoreGraphics::CGImageCreateWithEncodedData(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
  }

  std::shared_ptr<PageWindowRegistry> registry_;
  std::vector<std::shared_ptr<AppKit::NSWindow>> windows_;
  bool started_ = false;
};

// The padding the screenshot gives the launcher at zoom 1 and any other
// window.
constexpr Foundation::NSEdgeInsets kLauncherPadding{75, 125, 75, 125};
// In the order top, left, bottom, right. A window grows by 125 + 125 = 250 in width and 115 + 115
// = 230 in height, before scaling.
constexpr Foundation::NSEdgeInsets kWindowPadding{115, 125, 115, 125};

TEST_F(UiTestingCaptureTest, TheCanvasIsThePaddedFrameAtTheScreensScale) {
  start();
  struct Case {
    const char* name;
    Foundation::CGRect frame;
    Foundation::NSEdgeInsets padding;
    std::int64_t width;
    std::int64_t height;
  };
  // The launcher's canvas comes to 2000 × 1250, exactly the size of the finished screenshot. For
  // the half pixels, 400.5 + 250 = 650.5 becomes 651 and 300.5 + 230 = 530.5 becomes 531; rounding
  // half to even would give 650 and 530.
  const std::vector<Case> cases = {
      {"launcher on the 2x screen",
       {{381, 300}, {750, 475}},
       kLauncherPadding,
       std::int64_t{750 + 250} * 2,
       std::int64_t{475 + 150} * 2},
      {"window on the 2x screen",
       {{100, 100}, {400, 300}},
       kWindowPadding,
       std::int64_t{400 + 250} * 2,
       std::int64_t{300 + 230} * 2},
      {"window on the 1x screen", {{-1700, 100}, {400, 300}}, kWindowPadding, 400 + 250, 300 + 230},
      // Half a pixel rounds away from zero.
      {"half pixels", {{-1700, 100}, {400.5, 300.5}}, kWindowPadding, 651, 531},
  };
  for (const auto& test : cases) {
    auto image = compose(show(test.frame), test.padding);
    ASSERT_NE(image, nullptr) << test.name;
    EXPECT_EQ(image->width(), test.width) << test.name;
    EXPECT_EQ(image->height(), test.height) << test.name;
  }
}

TEST_F(UiTestingCaptureTest, WithoutAWallpaperTheCanvasIsBlackAroundTheCard) {
  start();
  auto image = compose(show({{100, 100}, {400, 300}}), kWindowPadding);
  ASSERT_NE(image, nullptr);
  // Two opposite corners, lower left and upper right, both far outside the card. An alpha of 255
  // tells painted black from a canvas left transparent.
  for (auto [x, y] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {image->width() - 1, image->height() - 1}}) {
    auto pixel = pixelAt(*image, x, y);
    EXPECT_EQ(pixel.red, 0);
    EXPECT_EQ(pixel.green, 0);
    EXPECT_EQ(pixel.alpha, 255);
  }
}

// A solid red PNG of 40 × 20 pixels at `path`.
void writeRedPicture(const std::filesystem::path& path) {
  std::vector<std::uint8_t> pixels;
  // 800 opaque pixels, 3200 bytes, the exact amount a 40 × 20 image needs.
  for (int index = 0; index < 40 * 20; ++index) pixels.insert(pixels.end(), {255, 0, 0, 255});
  auto png = CoreGraphics::pngRepresentation(*CGImage::make(40, 20, std::move(pixels)));
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before anyone reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

TEST_F(UiTestingCaptureTest, TheDesktopPictureFillsTheCanvas) {
  TemporaryFolder folder;
  writeRedPicture(folder / "dunes.png");
  start((folder / "dunes.png").string());
  auto window = show({{100, 100}, {400, 300}});
  auto wallpaper = onMain([&] { return AppWindowHandlers::captureWallpaperURL(*window->screen()); });
  ASSERT_TRUE(wallpaper.has_value());
  auto image = compose(window, kWindowPadding, std::nullopt, wallpaper);
  // The corner tells filling from fitting. The picture is 2:1 and the canvas 1300 × 1060; fitted
  // whole it would be 650 high and leave black bars of 205 above and below, whereas here the
  // corner is red.
  auto corner = pixelAt(*image, 0, 0);
  EXPECT_EQ(corner.red, 255);
  EXPECT_EQ(corner.green, 0);
}

TEST_F(UiTestingCaptureTest, WhatIsNoPictureAtTheDesktopPicturesPathIsNoWallpaperAtOnce) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder / "folder");
  // The extension suggests a picture and the content is none, so this entry shows that the content
  // decides.
  std::ofstream(folder / "text.png") << "not an image";
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end to
  // read to. A loader that simply opened and read its path would hang on either.
  PlantedFIFO fifo(folder / "fifo");
  for (const auto& path : {folder / "fifo", folder / "folder", folder / "text.png", folder / "missing.png",
                           std::filesystem::path("/dev/zero")}) {
    auto url = Foundation::URL::fileURL(path.string());
    // Two things are checked for each path: that the call returns in time and that it gives no
    // picture.
    EXPECT_TRUE(fifo.returnsWithoutBlocking([&] { EXPECT_EQ(AppWindowHandlers::loadCaptureWallpaper(url), nullptr); }))
        << path;
  }
}

TEST_F(UiTestingCaptureTest, WithoutADesktopPictureTheBundlesFirstDarkDunesWallpaperIsTaken) {
  TemporaryFolder bundle;
  std::filesystem::create_directory(bundle / "frontend");
  // "b" is written before "a", so the order of creation does not give the answer. Each of the
  // other names misses in one way: light, another extension, or something before the expected
  // beginning.
  for (const char* name : {"wallpaper-dunes-dark-b.jpg", "wallpaper-dunes-dark-a.jpg", "wallpaper-dunes-light-0.jpg",
                           "wallpaper-dunes-dark-0.png", "dunes-wallpaper-dunes-dark-0.jpg"}) {
    // The content is no image: the search goes by name and does not load what it finds.
    std::ofstream(bundle / "frontend" / name) << "x";
  }
  // A desktop picture that does not load gives way to the bundle's.
  start((bundle / "missing.png").string());
  auto window = show({{100, 100}, {400, 300}});
  // Changes the bundle folder on a copy of the current services and installs that copy, so the
  // registry and the clock stay as start() set them.
  const auto wallpaper = [&](std::optional<std::filesystem::path> folder) {
    auto services = AppWindowHandlers::services();
    services.resourceBundle = std::move(folder);
    AppWindowHandlers::setServices(std::move(services));
    return onMain([&] { return AppWindowHandlers::captureWallpaperURL(*window->screen()); });
  };
  // With both candidates there, the one that sorts first by name wins.
  EXPECT_EQ(wallpaper(bundle.path()),
            Foundation::URL::fileURL((bundle / "frontend" / "wallpaper-dunes-dark-a.jpg").string()));
  std::filesystem::remove(bundle / "frontend" / "wallpaper-dunes-dark-a.jpg");
  std::filesystem::remove(bundle / "frontend" / "wallpaper-dunes-dark-b.jpg");
  EXPECT_EQ(wallpaper(bundle.path()), std::nullopt) << "no other name or extension counts";
  EXPECT_EQ(wallpaper(std::nullopt), std::nullopt);
  // A folder that does not exist gives no wallpaper and must not throw.
  EXPECT_EQ(wallpaper(bundle / "missing"), std::nullopt);
}

TEST_F(UiTestingCaptureTest, TheShippedWallpaperLoadsAndFillsTheCanvas) {
  start();
  // The source tree stands in for the bundle, so the test uses the wallpaper kept in the
  // repository.
  auto url = AppWindowHandlers::bundleCaptureWallpaperURL(TOLVANE_SOURCE_DIR);
  ASSERT_TRUE(url.has_value());
  auto picture = AppWindowHandlers::loadCaptureWallpaper(*url);
  ASSERT_NE(picture, nullptr);
  auto image = compose(show({{100, 100}, {400, 300}}), kWindowPadding, std::nullopt, url);
  auto corner = pixelAt(*image, 0, 0);
  // Asks only for something other than black, so the picture can be exchanged without touching the
  // test.
  EXPECT_GT(corner.red + corner.green + corner.blue, 0) << "not the black of no wallpaper";
}

TEST_F(UiTestingCaptureTest, TheDarkCardIsTintedDarkWithAWhiteBorderTheLightOneLightWithABlackBorder) {
  start();
  auto dark = compose(show({{100, 100}, {400, 300}}, std::nullopt, std::string(AppKit::NSAppearanceNameDarkAqua)),
                      kWindowPadding);
  auto light = compose(show({{100, 100}, {400, 300}}), kWindowPadding);
  // The slot runs from x 250 to 1050 and y 230 to 830 on the 1300 × 1060
  // canvas; the border straddles its edge, one pixel either side.
  auto darkCentre = pixelAt(*dark, 650, 530);
  // The middle of the canvas, 1300 / 2 and 1060 / 2, inside the slot. The slot's edges come from
  // the padding and the frame at scale 2: 125 × 2 = 250, 250 + 400 × 2 = 1050, 115 × 2 = 230, 230
  // + 300 × 2 = 830.
  auto lightCentre = pixelAt(*light, 650, 530);
  EXPECT_LT(darkCentre.red, 40);
  EXPECT_GT(lightCentre.red, 150);
  // Column 249 is the border's outer pixel, just left of the slot's edge at 250, so the tint does
  // not mix in. On the black canvas a white border brightens it and a black one leaves it near 0.
  auto darkBorder = pixelAt(*dark, 249, 530);
  auto lightBorder = pixelAt(*light, 249, 530);
  EXPECT_GT(darkBorder.red, 20);
  EXPECT_LT(lightBorder.red, 8);
  // Outside the border the shadow falls on black alike.
  EXPECT_EQ(pixelAt(*dark, 240, 530).red, pixelAt(*light, 240, 530).red);
}

TEST_F(UiTestingCaptureTest, TheWindowsThatBelongToTheCaptureOrFloatOverItAreDrawnTheOthersNot) {
  start();
  // The captured window at (300, 200) 400 × 300 on the 2× screen: the capture
  // rectangle starts at (175, 85); the probe at (500, 400) is inside both
  // the captured window and every other window below.
  const Foundation::CGRect captured{{300, 200}, {400, 300}};
  const Foundation::CGRect sameSize{{350, 250}, {400, 300}};
  // Desktop points become canvas pixels by taking off the capture rectangle's origin and doubling:
  // (500 − 175) × 2 = 650 and (400 − 85) × 2 = 630.
  const std::int64_t probeX = std::int64_t{500 - 175} * 2;
  const std::int64_t probeY = std::int64_t{400 - 85} * 2;
  // The captured window alone gives the value that the cases are measured against. It is ordered
  // out afterwards, so it cannot take part in them.
  auto reference = compose(show(captured), kWindowPadding);
  auto plain = pixelAt(*reference, probeX, probeY).red;
  onMain([&] { windows_.back()->orderOut(); });

  struct Case {
    // What is done to the second window once both are shown, and whether it should then appear in
    // the picture. backdrop picks the window's class, which arrange cannot change later.
    const char* name;
    std::function<void(const std::shared_ptr<AppKit::NSWindow>& main, const std::shared_ptr<AppKit::NSWindow>& other)>
        arrange;
    bool backdrop = false;
    Foundation::CGRect frame;
    bool drawn;
  };
  // At equal level a window must be smaller in both width and height: 100 × 80 against 400 × 300
  // is drawn, 300 × 300 is not. A higher level or being a child is enough without that, but a
  // hidden window and the backdrop stay out even when one of these rules would admit them.
  const std::vector<Case> cases = {
      {"a child window", [](const auto& main, const auto& other) { main->addChildWindow(other); }, false, sameSize,
       true},
      {"a higher level", [](const auto&, const auto& other) { other->setLevel(3); }, false, sameSize, true},
      {"smaller in both sides", [](const auto&, const auto&) {}, false, {{450, 350}, {100, 80}}, true},
      {"same size and level", [](const auto&, const auto&) {}, false, sameSize, false},
      {"smaller in width only", [](const auto&, const auto&) {}, false, {{350, 250}, {300, 300}}, false},
      {"a lower level", [](const auto&, const auto& other) { other->setLevel(-1); }, false, sameSize, false},
      {"hidden", [](const auto&, const auto& other) { other->orderOut(); }, false, {{450, 350}, {100, 80}}, false},
      {"the store-capture backdrop", [](const auto&, const auto& other) { other->setLevel(3); }, true, sameSize, false},
  };
  for (const auto& test : cases) {
    // The captured window is shown first, so the other one is in front of it. Being in front is
    // therefore not what gets a window drawn.
    auto main = show(captured);
    auto other = test.backdrop ? show<CaptureBackdropWindow>(test.frame) : show(test.frame);
    onMain([&] { test.arrange(main, other); });
    auto image = compose(main, kWindowPadding);
    auto value = pixelAt(*image, probeX, probeY).red;
    // A drawn window darkens the probe by more than 20; otherwise it must stay within 2 of the
    // reference.
    if (test.drawn) {
      EXPECT_LT(value, plain - 20) << test.name;
    } else {
      EXPECT_NEAR(value, plain, 2) << test.name;
    }
    // Both are hidden, so the next case has just its own pair on the screen.
    onMain([&] {
      main->orderOut();
      other->orderOut();
    });
  }
}

TEST_F(UiTestingCaptureTest, TheOverlayNamesPaintTheToastTheAlertOrNothing) {
  start();
  auto window = show({{100, 100}, {400, 300}});
  // On the 1300 × 1060 canvas at scale 2: the toast's red dot is centred at
  // (517, 530); the alert's box starts at x 290, left of the toast.
  auto toastAt = [](const CGImage& image) {
    auto pixel = pixelAt(image, 517, 530);
    return pixel.red - pixel.green > 150;
  };
  // Ten pixels inside the box's left edge. The bare light card is far brighter there than the
  // alert's dark box.
  auto alertAt = [](const CGImage& image) { return pixelAt(image, 290 + 10, 530).red < 60; };
  auto plain = compose(window, kWindowPadding);
  struct Case {
    std::optional<std::string> name;
    bool toast;
    bool alert;
  };
  // The names with an ending paint the same kind of overlay as the short ones. "Alert" shows that
  // case matters, and "toast" that a part of a name is not enough.
  const std::vector<Case> cases = {
      {"toast-failure", true, false}, {"toast-failure-network", true, false},
      {"alert", false, true},         {"alert-default", false, true},
      {"Alert", false, false},        {"toast", false, false},
      {std::nullopt, false, false},
  };
  for (const auto& test : cases) {
    auto image = compose(window, kWindowPadding, test.name);
    auto label = test.name.value_or("(none)");
    EXPECT_EQ(toastAt(*image), test.toast) << label;
    EXPECT_EQ(alertAt(*image), test.alert) << label;
    if (!test.toast && !test.alert) {
      // Comparing the whole image rules out a faint trace away from the two probes. It also
      // requires that composing the same window twice gives the same bytes.
      EXPECT_EQ(image->pixels(), plain->pixels()) << label;
    }
  }
}

TEST_F(UiTestingCaptureTest, TheAlertsSecondButtonIsARedDeleteUnlessTheNameSaysDefault) {
  start();
  auto window = show({{100, 100}, {400, 300}});
  // The second button on the 1300 × 1060 canvas at scale 2.
  auto reddest = [](const CGImage& image) {
    int most = 0;
    for (std::int64_t x = 650 + 8; x < 650 + 8 + 2 * 164; ++x) {
      for (std::int64_t y = 388 + 28; y < 388 + 28 + 68; ++y) {
        auto pixel = pixelAt(image, x, y);
        most = std::max(most, pixel.red - pixel.green);
      }
    }
    return most;
  };
  // The limits are far apart: clearly red for the plain name, almost no red for the one that says
  // default.
  EXPECT_GT(reddest(*compose(window, kWindowPadding, "alert")), 100);
  EXPECT_LT(reddest(*compose(window, kWindowPadding, "alert-default")), 20);
}

TEST_F(UiTestingCaptureTest, AnOffCentreLauncherIsCentredAndSettlesACentredOneIsNotWaitedFor) {
  start();
  struct Case {
    double x;
    bool moves;
  };
  // The 2× screen is 1512 wide: floor(756 − 375) = 381.
  for (auto test : {Case{100, true}, Case{381, false}}) {
    auto launcher = show({{test.x, 300}, {750, 475}}, FrontendIdentifier::main);
    // Read right before and after the request, so the difference holds the settle and not the
    // showing of the window.
    auto before = time().continuous()->now();
    auto image = screenshot(R"({"windowId": "main"})");
    auto waited = time().continuous()->now() - before;
    ASSERT_NE(image, nullptr);
    // Read after the capture, so it also shows that a moved launcher is left centred and not put
    // back.
    EXPECT_EQ(onMain([&] { return launcher->frame().origin.x; }), 381);
    if (test.moves) {
      // The wait is there for a launcher that had to be moved. At 381 there is nothing to settle,
      // and the request must not pay for it.
      EXPECT_GE(waited, std::chrono::milliseconds(100));
    } else {
      EXPECT_LT(waited, std::chrono::milliseconds(100));
    }
    onMain([&] { launcher->orderOut(); });
  }
}

TEST_F(UiTestingCaptureTest, TheScreenshotIsA2000By1250Png) {
  start();
  // This window's own canvas is 1300 × 1060, so the size checked below comes from the stretching
  // at the end of the request.
  show({{100, 100}, {400, 300}}, FrontendIdentifier::settings);
  auto image = screenshot(R"({"windowId": "settings", "overlayName": "alert"})");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 2000);
  EXPECT_EQ(image->height(), 1250);
}

TEST_F(UiTestingCaptureTest, ANonZeroHudIsCapturedWhateverTheWindowIdAndAHiddenOneFails) {
  start();
  // No settings window: only the HUD can answer.
  auto hud = show<CaptureHUDWindow>({{500, 150}, {400, 100}});
  // A picture comes back although nothing is registered under "settings", so the HUD is looked for
  // before the identifier is used.
  EXPECT_NE(screenshot(R"({"windowId": "settings"})"), nullptr);
  onMain([&] { hud->orderOut(); });
  // The complaint is about visibility and not about a missing window: the hidden HUD is still the
  // one chosen.
  EXPECT_EQ(call("uiTesting.screenshot", R"({"windowId": "main"})").error,
            "Window wasn't visible when triggering capture");
}

TEST_F(UiTestingCaptureTest, AZeroSizedHudIsPassedOverForTheWindowId) {
  start();
  // One side of zero is enough to be passed over; the height is still 100.
  show<CaptureHUDWindow>({{500, 150}, {0, 100}});
  EXPECT_EQ(call("uiTesting.screenshot", R"({"windowId": "hud"})").error, "Failed to find window for hud");
  EXPECT_EQ(call("uiTesting.screenshot", R"({"windowId": "settings"})").error, "Failed to find window for settings");
  // The first two identifiers are known and have no window, while this one already fails in
  // decoding, before any window is looked for.
  EXPECT_EQ(call("uiTesting.screenshot", R"({"windowId": "bogus"})").error, "Failed to decode request");
}

TEST_F(UiTestingCaptureTest, ACanvasOverTheBitmapLimitIsRefusedOneOnItIsMade) {
  start();
  struct Case {
    double width;
    bool made;
  };
  // (width + 250) × 2 pixels: 3846 gives 8192, the limit; 3847 one past it.
  for (auto test : {Case{3846, true}, Case{3847, false}}) {
    auto window = show({{0, 100}, {test.width, 100}}, FrontendIdentifier::settings);
    auto reply = call("uiTesting.screenshot", R"({"windowId": "settings"})");
    if (test.made) {
      EXPECT_TRUE(reply.json.has_value()) << test.width << ": " << reply.error.value_or("");
    } else {
      EXPECT_EQ(reply.error, "Failed to create the window capture canvas") << test.width;
    }
    // Hidden before the next round registers its own window under the same identifier.
    onMain([&] { window->orderOut(); });
  }
}

TEST_F(UiTestingCaptureTest, AHugeContentSizeIsRefusedAsNoCanvasWithoutACrash) {
  start();
  show({{100, 100}, {400, 300}}, FrontendIdentifier::settings);
  // The resize itself is accepted; the refusal comes with the capture. A double of this size fits
  // no 64-bit integer, and converting it to one is undefined in C++, so the size has to be refused
  // before any such conversion.
  EXPECT_TRUE(call("uiTesting.resizeWindow", R"({"windowId": "settings", "width": 1e300, "height": 300})").json);
  EXPECT_EQ(call("uiTesting.screenshot", R"({"windowId": "settings"})").error,
            "Failed to create the window capture canvas");
}

TEST_F(UiTestingCaptureTest, AnImageIsStretchedOnlyWhenItsSizeDiffers) {
  start();
  auto same = CGImage::make(2000, 1250, std::vector<std::uint8_t>(std::size_t{2000} * 1250 * 4, 0));
  // Compares the pointers: an image that already has the size is handed back itself, without a
  // copy.
  EXPECT_EQ(AppWindowHandlers::resizeImage(same, 2000, 1250), same);
  auto small = CGImage::make(10, 10, std::vector<std::uint8_t>(std::size_t{10} * 10 * 4, 255));
  auto stretched = AppWindowHandlers::resizeImage(small, 2000, 1250);
  EXPECT_EQ(stretched->width(), 2000);
  EXPECT_EQ(stretched->height(), 1250);
  // A square becomes 2000 × 1250, so the sides are stretched separately. The opaque pixel near the
  // middle shows that the content was drawn and not just an empty canvas made.
  EXPECT_EQ(pixelAt(*stretched, 1000, 600).alpha, 255);
}

}  // namespace
}  // namespace tolvane::testing
