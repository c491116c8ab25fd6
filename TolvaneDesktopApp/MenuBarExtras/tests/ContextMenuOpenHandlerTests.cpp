// "contextMenu.open" over the simulated desktop: the page's menu pops up on
// the world, whose steps choose in it or dismiss it.
#include "TolvaneDesktopApp/MenuBarExtras/ContextMenuOpenHandler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "MenuBarExtrasTestSupport.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldStep.hpp"

namespace {

using tolvane::FrontendIdentifier;
using tolvane::IPCComponent;

class ContextMenuOpenTest : public tolvane::testing::MenuBarExtrasFixture {
 protected:
  ContextMenuOpenTest() {
    auto slots = tolvane::RequestHandlerSlots::notImplemented();
    tolvane::MenuBarExtras::replaceMenuBarExtraHandlers(slots);
    contextTable_ = tolvane::makeRequestHandlerTable(slots);
    windows_->windows[FrontendIdentifier::main] = onMain([] {
      return std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {400, 300}}, "Launcher");
    });
  }
  ~ContextMenuOpenTest() override {
    query("unsubscribe", [ids = subscriptions_](SimulatedDesktop::World& world) {
      for (auto id : ids) world.unsubscribe(id);
    });
  }

  // The user's answer to the next menu that pops up: the step `json`,
  // carried out on the world once the menu shows there (the menu shown is
  // kept in `shown_`). Each answer is given once.
  void answerNextPopUp(std::string json) {
    auto shown = shown_;
    auto given = std::make_shared<bool>(false);
    subscriptions_.push_back(query("answer", [json = std::move(json), shown, given](SimulatedDesktop::World& world) {
      return world.subscribe(world.queue().executor(), [weak = std::weak_ptr(world.shared_from_this()), json, shown,
                                                        given](const SimulatedDesktop::WorldEvent& event) {
        auto alive = weak.lock();
        if (!alive || event.kind != "popUpMenu" || *given) return;
        *given = true;
        if (auto menu = alive->applicationLayer().popUpMenu(selfPid())) shown->push_back(*menu);
        const SimulatedDesktop::SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
        try {
          auto step = SimulatedDesktop::decodeWorldStep(json, "line 1");
          SimulatedDesktop::applyWorldStep(*alive, step, self, "line 1");
        } catch (const SimulatedDesktop::WorldStepError& error) {
          ADD_FAILURE() << error.message();
        }
      });
    }));
  }
  Reply open(const std::string& data, IPCComponent source = IPCComponent::frontend(FrontendIdentifier::main)) {
    auto entry = contextTable_.at("contextMenu.open");
    auto task = tolvane::startTask([entry, data, source]() -> tolvane::Async<tolvane::RequestHandlerResult> {
      co_return co_await entry(data, source, tolvane::RequestOptions{});
    });
    try {
      auto result = runUntilDone(task, std::chrono::seconds(60));
      if (!result) return {"<none>", std::nullopt, ""};
      return {tolvane::JSON::encoder().encodeRef(result->ref()), std::nullopt, ""};
    } catch (const tolvane::RequestHandlerError& error) {
      return {std::nullopt, tolvane::replyMessage(error),
              error.underlying() ? error.underlying()->debugDescription() : ""};
    }
  }
  bool menuShows() {
    return query("shows", [](SimulatedDesktop::World& world) {
      return world.applicationLayer().popUpMenu(selfPid()).has_value();
    });
  }

  static constexpr const char* kOpen = R"({"items":[{"type":"normal","actionId":7,"label":"Open"}]})";

  tolvane::RequestHandlerTable contextTable_;
  std::vector<std::uint64_t> subscriptions_;
  std::shared_ptr<std::vector<AppKit::PopUpMenu>> shown_ = std::make_shared<std::vector<AppKit::PopUpMenu>>();
};

TEST_F(ContextMenuOpenTest, TheChosenEntryComesBackAndEscapeAnswersNothing) {
  answerNextPopUp(R"({"step":"clickMenuItem","contextMenu":true,"menu":["Open"]})");
  EXPECT_EQ(open(kOpen).json, R"({"actionId":7})");
  ASSERT_EQ(shown_->size(), 1U);
  EXPECT_EQ((*shown_)[0].menu.items.at(0).title, "Open");
  EXPECT_EQ((*shown_)[0].menu.items.at(0).tag, 7);

  shown_->clear();
  answerNextPopUp(R"({"step":"pressKeys","keyCode":53})");
  EXPECT_EQ(open(kOpen).json, "{}");
  EXPECT_EQ(shown_->size(), 1U);
  EXPECT_FALSE(menuShows());
}

TEST_F(ContextMenuOpenTest, ARoleEntryGoesToTheFirstResponderAndAnswersNothing) {
  answerNextPopUp(R"({"step":"clickMenuItem","contextMenu":true,"menu":["Paste"]})");
  EXPECT_EQ(open(R"({"items":[{"type":"role","role":"paste","actionId":3}]})").json, "{}");
  ASSERT_EQ(shown_->size(), 1U);
  const auto& paste = (*shown_)[0].menu.items.at(0);
  EXPECT_EQ(paste.action, "paste:");
  EXPECT_EQ(paste.keyEquivalent, "v");
  EXPECT_EQ(paste.modifierMask, AppKit::NSEvent::ModifierFlags::command().rawValue);
  EXPECT_FALSE(paste.hasHandler);
}

TEST_F(ContextMenuOpenTest, OnlyAPageWithAnOpenWindowMayOpenAMenu) {
  struct Row {
    IPCComponent source;
    std::string error;
  };
  const std::vector<Row> rows{
      {IPCComponent::backend(), "Unexpected non webview source backend"},
      {IPCComponent::frontend(FrontendIdentifier::hud), "Failed to find window for hud"},
      {IPCComponent::frontend(FrontendIdentifier::settings), "Failed to find window for settings"},
  };
  for (const auto& row : rows) {
    auto reply = open(kOpen, row.source);
    EXPECT_EQ(reply.error, row.error) << row.error;
  }
  EXPECT_FALSE(menuShows());
  EXPECT_TRUE(shown_->empty());
}

TEST_F(ContextMenuOpenTest, InputThatDoesNotDecodeShowsNoMenu) {
  const std::vector<std::string> bad{
      R"({})",
      R"({"items":[{"type":"separator"}]})",
      R"({"items":[{"actionId":1}]})",
      R"({"items":[{"type":"normal","actionId":1.5}]})",
      R"({"items":[{"type":"normal","actionId":9223372036854775808}]})",
      R"({"items":[{"type":"normal","actionId":1,"enabled":"yes"}]})",
      R"({"items":[{"type":"normal","actionId":1,"submenu":[{"type":"normal"}]}]})",
      R"({"items":[{"type":"share","actionId":1,"data":{"urls":[1]}}]})",
      R"({"items":[],"x":"10"})",
  };
  for (const auto& json : bad) {
    auto reply = open(json);
    EXPECT_EQ(reply.error, "Failed to decode request") << json;
  }
  // A nesting past the decoder's 256 levels fails too.
  std::string deep = R"({"items":)";
  for (int level = 0; level < 257; ++level) deep += R"([{"type":"n","actionId":1,"submenu":)";
  deep += "[]";
  for (int level = 0; level < 257; ++level) deep += "}]";
  deep += "}";
  EXPECT_EQ(open(deep).error, "Failed to decode request");
  EXPECT_FALSE(menuShows());
}

TEST_F(ContextMenuOpenTest, TheMenuOpensAtThePointerUnlessThePointerIsAtTheOrigin) {
  // The pointer in the world's coordinates (top left), read back in the
  // framework's; the page's y counts down from the highest screen's top.
  auto pointerAt = [this](Foundation::CGPoint world) {
    pointer().move(world);
    return onMain([] { return AppKit::NSEvent::mouseLocation(); });
  };
  const double top = onMain([] {
    double highest = 0;
    for (const auto& screen : AppKit::NSScreen::screens()) {
      highest = std::max(highest, Foundation::CGRectGetMaxY(screen->frame()));
    }
    return highest;
  });
  auto location = [this](std::optional<double> x, std::optional<double> y) {
    return onMain([x, y] { return tolvane::ContextMenuOpenHandler::menuLocation(x, y); });
  };
  auto away = pointerAt({300, 200});
  EXPECT_EQ(location(50, 60), (Foundation::CGPoint{away.x + 4, away.y}));
  EXPECT_EQ(location(std::nullopt, std::nullopt), (Foundation::CGPoint{away.x + 4, away.y}));
  auto origin = pointerAt({0, top});
  ASSERT_EQ(origin, (Foundation::CGPoint{0, 0}));
  EXPECT_EQ(location(50, 60), (Foundation::CGPoint{54, top - 60}));
  // Either number alone leaves the pointer.
  EXPECT_EQ(location(50, std::nullopt), (Foundation::CGPoint{4, 0}));
  EXPECT_EQ(location(std::nullopt, 60), (Foundation::CGPoint{4, 0}));
  // A pointer on no screen: the page's point when it gave both numbers.
  auto off = pointerAt({-5000, -5000});
  EXPECT_EQ(location(50, 60), (Foundation::CGPoint{54, top - 60}));
  EXPECT_EQ(location(50, std::nullopt), (Foundation::CGPoint{off.x + 4, off.y}));
  // Huge numbers stay finite points: nothing is converted to an integer.
  auto huge = location(1e308, -1e308);
  EXPECT_TRUE(std::isfinite(huge.x) && std::isfinite(huge.y));
}

TEST_F(ContextMenuOpenTest, AShareEntryWithoutValidDataIsAPlainEntryThatAnswersItsId) {
  answerNextPopUp(R"({"step":"clickMenuItem","contextMenu":true,"menu":["Send"]})");
  EXPECT_EQ(open(R"({"items":[{"type":"share","actionId":12,"label":"Send","data":{"urls":["not a url"]}}]})").json,
            R"({"actionId":12})");
}

}  // namespace
