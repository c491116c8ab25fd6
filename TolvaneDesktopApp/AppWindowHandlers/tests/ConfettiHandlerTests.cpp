// The confetti: kinds from the input, the pieces of each kind, the panel
// over the pointer's screen on virtual time, the emitters' names and
// ranges on a seeded random source, overlapping requests, and no private
// behaviours.
#include "TolvaneDesktopApp/AppWindowHandlers/ConfettiHandler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/PrivateApi.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using AppWindowHandlers::ConfettiKind;
using AppWindowHandlers::ConfettiPiece;
using AppWindowHandlers::TolvaneConfettiHandler;

TolvaneConfettiHandler::Input confettiInput(std::string_view json) {
  return JSON::decoder().decode<TolvaneConfettiHandler::Input>(json);
}

// The emoji texts of a kind's pieces (a geometric piece is "<shape>").
std::vector<std::string> confettiTexts(const ConfettiKind& kind) {
  std::vector<std::string> texts;
  for (const auto& piece : AppWindowHandlers::confettiPieces(kind)) {
    texts.push_back(piece.shape == ConfettiPiece::Shape::emoji ? piece.emoji : "<shape>");
  }
  return texts;
}

TEST(ConfettiKindTest, TheInputChoosesItsKind) {
  struct KindCase {
    std::string name;
    std::string json;
    std::vector<std::string> first;
    std::size_t count;
  };
  std::vector<KindCase> cases{
      {"emptyEmojisFallToTheType", R"({"emojis": ["", ""], "type": "easter"})", {"\U0001F430"}, 8},
      {"oneEmojiOverAnyType", R"({"emojis": ["\uD83C\uDF89"], "type": "halloween"})", {"\U0001F389"}, 1},
      {"capitals", R"({"type": "HALLOWEEN"})", {"\U0001F383"}, 8},
      {"customAloneIsTheDefault", R"({"type": "custom"})", {"<shape>"}, 18},
      {"nothing", R"({"other": 1})", {"<shape>"}, 18},
      {"nullType", R"({"type": null, "emojis": null})", {"<shape>"}, 18},
      {"chinese", R"({"type": "Chinese New Year"})", {"\U0001F409"}, 8},
      {"newYear", R"({"type": "new year"})", {"\U0001F38A"}, 8},
      {"valentines", R"({"type": "valentines day"})", {"\u2764\uFE0F"}, 8},
      {"christmas", R"({"type": "christmas"})", {"\U0001F384"}, 8},
  };
  for (const auto& kindCase : cases) {
    SCOPED_TRACE(kindCase.name);
    auto texts = confettiTexts(TolvaneConfettiHandler::kindOf(confettiInput(kindCase.json)));
    ASSERT_EQ(texts.size(), kindCase.count);
    EXPECT_EQ(texts.front(), kindCase.first.front());
  }
}

TEST(ConfettiKindTest, AnUnknownTypeFailsNamingTheTextAsReceived) {
  for (std::string text : {"valentine", "Valentine", "bday"}) {
    try {
      confettiInput(R"({"type": ")" + text + R"("})");
      ADD_FAILURE() << text << " decoded";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.contextDescription(), "Unsupported confetti kind '" + text + "'");
    }
  }
}

TEST(ConfettiKindTest, TheDefaultPiecesAreEighteenShapesInSixColoursAndTheImagesHaveTheirSizes) {
  auto pieces = AppWindowHandlers::confettiPieces(ConfettiKind{});
  ASSERT_EQ(pieces.size(), 18U);
  EXPECT_EQ(pieces[0].shape, ConfettiPiece::Shape::circle);
  EXPECT_EQ(pieces[6].shape, ConfettiPiece::Shape::rectangle);
  EXPECT_EQ(pieces[12].shape, ConfettiPiece::Shape::triangle);
  EXPECT_EQ(pieces[0].color->red, 1.0);   // red first
  EXPECT_EQ(pieces[1].color->blue, 1.0);  // then blue
  struct SizeCase {
    ConfettiPiece piece;
    std::int64_t width;
    std::int64_t height;
  };
  for (const auto& sizeCase : std::vector<SizeCase>{{pieces[0], 8, 8},
                                                    {pieces[6], 6, 16},
                                                    {pieces[12], 8, 8},
                                                    {{ConfettiPiece::Shape::emoji, "\u2B50", std::nullopt}, 32, 32}}) {
    auto image = AppWindowHandlers::confettiImage(sizeCase.piece);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), sizeCase.width);
    EXPECT_EQ(image->height(), sizeCase.height);
  }
  // The triangle points up: its top corners are empty, its bottom row full.
  auto triangle = AppWindowHandlers::confettiImage(pieces[12]);
  EXPECT_EQ(triangle->alphaAt(0, 0), 0);
  EXPECT_EQ(triangle->alphaAt(4, 7), 255);
  // The circle's corner is empty, its middle full.
  auto circle = AppWindowHandlers::confettiImage(pieces[0]);
  EXPECT_EQ(circle->alphaAt(0, 0), 0);
  EXPECT_EQ(circle->alphaAt(4, 4), 255);
}

// --- On the simulated desktop -----------------------------------------------------

constexpr std::string_view kConfettiSeed = R"({
  "screens": [
    { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "scale": 2 },
    { "frame": { "x": 1512, "y": 0, "width": 1000, "height": 800 }, "scale": 1 }
  ],
  "applications": [ { "self": true, "name": "Tests" } ],
  "frontmost": "self"
})";

struct ConfettiProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceConfettiHandlers(slots);
    return slots;
  }
};

class ConfettiHandlerTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  ConfettiHandlerTest() {
    seed(kConfettiSeed);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    AppWindowHandlers::Services services;
    services.clock = time().continuous();
    AppWindowHandlers::setServices(std::move(services));
    // Each range's low end: every value is known.
    onMain([] { AppWindowHandlers::setConfettiRandomSource([](double low, double /*high*/) { return low; }); });
  }
  ~ConfettiHandlerTest() override {
    onMain([] {
      AppWindowHandlers::setConfettiRandomSource(nullptr);
      AppKit::PrivateApi::shared().restoreDefaults();
    });
    AppWindowHandlers::setServices({});
    runUntilIdle();
  }

  Task<RequestHandlerResult> start(std::string data) {
    static const auto table = makeRequestHandlerTable<ConfettiProvider>();
    auto entry = table.at("tolvane.confetti");
    auto task = startTask([entry, data = std::move(data)]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
    runUntilIdle();
    return task;
  }

  // The application's confetti panel, looked up on the main actor.
  static std::shared_ptr<AppWindowHandlers::ConfettiWindow> findPanel() {
    for (const auto& window : AppKit::NSApplication::shared()->windows()) {
      if (auto found = std::dynamic_pointer_cast<AppWindowHandlers::ConfettiWindow>(window)) return found;
    }
    return nullptr;
  }
  std::shared_ptr<AppWindowHandlers::ConfettiWindow> panel() {
    return onMain([] { return findPanel(); });
  }
  std::vector<std::shared_ptr<AppWindowHandlers::ConfettiView>> views() {
    return onMain([] {
      std::vector<std::shared_ptr<AppWindowHandlers::ConfettiView>> found;
      auto shown = findPanel();
      if (!shown) return found;
      for (const auto& subview : shown->contentView()->subviews()) {
        if (auto view = std::dynamic_pointer_cast<AppWindowHandlers::ConfettiView>(subview)) found.push_back(view);
      }
      return found;
    });
  }
};

TEST_F(ConfettiHandlerTest, ALevelTwentyFivePanelCoversThePointersScreenUntilTheReplyAfterFiveSeconds) {
  pointer().move({1700, 300});  // on the second screen (the world's coordinates)
  runUntilIdle();
  auto request = start(R"({"type": "christmas"})");
  auto shown = panel();
  ASSERT_NE(shown, nullptr);
  onMain([&] {
    EXPECT_EQ(shown->frame(), (Foundation::CGRect{{1512, 182}, {1000, 800}}));
    EXPECT_EQ(shown->level(), 25);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->ignoresMouseEvents());
    EXPECT_FALSE(shown->canBecomeKeyWindow());
    EXPECT_EQ(shown->styleMask().rawValue, 0xA080U);
    EXPECT_EQ(shown->collectionBehavior().rawValue, 0x101U);
  });
  runFor(4900ms);
  EXPECT_FALSE(request.isFinished());
  EXPECT_EQ(views().size(), 1U);
  runFor(100ms);
  runUntilDone(request, 1s);
  EXPECT_TRUE(views().empty());
  onMain([&] { EXPECT_FALSE(shown->isVisible()); });
  EXPECT_EQ(panel(), shown) << "kept for the next request";
}

TEST_F(ConfettiHandlerTest, TheEmittersNamesPositionsAndRangesFollowTheSeededSource) {
  pointer().move({100, 100});
  runUntilIdle();
  auto request = start("{}");
  auto shownViews = views();
  ASSERT_EQ(shownViews.size(), 1U);
  onMain([&] {
    auto emitters = shownViews[0]->emitterLayers();
    ASSERT_EQ(emitters.size(), 2U);
    EXPECT_EQ(emitters[0]->name(), "confetti-emitter-bottomLeft");
    EXPECT_EQ(emitters[1]->name(), "confetti-emitter-bottomRight");
    EXPECT_EQ(emitters[0]->emitterPosition(), (Foundation::CGPoint{0, 982}));
    EXPECT_EQ(emitters[1]->emitterPosition(), (Foundation::CGPoint{1512, 982}));
    EXPECT_EQ(emitters[0]->emitterSize(), (Foundation::CGSize{1512, 4}));
    const auto& cells = emitters[0]->emitterCells();
    ASSERT_EQ(cells.size(), 18U);
    EXPECT_EQ(cells[0].name, "confetti-0");
    EXPECT_EQ(cells[17].name, "confetti-17");
    EXPECT_DOUBLE_EQ(cells[3].velocity, 0.7 * 1512);
    EXPECT_DOUBLE_EQ(cells[3].emissionLongitude, -std::numbers::pi / 2);  // -90°, the low end
    EXPECT_DOUBLE_EQ(emitters[1]->emitterCells()[3].emissionLongitude, -150 * std::numbers::pi / 180);
    EXPECT_DOUBLE_EQ(cells[3].emissionRange, 10 * std::numbers::pi / 180);
    EXPECT_DOUBLE_EQ(cells[3].alphaSpeed, -0.2);
    EXPECT_NE(emitters[0]->animationForKey("birthRate"), nullptr);
    EXPECT_NE(emitters[0]->animationForKey("emitterCells.confetti-17.yAcceleration"), nullptr);
    EXPECT_NE(emitters[0]->animationForKey("emitterCells.confetti-0.spin"), nullptr);
    EXPECT_EQ(emitters[0]->emitterBehaviors().size(), 2U);
  });
  runFor(100ms);  // the low end of the quiet time: no new particles
  onMain([&] { EXPECT_EQ(shownViews[0]->emitterLayers()[0]->birthRate(), 0); });
  runFor(4900ms);
  runUntilDone(request, 1s);
  onMain([&] { EXPECT_TRUE(shownViews[0]->emitterLayers().empty()); });
}

TEST_F(ConfettiHandlerTest, TwoOverlappingRequestsShareThePanelUntilTheSecondViewGoes) {
  auto first = start(R"({"type": "easter"})");
  runFor(1s);
  auto second = start(R"({"type": "halloween"})");
  EXPECT_EQ(views().size(), 2U);
  runFor(4s);
  runUntilDone(first, 1s);
  EXPECT_FALSE(second.isFinished());
  EXPECT_EQ(views().size(), 1U);
  onMain([] { EXPECT_TRUE(findPanel()->isVisible()); });
  runFor(1s);
  runUntilDone(second, 1s);
  onMain([] { EXPECT_FALSE(findPanel()->isVisible()); });
}

TEST_F(ConfettiHandlerTest, WithoutThePrivateBehavioursTheConfettiStillShows) {
  onMain([] { AppKit::PrivateApi::shared().setPresent("CAEmitterBehavior", false); });
  auto request = start("{}");
  auto shownViews = views();
  ASSERT_EQ(shownViews.size(), 1U);
  onMain([&] {
    auto emitters = shownViews[0]->emitterLayers();
    ASSERT_EQ(emitters.size(), 2U);
    EXPECT_TRUE(emitters[0]->emitterBehaviors().empty());
    EXPECT_EQ(emitters[0]->emitterCells().size(), 18U);
  });
  runFor(5s);
  runUntilDone(request, 1s);
}

TEST_F(ConfettiHandlerTest, AThousandEmojisMakeAThousandCellsAllGoneAfterFiveSeconds) {
  std::string emojis;
  for (int index = 0; index < 1000; ++index) emojis += std::string(index == 0 ? "" : ",") + "\"\u2B50\"";
  auto request = start(R"({"emojis": [)" + emojis + "]}");
  auto shownViews = views();
  ASSERT_EQ(shownViews.size(), 1U);
  onMain([&] { EXPECT_EQ(shownViews[0]->emitterLayers()[0]->emitterCells().size(), 1000U); });
  runFor(5s);
  runUntilDone(request, 1s);
  EXPECT_TRUE(views().empty());
}

}  // namespace
}  // namespace tolvane::testing
