/*
 * Puts a web view through native file drags, wheel events, context menus and the developer tools
 * action, and checks what leaves it. Page messages are read from the requests that the fixture's
 * dispatcher records, the rest from return values, menu titles, a recording responder and the list
 * of opened URLs. Messages, wheel events and page loads take effect in a later turn, so a test
 * acts first, calls runUntilIdle and then looks at the result. Drag calls follow the order AppKit
 * uses: entered, updated, then perform or exited.
 */
#include <gtest/gtest.h>

#include "AppKit/NSDraggingInfo.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSMenu.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView+FileURLs.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewConfiguration.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewContextMenu.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {
namespace {

// Records the scroll-wheel events that reach the end of the chain.
class ScrollRecorder final : public AppKit::NSResponder {
 public:
  // Keeps just the event's characters, which the scroll test uses as labels to tell one event from
  // the next.
  void scrollWheel(const AppKit::NSEvent& event) override { received.push_back(event.characters); }
  std::vector<std::string> received;
};

class WebViewInteractionTests : public WebViewHostFixture {
 protected:
  // The drag events the pages got, as "<name> <data>" with plain slashes.
  std::vector<std::string> dragEvents() const {
    // Built afresh from the dispatcher's requests at each call, so it covers all views of the test
    // and must be read after runUntilIdle.
    std::vector<std::string> events;
    for (const auto& request : dispatcher_->requests()) {
      if (request.method != "general.dispatchNativeEvent") continue;
      auto data = request.data.value_or("");
      // Escaped slashes arrive as a backslash and a slash. Erasing one character at the match
      // leaves the slash in that place, and the search resumes there, so "\/tmp\/a" becomes
      // "/tmp/a".
      for (auto at = data.find("\\/"); at != std::string::npos; at = data.find("\\/", at)) data.erase(at, 1);
      events.push_back(data);
    }
    return events;
  }
  // The declared type stays public.file-url whatever is passed in, so a drag of a web address
  // differs from a file drag by its URLs alone.
  AppKit::NSDraggingInfo drag(std::vector<Foundation::URL> urls) {
    AppKit::NSDraggingInfo info({10, 10}, AppKit::NSDragOperation::copy(), {"public.file-url"});
    info.setDraggedURLs(std::move(urls));
    return info;
  }
  // Passing nullopt makes an item without an identifier, which the menu tests use for an entry
  // that must be left alone.
  std::shared_ptr<AppKit::NSMenuItem> item(std::string title, std::optional<std::string> identifier) {
    auto made = std::make_shared<AppKit::NSMenuItem>(std::move(title));
    made->setIdentifier(std::move(identifier));
    return made;
  }
  std::vector<std::string> titles(const AppKit::NSMenu& menu) {
    std::vector<std::string> all;
    for (const auto& entry : menu.items()) all.push_back(entry->title());
    return all;
  }
};

// --- Native file drags -----------------------------------------------------------------------------

TEST_F(WebViewInteractionTests, twoDroppedFilesReachThePageAsPlainPaths) {
  auto view = makeController(FrontendIdentifier::ai, [](WebViewController::Options& options) {
                options.enableDragAndDrop = true;
              })->webView();
  // The space and the non-ASCII letter are there to show that the page gets decoded paths, not the
  // percent-encoded form a file URL has.
  auto info = drag({Foundation::URL::fileURL("/tmp/a b.txt"), Foundation::URL::fileURL("/tmp/\u00fcber.txt")});
  EXPECT_EQ(view->draggingEntered(info), AppKit::NSDragOperation::copy());
  EXPECT_TRUE(view->isHandlingFileDrag());
  EXPECT_EQ(view->draggingUpdated(info), AppKit::NSDragOperation::copy());
  EXPECT_TRUE(view->performDragOperation(info));
  // The flag covers the span from entering to the drop; performing the drop has to clear it, or
  // the view would still count as being in a drag.
  EXPECT_FALSE(view->isHandlingFileDrag());
  runUntilIdle();
  // Three drag calls give two messages: draggingUpdated only answers with the operation and tells
  // the page nothing. The enter message has no data; the paths come with the drop, in the order
  // they were dragged.
  EXPECT_EQ(dragEvents(), (std::vector<std::string>{
                              R"({"domain":"drag-and-drop","name":"drag-enter"})",
                              "{\"domain\":\"drag-and-drop\",\"name\":\"drop\",\"data\":{\"filePaths\":[\"/tmp/a "
                              "b.txt\",\"/tmp/\u00fcber.txt\"]}}",
                          }));
}

TEST_F(WebViewInteractionTests, aFileDraggedInAndOutTellsEnterThenExit) {
  auto view = makeController(FrontendIdentifier::ai, [](WebViewController::Options& options) {
                options.enableDragAndDrop = true;
              })->webView();
  auto info = drag({Foundation::URL::fileURL("/tmp/a.txt")});
  view->draggingEntered(info);
  // Leaving ends the drag without a drop, so the page hears of an exit and no file path is ever
  // sent.
  view->draggingExited(&info);
  runUntilIdle();
  EXPECT_EQ(dragEvents(), (std::vector<std::string>{R"({"domain":"drag-and-drop","name":"drag-enter"})",
                                                    R"({"domain":"drag-and-drop","name":"drag-exit"})"}));
}

TEST_F(WebViewInteractionTests, aDragWithoutFilesIsTheEnginesOwn) {
  auto view = makeController(FrontendIdentifier::ai, [](WebViewController::Options& options) {
                options.enableDragAndDrop = true;
              })->webView();
  // The literal must parse, since the optional is dereferenced directly.
  auto info = drag({*Foundation::URL::fromString("https://example.com/")});
  view->draggingEntered(info);
  EXPECT_FALSE(view->isHandlingFileDrag());
  // The drop is performed too, to show that a drag not taken on at entry stays silent to its end.
  view->performDragOperation(info);
  runUntilIdle();
  EXPECT_TRUE(dragEvents().empty());
}

TEST_F(WebViewInteractionTests, theBrowsersOwnDropSendsNothingAndNeitherModeRefusesTheDrag) {
  auto feedback = makeController(FrontendIdentifier::feedback, [](WebViewController::Options& options) {
                    options.allowBrowserFileDrop = true;
                  })->webView();
  // One drag info serves both views, and both report to the same dispatcher, so the single check
  // for no events at the end covers the two of them.
  auto info = drag({Foundation::URL::fileURL("/tmp/a.txt")});
  feedback->draggingEntered(info);
  feedback->performDragOperation(info);
  // With neither drop option set, the view answers none to entering and updating and returns false
  // for the drop.
  auto plain = makeController(FrontendIdentifier::settings)->webView();
  EXPECT_EQ(plain->draggingEntered(info), AppKit::NSDragOperation::none());
  EXPECT_EQ(plain->draggingUpdated(info), AppKit::NSDragOperation::none());
  EXPECT_FALSE(plain->performDragOperation(info));
  runUntilIdle();
  EXPECT_TRUE(dragEvents().empty());
}

TEST_F(WebViewInteractionTests, fileURLsAreGivenOnlyWhenEveryValueIsAURL) {
  auto url = Foundation::URL::fileURL("/tmp/a");
  EXPECT_EQ(fileURLs({std::any(url), std::any(url)}), (std::vector<Foundation::URL>{url, url}));
  // One value of another type voids the whole list; the valid URL beside it is not returned alone.
  // An empty list counts as all URLs and gives an empty vector, not nullopt.
  EXPECT_EQ(fileURLs({std::any(url), std::any(std::string("/tmp/b"))}), std::nullopt);
  EXPECT_EQ(fileURLs({}), std::vector<Foundation::URL>{});
}

// --- Scrolling, the context menu, the developer tools ----------------------------------------------------

TEST_F(WebViewInteractionTests, scrollWheelEventsArriveInOrderOneTurnLater) {
  auto view = makeController(FrontendIdentifier::main)->webView();
  auto recorder = std::make_shared<ScrollRecorder>();
  view->setNextResponder(recorder);
  // Key events serve here as carriers of a label, because the view passes the event on without
  // looking at its kind.
  view->scrollWheel(AppKit::NSEvent::keyDown("first", {}));
  view->scrollWheel(AppKit::NSEvent::keyDown("second", {}));
  // Nothing may reach the next responder inside the scrollWheel call itself; delivery needs the
  // later turn that runUntilIdle provides.
  EXPECT_TRUE(recorder->received.empty());
  runUntilIdle();
  EXPECT_EQ(recorder->received, (std::vector<std::string>{"first", "second"}));
}

TEST_F(WebViewInteractionTests, aNonInspectablePagesMenuLosesTheInspectAndReloadItems) {
  // The production flavor is what makes the page non-inspectable, and it has to be in the services
  // before the controller is made.
  setServices([](WebViewHostServices& services) { services.buildFlavor = BuildFlavor::production; });
  auto view = makeController(FrontendIdentifier::main)->webView();
  auto menu = std::make_shared<AppKit::NSMenu>();
  menu->addItem(item("Copy", std::nullopt));
  menu->addItem(item("Copy Link with Highlight", std::string(kCopyLinkWithHighlightMenuItem)));
  menu->addItem(item("Reload", std::string(kReloadMenuItem)));
  menu->addItem(item("Inspect Element", std::string(kInspectElementMenuItem)));
  menu->addItem(item("Reload Again", std::string(kReloadMenuItem)));
  // Of the five items, the highlight link, the first Reload and Inspect Element are removed.
  // "Copy" has no identifier and stays, and "Reload Again" stays although it shares the identifier
  // of the removed Reload.
  view->willOpenMenu(menu, AppKit::NSEvent::mouseDown());
  // Only the first item of each identifier goes.
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Copy", "Reload Again"}));
}

TEST_F(WebViewInteractionTests, anInspectablePagesMenuEndsWithTheDeveloperTools) {
  auto view = makeController(FrontendIdentifier::main)->webView();
  // Inspectability comes from the fixture's default services; if that changed, the expected menu
  // below would no longer apply, so the test stops here.
  ASSERT_TRUE(view->isInspectable());
  auto menu = std::make_shared<AppKit::NSMenu>();
  menu->addItem(item("Reload", std::string(kReloadMenuItem)));
  menu->addItem(item("Inspect Element", std::string(kInspectElementMenuItem)));
  view->willOpenMenu(menu, AppKit::NSEvent::mouseDown());
  ASSERT_EQ(titles(*menu), (std::vector<std::string>{"Reload", "Inspect Element", "Open ZUKT"}));
  auto tools = menu->items().back();
  // The same action name is passed to performAction in the last test, which ties the menu item to
  // the code that opens the tools.
  EXPECT_EQ(tools->action(), "openZUKT");
  EXPECT_EQ(tools->target(), view);
  EXPECT_TRUE(tools->keyEquivalent().empty());
}

TEST_F(WebViewInteractionTests, theDeveloperToolsItemShowsTheHammerSymbol) {
  auto view = makeController(FrontendIdentifier::main)->webView();
  auto menu = std::make_shared<AppKit::NSMenu>();
  view->willOpenMenu(menu, AppKit::NSEvent::mouseDown());
  // The menu started empty, so its last item can only be one that willOpenMenu added. Calling
  // back() on an empty list is undefined, hence the assertion.
  ASSERT_FALSE(menu->items().empty());
  const auto& image = menu->items().back()->image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->symbolName(), "hammer");
}

TEST_F(WebViewInteractionTests, theDeveloperToolsOpenAtTheSameHostWithoutQueryOrFragment) {
  // Made directly, without a controller, so that the test chooses the address the view loads.
  auto view = WebView::make(FrontendIdentifier::main, std::make_shared<WebViewConfiguration>(), time().continuous());
  view->loadRequest(Foundation::URLRequest(*Foundation::URL::fromString("http://localhost:3000/app/main?x=1#top")));
  runUntilIdle();
  ASSERT_TRUE(view->url());
  EXPECT_TRUE(view->performAction("openZUKT", {}));
  // Scheme, host and port are kept while path, query and fragment are replaced:
  // "/app/main?x=1#top" becomes "/__devtools".
  EXPECT_EQ(openedURLs(), std::vector<std::string>{"http://localhost:3000/__devtools"});
  // Without an address nothing opens.
  auto blank = WebView::make(FrontendIdentifier::main, std::make_shared<WebViewConfiguration>(), time().continuous());
  // This view never loaded anything. The list of opened URLs still holds the entry from above, so
  // an unchanged size of 1 proves that nothing was added.
  blank->openZUKT();
  EXPECT_EQ(openedURLs().size(), 1U);
}

}  // namespace
}  // namespace tolvane::testing
