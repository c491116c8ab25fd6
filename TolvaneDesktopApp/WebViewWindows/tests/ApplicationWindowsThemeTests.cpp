/*
 * Checks how one ApplicationWindows controller carries theme colours and the activation behaviour
 * to its windows on a simulated desktop. The fixture gives the controller a main window and a fake
 * theme loader, and the helpers run its work on the main actor and pump the tasks until they
 * finish. Storing colours and applying them are separate controller calls, so the tests can tell
 * which step changed a tint. The tint is read back from each window's container, which means a
 * page has to be opened before its tint is checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppKit/NSAppearance.hpp"
#include "MainWindowTestSupport.hpp"
#include "PageWindowTestSupport.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NotesWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Theme.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using WebViewWindows::ApplicationWindows;
using Behavior = ApplicationWindows::ActivationBehavior;
using Collection = AppKit::NSWindowCollectionBehavior;
using Theme::BackgroundColors;

// The six tinted windows, in the controller's order.
constexpr FrontendIdentifier kTinted[] = {FrontendIdentifier::main,       FrontendIdentifier::settings,
                                          FrontendIdentifier::ai,         FrontendIdentifier::feedback,
                                          FrontendIdentifier::playground, FrontendIdentifier::notes};

// The dark pair comes first, then the light one, each as start and end. With "#100000", "#200000",
// "#f00000", "#e00000" the dark tint runs from #100000 to #200000 and the light one from #f00000
// to #e00000.
BackgroundColors themeColors(const char* darkStart, const char* darkEnd, const char* lightStart, const char* lightEnd) {
  return {BackgroundColors::Pair::make(darkStart, darkEnd), BackgroundColors::Pair::make(lightStart, lightEnd)};
}

class ApplicationWindowsThemeTests : public PageWindowFixture {
 protected:
  ApplicationWindowsThemeTests() {
    // Written before defaults_ is handed to the controller, so the flag is already true when the
    // controller is made.
    defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(true));
    screens().setOcclusionPolicy({SimulatedDesktop::OcclusionPolicy::Kind::immediate});
    window_ = makeWindow();
    window_->setPresentationMode(MainWindow::PresentationMode::primaryScreen);
    ApplicationWindows::Dependencies dependencies;
    dependencies.clock = time().continuous();
    dependencies.suspending = time().suspending();
    dependencies.defaults = defaults_;
    dependencies.requests = requests_;
    dependencies.pageRequests = pageRequests_;
    // The id is recorded before the failure check, so asked_ also lists requests that then fail.
    // Any id other than the dark one, a missing one included, gets the light colours. Both answers
    // carry Appearance::dark, so the pairs expected by the refresh test follow from the id asked
    // for, not from the appearance returned.
    dependencies.themes = [this](ThemesGetByIdRequestInput input) -> Async<ThemesGetByIdRequestOutput> {
      asked_.push_back(input.id.value_or(""));
      if (themesFail_) throw std::runtime_error("the backend is gone");
      auto dark = input.id == "bundled-tolvane-dark";
      co_return ThemesGetByIdRequestOutput{ThemesGetByIdRequestOutput::Appearance::dark, dark ? "#100000" : "#f00000",
                                           dark ? "#200000" : "#e00000"};
    };
    controller_ = onMain([&dependencies] { return ApplicationWindows::make(std::move(dependencies)); });
    onMain([this] { controller_->setMain(window_); });
  }

  // Opens `page` through the controller; its page gets ready once its
  // window is there.
  void open(FrontendIdentifier page) {
    // The order matters: the first runUntilIdle lets the task get as far as creating the window,
    // makePagesReady then acts on that window, and only after that is the task waited for, with a
    // limit of 3 s. The last runUntilIdle drains work the finished task left queued.
    auto task = MainActor::startTask([this, page]() -> Async<void> {
      auto opening = controller_->open(page, {});
      co_await std::move(opening);
    });
    runUntilIdle();
    makePagesReady(*controller_);
    runUntilDone(task, 3s);
    runUntilIdle();
  }
  // Opens the two untinted pages as well, because expectTint looks at all eight windows and a
  // missing one counts as a failure.
  void openEveryPage() {
    for (auto page : kTinted) open(page);
    open(FrontendIdentifier::themeStudio);
    open(FrontendIdentifier::welcome);
  }
  // Unlike storeAndApply, this goes through the fake theme loader, so asked_ and themesFail_ come
  // into play.
  void refresh() {
    auto task = MainActor::startTask([this]() -> Async<void> {
      auto refreshing = controller_->refreshThemeBackgroundColors({});
      co_await std::move(refreshing);
    });
    runUntilDone(task, 3s);
  }
  // Stores `colors` as a theme refresh or change does and applies them.
  void storeAndApply(std::optional<BackgroundColors> colors) {
    onMain([&] {
      controller_->setThemeBackgroundColors(std::move(colors));
      controller_->applyThemeBackgroundColors();
    });
  }
  void systemAppearance(std::string_view name) {
    // The name is copied into a string that the closure owns, so it does not depend on the
    // caller's view. The runUntilIdle afterwards lets the windows react before a test reads their
    // tints.
    query("appearance", [name = std::string(name)](SimulatedDesktop::World& world) {
      world.applicationLayer().setSystemAppearance(name);
    });
    runUntilIdle();
  }

  // The tint of `page`'s window container; none without a window, a
  // container or a tint.
  std::optional<MacOSUI::WindowContainerViewController::Colors> tint(FrontendIdentifier page) {
    auto window = onMain([this, page] { return controller_->window(page); });
    if (!window) {
      // Recorded as a failure because a bare nullopt would look like an untinted window, and a
      // check for "no tint" would then pass with no window there.
      ADD_FAILURE() << "no window for " << rawValue(page);
      return std::nullopt;
    }
    auto container = std::dynamic_pointer_cast<MacOSUI::WindowContainerViewController>(window->contentViewController());
    if (!container) return std::nullopt;
    return container->backgroundColors();
  }
  // Expects every tinted window to show `pair` (none: no tint), and the
  // theme studio and welcome windows never tinted.
  void expectTint(const std::optional<BackgroundColors::Pair>& pair, const char* when) {
    for (auto page : kTinted) {
      auto shown = tint(page);
      if (!pair) {
        EXPECT_FALSE(shown.has_value()) << rawValue(page) << " " << when;
        continue;
      }
      // Leaves only this function on failure: the remaining windows go unchecked, but the calling
      // test runs on. It also guards the dereferences below.
      ASSERT_TRUE(shown.has_value()) << rawValue(page) << " " << when;
      EXPECT_TRUE(shown->start == pair->start) << rawValue(page) << " " << when;
      EXPECT_TRUE(shown->end == pair->end) << rawValue(page) << " " << when;
    }
    EXPECT_FALSE(tint(FrontendIdentifier::themeStudio).has_value()) << when;
    EXPECT_FALSE(tint(FrontendIdentifier::welcome).has_value()) << when;
  }

  Defaults defaults_ = *Defaults::suite("application-windows-theme");
  std::shared_ptr<RecordingWindowRequests> requests_ = std::make_shared<RecordingWindowRequests>();
  std::shared_ptr<RecordingPageWindowRequests> pageRequests_ = std::make_shared<RecordingPageWindowRequests>();
  std::shared_ptr<MainWindow> window_;
  std::shared_ptr<ApplicationWindows> controller_;
  // The theme ids asked for, in request order.
  std::vector<std::string> asked_;
  // Makes later theme requests throw; a test may switch it between two refreshes.
  bool themesFail_ = false;
};

TEST_F(ApplicationWindowsThemeTests, theActivationBehaviourReachesThePageWindowsOnly) {
  // An unrelated flag that has to survive on the settings page while the activation behaviour
  // changes.
  const auto extra = Collection::ignoresCycle();
  auto [page, floater, notes] = onMain([this, extra] {
    // The three windows are made directly instead of through the controller's open, yet the page
    // is still expected to follow the controller.
    auto screen = firstScreen();
    auto page = WebViewWindows::SettingsWindow::make(screen, std::nullopt, 1, pageEnvironment());
    page->setCollectionBehavior(WebViewWindows::WebViewWindow::kInitialCollectionBehavior | extra |
                                Collection::moveToActiveSpace());
    auto floater = WebViewWindows::SettingsWindow::make(screen, std::nullopt, 1, pageEnvironment());
    floater->setFloating(true);
    floater->setCollectionBehavior(Collection::moveToActiveSpace() | extra);
    auto notes = WebViewWindows::NotesWindow::make(screen, std::nullopt, std::nullopt, 1, pageEnvironment());
    notes->setCollectionBehavior(Collection::moveToActiveSpace() | Collection::canJoinAllSpaces());
    return std::make_tuple(page, floater, notes);
  });
  const auto launcher = window_->collectionBehavior();
  struct Step {
    Behavior behavior;
    std::uint64_t page;
  };
  // Leaves out moveToActiveSpace, although the page was given it above. The first switchSpace step
  // must therefore clear that flag, the second must change nothing, and the moveToActiveSpace step
  // must add 0x2 again with the other bits intact.
  const auto initial = (WebViewWindows::WebViewWindow::kInitialCollectionBehavior | extra).rawValue;
  for (const auto& step : {Step{Behavior::switchSpace, initial}, Step{Behavior::switchSpace, initial},
                           Step{Behavior::moveToActiveSpace, initial | 0x2}}) {
    onMain([this, &step] { controller_->applyActivationBehavior(step.behavior); });
    EXPECT_EQ(controller_->activationBehavior(), step.behavior);
    EXPECT_EQ(page->collectionBehavior().rawValue, step.page);
    // The same value in each step. Its 0x2 bit is clear although moveToActiveSpace was passed to
    // the setter, so a floating window's behaviour is not simply what was passed in.
    EXPECT_EQ(floater->collectionBehavior().rawValue, 0x10125u);
    EXPECT_EQ(window_->collectionBehavior(), launcher);
    // canJoinAllSpaces (0x1) and moveToActiveSpace (0x2), just as set above, so switchSpace must
    // not strip 0x2 from a notes window.
    EXPECT_EQ(notes->collectionBehavior().rawValue, 0x3u);
  }
}

TEST_F(ApplicationWindowsThemeTests, aDarkSystemAppearanceReTintsTheSixWindowsWithTheDarkPair) {
  openEveryPage();
  auto colors = themeColors("#100000", "#200000", "#f00000", "#e00000");
  storeAndApply(colors);
  expectTint(colors.light, "light");
  // Nothing calls applyThemeBackgroundColors after this, so the new tint has to come from the
  // appearance change itself.
  systemAppearance(AppKit::NSAppearanceNameDarkAqua);
  expectTint(colors.dark, "dark");
  systemAppearance(AppKit::NSAppearanceNameAqua);
  expectTint(colors.light, "light again");
}

TEST_F(ApplicationWindowsThemeTests, previewColoursStayWhileAThemeChangeStoresNewOnes) {
  openEveryPage();
  // Each set uses its own channel, red for stored, green for preview and blue for changed, so a
  // tint taken from the wrong set cannot match by chance.
  auto stored = themeColors("#100000", "#200000", "#f00000", "#e00000");
  auto preview = themeColors("#001000", "#002000", "#00f000", "#00e000");
  auto changed = themeColors("#000010", "#000020", "#0000f0", "#0000e0");
  onMain([&] {
    controller_->setThemeBackgroundColors(stored);
    controller_->setPreviewThemeBackgroundColors(preview);
    controller_->applyThemeBackgroundColors();
  });
  expectTint(preview.light, "with the preview");
  storeAndApply(changed);
  expectTint(preview.light, "after a theme change");
  onMain([&] {
    // Dropping the preview must reveal the blue set stored meanwhile, not the red one that was
    // current when the preview began.
    controller_->setPreviewThemeBackgroundColors(std::nullopt);
    controller_->applyThemeBackgroundColors();
  });
  expectTint(changed.light, "after the preview");
}

TEST_F(ApplicationWindowsThemeTests, aRefreshTintsWithTheLoadedThemesAndAFailedOneKeepsTheOldTintAndLogsOnce) {
  openEveryPage();
  refresh();
  // One refresh asks for the dark theme first and then the light one.
  EXPECT_EQ(asked_, (std::vector<std::string>{"bundled-tolvane-dark", "bundled-tolvane-light"}));
  auto loaded = themeColors("#100000", "#200000", "#f00000", "#e00000");
  ASSERT_TRUE(controller_->themeBackgroundColors().has_value());
  EXPECT_EQ(*controller_->themeBackgroundColors(), loaded);
  expectTint(loaded.light, "after the refresh");
  EXPECT_EQ(count("Failed to refresh theme background colors"), 0u);

  themesFail_ = true;
  refresh();
  EXPECT_EQ(*controller_->themeBackgroundColors(), loaded);
  expectTint(loaded.light, "after the failed refresh");
  // A refresh needs two themes, but its failure is logged once.
  EXPECT_EQ(count("Failed to refresh theme background colors"), 1u);
}

TEST_F(ApplicationWindowsThemeTests, withoutColoursApplyingClearsTheTint) {
  openEveryPage();
  auto colors = themeColors("#100000", "#200000", "#f00000", "#e00000");
  // Tinted first, so that the cleared state below is a real change and not just how the windows
  // started.
  storeAndApply(colors);
  expectTint(colors.light, "tinted");
  storeAndApply(std::nullopt);
  expectTint(std::nullopt, "cleared");
}

TEST_F(ApplicationWindowsThemeTests, everyOpeningTintsWithTheStoredColours) {
  struct Case {
    const char* what;
    FrontendIdentifier page;
    std::function<void()> opening;
  };
  const std::vector<Case> cases{
      {"the settings window", FrontendIdentifier::settings, [this] { open(FrontendIdentifier::settings); }},
      {"the notes window", FrontendIdentifier::notes, [this] { open(FrontendIdentifier::notes); }},
      {"the launcher", FrontendIdentifier::main, [this] { open(FrontendIdentifier::main); }},
      {"the launcher for the host", FrontendIdentifier::main,
       [this] {
         auto task = MainActor::startTask([this]() -> Async<void> {
           auto opening = controller_->openMainWindowFromHost(nullptr);
           co_await std::move(opening);
         });
         runUntilDone(task, 3s);
       }},
  };
  auto colors = themeColors("#100000", "#200000", "#f00000", "#e00000");
  auto other = themeColors("#001000", "#002000", "#00f000", "#00e000");
  for (const auto& given : cases) {
    // The colours change while nothing applies them: only the opening does.
    onMain([&] {
      // A window left open by an earlier case now shows the green set, while the red one is stored
      // but not applied. Finding #f00000 afterwards proves that the opening itself applied the
      // stored colours.
      controller_->setThemeBackgroundColors(other);
      controller_->applyThemeBackgroundColors();
      controller_->setThemeBackgroundColors(colors);
    });
    // An earlier case can leave the launcher on screen. Hiding it makes the next launcher opening
    // a real one, not a call on a window already showing.
    if (auto window = onMain([&] { return controller_->window(FrontendIdentifier::main); }); window->isVisible()) {
      onMain([&] { window->orderOut({}); });
      runUntilIdle();
    }
    given.opening();
    auto shown = tint(given.page);
    ASSERT_TRUE(shown.has_value()) << given.what;
    // The start colour is enough to tell the sets apart: #f00000 when the opening tinted, #00f000
    // when it did not.
    EXPECT_TRUE(shown->start == colors.light.start) << given.what;
  }
}

}  // namespace
}  // namespace tolvane::testing
