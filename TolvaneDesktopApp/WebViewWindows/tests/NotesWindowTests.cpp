/*
 * Takes the notes panel through creation, reveal, closing, hover and zoom on a simulated desktop
 * with a scripted page. A new panel is hidden, and its page counts as not ready until a test
 * advances the load state; the reveal waits for that and a close asks the page first. Tests touch
 * the panel on the main thread through onMain and run the loop between steps, because those steps
 * finish later. Results are read from the panel, from the scripts its page was given, from the
 * recorded page requests and from the window server's journal.
 */
#include "TolvaneDesktopApp/WebViewWindows/NotesWindow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSButton.hpp"
#include "AppKit/NSToolbar.hpp"
#include "PageWindowTestSupport.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using Foundation::CGRect;
using Foundation::CGSize;
using WebViewWindows::NotesWindow;

class NotesWindowTests : public PageWindowFixture {
 protected:
  // Returns a panel that is still hidden and whose page is not ready; callers that need more use
  // makeReady or reveal.
  std::shared_ptr<NotesWindow> makeNotes(double zoom = 1, std::optional<std::string> noteId = std::nullopt,
                                         std::optional<std::string> bootJSON = std::nullopt) {
    auto panel = onMain([&] { return NotesWindow::make(firstScreen(), noteId, bootJSON, zoom, pageEnvironment()); });
    runUntilIdle();
    return panel;
  }
  void makeReady(const NotesWindow& panel) {
    onMain([&panel] { panel.webView()->advanceLoadState(WebView::LoadState::ready); });
  }
  // Reveals a panel whose page is ready and lets the reveal end.
  void reveal(NotesWindow& panel) {
    // Ready comes first, so the reveal does not have to wait for the page and one second is enough
    // for it to end.
    makeReady(panel);
    onMain([&panel] { panel.makeKeyAndOrderFrontAferPresentationUpdate({}); });
    runFor(1s);
  }
  static double buttonsAlpha(const NotesWindow& panel) {
    // Reads the alpha of the view that holds the close button, since the fade acts on that
    // container and not on the button. Callers must be on the main thread.
    return panel.standardWindowButton(AppKit::NSWindowButton::closeButton)->superview()->alphaValue();
  }
  // The hover scripts the panel's page was given, in order (the page is
  // the one made last).
  std::vector<std::string> hoverScripts() const {
    std::vector<std::string> found;
    for (const auto& script : lastPage()->evaluated()) {
      if (script.find("window-hovered") != std::string::npos) found.push_back(script);
    }
    return found;
  }
  // What the window server heard of `window`'s alpha and key state, in order.
  std::vector<std::string> revealSteps(AppKit::NSWindowNumber window) {
    // Journal fields are text, so the window number is turned into a string once and compared as
    // one.
    auto number = std::to_string(window);
    return query("journal", [number](SimulatedDesktop::World& world) {
      std::vector<std::string> steps;
      for (const auto& entry : world.journal()) {
        auto found = entry.fields.find("window");
        // Entries that name no window or another one are skipped, which leaves the order of this
        // window's own steps intact.
        if (found == entry.fields.end() || found->second != number) continue;
        if (entry.kind == SimulatedDesktop::journal::kSetWindowAlpha.name) {
          steps.push_back("alpha " + entry.fields.at("alpha"));
        } else if (entry.kind == SimulatedDesktop::journal::kSetKeyWindow.name) {
          steps.emplace_back("key");
        }
      }
      return steps;
    });
  }
  void closeAndWait(NotesWindow& panel, Duration wait) {
    // A close only begins here: the page is asked first, so the wait has to be longer than its
    // answer takes.
    onMain([&panel] { panel.close(); });
    runFor(wait);
  }
};

// --- Creation ------------------------------------------------------------------------------

TEST_F(NotesWindowTests, aNewPanelSitsAtItsDefaultCornerWithItsZoomedSizes) {
  struct Row {
    double zoom;
    CGRect frame;
    CGSize minimum;
    double kept;
  };
  // The first screen is 1512 × 982: 40 pt from the right, 100 pt below the top.
  const Row rows[] = {
      {1, {{1076, 720}, {396, 162}}, {396, 128}, 1},
      {1.5, {{878, 639}, {594, 243}}, {594, 192}, 1.5},
      // No zoom at all: as at 1.
      {std::nan(""), {{1076, 720}, {396, 162}}, {396, 128}, 1},
      {-2, {{1076, 720}, {396, 162}}, {396, 128}, 1},
  };
  // The frames follow from the screen size. At zoom 1, x is 1512 − 40 − 396 = 1076 and y is 982 −
  // 100 − 162 = 720; at 1.5, x is 1512 − 40 − 594 = 878 and y is 982 − 100 − 243 = 639.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.zoom);
    auto panel = makeNotes(row.zoom);
    onMain([&] {
      EXPECT_EQ(panel->frame(), row.frame);
      EXPECT_EQ(panel->minSize(), row.minimum);
      EXPECT_EQ(NotesWindow::defaultFrame(*firstScreen(), row.frame.size.width, row.frame.size.height), row.frame);
      EXPECT_TRUE(panel->isAtDefaultPosition(row.frame.size.width, row.frame.size.height));
      // A zoom that makes no sense is replaced by 1 before it is stored. A stored NaN would never
      // compare equal, not even to itself.
      EXPECT_EQ(panel->uiZoom(), row.kept);
      EXPECT_EQ(WebViewWindows::existingTrafficLightButtonLayoutState(*panel)->uiZoom, row.kept);
      EXPECT_EQ(WebViewWindows::existingTrafficLightButtonLayoutState(*panel)->toolbarBaseHeight, 52.0);
    });
  }
}

TEST_F(NotesWindowTests, aNewPanelIsAHiddenNonActivatingFloatingPanelOnEverySpace) {
  auto panel = makeNotes();
  onMain([&] {
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->title(), "Notes");
    // Comparing the raw value pins the whole mask, so a flag too many fails just as a missing one
    // does.
    EXPECT_EQ(panel->styleMask().rawValue, 0x808BU);
    EXPECT_TRUE(panel->isNonactivating());
    EXPECT_TRUE(panel->isFloatingPanel());
    EXPECT_EQ(panel->level(), AppKit::NSModalPanelWindowLevel);
    EXPECT_EQ(panel->collectionBehavior().rawValue, 0x40125U);
    EXPECT_FALSE(panel->isReleasedWhenClosed());
    EXPECT_EQ(panel->animationBehavior(), AppKit::NSWindowAnimationBehavior::none);
    EXPECT_EQ(panel->titleVisibility(), AppKit::NSWindowTitleVisibility::hidden);
    EXPECT_TRUE(panel->titlebarAppearsTransparent());
    EXPECT_EQ(panel->tabbingMode(), AppKit::NSWindowTabbingMode::disallowed);
    EXPECT_TRUE(panel->isMovable());
    EXPECT_TRUE(panel->isMovableByWindowBackground());
    EXPECT_EQ(panel->toolbarStyle(), AppKit::NSWindowToolbarStyle::unified);
    ASSERT_NE(panel->toolbar(), nullptr);
    EXPECT_FALSE(panel->toolbar()->allowsUserCustomization());
    EXPECT_FALSE(panel->toolbar()->allowsDisplayModeCustomization());
    EXPECT_EQ(panel->frameAutosaveName(), "notes-window");
    // Close is the one button left usable; the other two stay in the title bar but are disabled.
    EXPECT_FALSE(panel->standardWindowButton(AppKit::NSWindowButton::miniaturizeButton)->isEnabled());
    EXPECT_FALSE(panel->standardWindowButton(AppKit::NSWindowButton::zoomButton)->isEnabled());
    EXPECT_TRUE(panel->standardWindowButton(AppKit::NSWindowButton::closeButton)->isEnabled());
    // The buttons start invisible and appear when the pointer enters the panel.
    EXPECT_EQ(buttonsAlpha(*panel), 0);
    // Whatever behaviour it is asked about.
    EXPECT_TRUE(panel->allowedInOtherAppsFullScreenSpace(AppKit::NSWindowCollectionBehavior{}));
    // The hover area covers the content and tells the panel itself.
    auto area = panel->trackingArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->options().rawValue, 0x281U);
    // Being the owner is what brings mouseEntered and mouseExited to the panel. The cast gives
    // both sides the same pointer type.
    EXPECT_EQ(area->owner(), std::static_pointer_cast<AppKit::NSResponder>(panel->window()));
    const auto& areas = panel->contentView()->trackingAreas();
    EXPECT_NE(std::find(areas.begin(), areas.end(), area), areas.end());
  });
}

TEST_F(NotesWindowTests, onlyANoteGivesThePageItsNoteIdAndTheBootDataReachesThePage) {
  struct Case {
    const char* name;
    std::optional<std::string> noteId;
    std::optional<std::string> bootJSON;
    std::vector<Foundation::URLQueryItem> items;
  };
  const Case cases[] = {
      {"no note", std::nullopt, std::nullopt, {}},
      {"a note", "n1", R"({"note":1})", {{"noteId", "n1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto panel = makeNotes(1, c.noteId, c.bootJSON);
    onMain([&] {
      auto controller = panel->webViewController();
      // Without a note the list must be empty, not hold a noteId item with an empty value.
      EXPECT_EQ(controller->queryItems(), c.items);
      // The boot data arrives as the same string that was passed in, and stays absent when none
      // was given.
      EXPECT_EQ(controller->notesBootJSON(), c.bootJSON);
      EXPECT_EQ(controller->webView()->webViewId(), FrontendIdentifier::notes);
    });
  }
}

TEST_F(NotesWindowTests, aCachedCornerWinsKeepingTheTopEdgeAndAPageNotReadyStoresNone) {
  auto panel = makeNotes();
  onMain([&] {
    panel->makeKeyAndOrderFront({});
    // The top edge is at 500 + 300 = 800, which is the value that matters for the cached corner
    // later on.
    panel->setFrame({{200, 500}, {396, 300}});
    panel->orderOut({});
    // Hiding must not remember a position while the page is not ready.
    EXPECT_FALSE(panel->positionCache().cachedTopLeftOrigin(*firstScreen()));
    // The same show and hide as before, now with a ready page, so the difference in the cache
    // comes from the load state alone.
    panel->webView()->advanceLoadState(WebView::LoadState::ready);
    panel->makeKeyAndOrderFront({});
    panel->orderOut({});
  });
  // A second panel reads the stored corner when it is made. The height of 300 is not remembered,
  // so the bottom edge moves up to 638 to keep the top at 800.
  auto again = makeNotes();
  // The cached top-left corner (200, 800) with the default height.
  onMain([&] { EXPECT_EQ(again->frame(), (CGRect{{200, 800 - 162}, {396, 162}})); });
}

TEST_F(NotesWindowTests, theCornerRadiusFollowsTheEmulatedSystem) {
  struct Case {
    const char* name;
    std::optional<EmulatedOS> emulated;
    double radius;
  };
  // Without an emulated system the panel gets the same radius as under macOS, and the two Windows
  // versions differ from each other.
  const Case cases[] = {
      {"none", std::nullopt, 26},
      {"macOS", EmulatedOS{EmulatedOS::Kind::macOS, 15}, 26},
      {"Windows 10", EmulatedOS{EmulatedOS::Kind::windows, 10}, 0},
      {"Windows 11", EmulatedOS{EmulatedOS::Kind::windows, 11}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of its own for each row, so one row's emulated system does not carry over into the
    // next.
    auto environment = pageEnvironment();
    environment.emulatedOS = c.emulated;
    auto panel = onMain([&] { return NotesWindow::make(firstScreen(), std::nullopt, std::nullopt, 1, environment); });
    EXPECT_EQ(onMain([&] { return panel->cornerRadius(); }), std::optional<double>(c.radius));
  }
}

// --- The reveal ----------------------------------------------------------------------------

TEST_F(NotesWindowTests, theRevealShowsThePanelUnseenUntilItsPageDrewThenKeyAndOpaque) {
  auto panel = makeNotes();
  onMain([&] { panel->makeKeyAndOrderFrontAferPresentationUpdate({}); });
  // Five seconds stay well inside the thirty that the reveal waits for its page, so it must still
  // be pending and not have given up.
  runFor(5s);
  onMain([&] {
    // The page is not ready: nothing is shown yet, the span stays open.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->hasOpenTrace());
  });
  // The reveal asked for earlier goes on from here; no second call is made.
  makeReady(*panel);
  runFor(1s);
  onMain([&] {
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_EQ(panel->alphaValue(), 1);
    EXPECT_FALSE(panel->hasOpenTrace());
  });
  // The order is the point: alpha drops to 0 first, the window becomes key while unseen, and it
  // turns opaque last. With alpha 1 any earlier, an undrawn page could be seen.
  EXPECT_EQ(revealSteps(onMain([&] { return panel->windowNumber(); })),
            (std::vector<std::string>{"alpha 0", "key", "alpha 1"}));
}

TEST_F(NotesWindowTests, aPageNotReadyInThirtySecondsLeavesThePanelHidden) {
  auto panel = makeNotes();
  onMain([&] { panel->makeKeyAndOrderFrontAferPresentationUpdate({}); });
  // One second past the limit, so the reveal has given up before the page becomes ready.
  runFor(31s);
  makeReady(*panel);
  // Leaves time for a late reveal to show itself, so the checks below would catch one.
  runFor(2s);
  onMain([&] {
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->isKeyWindow());
    // A reveal that gave up leaves its span for the next one to replace.
    EXPECT_TRUE(panel->hasOpenTrace());
  });
}

// --- Closing -------------------------------------------------------------------------------

TEST_F(NotesWindowTests, twoClosesAskThePageOnceAndItsAnswerOrAFailureDecides) {
  // An empty answer stands for a request that failed. It closes the panel like a yes, so a page
  // that cannot answer does not hold its window open.
  struct Case {
    const char* name;
    std::optional<bool> answer;
    bool closes;
  };
  const Case cases[] = {{"yes", true, true}, {"no", false, false}, {"no answer", std::nullopt, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto panel = makeNotes();
    reveal(*panel);
    // The recorder outlives the rows, so the requests of the row before have to go before this one
    // is counted.
    pageRequests_->lines.clear();
    pageRequests_->shouldClose = c.answer;
    // The delay opens a gap in which the panel can be looked at: the first checks run at 500 ms,
    // the second at 1.5 s.
    pageRequests_->answerDelay = 1s;
    onMain([&] {
      panel->close();
      // The second close comes while the first still waits for its answer and must join it; a
      // single request is expected below.
      panel->close();
    });
    runFor(500ms);
    onMain([&] {
      // Nothing closes before the page answered.
      EXPECT_TRUE(panel->isClosing());
      EXPECT_TRUE(panel->isVisible());
      EXPECT_FALSE(panel->isClosed());
    });
    runFor(1s);
    onMain([&] {
      EXPECT_EQ(pageRequests_->lines, (Lines{"page notes shouldCloseWindow notes"}));
      EXPECT_EQ(panel->isClosed(), c.closes);
      EXPECT_EQ(panel->isVisible(), !c.closes);
      // The flag must clear on a no as well, or the panel would still count as closing while it
      // stays open.
      EXPECT_FALSE(panel->isClosing());
    });
  }
}

TEST_F(NotesWindowTests, aPanelThatStayedOpenIsAskedAgainByTheNextClose) {
  auto panel = makeNotes();
  reveal(*panel);
  pageRequests_->shouldClose = false;
  closeAndWait(*panel, 1s);
  ASSERT_FALSE(onMain([&] { return panel->isClosed(); }));
  pageRequests_->shouldClose = true;
  closeAndWait(*panel, 1s);
  // Two equal lines: the earlier refusal is not remembered, and the page is asked afresh. Nothing
  // is cleared after the reveal, so this also shows that the reveal sends no request of its own.
  EXPECT_EQ(pageRequests_->lines, (Lines{"page notes shouldCloseWindow notes", "page notes shouldCloseWindow notes"}));
  EXPECT_TRUE(onMain([&] { return panel->isClosed(); }));
}

// --- Hover ---------------------------------------------------------------------------------

TEST_F(NotesWindowTests, thePointerOverThePanelShowsItsButtonsAndMarksThePageAndLeavingUndoesBoth) {
  auto panel = makeNotes();
  reveal(*panel);
  const std::string entered = "document.documentElement.setAttribute('window-hovered', '');";
  const std::string exited = "document.documentElement.removeAttribute('window-hovered');";
  onMain([&] { panel->mouseEntered(AppKit::NSEvent{}); });
  // Gives the fade of the buttons time to end, so their alpha can be compared with exactly 1.
  runFor(1s);
  EXPECT_EQ(onMain([&] { return buttonsAlpha(*panel); }), 1);
  EXPECT_EQ(hoverScripts(), (std::vector<std::string>{entered}));
  onMain([&] { panel->mouseExited(AppKit::NSEvent{}); });
  runFor(1s);
  EXPECT_EQ(onMain([&] { return buttonsAlpha(*panel); }), 0);
  // The whole list is compared, so each crossing must give exactly one script.
  EXPECT_EQ(hoverScripts(), (std::vector<std::string>{entered, exited}));
}

TEST_F(NotesWindowTests, enteringAndLeavingAtOnceRunInOrderAndAFailingScriptChangesNothingElse) {
  auto panel = makeNotes();
  reveal(*panel);
  // Set after the reveal, so the failure hits the hover scripts and not what the reveal needs.
  lastPage()->error = Foundation::NSError("WKErrorDomain", 4);
  // Both events arrive in one turn, so leaving is reported before the first script can have
  // finished. Were the scripts to run the other way round, the page would stay marked as hovered.
  onMain([&] {
    panel->mouseEntered(AppKit::NSEvent{});
    panel->mouseExited(AppKit::NSEvent{});
  });
  runFor(1s);
  EXPECT_EQ(onMain([&] { return buttonsAlpha(*panel); }), 0);
  EXPECT_EQ(hoverScripts(), (std::vector<std::string>{"document.documentElement.setAttribute('window-hovered', '');",
                                                      "document.documentElement.removeAttribute('window-hovered');"}));
  // A failed script may not hide the panel or take its key state.
  EXPECT_TRUE(onMain([&] { return panel->isVisible() && panel->isKeyWindow(); }));
}

// --- Frames and the zoom -------------------------------------------------------------------

TEST_F(NotesWindowTests, theZoomTableMovesTheDefaultCornerScalesAroundTheCentreOrKeepsThePagesHeight) {
  struct Case {
    const char* name;
    double to;
    CGRect start;
    std::optional<double> requestedHeight;
    CGRect expected;
  };
  // Default corner for 396 × 162 on 1512 × 982: (1076, 720).
  const Case cases[] = {
      {"at the default corner", 1.5, {{1076, 720}, {396, 162}}, std::nullopt, {{878, 639}, {594, 243}}},
      {"within 2 pt of it", 1.5, {{1078, 718}, {396, 162}}, std::nullopt, {{878, 639}, {594, 243}}},
      {"elsewhere: around the centre", 1.5, {{300, 300}, {396, 162}}, std::nullopt, {{201, 260}, {594, 243}}},
      {"the page's height kept", 1.5, {{300, 300}, {396, 400}}, 401.0, {{201, 300}, {594, 400}}},
      {"the page's height changed since", 1.5, {{300, 300}, {396, 400}}, 380.0, {{201, 200}, {594, 600}}},
      {"the minimum wins", 0.5, {{300, 300}, {396, 100}}, std::nullopt, {{399, 318}, {198, 64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto panel = makeNotes();
    makeReady(*panel);
    onMain([&] {
      // The frame and the requested height go in before the zoom, because the zoom compares the
      // two when it picks the new frame.
      panel->setFrame(c.start);
      panel->setFrontendRequestedHeight(c.requestedHeight);
      panel->setUiZoom(c.to);
    });
    // The page is hidden during the resize, so the wait has to reach past the fade for the alpha
    // check below.
    runFor(2s);
    onMain([&] {
      EXPECT_EQ(panel->frame(), c.expected);
      EXPECT_EQ(panel->minSize(), NotesWindow::minimumSize(c.to));
      EXPECT_EQ(panel->webView()->alphaValue(), 1);
      EXPECT_FALSE(panel->uiZoomWindowResizeTask().has_value());
    });
  }
}

TEST_F(NotesWindowTests, zoomingMovesThePanelToItsDefaultCornerForItsSize) {
  struct Case {
    const char* name;
    CGRect start;
    CGRect expected;
  };
  // The size stays and just the corner changes: for 500 × 300 it is x = 1512 − 40 − 500 = 972 and
  // y = 982 − 100 − 300 = 582.
  const Case cases[] = {
      {"a larger panel", {{100, 100}, {500, 300}}, {{972, 582}, {500, 300}}},
      {"the default size", {{0, 0}, {396, 162}}, {{1076, 720}, {396, 162}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto panel = makeNotes();
    onMain([&] {
      panel->setFrame(c.start);
      panel->zoom();
    });
    runFor(1s);
    EXPECT_EQ(onMain([&] { return panel->frame(); }), c.expected);
  }
}

TEST_F(NotesWindowTests, anAnimatedFrameChangeStillLandsOnItsFrameAndChangesNoZoom) {
  auto panel = makeNotes();
  onMain([&] {
    // Without animation the frame must be in place as soon as the call returns, so it is checked
    // in the same turn. The animated change after it is checked once a second has passed.
    panel->setFrame({{10, 10}, {400, 200}}, true, false);
    EXPECT_EQ(panel->frame(), (CGRect{{10, 10}, {400, 200}}));
    panel->setFrame({{20, 20}, {420, 220}}, true, true);
  });
  runFor(1s);
  onMain([&] {
    EXPECT_EQ(panel->frame(), (CGRect{{20, 20}, {420, 220}}));
    // A frame change is no zoom change: the zoom and its limits stay.
    EXPECT_EQ(panel->uiZoom(), 1);
    EXPECT_EQ(panel->minSize(), NotesWindow::minimumSize(1));
  });
}

}  // namespace
}  // namespace tolvane::testing
