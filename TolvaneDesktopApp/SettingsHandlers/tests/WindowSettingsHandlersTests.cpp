// The windows' settings: the zoom (exact comparison, the fixed order,
// nothing made, extreme values), the cache modes and the pending launcher
// reset, the behaviour and presentation mode, the keep-visible flag, the
// stored switches and the logo variant in each kind of build.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "SettingsHandlersTestSupport.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane::testing {
namespace {

using Page = WindowControllerInterface::PageWindow;
using namespace std::chrono_literals;

class WindowSettingsHandlersTest : public SettingsHandlersFixture {
 protected:
  std::shared_ptr<RecordingZoomWindow> give(Page kind, const std::string& name, double zoom, bool visible = false) {
    auto window = std::make_shared<RecordingZoomWindow>(transcript_, name, zoom, visible);
    windows_->pages[kind] = window;
    return window;
  }
};

TEST_F(WindowSettingsHandlersTest, ZoomVisitsTheLauncherThenThePageWindowsInOrder) {
  give(Page::themeStudio, "themeStudio", 1);
  give(Page::feedback, "feedback", 1);
  give(Page::notes, "notes", 1);
  give(Page::settings, "settings", 1);
  give(Page::aiChat, "aiChat", 1);

  EXPECT_EQ(call("settings.uiZoom", R"({"uiZoom":1.2})").json, "<none>");

  EXPECT_EQ(transcript_, (SettingsTranscript{"main.setUiZoom", "aiChat.setUiZoom", "settings.setUiZoom",
                                             "notes.setUiZoom", "feedback.setUiZoom", "themeStudio.setUiZoom"}));
  EXPECT_EQ(launcher_->zoom, 1.2);
}

TEST_F(WindowSettingsHandlersTest, AnEqualZoomIsLeftAloneAndMissingWindowsAreNotMade) {
  launcher_->zoom = 1.25;
  auto notes = give(Page::notes, "notes", 1.25);
  auto settings = give(Page::settings, "settings", 1.0);

  call("settings.uiZoom", R"({"uiZoom":1.25})");

  // Only the settings window differed; no AI chat window was made.
  EXPECT_EQ(transcript_, SettingsTranscript{"settings.setUiZoom"});
  EXPECT_EQ(settings->uiZoom(), 1.25);
  EXPECT_EQ(windows_->pages.count(Page::aiChat), 0u);
}

TEST_F(WindowSettingsHandlersTest, ExtremeZoomsAreHandedOnAsTheyCome) {
  // No range is enforced here: the windows' own setters bound their frames.
  for (const char* zoom : {"1e300", "0", "-2"}) {
    EXPECT_EQ(call("settings.uiZoom", std::string(R"({"uiZoom":)") + zoom + "}").json, "<none>") << zoom;
  }
  EXPECT_EQ(launcher_->zoom, -2);
  EXPECT_EQ(transcript_.size(), 3u);
}

TEST_F(WindowSettingsHandlersTest, AlwaysCachedRepliesOnceThePrewarmEndsThenCancelsTheReset) {
  auto clock = time().clocks().continuous;
  services_.prewarmCachedWindows = [this, clock]() -> Async<void> {
    transcript_.push_back("prewarm");
    for (int window = 0; window < 3; ++window) {
      auto waiting = clock->sleep(clock->now() + 2s);
      co_await std::move(waiting);
      transcript_.push_back("made window");
    }
  };
  install();

  auto task = start("settings.windowCacheMode", R"({"mode":"always-cached"})");
  runFor(5900ms);
  EXPECT_FALSE(task.isFinished());
  auto reply = await(task, 200ms);

  EXPECT_EQ(reply.json, "<none>");
  EXPECT_EQ(transcript_,
            (SettingsTranscript{"prewarm", "made window", "made window", "made window", "cancelMainWindowStateReset"}));
  EXPECT_EQ(defaults_.value(Defaults::Key<std::string>("tolvane_WindowCacheMode_v2")), "always-cached");
}

struct CacheModeCase {
  const char* mode;
  SettingsTranscript calls;
};

class WindowCacheModeTest : public WindowSettingsHandlersTest, public ::testing::WithParamInterface<CacheModeCase> {};

TEST_P(WindowCacheModeTest, ReleasesAndCancelsThePendingResetOnlyWhenTheModeSaysSo) {
  services_.releaseCachedWindows = [this] { transcript_.push_back("release"); };
  services_.prewarmCachedWindows = [this]() -> Async<void> {
    transcript_.push_back("prewarm");
    co_return;
  };
  install();

  auto reply = call("settings.windowCacheMode", std::string(R"({"mode":")") + GetParam().mode + "\"}");

  EXPECT_EQ(reply.json, "<none>");
  EXPECT_EQ(transcript_, GetParam().calls);
  EXPECT_EQ(defaults_.value(Defaults::Key<std::string>("tolvane_WindowCacheMode_v2")), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowCacheModeTest,
                         ::testing::Values(CacheModeCase{"auto", {"release"}},
                                           CacheModeCase{"no-cache", {"release", "cancelMainWindowStateReset"}},
                                           CacheModeCase{"always-cached", {"prewarm", "cancelMainWindowStateReset"}}));

TEST_F(WindowSettingsHandlersTest, BehaviourPresentationAndKeepVisibleGoToTheirWindows) {
  call("settings.windowActivationBehavior", R"({"behavior":"move-to-active-space"})");
  call("settings.windowPresentationMode", R"({"mode":"primary-screen"})");
  call("settings.keepMainWindowVisibleOnResignKey", R"({"enabled":true})");

  EXPECT_EQ(transcript_,
            (SettingsTranscript{"applyActivationBehavior(move-to-active-space)", "main.setPresentationMode"}));
  EXPECT_EQ(launcher_->mode, MacOSUI::NSWindow::PresentationMode::primaryScreen);
  EXPECT_TRUE(launcher_->keepVisible);
}

TEST_F(WindowSettingsHandlersTest, ShowWindowsImmediatelyIsOnlyStored) {
  call("settings.showWindowsImmediately", R"({"enabled":true})");

  EXPECT_EQ(defaults_.value(Defaults::Key<bool>("tolvane_ShowWindowsImmediately")), true);
  EXPECT_TRUE(transcript_.empty());
}

struct LogoCase {
  const char* name;
  BuildFlavor flavor;
  const char* variant;
  std::optional<std::string> stored;
  TolvaneLogoVariant shown;
};

class InternalLogoVariantTest : public WindowSettingsHandlersTest, public ::testing::WithParamInterface<LogoCase> {};

TEST_P(InternalLogoVariantTest, StoresOnlyInPrivateBuildsAndShowsInEvery) {
  const auto& logo = GetParam();
  std::vector<TolvaneLogoVariant> images;
  services_.setStatusButtonImage = [&images](TolvaneLogoVariant variant) { images.push_back(variant); };
  defaults_.storage()->setObject(CoreFoundation::PropertyList(std::string("lines-square")),
                                 "tolvane_InternalLogoVariant");
  setFlavor(logo.flavor);

  EXPECT_EQ(call("settings.internalLogoVariant", std::string(R"({"variant":")") + logo.variant + "\"}").json, "<none>");

  auto stored = defaults_.storage()->objectForKey("tolvane_InternalLogoVariant");
  std::optional<std::string> text;
  if (stored && stored->get<std::string>()) text = *stored->get<std::string>();
  EXPECT_EQ(text, logo.stored);
  EXPECT_EQ(images, std::vector<TolvaneLogoVariant>{logo.shown});
}

INSTANTIATE_TEST_SUITE_P(Table, InternalLogoVariantTest,
                         ::testing::Values(LogoCase{"defaultInDevelopmentRemoves", BuildFlavor::development, "default",
                                                    std::nullopt, TolvaneLogoVariant::default_},
                                           LogoCase{"roundedInInternal", BuildFlavor::internal, "lines-rounded",
                                                    "lines-rounded", TolvaneLogoVariant::linesRounded},
                                           LogoCase{"roundedInProductionStoresNothing", BuildFlavor::production,
                                                    "lines-rounded", "lines-square", TolvaneLogoVariant::linesRounded},
                                           LogoCase{"otherCaseIsTheDefault", BuildFlavor::development, "Lines-Rounded",
                                                    std::nullopt, TolvaneLogoVariant::default_}),
                         [](const ::testing::TestParamInfo<LogoCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::testing
