/*
 * Checks the path from a theme's colour texts to the dark and light background pairs: reading one
 * text, making a pair, decoding both pairs from JSON, and loading them through two requests. The
 * load tests replace the backend with a coroutine that follows a script for each theme id and
 * sleeps on a manual clock. It writes what happens to a log, and the order of the log's lines
 * shows whether the requests overlap and whether the load waits for them. Scripts must be set
 * before load is called, since a request reads its script when it starts.
 */
#include "TolvaneDesktopApp/WebViewWindows/Theme.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using Theme::BackgroundColors;

// The alpha is spelled out even where the text has none, because a text without alpha must give an
// opaque colour.
struct ThemeHexCase {
  const char* text;
  // Red, green, blue and alpha in 0…255; none: no colour.
  std::optional<std::vector<double>> rgba;
};

// The test body runs once for each value listed in the suite below, so a new text needs only a new
// entry there.
class ThemeHexTests : public ::testing::TestWithParam<ThemeHexCase> {};

TEST_P(ThemeHexTests, readsTheThemesColourTexts) {
  const auto& given = GetParam();
  auto color = NSColor::colorWithThemeHex(given.text);
  // Without a colour there are no components to compare, so the case ends here.
  if (!given.rgba) {
    EXPECT_FALSE(color.has_value()) << given.text;
    return;
  }
  ASSERT_TRUE(color.has_value()) << given.text;
  const auto& rgba = *given.rgba;
  // Components are expected as the byte over 255, so an alpha byte of 128 is about 0.502 and not
  // one half.
  EXPECT_DOUBLE_EQ(color->redComponent(), rgba[0] / 255);
  EXPECT_DOUBLE_EQ(color->greenComponent(), rgba[1] / 255);
  EXPECT_DOUBLE_EQ(color->blueComponent(), rgba[2] / 255);
  EXPECT_DOUBLE_EQ(color->alphaComponent(), rgba[3] / 255);
  // The same components in another colour space would be a different colour, so the space is
  // checked as well.
  EXPECT_EQ(color->colorSpace(), AppKit::NSColorSpace::sRGBColorSpace());
}

// White space at the ends goes first, then one "#", and what is left must have 3, 4, 6 or 8
// characters. Short forms have each character doubled, so "fff" reads as ffffff. A space inside,
// as in "#12 456", is not removed and spoils the number although the length fits. Texts of 5, 7 or
// 9 characters fail by their length, while "0x1234" has six characters and fails by its "x".
INSTANTIATE_TEST_SUITE_P(Texts, ThemeHexTests,
                         ::testing::Values(ThemeHexCase{"#FFF", std::vector<double>{255, 255, 255, 255}},
                                           ThemeHexCase{"fff", std::vector<double>{255, 255, 255, 255}},
                                           ThemeHexCase{"#ff000080", std::vector<double>{255, 0, 0, 128}},
                                           ThemeHexCase{" #00ff00\n", std::vector<double>{0, 255, 0, 255}},
                                           ThemeHexCase{"\t#00ff00  ", std::vector<double>{0, 255, 0, 255}},
                                           // Four digits are doubled into eight: the last pair is the alpha.
                                           ThemeHexCase{"#1234", std::vector<double>{0x11, 0x22, 0x33, 0x44}},
                                           ThemeHexCase{"#aBcDeF", std::vector<double>{0xab, 0xcd, 0xef, 255}},
                                           // Six characters with a sign: the number 0x12345.
                                           ThemeHexCase{"+12345", std::vector<double>{0x01, 0x23, 0x45, 255}},
                                           // A minus sign only before digits that are all zero.
                                           ThemeHexCase{"-00000", std::vector<double>{0, 0, 0, 255}},
                                           ThemeHexCase{"-00001", std::nullopt},
                                           // Only one "#" is dropped.
                                           ThemeHexCase{"##fff", std::nullopt}, ThemeHexCase{"", std::nullopt},
                                           ThemeHexCase{"#", std::nullopt}, ThemeHexCase{"   ", std::nullopt},
                                           ThemeHexCase{"12345", std::nullopt}, ThemeHexCase{"1234567", std::nullopt},
                                           ThemeHexCase{"#123456789", std::nullopt},
                                           ThemeHexCase{"GGGGGG", std::nullopt}, ThemeHexCase{"#12 456", std::nullopt},
                                           // A doubled sign is no number.
                                           ThemeHexCase{"+ff", std::nullopt}, ThemeHexCase{"0x1234", std::nullopt},
                                           // Non-ASCII digits are no base-16 digits, whatever their length.
                                           ThemeHexCase{"\xEF\xBC\x91\xEF\xBC\x92", std::nullopt}));

TEST(ThemeBackgroundColorsTests, aPairCarriesAlphaPointFourWhateverItsTextsSay) {
  // The first text asks for an alpha of 128/255 and the second for none, yet both ends must come
  // out at 0.4. The first text becomes the start and the second the end.
  auto pair = BackgroundColors::Pair::make("#ff000080", "#00ff00");
  EXPECT_DOUBLE_EQ(pair.start.alphaComponent(), 0.4);
  EXPECT_DOUBLE_EQ(pair.end.alphaComponent(), 0.4);
  EXPECT_DOUBLE_EQ(pair.start.redComponent(), 1);
  EXPECT_DOUBLE_EQ(pair.end.greenComponent(), 1);
}

TEST(ThemeBackgroundColorsTests, aPairNamesTheKeyAndTextOfTheFirstBadColour) {
  struct Case {
    const char* background;
    const char* backgroundSecondary;
    const char* key;
    const char* text;
  };
  // In the last case both texts are bad, which fixes the order of the checks: the background is
  // read first and is the one reported. The text is reported as it was given, with its "#".
  for (const auto& given :
       {Case{"nope", "#fff", "background", "nope"}, Case{"#fff", "#ff", "backgroundSecondary", "#ff"},
        Case{"xyz", "worse", "background", "xyz"}}) {
    try {
      (void)BackgroundColors::Pair::make(given.background, given.backgroundSecondary);
      // Reached only when make did not throw. Without this line a bad colour that was accepted
      // would pass unnoticed.
      ADD_FAILURE() << given.background << " " << given.backgroundSecondary;
    } catch (const Theme::Error& error) {
      EXPECT_EQ(error.value(), Theme::Error::Case::invalidColor);
      EXPECT_EQ(error.key(), given.key);
      EXPECT_EQ(error.colorText(), given.text);
      EXPECT_EQ(error.nsError().domain(), "TolvaneDesktopApp.Theme.Error");
      EXPECT_EQ(error.nsError().code(), 0);
    }
  }
}

TEST(ThemeBackgroundColorsTests, decodesBothPairsAndIgnoresFurtherKeys) {
  // The unknown keys sit at both levels, "extra" inside a pair and "name" beside the pairs, and
  // neither may disturb the decoding.
  auto colors = JSON::decoder().decode<BackgroundColors>(
      R"({"dark": {"background": "#000", "backgroundSecondary": "#111"},
          "light": {"background": "#fff", "backgroundSecondary": "#eee", "extra": 1}, "name": "x"})");
  // Comparing with a pair made directly also covers the fixed alpha, which a decoded pair must get
  // too.
  EXPECT_EQ(colors.dark, BackgroundColors::Pair::make("#000", "#111"));
  EXPECT_EQ(colors.light, BackgroundColors::Pair::make("#fff", "#eee"));
}

TEST(ThemeBackgroundColorsTests, aMissingPairOrColourOrANonTextFailsToDecode) {
  // In turn: no light pair, a dark pair without its second colour, and a number where a text
  // belongs. These are faults in the shape of the input and so end in a DecodingError, unlike a
  // text that is no colour.
  for (
      const char* json :
      {R"({"dark": {"background": "#000", "backgroundSecondary": "#111"}})",
       R"({"dark": {"background": "#000"}, "light": {"background": "#fff", "backgroundSecondary": "#eee"}})",
       R"({"dark": {"background": 0, "backgroundSecondary": "#111"}, "light": {"background": "#fff", "backgroundSecondary": "#eee"}})"}) {
    EXPECT_THROW((void)JSON::decoder().decode<BackgroundColors>(json), DecodingError) << json;
  }
}

TEST(ThemeBackgroundColorsTests, aBadColourInTheInputIsTheThemesOwnError) {
  // Both pairs hold a bad colour, and the dark one must be named. A DecodingError is not caught
  // here, so a Theme::Error wrapped in one would fail the test.
  try {
    (void)JSON::decoder().decode<BackgroundColors>(
        R"({"dark": {"background": "#000", "backgroundSecondary": "#11"}, "light": {"background": "x", "backgroundSecondary": "#eee"}})");
    ADD_FAILURE() << "decoded";
  } catch (const Theme::Error& error) {
    EXPECT_EQ(error.key(), "backgroundSecondary");
    EXPECT_EQ(error.colorText(), "#11");
  }
}

// --- Loading both pairs -------------------------------------------------------------

// What the stand-in backend does with one theme: answers, fails, or answers
// only after `delay` on the test's clock.
struct ThemeScript {
  // The delay is served first and the failure is looked at after it, so a script with both fails
  // late. Giving only the output, as the bundled scripts do, means an answer at once.
  ThemesGetByIdRequestOutput output{};
  std::optional<std::string> failure{};
  Duration delay{};
};

class ThemeLoadTests : public ::testing::Test {
 protected:
  // The request of the load: records each id and how its request ended.
  Theme::ThemeRequest request() {
    // The coroutine reaches the fixture through the closure object, so the closure must stay alive
    // until the request has ended.
    return [this](ThemesGetByIdRequestInput input) -> Async<ThemesGetByIdRequestOutput> {
      auto id = input.id.value_or("");
      log_.push_back("asked " + id);
      // An id without a script makes at() throw, so asking for an unexpected theme ends the load
      // with an error instead of passing silently.
      auto script = scripts_.at(id);
      if (script.delay > Duration{}) {
        try {
          auto waiting = clock_->sleep(script.delay);
          co_await std::move(waiting);
        } catch (const Foundation::CancellationError&) {
          // The line is logged before the error goes on to the load, so that a test can tell
          // whether the load ended before or after this request.
          log_.push_back("cancelled " + id);
          throw;
        }
      }
      if (script.failure) throw std::runtime_error(*script.failure);
      co_return script.output;
    };
  }

  // Runs the load on the main actor until it ends (the clock advanced
  // by `advance` once both requests are out); the error's text or the colours.
  struct Outcome {
    // At most one of the three is set. A Theme::Error is caught ahead of other exceptions and
    // leaves only its key, so a test on the error text sees none for it.
    std::optional<BackgroundColors> colors;
    std::optional<std::string> error;
    std::optional<std::string> themeErrorKey;
  };
  Outcome load(SettingsGetGeneralSettingsRequestOutput settings, std::optional<Duration> advance = std::nullopt) {
    Outcome outcome;
    bool done = false;
    // The task writes to outcome and done in this call's frame, so the wait below has to last
    // until the task has ended.
    auto task = MainActor::startTask([&, settings]() -> Async<void> {
      try {
        auto loading = BackgroundColors::load(settings, request());
        outcome.colors = co_await std::move(loading);
      } catch (const Theme::Error& error) {
        outcome.themeErrorKey = error.key();
      } catch (const std::exception& error) {
        outcome.error = error.what();
      }
      log_.push_back("load ended");
      done = true;
    });
    // This lets both requests start and go to sleep before time moves. A sleep begun after the
    // advance would count from the later time and not be woken by it.
    loop_.poll();
    if (advance) clock_->advance(*advance);
    // The main loop runs only when polled, so the condition itself has to drive it.
    EXPECT_TRUE(waitUntil([&] {
      loop_.poll();
      return done;
    }));
    return outcome;
  }

  // The reply says dark for each theme made here, also for those used as light ones.
  static ThemesGetByIdRequestOutput theme(const char* background, const char* secondary) {
    return {ThemesGetByIdRequestOutput::Appearance::dark, background, secondary};
  }

  DrivenMainLoop loop_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  // These two ids are the ones asked for when the settings name no themes.
  std::map<std::string, ThemeScript> scripts_{
      {"bundled-tolvane-dark", {theme("#000000", "#111111")}},
      {"bundled-tolvane-light", {theme("#ffffff", "#eeeeee")}},
  };
  std::vector<std::string> log_;
};

TEST_F(ThemeLoadTests, settingsWithoutThemesLoadTheBundledPairs) {
  auto outcome = load({});
  ASSERT_TRUE(outcome.colors) << outcome.error.value_or("");
  EXPECT_EQ(outcome.colors->dark, BackgroundColors::Pair::make("#000000", "#111111"));
  EXPECT_EQ(outcome.colors->light, BackgroundColors::Pair::make("#ffffff", "#eeeeee"));
  EXPECT_EQ(log_,
            (std::vector<std::string>{"asked bundled-tolvane-dark", "asked bundled-tolvane-light", "load ended"}));
}

TEST_F(ThemeLoadTests, theSettingsThemesAreAskedForAndTheRequestDecidesThePair) {
  // The light theme's reply says "dark": the request, not the reply, fills
  // the pair.
  scripts_["night"] = {theme("#010101", "#020202")};
  scripts_["day"] = {theme("#fefefe", "#fdfdfd")};
  SettingsGetGeneralSettingsRequestOutput settings;
  settings.themeDarkId = "night";
  settings.themeLightId = "day";
  auto outcome = load(settings);
  ASSERT_TRUE(outcome.colors);
  EXPECT_EQ(outcome.colors->dark, BackgroundColors::Pair::make("#010101", "#020202"));
  EXPECT_EQ(outcome.colors->light, BackgroundColors::Pair::make("#fefefe", "#fdfdfd"));
}

TEST_F(ThemeLoadTests, bothRequestsRunAtOnce) {
  scripts_["bundled-tolvane-dark"].delay = 1s;
  scripts_["bundled-tolvane-light"].delay = 1s;
  // The clock moves by one second in total. Requests run one after the other would need two, and
  // the second sleep would never end.
  auto outcome = load({}, 1s);
  ASSERT_TRUE(outcome.colors);
  // Both were asked before any time passed: neither waited for the other.
  EXPECT_EQ(log_,
            (std::vector<std::string>{"asked bundled-tolvane-dark", "asked bundled-tolvane-light", "load ended"}));
}

TEST_F(ThemeLoadTests, whenBothFailTheDarkErrorIsThrown) {
  // Both requests fail without a delay, so the result depends on which error the load prefers and
  // not on time.
  scripts_["bundled-tolvane-dark"].failure = "dark failed";
  scripts_["bundled-tolvane-light"].failure = "light failed";
  EXPECT_EQ(load({}).error, "dark failed");
}

TEST_F(ThemeLoadTests, whenOnlyTheLightFailsItsErrorIsThrown) {
  scripts_["bundled-tolvane-light"].failure = "light failed";
  EXPECT_EQ(load({}).error, "light failed");
}

TEST_F(ThemeLoadTests, aFailedDarkRequestCancelsTheLightOneAndWaitsForItsEnd) {
  scripts_["bundled-tolvane-dark"].failure = "dark failed";
  scripts_["bundled-tolvane-light"].delay = 10s;
  // The clock is not advanced, so the light request can end only by being cancelled. Its
  // "cancelled" line before "load ended" shows that the load waited for it to finish.
  auto outcome = load({});
  EXPECT_EQ(outcome.error, "dark failed");
  EXPECT_EQ(log_, (std::vector<std::string>{"asked bundled-tolvane-dark", "asked bundled-tolvane-light",
                                            "cancelled bundled-tolvane-light", "load ended"}));
  // The cancelled sleep must also have left the clock, not just stopped blocking the load.
  EXPECT_EQ(clock_->sleeperCount(), 0u);
}

TEST_F(ThemeLoadTests, aBadDarkColourIsThrownEvenWhenTheLightReplyIsBadToo) {
  // The faults sit under different keys, so the key alone tells which pair was reported:
  // backgroundSecondary can only come from the dark one.
  scripts_["bundled-tolvane-dark"].output = theme("#000000", "#12");
  scripts_["bundled-tolvane-light"].output = theme("zz", "#eeeeee");
  EXPECT_EQ(load({}).themeErrorKey, "backgroundSecondary");
}

TEST_F(ThemeLoadTests, aBadLightColourIsThrown) {
  scripts_["bundled-tolvane-light"].output = theme("zz", "#eeeeee");
  EXPECT_EQ(load({}).themeErrorKey, "background");
}

}  // namespace
}  // namespace tolvane::testing
