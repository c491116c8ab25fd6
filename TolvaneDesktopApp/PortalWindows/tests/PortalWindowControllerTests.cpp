/*
 * Drives the portal controller from the page's side and checks the windows that result. `open`
 * hands a URL to the controller as a window-opening call and returns the portal's web view, or
 * null when the controller refuses. `post` finds the handler registered on the opener's
 * configuration and delivers a message as if the given view had sent it, so the sending view
 * decides which portal is affected. Most windows start transparent and are revealed by their first
 * valid `resizeWindow` message. Both helpers run the queue until idle, and steps that depend on
 * time use `runFor`.
 */
#include "TolvaneDesktopApp/PortalWindows/PortalWindowController.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "PortalWindowControllerTestSupport.hpp"
#include "TolvaneDesktopApp/PortalWindows/DialogWindow.hpp"
#include "WebKit/WKUserScript.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using PortalWindows::DialogWindow;
using PortalWindows::DictationHUDWindow;
using PortalWindows::FocusSessionPanelWindow;
using PortalWindows::HUDWindow;
using PortalWindows::PerformanceHUDWindow;
using PortalWindows::Popover;
using PortalWindows::PortalWindow;
using Controller = PortalWindows::PortalWindowController;
using Foundation::CGRect;
using Dictionary = WebKit::ScriptValue::Dictionary;
using CoreFoundation::Number;

// Adds nothing to the shared fixture; it gives the tests of this suite their name.
class PortalWindowControllerTests : public PortalWindowControllerFixture {};

TEST_F(PortalWindowControllerTests, thePortalURLNamesTheKindAndTheHUDTakesTheMouseOnlyForInteractiveTrue) {
  struct Row {
    const char* url;
    bool window;
    bool interactive;
  };
  // A portal needs both a known `feature`, matched with its case, and an `id`. `interactive`
  // counts just for the exact text "true", after percent-decoding: "tru%65" becomes "true". When a
  // name is repeated the first item is used, so `interactive=false&interactive=true` stays passive
  // and `feature=hud&feature=alert` makes a HUD.
  const Row rows[] = {
      {"about:blank", false, false},
      {"about:blank?feature=hud", false, false},
      {"about:blank?id=a", false, false},
      {"about:blank?feature&id=a", false, false},
      {"about:blank?feature=sheet&id=a", false, false},
      {"about:blank?feature=HUD&id=a", false, false},
      {"about:blank?feature=hud&id=a", true, false},
      {"about:blank?feature=hud&id=a&interactive=true", true, true},
      {"about:blank?feature=hud&id=a&interactive=TRUE", true, false},
      {"about:blank?feature=hud&id=a&interactive=1", true, false},
      {"about:blank?feature=hud&id=a&interactive", true, false},
      {"about:blank?feature=hud&id=a&interactive=false&interactive=true", true, false},
      {"about:blank?feature=hud&feature=alert&id=a&interactive=tru%65", true, true},
  };
  for (const auto& row : rows) {
    auto view = open(row.url);
    EXPECT_EQ(view != nullptr, row.window) << row.url;
    // For a refused URL the null view was the whole check.
    if (!view) continue;
    auto window = windowOf<HUDWindow>(view);
    ASSERT_NE(window, nullptr) << row.url;
    onMain([&] {
      EXPECT_EQ(window->interactive(), row.interactive) << row.url;
      // Interactivity is one setting seen from two sides: a passive HUD lets mouse events pass
      // through and asks for no movement events, an interactive one does the reverse.
      EXPECT_EQ(window->ignoresMouseEvents(), !row.interactive) << row.url;
      EXPECT_EQ(window->acceptsMouseMovedEvents(), row.interactive) << row.url;
      EXPECT_EQ(window->id(), "a");
      EXPECT_EQ(window->level(), 101);
      EXPECT_EQ(window->collectionBehavior().rawValue, 73U);
      EXPECT_TRUE(window->isVisible());
      // Visible and transparent at once: the window is already on screen, but nothing can be seen
      // until the page has reported its size.
      EXPECT_EQ(window->alphaValue(), 0);
      EXPECT_FALSE(view->drawsBackground());
      EXPECT_EQ(controller_->portalWindows().count(window), 1U);
    });
  }
}

TEST_F(PortalWindowControllerTests, theParentIsTheVisiblePortalWithTheHighestNumberElseTheHighestElseTheRequester) {
  auto first = open("about:blank?feature=hud&id=p");
  auto second = open("about:blank?feature=hud&id=p");
  auto third = open("about:blank?feature=hud&id=p");
  // The windows opened here carry the identifier `c`, so they never become candidates for `p` and
  // do not disturb the later lookups.
  auto parentOf = [&](const std::string& url) {
    auto window = windowOf(open(url));
    return onMain([&] { return window ? window->parentWebView() : nullptr; });
  };
  auto firstWindow = windowOf(first);
  auto secondWindow = windowOf(second);
  auto thirdWindow = windowOf(third);
  // Numbers grow in making order; the third is hidden.
  onMain([&] { thirdWindow->orderOut(); });
  // The third has the highest number but is hidden, so visibility is weighed before the number and
  // the second is chosen.
  EXPECT_EQ(parentOf("about:blank?feature=hud&id=c&parentId=p"), second);
  // No visible one: the highest number among the hidden.
  onMain([&] {
    firstWindow->orderOut();
    secondWindow->orderOut();
  });
  EXPECT_EQ(parentOf("about:blank?feature=hud&id=c&parentId=p"), third);
  // An animate-out orders out without closing: still a candidate, chosen
  // only when no visible portal has the identifier.
  post(first, "resizeWindow", sizeBody(Number::int64(300), Number::int64(80)));
  post(first, "animateOut", Dictionary{});
  // Long enough for the animation to finish, since the window is ordered out at its end and not
  // when the message arrives.
  runFor(2s);
  EXPECT_FALSE(onMain([&] { return firstWindow->isVisible(); }));
  // The first was the last one on screen, yet the third still wins: among hidden windows the
  // number decides, not how recently they were shown.
  EXPECT_EQ(parentOf("about:blank?feature=hud&id=c&parentId=p"), third);
  // One visible window is enough to turn the choice back to it, even with a higher number hidden.
  onMain([&] { secondWindow->orderFrontRegardless(); });
  EXPECT_EQ(parentOf("about:blank?feature=hud&id=c&parentId=p"), second);
  // Empty or unmatched: the requester.
  EXPECT_EQ(parentOf("about:blank?feature=hud&id=c&parentId="), opener_);
  EXPECT_EQ(parentOf("about:blank?feature=hud&id=c&parentId=nobody"), opener_);
  EXPECT_EQ(parentOf("about:blank?feature=hud&id=c"), opener_);
}

TEST_F(PortalWindowControllerTests, theSevenUserScriptsAreTheGoldenTextsInTableOrderForMainFramesAtDocumentStart) {
  // The texts are compared character by character, line breaks and indentation included, so a
  // change of layout in a script fails here too. The first of each pair is the handler's name,
  // which need not be the name of the page function: `resizeWindow` replaces `window.resizeTo`.
  const std::vector<std::pair<std::string, std::string>> golden = {
      {"resizeWindow",
       "window.resizeTo = function(width, height) {\n  window.webkit.messageHandlers.resizeWindow.postMessage({\n    "
       "width: width,\n    height: height\n  });\n};"},
      {"animateOut",
       "window.animateOut = function() {\n  window.webkit.messageHandlers.animateOut.postMessage({});\n};"},
      {"cancelAnimateOut",
       "window.cancelAnimateOut = function() {\n  "
       "window.webkit.messageHandlers.cancelAnimateOut.postMessage({});\n};"},
      {"makeKey", "window.makeKey = function() {\n  window.webkit.messageHandlers.makeKey.postMessage({});\n};"},
      {"bounce", "window.bounce = function() {\n  window.webkit.messageHandlers.bounce.postMessage({});\n};"},
      {"startDrag",
       "window.startDrag = function(x, y) {\n  window.webkit.messageHandlers.startDrag.postMessage({\n    x: x,\n    "
       "y: y\n  });\n};"},
      {"resetPosition",
       "window.resetPosition = function() {\n  window.webkit.messageHandlers.resetPosition.postMessage({});\n};"},
  };
  onMain([&] {
    // The fixture's controller has installed its scripts on the opener's own configuration, so
    // they are read from there.
    const auto& content = opener_->configuration()->userContentController();
    const auto& scripts = content->userScripts();
    // Stops the test on a different count, because the loop indexes the scripts by the golden
    // list.
    ASSERT_EQ(scripts.size(), golden.size());
    for (std::size_t index = 0; index < golden.size(); ++index) {
      EXPECT_EQ(scripts[index]->source(), golden[index].second) << golden[index].first;
      EXPECT_TRUE(scripts[index]->isForMainFrameOnly());
      EXPECT_EQ(scripts[index]->injectionTime(), WebKit::WKUserScriptInjectionTime::atDocumentStart);
      EXPECT_NE(content->registration(golden[index].first, WebKit::WKContentWorld::page()), nullptr);
      // The way back from text to name yields an optional, and it is dereferenced two lines
      // further down.
      auto name = Controller::scriptMessageName(golden[index].first);
      ASSERT_TRUE(name);
      EXPECT_EQ(Controller::userScriptSource(*name), golden[index].second);
    }
    // `resizeTo` is what the page calls, not a handler, so it must not be taken for a message
    // name.
    EXPECT_FALSE(Controller::scriptMessageName("resizeTo"));
  });
}

TEST_F(PortalWindowControllerTests, aSecondControllerTakesTheNamesOverAndAReleasedOneDropsMessages) {
  auto view = open("about:blank?feature=hud&id=h");
  auto window = windowOf(view);
  // Made on the same opener, so both controllers use the same handler names in one content
  // controller. The fixture's other settings are left at their defaults, as no launcher screen or
  // clock is needed here.
  auto second = onMain([&] { return Controller::make(opener_); });
  controller_.reset();
  second.reset();
  // `post` fails if the name has no handler, so the registration has to outlive both controllers.
  // What is checked is that the handler then does nothing: the window stays transparent and
  // without a frame.
  post(view, "resizeWindow", sizeBody(Number::int64(300), Number::int64(80)));
  onMain([&] {
    EXPECT_EQ(window->alphaValue(), 0);
    EXPECT_EQ(window->frame(), CGRect{});
  });
}

TEST_F(PortalWindowControllerTests, resizeSizesAndShowsTheHUDButAnyBodyThatIsNotTwoNumbersChangesNothing) {
  auto view = open("about:blank?feature=hud&id=h");
  auto window = windowOf(view);
  // Covers a number given as text, a boolean, a missing height, values that are not finite, and an
  // array in place of a dictionary. A boolean must not pass as a number. After each one the HUD is
  // still transparent and has an empty frame, so a bad body does not even reveal it.
  const WebKit::ScriptValue ignored[] = {
      sizeBody("300", Number::int64(80)),
      sizeBody(Number::int64(300), true),
      Dictionary{{"width", Number::int64(300)}},
      sizeBody(Number::float64(std::numeric_limits<double>::quiet_NaN()), Number::int64(80)),
      sizeBody(Number::float64(std::numeric_limits<double>::infinity()), Number::int64(80)),
      WebKit::ScriptValue::Array{Number::int64(300), Number::int64(80)},
  };
  for (const auto& body : ignored) {
    post(view, "resizeWindow", body);
    onMain([&] {
      EXPECT_EQ(window->alphaValue(), 0);
      EXPECT_EQ(window->frame(), CGRect{});
    });
  }
  // An integer and a floating-point value may be mixed. The HUD is centred across the first
  // screen: (1512 - 300) / 2 = 606.
  post(view, "resizeWindow", sizeBody(Number::int64(300), Number::float64(80)));
  onMain([&] {
    EXPECT_EQ(window->alphaValue(), 1);
    EXPECT_EQ(window->frame(), (CGRect{{606, 150}, {300, 80}}));
  });
}

TEST_F(PortalWindowControllerTests, aPageThatIsNoPortalIsIgnored) {
  auto before = onMain([&] { return host_->frame(); });
  // The page that opens portals shares its handlers with them, so its own messages arrive in the
  // same place and have to be told apart by the sending view.
  post(opener_, "resizeWindow", sizeBody(Number::int64(300), Number::int64(80)));
  // Built on the opener's configuration but never opened through the controller: sharing the
  // handlers does not make a view a portal.
  auto loose = makeWebView(opener_->configuration());
  post(loose, "makeKey", Dictionary{});
  onMain([&] { EXPECT_EQ(host_->frame(), before); });
  EXPECT_EQ(keyWindow(), host_);
}

TEST_F(PortalWindowControllerTests, makeKeyToAKindThatCannotBeKeyLeavesTheKeyWindowAndTheHUDsReportIsByKind) {
  auto hud = open("about:blank?feature=hud&id=h");
  post(hud, "makeKey", Dictionary{});
  EXPECT_EQ(keyWindow(), host_);
  auto plain = windowOf(hud);
  auto interactive = windowOf(open("about:blank?feature=hud&id=i&interactive=true"));
  // Two different questions are kept apart here. The application's key window stays the host,
  // while a window's own `isKeyWindow` answers by its kind: false for a passive HUD, true for an
  // interactive one that never took the key state.
  onMain([&] {
    EXPECT_FALSE(plain->isKeyWindow());
    EXPECT_TRUE(interactive->isKeyWindow());
  });
  auto dictation = open("about:blank?feature=dictation-hud&id=d");
  // The size reveals the dictation HUD without taking the key state from the host, although the
  // HUD reports itself as key. It is centred like the plain one: (1512 - 200) / 2 = 656.
  post(dictation, "resizeWindow", sizeBody(Number::int64(200), Number::int64(40)));
  EXPECT_EQ(keyWindow(), host_);
  auto window = windowOf<DictationHUDWindow>(dictation);
  ASSERT_NE(window, nullptr);
  onMain([&] {
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->frame(), (CGRect{{656, 150}, {200, 40}}));
  });
}

TEST_F(PortalWindowControllerTests, theFocusPanelAndThePerformanceHUDComeWithTheirSettingsAndReportThemselvesKey) {
  // Set before the portals are opened, so that the performance HUD can be compared with it below:
  // it is expected to have the same value, 1, as the window it belongs to.
  onMain([&] { host_->setCollectionBehavior(AppKit::NSWindowCollectionBehavior{1}); });
  auto panelView = open("about:blank?feature=focus-panel&id=f");
  auto panel = windowOf<FocusSessionPanelWindow>(panelView);
  ASSERT_NE(panel, nullptr);
  auto hud = windowOf<PerformanceHUDWindow>(open("about:blank?feature=performance-hud&id=p"));
  ASSERT_NE(hud, nullptr);
  onMain([&] {
    EXPECT_EQ(panel->level(), AppKit::NSPopUpMenuWindowLevel);
    EXPECT_EQ(panel->collectionBehavior().rawValue, 262473U);
    EXPECT_TRUE(panel->isMovable());
    EXPECT_EQ(panel->frameAutosaveName(), "focus-session-panel-window");
    ASSERT_NE(panel->trackingArea(), nullptr);
    EXPECT_EQ(panel->trackingArea()->options().rawValue, 641U);
    EXPECT_EQ(panel->trackingArea()->owner(), panel);
    // The list holds exactly the panel's own area, so setting it up left no second one behind.
    EXPECT_EQ(panel->contentView()->trackingAreas(),
              (std::vector<std::shared_ptr<AppKit::NSTrackingArea>>{panel->trackingArea()}));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->alphaValue(), 0);
    EXPECT_EQ(hud->level(), AppKit::NSPopUpMenuWindowLevel);
    // The HUD is a child of the window that holds the requesting page, and that is also why it is
    // visible at once.
    EXPECT_EQ(hud->parentWindow(), host_);
    EXPECT_EQ(hud->collectionBehavior().rawValue, 1U);
    EXPECT_TRUE(hud->isVisible());
    // Both kinds are kept in the controller's set, unlike popovers and dialogs, which the tests
    // below find missing from it.
    EXPECT_EQ(controller_->portalWindows().size(), 2U);
  });
  post(panelView, "makeKey", Dictionary{});
  EXPECT_EQ(keyWindow(), host_);
  onMain([&] {
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_TRUE(hud->isKeyWindow());
    // Even a direct request to the window, without the controller in between, leaves the host as
    // the key window.
    hud->makeKeyWindow();
  });
  EXPECT_EQ(keyWindow(), host_);
}

TEST_F(PortalWindowControllerTests, aPerformanceHUDOfAPageInNoWindowIsNoChildAndStaysHidden) {
  // The requester here is a fresh view in no window, so there is no parent to attach to. The
  // portal is still made and kept by the controller; it just has nothing to appear with.
  auto view = open("about:blank?feature=performance-hud&id=p", makeWebView());
  auto hud = windowOf<PerformanceHUDWindow>(view);
  ASSERT_NE(hud, nullptr);
  onMain([&] {
    EXPECT_EQ(hud->parentWindow(), nullptr);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(controller_->portalWindows().count(hud), 1U);
  });
}

TEST_F(PortalWindowControllerTests, resetPositionMovesTheFocusPanelBackAndNoOtherKind) {
  auto panelView = open("about:blank?feature=focus-panel&id=f");
  auto panel = windowOf<FocusSessionPanelWindow>(panelView);
  // The panel needs a size first, since that gives it the default place the reset is measured
  // against: centred at (1512 - 360) / 2 = 576 and 20 points up.
  post(panelView, "resizeWindow", sizeBody(Number::int64(360), Number::int64(64)));
  onMain([&] {
    EXPECT_EQ(panel->frame(), (CGRect{{576, 20}, {360, 64}}));
    EXPECT_EQ(panel->alphaValue(), 1);
    panel->setFrame({{30, 700}, {360, 64}});
  });
  pointer().move({700, 450});
  post(panelView, "resetPosition", Dictionary{});
  // The panel returns to its default place with its size unchanged, from the spot it was moved to
  // by hand.
  EXPECT_EQ(onMain([&] { return panel->frame(); }), (CGRect{{576, 20}, {360, 64}}));
  auto hudView = open("about:blank?feature=hud&id=h");
  post(hudView, "resizeWindow", sizeBody(Number::int64(300), Number::int64(80)));
  auto hud = windowOf(hudView);
  // The HUD is moved to the same corner as the panel was, so that a reset acting on the wrong kind
  // would show as a changed origin.
  onMain([&] { hud->setFrame({{30, 700}, {300, 80}}); });
  post(hudView, "resetPosition", Dictionary{});
  EXPECT_EQ(onMain([&] { return hud->frame(); }), (CGRect{{30, 700}, {300, 80}}));
}

// Carries the nine items a popover's configuration needs, besides the feature and the identifier.
// Leaving out one of them refuses the popover.
constexpr const char* kPopoverURL =
    "about:blank?feature=popover&id=pop&referenceX=300&referenceY=50&referenceWidth=100&referenceHeight=30"
    "&side=bottom&sideOffset=6&align=end&alignOffset=4&hasArrow=true";

TEST_F(PortalWindowControllerTests, aPopoverIsShownTransparentRevealedByItsSizeAndToldItsSide) {
  // The same URL without `sideOffset`: the configuration cannot be read, so no web view is
  // returned.
  EXPECT_EQ(open("about:blank?feature=popover&id=pop&referenceX=300&referenceY=50&referenceWidth=100"
                 "&referenceHeight=30&side=bottom&align=end&alignOffset=4&hasArrow=true"),
            nullptr);
  auto view = open(kPopoverURL);
  ASSERT_NE(view, nullptr);
  auto window = onMain([&] { return view->window(); });
  ASSERT_NE(window, nullptr);
  // A popover's window belongs to the platform, so the popover itself is reached through the
  // window's content controller. The cast gives null for a window of another sort.
  auto popover = onMain([&] {
    auto controller = std::dynamic_pointer_cast<Popover::Controller>(window->contentViewController());
    return controller ? controller->popover() : nullptr;
  });
  ASSERT_NE(popover, nullptr);
  onMain([&] {
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->behavior(), AppKit::NSPopoverBehavior::applicationDefined);
    EXPECT_FALSE(popover->animates());
    EXPECT_EQ(popover->positioningView(), opener_);
    EXPECT_EQ(window->alphaValue(), 0);
    EXPECT_EQ(window->level(), AppKit::NSPopUpMenuWindowLevel);
    // The parent is the plain page and not a focus panel, so there is nobody to tell of a click
    // outside and no watch is started.
    EXPECT_FALSE(popover->hasGlobalPointerDownMonitor());
    // Popovers are not in the set of portal windows; they are found by identifier through
    // `popoverWebView`.
    EXPECT_EQ(controller_->portalWindows().size(), 0U);
  });
  // Other messages and bodies change nothing.
  post(view, "animateOut", Dictionary{});
  // A width given as text is refused for popovers as well, and the window stays transparent.
  post(view, "resizeWindow", sizeBody("260", Number::int64(120)));
  EXPECT_EQ(onMain([&] { return window->alphaValue(); }), 0);
  // The first valid size does three things: it sets the content size, reveals the window and tells
  // the page on which side it was placed.
  post(view, "resizeWindow", sizeBody(Number::int64(260), Number::int64(120)));
  runUntilIdle();
  onMain([&] {
    EXPECT_EQ(popover->contentSize(), (Foundation::CGSize{260, 120}));
    EXPECT_EQ(window->alphaValue(), 1);
    EXPECT_EQ(window->frame().size, (Foundation::CGSize{260, 120}));
  });
  // The opener's view is not flipped here: its maximum y lies above.
  EXPECT_EQ(onMain([&] { return popover->cachedAnchorEdge(); }), AppKit::NSRectEdge::maxY);
  EXPECT_EQ(evaluations(*view, "window.onPlace('bottom');"), 1U);
  // A page that fails to hear it is logged.
  failScripts(*view);
  // Every accepted size notifies the page again, so this one meets the failing script and leaves
  // one entry in the log.
  post(view, "resizeWindow", sizeBody(Number::int64(200), Number::int64(100)));
  runUntilIdle();
  EXPECT_EQ(logged("Failed to notify popover web content of placement side").size(), 1U);
  // Its page is a parent candidate; closing the window object closes it.
  EXPECT_EQ(onMain([&] { return Controller::popoverWebView("pop"); }), view);
  // The call goes to the controller with the popover's view, and closing has to take both the
  // popover and its window off the screen.
  onMain([&] { controller_->webViewDidClose(*view); });
  onMain([&] {
    EXPECT_FALSE(popover->isShown());
    EXPECT_FALSE(window->isVisible());
  });
}

TEST_F(PortalWindowControllerTests, aPopoverOfTheFocusPanelTellsThePanelOfAMouseDownOutsideIt) {
  auto panelView = open("about:blank?feature=focus-panel&id=f");
  // Gives the panel its size and shows it before a popover is hung on its view.
  post(panelView, "resizeWindow", sizeBody(Number::int64(360), Number::int64(64)));
  auto view = open(std::string(kPopoverURL) + "&parentId=f");
  ASSERT_NE(view, nullptr);
  auto popover = onMain([&] {
    return std::dynamic_pointer_cast<Popover::Controller>(view->window()->contentViewController())->popover();
  });
  onMain([&] {
    EXPECT_TRUE(popover->hasGlobalPointerDownMonitor());
    // The reference rectangle is measured in the parent's view, so `parentId` moves the anchor
    // from the opener to the panel's page.
    EXPECT_EQ(popover->positioningView(), panelView);
  });
  // On the desktop, far from every window of the application.
  pointer().click({1300, 100});
  runUntilIdle();
  EXPECT_EQ(evaluations(*panelView, Controller::kFocusPanelOutsideClickScript), 1U);
  // From here on the script fails in the panel's page. The failure is logged and the watch goes
  // on, so the popover remains open and clickable.
  failScripts(*panelView);
  pointer().click({1300, 100});
  runUntilIdle();
  EXPECT_EQ(logged("Failed to notify focus panel of popover outside click").size(), 1U);
  onMain([&] { popover->close(); });
  pointer().click({1300, 100});
  runUntilIdle();
  // The failed attempt counts as an evaluation too: one that worked and one that failed make two,
  // and the click after the close adds none.
  EXPECT_EQ(evaluations(*panelView, Controller::kFocusPanelOutsideClickScript), 2U);
}

TEST_F(PortalWindowControllerTests, aWindowOpeningCallInAPortalYieldsNone) {
  auto view = open("about:blank?feature=hud&id=h");
  onMain([&] {
    auto delegate = view->uiDelegate();
    ASSERT_NE(delegate, nullptr);
    WebKit::WKNavigationAction action;
    action.request = Foundation::URLRequest(*Foundation::URL::fromString("about:blank?feature=hud&id=x"));
    // The URL is one the opener's page could use to get a HUD. Asked through a portal's own
    // delegate it gives null, so portals do not open further portals.
    EXPECT_EQ(delegate->createWebViewWithConfiguration(*view, view->configuration()->copy(), action, {}), nullptr);
  });
}

TEST_F(PortalWindowControllerTests, aClickedLinkOpensAndClosesThePortalWhileOtherNavigationsStayAllowed) {
  struct Row {
    std::optional<std::string> url;
    WebKit::WKNavigationType type;
    WebKit::WKNavigationActionPolicy policy;
    bool closes;
  };
  // A clicked link leaves the portal: it is opened elsewhere, the navigation is cancelled and the
  // window closes. Without a URL the click is still cancelled, but there is nothing to open, so
  // the window stays. Script-driven loads and forms go on inside the portal.
  const Row rows[] = {
      {"https://example.com/a", WebKit::WKNavigationType::linkActivated, WebKit::WKNavigationActionPolicy::cancel,
       true},
      {"https://example.com/b", WebKit::WKNavigationType::other, WebKit::WKNavigationActionPolicy::allow, false},
      {"https://example.com/c", WebKit::WKNavigationType::formSubmitted, WebKit::WKNavigationActionPolicy::allow,
       false},
      {std::nullopt, WebKit::WKNavigationType::linkActivated, WebKit::WKNavigationActionPolicy::cancel, false},
  };
  for (const auto& row : rows) {
    auto view = open("about:blank?feature=hud&id=h");
    auto window = windowOf(view);
    // Filled by the decision callback through a reference, so it has to live until the queue is
    // idle. If the callback never came, the empty optional would fail the comparison.
    std::optional<WebKit::WKNavigationActionPolicy> decided;
    onMain([&] {
      WebKit::WKNavigationAction action;
      if (row.url) action.request = Foundation::URLRequest(*Foundation::URL::fromString(*row.url));
      action.navigationType = row.type;
      view->navigationDelegate()->decidePolicyForNavigationAction(
          *view, action, [&decided](WebKit::WKNavigationActionPolicy policy) { decided = policy; });
    });
    runUntilIdle();
    EXPECT_EQ(decided, row.policy);
    onMain([&] {
      EXPECT_EQ(window->isClosed(), row.closes);
      // The controller's set follows the window: a closed portal is dropped from it, a remaining
      // one is still there exactly once.
      EXPECT_EQ(controller_->portalWindows().count(window), row.closes ? 0U : 1U);
    });
  }
  // One entry for the whole loop shows that neither the allowed navigations nor the click without
  // a URL opened anything.
  EXPECT_EQ(openedURLs(), (std::vector<std::string>{"https://example.com/a"}));
}

TEST_F(PortalWindowControllerTests, aFailedNavigationLogsAndClosesAndAnEndedProcessOrThePageClosesWithoutALog) {
  auto failing = open("about:blank?feature=hud&id=f");
  auto crashing = open("about:blank?feature=hud&id=c");
  auto closing = open("about:blank?feature=hud&id=x");
  onMain([&] {
    failing->navigationDelegate()->didFailNavigation(*failing, nullptr,
                                                     Foundation::NSError("NSURLErrorDomain", -1, {}));
  });
  onMain([&] { pageOf(*crashing)->crash(); });
  onMain([&] { closing->uiDelegate()->webViewDidClose(*closing); });
  runUntilIdle();
  // Three portals ended in three ways, but just the failed navigation is worth an entry.
  EXPECT_EQ(logged("WebView portal window failed navigation").size(), 1U);
  onMain([&] { EXPECT_TRUE(controller_->portalWindows().empty()); });
  // Closing also takes the web view out of its window, so the lookup through the view finds
  // nothing.
  for (const auto& view : {failing, crashing, closing}) EXPECT_EQ(windowOf(view), nullptr);
}

TEST_F(PortalWindowControllerTests, aDragNeedsTwoNumbersAndAWindowAnEventCanNameElseItLogsAndDoesNothing) {
  const char* failure = "Could not create NSEvent, cancelling drag operation";
  auto view = open("about:blank?feature=hud&id=h");
  // Text in place of a number drops the message silently, without the entry that a failed event
  // would leave.
  post(view, "startDrag", Dictionary{{"x", "1"}, {"y", Number::int64(2)}});
  // Two numbers and an open window are enough to make the event, so this drag leaves no entry
  // either.
  post(view, "startDrag", Dictionary{{"x", Number::int64(1)}, {"y", Number::int64(2)}});
  EXPECT_TRUE(logged(failure).empty());
  // A closed window has no number for the event.
  auto window = windowOf(view);
  onMain([&] { window->close(); });
  // The same body that worked a moment ago now fails, so the closed window is the sole cause of
  // the entry.
  post(view, "startDrag", Dictionary{{"x", Number::int64(1)}, {"y", Number::int64(2)}});
  EXPECT_EQ(logged(failure).size(), 1U);
}

TEST_F(PortalWindowControllerTests, aDialogIsPresentedAsASheetOnceItsParentShowsAndASecondResizeOnlyResizes) {
  auto view = open("about:blank?feature=dialog&id=confirm");
  auto dialog = windowOf<DialogWindow>(view);
  ASSERT_NE(dialog, nullptr);
  onMain([&] {
    EXPECT_EQ(dialog->alphaValue(), 0);
    EXPECT_EQ(dialog->styleMask().rawValue, 32769U);
    EXPECT_EQ(dialog->contentView(), view);
    EXPECT_FALSE(view->drawsBackground());
    EXPECT_EQ(dialog->cornerRadius(), 20);
    // The null lookup makes sure that a dialog, which is not a portal window of the set, has not
    // left an empty entry there instead.
    EXPECT_EQ(controller_->portalWindows().count(nullptr), 0U);
    EXPECT_TRUE(controller_->portalWindows().empty());
  });
  // The name is not examined: any handler carries a dialog's size. Two
  // sizes before the first check make one sheet.
  post(view, "makeKey", sizeBody(Number::int64(380), Number::int64(180)));
  post(view, "resizeWindow", sizeBody(Number::int64(400), Number::int64(200)));
  // The checks for a visible parent come 50 ms apart, so 60 ms takes in the first one. By then
  // both sizes have arrived, and the sheet appears once with the later of them, 400 by 200.
  runFor(std::chrono::milliseconds(60));
  onMain([&] {
    EXPECT_EQ(host_->attachedSheet(), dialog);
    EXPECT_EQ(host_->sheets().size(), 1U);
    EXPECT_EQ(dialog->alphaValue(), 1);
    EXPECT_EQ(dialog->frame().size, (Foundation::CGSize{400, 200}));
  });
  // The dialog is already a sheet, so this size must not start the checks again. A full second
  // would be time enough for a second sheet to appear.
  post(view, "resizeWindow", sizeBody(Number::int64(420), Number::int64(240)));
  runFor(std::chrono::seconds(1));
  onMain([&] {
    EXPECT_EQ(host_->attachedSheet(), dialog);
    EXPECT_EQ(host_->sheets().size(), 1U);
    EXPECT_EQ(dialog->frame().size, (Foundation::CGSize{420, 240}));
  });
  // A dialog can be the parent of a portal.
  auto child = windowOf(open("about:blank?feature=hud&id=h&parentId=confirm"));
  // Dialogs are not in the controller's set, yet their identifiers are searched for a parent as
  // well.
  EXPECT_EQ(onMain([&] { return child->parentWebView(); }), view);
  // The page closing it ends the sheet.
  onMain([&] { view->uiDelegate()->webViewDidClose(*view); });
  runUntilIdle();
  onMain([&] {
    EXPECT_EQ(host_->attachedSheet(), nullptr);
    EXPECT_TRUE(dialog->isClosed());
  });
}

TEST_F(PortalWindowControllerTests,
       aDialogWhoseParentStaysHiddenClosesAfterTheTenthCheckAndNoneOpensWithoutAParentWindow) {
  auto view = open("about:blank?feature=dialog&id=confirm");
  auto dialog = windowOf<DialogWindow>(view);
  ASSERT_NE(dialog, nullptr);
  // The host is hidden before the size arrives, so that not one of the checks finds a visible
  // parent.
  onMain([&] { host_->orderOut(); });
  post(view, "resizeWindow", sizeBody(Number::int64(400), Number::int64(200)));
  // Ten checks at 50 ms end at 500 ms. At 490 the ninth has passed and the dialog is still
  // waiting; 20 ms later the tenth has failed and it is closed without having been a sheet.
  runFor(std::chrono::milliseconds(490));
  EXPECT_FALSE(onMain([&] { return dialog->isClosed(); }));
  runFor(std::chrono::milliseconds(20));
  onMain([&] {
    EXPECT_TRUE(dialog->isClosed());
    EXPECT_EQ(host_->attachedSheet(), nullptr);
  });
  // This view shares the opener's configuration but is in no window. A dialog has to be a sheet of
  // some window, so it is refused at once, whereas a performance HUD in the same position is made
  // and kept hidden.
  auto loose = makeWebView(opener_->configuration());
  EXPECT_EQ(open("about:blank?feature=dialog&id=other", loose), nullptr);
}

}  // namespace
}  // namespace tolvane::testing
