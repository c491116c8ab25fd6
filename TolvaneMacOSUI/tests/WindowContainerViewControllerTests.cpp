// The window container: the order of its layers, the tint's gradient view
// going in and out with the colours, the content and the overlay, the two
// backgrounds.
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "AppKit/PrivateApi.hpp"
#include "KitFixture.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::MacOSUI {
namespace {

using Foundation::CGRect;
using Material = AppKit::NSVisualEffectView::Material;
using BlendingMode = AppKit::NSVisualEffectView::BlendingMode;
using State = AppKit::NSVisualEffectView::State;

// One screen of 1440 by 900 with its origin at 0, 0; the fixture starts every test on it.
constexpr const char* kContainerOneScreen =
    R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}}]})";

// The constraints installed on `view` that name `item`.
std::size_t constraintsNaming(const AppKit::NSView& view, const AppKit::NSView& item) {
  // A constraint that names the item on both sides counts once. Only constraints held by `view`
  // itself are looked at, so the tests pass the parent that is expected to hold the pins.
  std::size_t count = 0;
  for (const auto& constraint : view.constraints()) {
    if (constraint->firstItemIs(item) || constraint->secondItemIs(item)) ++count;
  }
  return count;
}

// The screen is started before each test body. The helpers hand out containers whose view the
// helper has not asked for, so each test chooses what happens before and after `view()` loads it.
class WindowContainerTest : public testing::KitFixture {
 protected:
  void SetUp() override { start(kContainerOneScreen); }

  // Each call makes a new container with no tint colour. Only the two flags vary between tests:
  // whether the content is pinned to its parent, and whether the root view is flipped.
  static std::shared_ptr<WindowContainerViewController> blurContainer(bool autoFillParent = true,
                                                                      bool isFlipped = true) {
    return std::make_shared<WindowContainerViewController>(
        autoFillParent, Material::popover, BlendingMode::behindWindow, std::nullopt, State::active, isFlipped);
  }
  // The 25 is read back below as the glass's corner radius.
  static std::shared_ptr<WindowContainerViewController> glassContainer() {
    return std::make_shared<WindowContainerViewController>(true, 1, std::nullopt, true, 25);
  }

  AppKit::NSColor red_ = AppKit::NSColor::redColor();
  AppKit::NSColor blue_ = AppKit::NSColor::blueColor();
};

TEST_F(WindowContainerTest, ColoursSetBeforeLoadingPutTheTintDirectlyAboveTheEffectView) {
  auto container = blurContainer();
  container->setBackgroundColors(WindowContainerViewController::Colors{red_, blue_});
  auto gradient = container->backgroundGradientView();
  ASSERT_TRUE(gradient);
  // The setter has already made the gradient view, but it has no parent until the view is loaded
  // on the next line.
  EXPECT_EQ(gradient->superview(), nullptr);
  auto root = container->view();
  // Comparing the whole list fixes the order from back to front and also rules out any extra
  // layer: effect view, gradient, content.
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<AppKit::NSView>>{container->backgroundEffectView(), gradient,
                                                                            container->contentContainer()}));
  EXPECT_EQ(constraintsNaming(*root, *gradient), 4u);
  EXPECT_EQ(gradient->gradientLayer()->colors(), (std::vector{red_.cgColor(), blue_.cgColor()}));
}

TEST_F(WindowContainerTest, ClearedThenNewColoursGiveANewGradientViewInTheSamePlace) {
  auto container = blurContainer();
  auto root = container->view();
  container->setBackgroundColors(WindowContainerViewController::Colors{red_, std::nullopt});
  auto first = container->backgroundGradientView();
  // This is an assertion that stops the test, because the next line indexes the second subview.
  ASSERT_EQ(root->subviews().size(), 3u);
  EXPECT_EQ(root->subviews()[1], first);
  // A single colour is expected as the view's plain background colour; the pair of different
  // colours in the test above is read from the gradient layer instead.
  EXPECT_EQ(first->backgroundColor(), red_);
  container->setBackgroundColors(std::nullopt);
  EXPECT_EQ(container->backgroundGradientView(), nullptr);
  // `first` still owns the view after the container has dropped it, so its missing parent and
  // constraints can be checked. It also means the later view cannot reuse its address, which makes
  // the comparison with `second` meaningful.
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(constraintsNaming(*root, *first), 0u);
  ASSERT_EQ(root->subviews().size(), 2u);
  container->setBackgroundColors(WindowContainerViewController::Colors{blue_, red_});
  auto second = container->backgroundGradientView();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<AppKit::NSView>>{container->backgroundEffectView(), second,
                                                                            container->contentContainer()}));
  EXPECT_EQ(constraintsNaming(*root, *second), 4u);
  // Another pair on the view in place restyles it without moving it.
  container->setBackgroundColors(WindowContainerViewController::Colors{red_, red_});
  EXPECT_EQ(container->backgroundGradientView(), second);
  EXPECT_EQ(constraintsNaming(*root, *second), 4u);
  // Two equal colours end up as a plain background colour, as a single one does.
  EXPECT_EQ(second->backgroundColor(), red_);
}

TEST_F(WindowContainerTest, AnOverlaySetBeforeLoadingIsNotShownUntilSetAgain) {
  auto container = blurContainer();
  auto overlay = std::make_shared<AppKit::NSView>();
  container->setCustomOverlayView(overlay);
  auto root = container->view();
  EXPECT_EQ(overlay->superview(), nullptr);
  // Only the effect view and the content container are there; the overlay given earlier was not
  // picked up by loading.
  EXPECT_EQ(root->subviews().size(), 2u);
  // The same pointer is passed again on purpose: the setter must not treat it as unchanged and
  // return early, or the overlay would never appear.
  container->setCustomOverlayView(overlay);
  EXPECT_EQ(root->subviews().back(), overlay);
  EXPECT_EQ(constraintsNaming(*root, *overlay), 4u);
  // Colours set later go below the content, the overlay stays on top.
  container->setBackgroundColors(WindowContainerViewController::Colors{red_, std::nullopt});
  EXPECT_EQ(root->subviews().back(), overlay);
  container->setCustomOverlayView(nullptr);
  EXPECT_EQ(overlay->superview(), nullptr);
}

TEST_F(WindowContainerTest, TheContentIsPinnedOnlyWhenItFillsTheParent) {
  // Both settings run through the same steps, and the streamed flag tells which round failed.
  for (bool autoFill : {true, false}) {
    auto container = blurContainer(autoFill);
    container->loadViewIfNeeded();
    auto page = std::make_shared<AppKit::NSViewController>();
    // An off-origin frame that matches no container size, so a setter that wrote its own frame
    // would be noticed. It is expected to stay the same with and without pinning.
    page->view()->setFrame({{5, 5}, {40, 30}});
    container->setContentViewController(page);
    const auto& box = container->contentContainer();
    EXPECT_EQ(page->view()->superview(), box) << autoFill;
    EXPECT_EQ(page->parentViewController(), container) << autoFill;
    EXPECT_EQ(constraintsNaming(*box, *page->view()), autoFill ? 4u : 0u) << autoFill;
    EXPECT_EQ(page->view()->frame(), (CGRect{{5, 5}, {40, 30}})) << autoFill;
    // The same page again is taken out and put back, pinned once.
    container->setContentViewController(page);
    // Setting the page twice must leave one subview and, when pinned, 4 constraints rather than 8.
    EXPECT_EQ(box->subviews().size(), 1u);
    EXPECT_EQ(constraintsNaming(*box, *page->view()), autoFill ? 4u : 0u) << autoFill;
    // Null must undo both sides of the link: the container's child list and the page's parent.
    container->setContentViewController(nullptr);
    EXPECT_TRUE(box->subviews().empty());
    EXPECT_TRUE(container->childViewControllers().empty());
    EXPECT_EQ(page->parentViewController(), nullptr);
  }
}

TEST_F(WindowContainerTest, TheBlurIsSetUpAsAskedAndTheRootKeepsItsOwnFlippedness) {
  auto container = std::make_shared<WindowContainerViewController>(true, Material::toolTip, BlendingMode::behindWindow,
                                                                   red_, State::followsWindowActiveState, false);
  auto blur = container->blurView();
  ASSERT_TRUE(blur);
  EXPECT_EQ(container->glassEffectView(), nullptr);
  EXPECT_EQ(blur->material(), Material::toolTip);
  EXPECT_EQ(blur->blendingMode(), BlendingMode::behindWindow);
  EXPECT_EQ(blur->state(), State::followsWindowActiveState);
  EXPECT_EQ(blur->tintColor(), red_);
  // 18 is 2 + 16, AppKit's bits for a flexible width and a flexible height, so the blur follows
  // its parent's size.
  EXPECT_EQ(blur->autoresizingMask().rawValue, 18u);
  EXPECT_FALSE(container->view()->isFlipped());
  // The container was made with the flag false, yet the content container is still flipped: the
  // flag reaches the root view only.
  EXPECT_TRUE(container->contentContainer()->isFlipped());
  EXPECT_TRUE(container->contentContainer()->translatesAutoresizingMaskIntoConstraints());
  // The counterpart with the flag true, which shows that the root's answer comes from the argument
  // and is not fixed.
  EXPECT_TRUE(blurContainer()->view()->isFlipped());
}

TEST_F(WindowContainerTest, TheGlassGetsItsStyleAndAppearanceWhereTheSystemHasThem) {
  auto container = glassContainer();
  auto glass = container->glassEffectView();
  ASSERT_TRUE(glass);
  EXPECT_EQ(glass->style(), AppKit::NSGlassEffectView::Style::clear);
  EXPECT_EQ(glass->cornerRadius(), 25);
  EXPECT_EQ(glass->adaptiveAppearance(), 1);
  EXPECT_EQ(container->view()->subviews().front(), glass);

  // The setter is taken away after the first container was made, so only the second one meets a
  // system without it and is expected to keep the regular style.
  AppKit::PrivateApi::shared().setPresent("-[NSGlassEffectView setStyle:]", false);
  EXPECT_EQ(glassContainer()->glassEffectView()->style(), AppKit::NSGlassEffectView::Style::regular);
}

TEST_F(WindowContainerTest, AGlassWithoutTheAppearanceKeyIsLoggedAndStillMade) {
  // The key is removed and buffering is turned on before the container is made, since the message
  // is expected while the glass is being set up.
  AppKit::PrivateApi::shared().setPresent("NSGlassEffectView._adaptiveAppearance", false);
  tolvane::testing::LoggingScope scope;
  Log::setBufferLogs(Log::BufferSettings{100});
  auto container = glassContainer();
  std::vector<std::string> lines;
  for (const auto& entry : Log::gatherBufferedLogs()) lines.push_back(entry.message);
  // Buffering is turned off before the assertion, which leaves the test on failure and would
  // otherwise skip this line.
  Log::setBufferLogs(std::nullopt);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("[macos-ui] Cannot set `_adaptiveAppearance`"));
  // The appearance stays at 0 while the corner radius is still applied, so one missing key does
  // not stop the rest of the setup.
  EXPECT_EQ(container->glassEffectView()->adaptiveAppearance(), 0);
  EXPECT_EQ(container->glassEffectView()->cornerRadius(), 25);
}

TEST_F(WindowContainerTest, TheGlassIsNotShownBeforeTheSystemHasIt) {
  // The version is lowered, and pending work is run, before the container is made, so that it is
  // built under the older system.
  spaces().setPlatformVersion({25, 0, 0});
  runUntilIdle();
  auto container = glassContainer();
  // The content container alone is in the root: no glass layer, and nothing put in its place.
  EXPECT_EQ(container->view()->subviews(),
            (std::vector<std::shared_ptr<AppKit::NSView>>{container->contentContainer()}));
}

}  // namespace
}  // namespace tolvane::MacOSUI
