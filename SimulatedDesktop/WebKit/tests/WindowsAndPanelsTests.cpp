/*
 * Checks what a web view exchanges with its surroundings: windows opened by script, file choosers,
 * media capture, file drags, key presses and the visibility of its window. Requests from a page go
 * to one recording UI delegate, which the views made here share, opener and child alike, so a test
 * reads the outcome there or from the page by script. The panel tests put the view into a panel
 * and change the panel or the window server, then let the loop go idle before asking the page what
 * it noticed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSOpenPanel.hpp"
#include "AppKit/NSWindow.hpp"
#include "SimulatedDesktop/SimulatedWindowServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "WebKit/WKUserScript.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"

namespace SimulatedDesktop {
namespace {

using WebKit::ScriptValue;

// Opens windows through `makeView`, chooses files with an open panel,
// grants the camera only.
struct RecordingUIDelegate : WebKit::WKUIDelegate {
  // Left empty it makes the delegate return no view, which is how a test refuses a window.
  std::function<std::shared_ptr<WebKit::WKWebView>(std::shared_ptr<WebKit::WKWebViewConfiguration>)> makeView;
  std::vector<std::string> opened;
  // Filled in step with `captureMainFrames`: the same index in both describes the same request.
  std::vector<WebKit::WKSecurityOrigin> captureOrigins;
  std::vector<bool> captureMainFrames;
  int closed = 0;

  std::shared_ptr<WebKit::WKWebView> createWebViewWithConfiguration(
      WebKit::WKWebView&, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
      const WebKit::WKNavigationAction& action, const WebKit::WKWindowFeatures&) override {
    opened.push_back(action.request.url ? action.request.url->absoluteString() : "<none>");
    return makeView ? makeView(std::move(configuration)) : nullptr;
  }
  void webViewDidClose(WebKit::WKWebView&) override { ++closed; }
  void runOpenPanelWithParameters(
      WebKit::WKWebView&, const WebKit::WKOpenPanelParameters& parameters, const WebKit::WKFrameInfo&,
      std::function<void(std::optional<std::vector<Foundation::URL>>)> completion) override {
    auto panel = AppKit::NSOpenPanel::openPanel();
    // Copies the page's wishes onto the panel, so that the panels recorded as shown reveal what
    // the page asked for.
    panel->allowsMultipleSelection = parameters.allowsMultipleSelection;
    panel->canChooseDirectories = parameters.allowsDirectories;
    // The modal run returns with the answer, and the completion is called once on either path. A
    // cancel passes no list at all, which differs from an empty one.
    if (panel->runModal() == AppKit::NSModalResponseOK) {
      completion(panel->urls());
    } else {
      completion(std::nullopt);
    }
  }
  void requestMediaCapturePermissionForOrigin(WebKit::WKWebView&, const WebKit::WKSecurityOrigin& origin,
                                              const WebKit::WKFrameInfo& frame, WebKit::WKMediaCaptureType type,
                                              std::function<void(WebKit::WKPermissionDecision)> decide) override {
    captureOrigins.push_back(origin);
    captureMainFrames.push_back(frame.isMainFrame);
    // The type alone decides, not the origin or the frame; anything but the plain camera type is
    // denied.
    decide(type == WebKit::WKMediaCaptureType::camera ? WebKit::WKPermissionDecision::grant
                                                      : WebKit::WKPermissionDecision::deny);
  }
};

class WindowsAndPanelsTest : public testing::DesktopFixture {
 protected:
  // Set in the constructor, before a view exists; `load` takes its index.html from the same
  // folder.
  WindowsAndPanelsTest() { webContent().setFrontendRoot(TOLVANE_TEST_PAGES); }

  // Without an argument it makes a fresh configuration. For an opened window the offered one has
  // to be passed on, since WebKit ties the new view to its opener through it. The view gets the
  // shared delegate, so a child's close is counted in `ui_` as well.
  std::shared_ptr<WebKit::WKWebView> makeWebView(std::shared_ptr<WebKit::WKWebViewConfiguration> configuration = {}) {
    if (!configuration) configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
    auto view = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, configuration);
    view->setUIDelegate(ui_);
    return view;
  }

  void load(WebKit::WKWebView& view) {
    view.loadRequest(Foundation::URLRequest(
        Foundation::URL::fileURL((std::filesystem::path(TOLVANE_TEST_PAGES) / "index.html").string())));
    runUntilIdle();
  }

  std::shared_ptr<RecordingUIDelegate> ui_ = std::make_shared<RecordingUIDelegate>();
};

TEST_F(WindowsAndPanelsTest, AnOpenedWindowIsALiveWindowOfTheOpener) {
  auto opener = makeWebView();
  load(*opener);
  std::shared_ptr<WebKit::WKWebView> child;
  // Hands the same view to the engine and to the test, so the checks below look at the window the
  // opener's script holds.
  ui_->makeView = [this, &child](std::shared_ptr<WebKit::WKWebViewConfiguration> configuration) {
    child = makeWebView(std::move(configuration));
    return child;
  };
  // The opener uses the child's document in the same script that opens it, so the window has to be
  // usable as soon as `window.open` returns. The closing 0 gives the script a plain number as its
  // value.
  page(*opener).evaluateForTesting(
      "window.child = window.open('about:blank');"
      "window.child.document.body.appendChild(document.createElement('p'));"
      "window.child.marker = 'from opener'; 0");
  runUntilIdle();
  ASSERT_EQ(ui_->opened, (std::vector<std::string>{"about:blank"}));
  // Stops here if the delegate was never asked, before the null view would be used.
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->url());
  EXPECT_EQ(child->url()->absoluteString(), "about:blank");
  // JavaScript numbers come back as doubles, hence float64; the 1 is the paragraph the opener
  // appended.
  EXPECT_EQ(page(*child).evaluateForTesting("document.body.children.length").value,
            ScriptValue(CoreFoundation::Number::float64(1)));
  EXPECT_EQ(page(*child).evaluateForTesting("window.marker").value, ScriptValue("from opener"));
  EXPECT_EQ(page(*child).evaluateForTesting("window.opener === null").value, ScriptValue(false));
  // Closing from the page's side has to reach the delegate, exactly once.
  page(*child).closeWindow();
  EXPECT_EQ(ui_->closed, 1);
}

TEST_F(WindowsAndPanelsTest, AnOpenedWindowsEmptyDocumentRunsTheUserScriptsOnceForTheOpenerToUse) {
  auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
  // The script counts its own runs: one run leaves 1, a second would leave 2. It is limited to
  // main frames, and the child's document is one.
  configuration->userContentController()->addUserScript(std::make_shared<WebKit::WKUserScript>(
      "window.injected = (window.injected || 0) + 1; window.twice = (x) => 2 * x;",
      WebKit::WKUserScriptInjectionTime::atDocumentStart, true));
  auto opener = makeWebView(configuration);
  load(*opener);
  std::shared_ptr<WebKit::WKWebView> child;
  ui_->makeView = [this, &child](std::shared_ptr<WebKit::WKWebViewConfiguration> offered) {
    child = makeWebView(std::move(offered));
    return child;
  };
  // A query after "about:blank" still has to give an empty document with the scripts run in it.
  page(*opener).evaluateForTesting("window.child = window.open('about:blank?feature=hud&id=a'); 0");
  runUntilIdle();
  ASSERT_TRUE(child);
  EXPECT_EQ(page(*child).evaluateForTesting("window.injected").value, ScriptValue(CoreFoundation::Number::float64(1)));
  // Evaluated in the opener, so the function the script defined in the child is called across
  // windows: 2 * 21 = 42.
  EXPECT_EQ(page(*opener).evaluateForTesting("window.child.twice(21)").value,
            ScriptValue(CoreFoundation::Number::float64(42)));
}

TEST_F(WindowsAndPanelsTest, ARefusedWindowIsClosed) {
  auto opener = makeWebView();
  load(*opener);
  // `makeView` is not set in this test, so the delegate returns no view; the opener still gets a
  // window object, whose `closed` is true.
  page(*opener).evaluateForTesting("window.child = window.open('https://example.com/'); 0");
  runUntilIdle();
  EXPECT_EQ(ui_->opened, (std::vector<std::string>{"https://example.com/"}));
  EXPECT_EQ(page(*opener).evaluateForTesting("window.child.closed").value, ScriptValue(true));
}

TEST_F(WindowsAndPanelsTest, AFileChooserTakesTheOpenPanelsScriptedAnswer) {
  auto view = makeWebView();
  load(*view);
  // Answers are used up in the order they are queued, so the first chooser gets the two files and
  // the second the cancel. The first path has a space and UTF-8 bytes for an accented letter,
  // which must survive the way through file URLs. The hex escapes end where they should because
  // "s" and "." are no hex digits.
  openPanels().choose({"/tmp/a b/r\xC3\xA9sum\xC3\xA9.pdf", "/tmp/two.txt"});
  openPanels().cancel();
  EXPECT_EQ(page(*view).chooseFiles(true, false),
            (std::vector<std::string>{"/tmp/a b/r\xC3\xA9sum\xC3\xA9.pdf", "/tmp/two.txt"}));
  // The flags are multiple selection, then directories; the panels recorded below show them
  // arriving in that order.
  EXPECT_EQ(page(*view).chooseFiles(false, true), std::nullopt);
  ASSERT_EQ(openPanels().shown().size(), 2U);
  EXPECT_TRUE(openPanels().shown()[0].allowsMultipleSelection);
  EXPECT_FALSE(openPanels().shown()[0].canChooseDirectories);
  EXPECT_TRUE(openPanels().shown()[1].canChooseDirectories);
}

TEST_F(WindowsAndPanelsTest, MediaCaptureAsksTheUIDelegateWithTheFramesOrigin) {
  auto view = makeWebView();
  load(*view);
  auto controls = page(*view);
  EXPECT_EQ(controls.requestMediaCapture(WebKit::WKMediaCaptureType::camera, controls.mainFrame()), true);
  EXPECT_EQ(controls.requestMediaCapture(WebKit::WKMediaCaptureType::microphone, controls.subframe()), false);
  // A camera request from a foreign origin is granted as well, because the delegate looks at the
  // type alone; the point is the origin it is told.
  EXPECT_EQ(controls.requestMediaCapture(WebKit::WKMediaCaptureType::camera, testing::PageControls::foreignOrigin()),
            true);
  ASSERT_EQ(ui_->captureOrigins.size(), 3U);
  EXPECT_EQ(ui_->captureOrigins[0].protocol, "file");
  // The middle request came from the subframe. The foreign origin counts as a main frame.
  EXPECT_EQ(ui_->captureMainFrames, (std::vector<bool>{true, false, true}));
  // WebKit gives port 0 where the URL names none.
  EXPECT_EQ(ui_->captureOrigins[2], (WebKit::WKSecurityOrigin{"https", "example.com", 0}));
}

TEST_F(WindowsAndPanelsTest, TheEnginesOwnDropHandlingTakesFileDrags) {
  auto view = makeWebView();
  load(*view);
  auto controls = page(*view);
  EXPECT_EQ(controls.dragFilesIn({"/tmp/one.txt"}), AppKit::NSDragOperation::copy());
  EXPECT_TRUE(controls.dropFiles());
  // The drop above ended the first drag, so a new one is brought in before testing the way out.
  EXPECT_EQ(controls.dragFilesIn({"/tmp/one.txt"}), AppKit::NSDragOperation::copy());
  controls.dragFilesOut();
  // With the drag gone there is nothing to drop, and the page must not accept it.
  EXPECT_FALSE(controls.dropFiles());
}

TEST_F(WindowsAndPanelsTest, DraggedFilesReadBackAsFileURLs) {
  AppKit::NSDraggingInfo info;
  info.setDraggedURLs({Foundation::URL::fileURL("/tmp/a b.txt"), *Foundation::URL::fromString("https://example.com/")});
  // True asks for file URLs alone, which leaves one of the two; false below returns both.
  auto files = info.readURLObjects(true);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1U);
  // The cast needs the exact stored type or it throws. The path comes back decoded, with its
  // space.
  EXPECT_EQ(std::any_cast<Foundation::URL>((*files)[0]).path(), "/tmp/a b.txt");
  EXPECT_EQ(info.readURLObjects(false)->size(), 2U);
  // No URLs at all gives no list, not an empty one.
  EXPECT_FALSE(AppKit::NSDraggingInfo().readURLObjects(true));
}

// A web view in a non-activating panel of this process, over a frontmost
// editor: what a user does at the keyboard and to the windows reaches the
// page as it would in a browser.
class WebViewInAPanelTest : public WindowsAndPanelsTest {
 protected:
  // Sets up the desktop before the application is installed, then the panel and the view. The view
  // has to be the panel's content before it can become first responder, which is what brings key
  // presses to the page. The panel is left unshown, so a test begins with a hidden page.
  WebViewInAPanelTest() {
    seed(R"({
      "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
      "applications": [
        { "self": true, "name": "Tests", "activationPolicy": "accessory" },
        { "bundleIdentifier": "com.apple.TextEdit", "bundlePath": "/Applications/TextEdit.app", "name": "TextEdit",
          "windows": [ { "frame": { "x": 100, "y": 100, "width": 600, "height": 400 }, "title": "Untitled" } ] }
      ],
      "frontmost": "com.apple.TextEdit"
    })");
    server_ = installApplication();
    panel_ = std::make_shared<AppKit::NSPanel>(Foundation::CGRect{{800, 300}, {400, 300}}, "Launcher",
                                               AppKit::NSModalPanelWindowLevel);
    panel_->setStyleMask(AppKit::NSWindowStyleMask{0x8081});
    view_ = makeWebView();
    panel_->setContentView(view_);
    panel_->makeFirstResponder(view_);
    load(*view_);
  }

  std::shared_ptr<SimulatedWindowServer> server_;
  std::shared_ptr<AppKit::NSPanel> panel_;
  std::shared_ptr<WebKit::WKWebView> view_;
};

TEST_F(WebViewInAPanelTest, AKeyPressedWhileThePanelIsKeyRunsThePagesKeydownListener) {
  auto controls = page(*view_);
  // Checked for an error, because a listener that failed to install would look just like a key
  // press that got lost.
  ASSERT_FALSE(controls
                   .evaluateForTesting("window.keys = []; window.addEventListener('keydown', (event) => "
                                       "window.keys.push(event.key + ' ' + event.keyCode)); 0")
                   .error);
  // Key presses go to the key window, so this has to come before the press even though another
  // application is frontmost.
  panel_->makeKeyAndOrderFront();
  runUntilIdle();
  keyboard().press(53);
  runUntilIdle();
  auto keys = controls.evaluateForTesting("JSON.stringify(window.keys)");
  ASSERT_TRUE(keys.value);
  // The Mac's key code 53 is Escape, which the page has to see under the DOM's own numbering,
  // keyCode 27.
  EXPECT_EQ(*keys.value->get<std::string>(), R"(["Escape 27"])");
}

// What the page's document says of its visibility, as the launcher's
// check reads it, with how many visibility changes it heard.
std::string documentVisibility(testing::PageControls& controls) {
  auto outcome = controls.evaluateForTesting(
      "(document.visibilityState === 'visible' && !document.hidden ? 'visible' : 'hidden') + ' ' + "
      "(window.changes ?? 0)");
  return outcome.value && outcome.value->get<std::string>() ? *outcome.value->get<std::string>() : "<none>";
}

TEST_F(WebViewInAPanelTest, ThePageIsHiddenUntilItsWindowFirstShowsThenStaysVisibleUntilTheLatchIsDropped) {
  auto controls = page(*view_);
  ASSERT_FALSE(controls
                   .evaluateForTesting("document.addEventListener('visibilitychange', () => "
                                       "{ window.changes = (window.changes ?? 0) + 1; }); 0")
                   .error);
  EXPECT_EQ(documentVisibility(controls), "hidden 0");
  // Ordered in while transparent: the window shows to the window server.
  panel_->setAlphaValue(0);
  panel_->orderFrontRegardless();
  runUntilIdle();
  EXPECT_EQ(documentVisibility(controls), "visible 1");
  // Ordering out and in again leaves both state and count alone, so the latch suppresses the event
  // as well as the state.
  panel_->orderOut();
  runUntilIdle();
  EXPECT_EQ(documentVisibility(controls), "visible 1");
  panel_->orderFront();
  runUntilIdle();
  EXPECT_EQ(documentVisibility(controls), "visible 1");

  // Without the latch the page follows its window both ways.
  controls.dropVisibilityLatch();
  EXPECT_EQ(documentVisibility(controls), "visible 1");
  panel_->orderOut();
  runUntilIdle();
  EXPECT_EQ(documentVisibility(controls), "hidden 2");
  panel_->orderFront();
  runUntilIdle();
  EXPECT_EQ(documentVisibility(controls), "visible 3");
  // Here the latch is dropped after the order out and before the loop runs, and the page still
  // ends hidden, with the fourth change.
  panel_->orderOut();
  controls.dropVisibilityLatch();
  runUntilIdle();
  EXPECT_EQ(documentVisibility(controls), "hidden 4");
}

TEST_F(WebViewInAPanelTest, AWindowThatNeverShowsToTheWindowServerLeavesItsPageHidden) {
  auto controls = page(*view_);
  // Splits two notions of visible: the panel reports itself visible, yet the page follows the
  // window server and stays hidden.
  screens().setOcclusionPolicy(OcclusionPolicy{OcclusionPolicy::Kind::never});
  panel_->makeKeyAndOrderFront();
  runUntilIdle();
  EXPECT_TRUE(panel_->isVisible());
  EXPECT_EQ(documentVisibility(controls), "hidden 0");
  // Once the window server says it shows, the page is visible; without
  // the latch, a web view taken out of its window is hidden.
  screens().setOcclusionPolicy(OcclusionPolicy{});
  panel_->orderFront();
  runUntilIdle();
  // The count stays 0 in this test because no listener was installed; the state alone matters.
  EXPECT_EQ(documentVisibility(controls), "visible 0");
  controls.dropVisibilityLatch();
  // `view_` still owns the web view, so its page lives on and can be asked after the panel lets go
  // of it.
  panel_->setContentView(nullptr);
  runUntilIdle();
  EXPECT_EQ(documentVisibility(controls), "hidden 0");
}

}  // namespace
}  // namespace SimulatedDesktop
