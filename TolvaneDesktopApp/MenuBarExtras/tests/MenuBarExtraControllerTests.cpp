/*
 * Drives MenuBarExtraController with JSON trees and reads back the status item, its button and its
 * menu. Each update takes a tree, a loading flag and a flag for the primary-action mode, in which
 * clicks send the root's callback and no menu is attached. Messages going out are collected in
 * sent_ and icon requests in renders_, and the tests check both by position, so the order of steps
 * within a test matters. settle() has to run before icons and other delayed effects are checked. A
 * test that makes a controller ends with cleanup(), which removes the status item.
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraController.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "MenuBarExtraTestSupport.hpp"

namespace {

using AppKit::NSEvent;
using AppKit::NSStatusBarButton;
using tolvane::MenuBarExtraController;

// "Refresh" has a callback id and can be chosen; "Quiet" has none and so comes out disabled.
constexpr const char* kTwoEntries =
    R"({"kind":"MenuBarExtra","title":"Weather","items":[{"kind":"Item","title":"Refresh","actionCallbackId":"r"},)"
    R"({"kind":"Item","title":"Quiet"}]})";

class MenuBarExtraControllerTest : public tolvane::testing::MenuBarExtraFixture {
 protected:
  // The icon travels as text: this returns the encoded object, and whoever puts it into a model
  // must encode it once more to make it a JSON string.
  std::string icon(bool hasTintColor = false) const {
    return tolvane::JSON::encoder().encode(
        tolvane::MenuBarStatusItem::HostSerializedIcon{R"({"source":"sun"})", "/ext/weather", hasTintColor});
  }
  // Only the icon text is escaped. The title is pasted in as it is and must hold no quote or
  // backslash.
  std::string withIcon(const std::string& title, bool hasTintColor = false) const {
    auto iconText = tolvane::JSON::encoder().encode(icon(hasTintColor));
    return R"({"kind":"MenuBarExtra","title":")" + title + R"(","icon":)" + iconText +
           R"(,"items":[{"kind":"Item","title":"A","actionCallbackId":"a"}]})";
  }
};

TEST_F(MenuBarExtraControllerTest, ALoadingModelWithoutChildrenCreatesNoStatusItem) {
  auto controller = MenuBarExtraController::make("weather");
  controller->update(tree(R"({"kind":"MenuBarExtra","title":"Weather"})"), true, false);
  EXPECT_FALSE(controller->statusItem());
  EXPECT_TRUE(controller->isLoading());
  // The tree is the same as before and only the loading flag differs. That must be enough to have
  // it applied, or the item would never appear once loading ends.
  controller->update(tree(R"({"kind":"MenuBarExtra","title":"Weather"})"), false, false);
  ASSERT_TRUE(controller->statusItem());
  EXPECT_EQ(controller->statusItem()->button().title(), "Weather");
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, ALoadingModelThatLosesItsIconOrTitleIsNotApplied) {
  auto controller = MenuBarExtraController::make("weather");
  controller->update(tree(withIcon("Sun")), false, false);
  settle();
  // Its entry is "B" where the applied model has "A", so the menu's titles tell whether this model
  // was taken or held back.
  auto loadingWithoutIcon = R"({"kind":"MenuBarExtra","title":"Sun","items":[{"kind":"Item","title":"B"}]})";
  controller->update(tree(loadingWithoutIcon), true, false);
  EXPECT_EQ(titles(*controller->menu()), (std::vector<std::string>{"A"}));
  EXPECT_TRUE(controller->currentIconJson());
  auto loadingWithoutTitle = R"({"kind":"MenuBarExtra","items":[{"kind":"Item","title":"B"}]})";
  // Puts a complete, finished model back in place, so the next loading model is again measured
  // against one with icon and title.
  controller->update(tree(withIcon("Sun")), false, false);
  controller->update(tree(loadingWithoutTitle), true, false);
  EXPECT_EQ(titles(*controller->menu()), (std::vector<std::string>{"A"}));
  // Not loading: applied.
  controller->update(tree(loadingWithoutIcon), false, false);
  EXPECT_EQ(titles(*controller->menu()), (std::vector<std::string>{"B"}));
  EXPECT_FALSE(controller->currentIconJson());
  // Dropping the icon has to undo both the image and its position; the title then stands alone on
  // the button.
  EXPECT_EQ(controller->statusItem()->button().image(), nullptr);
  EXPECT_EQ(controller->statusItem()->button().imagePosition(), NSStatusBarButton::ImagePosition::noImage);
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, TheSameModelInTheSameModeChangesNothing) {
  auto controller = MenuBarExtraController::make("weather");
  controller->update(tree(kTwoEntries), false, false);
  // This is a copy of the list, not a reference to it. The items are held by pointer, so equality
  // below means the very same item objects are still in the menu, not merely equal titles.
  auto first = controller->menu()->items();
  controller->update(tree(kTwoEntries), false, false);
  EXPECT_EQ(controller->menu()->items(), first);
  // Another mode applies it anew.
  controller->update(tree(kTwoEntries), false, true);
  // In the primary-action mode the menu is emptied and also detached from the status item,
  // although the tree still lists two entries.
  EXPECT_TRUE(controller->menu()->items().empty());
  EXPECT_FALSE(controller->statusItem()->menu());
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, TitlesBesideIcons) {
  auto controller = MenuBarExtraController::make("weather");
  controller->update(tree(withIcon("Sun")), false, false);
  settle();
  // The reference is used across all the updates below, which relies on them keeping the same
  // status item.
  auto& button = controller->statusItem()->button();
  // A title beside an icon gets a leading space, so "Sun" becomes " Sun". An empty title stays
  // empty, with no lone space, and the position turns to imageOnly.
  EXPECT_EQ(button.title(), " Sun");
  EXPECT_EQ(button.imagePosition(), NSStatusBarButton::ImagePosition::imageLeft);
  ASSERT_TRUE(button.image());
  // A template image is drawn by the system in the menu bar's own colour, which is right only for
  // an icon without a tint.
  EXPECT_TRUE(button.image()->isTemplate());
  EXPECT_EQ(button.image()->size().width, 16);
  controller->update(tree(withIcon("")), false, false);
  settle();
  EXPECT_EQ(button.title(), "");
  EXPECT_EQ(button.imagePosition(), NSStatusBarButton::ImagePosition::imageOnly);
  // An icon with its own tint keeps its colours.
  controller->update(tree(withIcon("Tinted", true)), false, false);
  settle();
  ASSERT_TRUE(button.image());
  EXPECT_FALSE(button.image()->isTemplate());
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, TheSavedPositionComesBackWhenTakenAway) {
  // Dots become underscores: "a.b.c" gives "a_b_c", and the defaults key is built on that name.
  EXPECT_EQ(MenuBarExtraController::autosaveName("a.b.c"), "a_b_c");
  EXPECT_EQ(MenuBarExtraController::preferredPositionKey("a.b.c"), "NSStatusItem Preferred Position a_b_c");
  const std::string key = "NSStatusItem Preferred Position a_b_c";
  // Stored before the controller exists, as a place left by an earlier run would be; the new item
  // must come up at 300.
  defaults_->setObject(CoreFoundation::Number::float64(300), key);
  auto controller = MenuBarExtraController::make("a.b.c");
  controller->update(tree(kTwoEntries), false, false);
  EXPECT_EQ(controller->statusItem()->autosaveName(), "a_b_c");
  EXPECT_EQ(controller->statusItem()->preferredPosition(), 300);
  // While the controller lives, a removal of the key is answered by writing the last known place
  // back. No settle() stands in between, so this has to happen at once.
  defaults_->removeObjectForKey(key);
  EXPECT_EQ(defaults_->objectForKey(key), CoreFoundation::PropertyList(CoreFoundation::Number::float64(300)));
  // A new value is no removal: it is left as written and becomes the place to keep, which is why
  // 120 and not 300 survives the clean-up.
  defaults_->setObject(CoreFoundation::Number::float64(120), key);
  EXPECT_EQ(defaults_->objectForKey(key), CoreFoundation::PropertyList(CoreFoundation::Number::float64(120)));
  // The clean-up removes the item (the status bar deletes the default) and
  // the place stays for the next controller of the id.
  controller->cleanup();
  EXPECT_EQ(defaults_->objectForKey(key), CoreFoundation::PropertyList(CoreFoundation::Number::float64(120)));
  auto next = MenuBarExtraController::make("a.b.c");
  next->update(tree(kTwoEntries), false, false);
  EXPECT_EQ(next->statusItem()->preferredPosition(), 120);
  next->cleanup();
  settle();
  // Moving, removing and restoring the place must not be mistaken for the user taking the item
  // away, so no message goes out.
  EXPECT_TRUE(sent_->empty());
}

TEST_F(MenuBarExtraControllerTest, MenuEntriesAndTheirClicks) {
  auto controller = MenuBarExtraController::make("weather");
  controller->update(tree(kTwoEntries), false, false);
  const auto& items = controller->menu()->items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0]->isEnabled());
  EXPECT_FALSE(items[1]->isEnabled());
  // The entry without a callback id has no action at all, besides being disabled.
  EXPECT_FALSE(items[1]->action());
  click(*controller);
  EXPECT_TRUE(controller->menuIsOpen());
  choose(*controller, 0);
  EXPECT_FALSE(controller->menuIsOpen());
  // The order is part of the check: the main window is closed before the menu opens, and the
  // callback is sent before the menu reports its closing.
  EXPECT_EQ(*sent_, (std::vector<std::string>{"closeMainWindow", "menuWillOpen weather",
                                              "actionCallback weather r left", "menuDidClose weather"}));
  // Control held, or the right button: "right".
  sent_->clear();
  // One round of click and choice sends four messages with the callback third. Two rounds after
  // the clear therefore put the callbacks at 2 and 6.
  click(*controller, 0, NSEvent::ModifierFlags::control().rawValue);
  choose(*controller, 0);
  click(*controller, 1);
  choose(*controller, 0);
  EXPECT_EQ((*sent_)[2], "actionCallback weather r right");
  EXPECT_EQ((*sent_)[6], "actionCallback weather r right");
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, PrimaryActionModeSendsTheRootsCallbackOnEitherButton) {
  auto controller = MenuBarExtraController::make("notes");
  controller->update(tree(R"({"kind":"MenuBarExtra","title":"N","actionCallbackId":"toggle"})"), false, true);
  EXPECT_FALSE(controller->statusItem()->menu());
  // An empty behavior means that the user may not remove the item, in contrast to the menu mode,
  // where a drag out is reported.
  EXPECT_EQ(controller->statusItem()->behavior(), AppKit::NSStatusItem::Behavior{});
  click(*controller);
  click(*controller, 1);
  // No menu opens here, so neither closeMainWindow nor the menu messages appear, and either button
  // sends just one message.
  EXPECT_EQ(*sent_,
            (std::vector<std::string>{"actionCallback notes toggle left", "actionCallback notes toggle right"}));
  // It cannot be dragged out.
  application()->handle(AppKit::StatusItemRemovedByUser{controller->statusItem()->identifier()});
  settle();
  EXPECT_TRUE(controller->statusItem()->isVisible());
  // Without a callback a click sends nothing.
  sent_->clear();
  // The mode stays the same and only the callback id is gone, so the click must look at the
  // current model and not at the one before.
  controller->update(tree(R"({"kind":"MenuBarExtra","title":"N"})"), false, true);
  click(*controller);
  EXPECT_TRUE(sent_->empty());
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, AlternatesToggleOption) {
  // Like icons, a shortcut is carried as JSON text inside a JSON string, hence the extra encoding.
  auto shortcut = [](const std::string& modifiers) {
    return tolvane::JSON::encoder().encode(R"({"modifiers":[)" + modifiers + R"(],"key":"k"})");
  };
  // `extra` lands directly before "alternate", so it must be empty or end with a comma.
  auto entry = [](const std::string& extra) {
    return R"({"kind":"Item","title":"Copy","actionCallbackId":"c",)" + extra +
           R"("alternate":{"kind":"Item","title":"Copy All","actionCallbackId":"ca"}})";
  };
  // Three entries, each with an alternate, make six items: the entries at 0, 2 and 4 and their
  // alternates right behind them at 1, 3 and 5. AppKit needs an alternate to follow its main item
  // directly.
  auto model = R"({"kind":"MenuBarExtra","items":[)" + entry(R"("shortcut":)" + shortcut(R"("cmd")") + ",") + "," +
               entry(R"("shortcut":)" + shortcut(R"("cmd","opt")") + ",") + "," + entry("") + "]}";
  auto controller = MenuBarExtraController::make("copy");
  controller->update(tree(model), false, false);
  const auto& items = controller->menu()->items();
  ASSERT_EQ(items.size(), 6u);
  using Flags = NSEvent::ModifierFlags;
  // The alternate has no shortcut of its own. It takes the entry's key and flips Option in its
  // modifiers: Command gives Command+Option, Command+Option gives Command, and no shortcut gives
  // Option alone with an empty key.
  EXPECT_EQ(items[0]->keyEquivalentModifierMask(), Flags::command());
  EXPECT_TRUE(items[1]->isAlternate());
  EXPECT_EQ(items[1]->title(), "Copy All");
  EXPECT_EQ(items[1]->keyEquivalent(), "k");
  EXPECT_EQ(items[1]->keyEquivalentModifierMask(), Flags::command() | Flags::option());
  EXPECT_EQ(items[3]->keyEquivalentModifierMask(), Flags::command());
  EXPECT_EQ(items[5]->keyEquivalent(), "");
  EXPECT_EQ(items[5]->keyEquivalentModifierMask(), Flags::option());
  // The alternate reports its own callback.
  click(*controller);
  // Index 1 is the first entry's alternate, so "ca" must be sent and not the "c" of its main item.
  choose(*controller, 1);
  EXPECT_EQ((*sent_)[2], "actionCallback copy ca left");
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, SectionsSubmenusAndSubtitles) {
  auto model =
      R"({"kind":"MenuBarExtra","items":[)"
      R"({"kind":"Section","title":"First","items":[{"kind":"Item","title":"A"}]},)"
      R"({"kind":"Section","title":"","items":[{"kind":"Item","title":"B"}]},)"
      R"({"kind":"Section","items":[{"kind":"Section","title":"Inner","items":[{"kind":"Item","title":"C"}]}]},)"
      R"({"kind":"Submenu","title":"Empty","items":[{"kind":"MenuBarExtra"}]},)"
      R"({"kind":"Submenu","title":"Full","items":[{"kind":"Separator"}]},)"
      R"({"kind":"Item","title":"Rain","subtitle":"80%","tooltip":"Chance"}]})";
  auto controller = MenuBarExtraController::make("sections");
  controller->update(tree(model), false, false);
  // A section's title becomes an item of its own, and an empty or absent title adds none.
  // Separators stand between neighbouring sections: none before "First", none for "Inner" as the
  // first child of its section, and none between the last section and "Empty".
  EXPECT_EQ(titles(*controller->menu()),
            (std::vector<std::string>{"First", "A", "---", "B", "---", "Inner", "C", "Empty", "Full", "Rain"}));
  const auto& items = controller->menu()->items();
  // A section heading can't be chosen.
  EXPECT_FALSE(items[0]->isEnabled());
  // The child of "Empty" has a kind that makes no entry, which leaves the submenu without content
  // and disabled. "Full" holds just a separator, and that is enough to keep it enabled.
  EXPECT_FALSE(items[7]->isEnabled());
  EXPECT_TRUE(items[8]->isEnabled());
  EXPECT_EQ(items[9]->toolTip(), "Chance");
  // The subtitle joins the title as a second run with a leading space and a secondary colour; the
  // title's run names no colour.
  EXPECT_EQ(items[9]->attributedTitle(), (std::vector<AppKit::NSMenuItem::TitleRun>{
                                             {"Rain", std::nullopt}, {" 80%", std::string("secondaryLabelColor")}}));
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, AMenuChangedWhileOpenWaitsForItsClosingAndTheLastWins) {
  auto controller = MenuBarExtraController::make("weather");
  controller->update(tree(kTwoEntries), false, false);
  click(*controller);
  controller->update(tree(R"({"kind":"MenuBarExtra","title":"One","items":[{"kind":"Item","title":"X"}]})"), false,
                     false);
  controller->update(tree(R"({"kind":"MenuBarExtra","title":"Two","items":[{"kind":"Item","title":"Y"}]})"), false,
                     false);
  // The button follows each update at once, even with the menu open. Only the entries are held
  // back, so that they don't change under the user's pointer.
  EXPECT_EQ(controller->statusItem()->button().title(), "Two");
  EXPECT_EQ(titles(*controller->menu()), (std::vector<std::string>{"Refresh", "Quiet"}));
  controller->menu()->close();
  // The waiting entries are put in after the closing, and of the two held-back models just the
  // last one, "Y", gets there.
  settle();
  EXPECT_EQ(titles(*controller->menu()), (std::vector<std::string>{"Y"}));
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, HidingIsNoRemovalButTheUsersDragIs) {
  auto controller = MenuBarExtraController::make("weather");
  controller->update(tree(kTwoEntries), false, false);
  controller->hide();
  settle();
  // Hiding keeps the status item and merely makes it invisible, so the next update can bring it
  // back with its menu.
  EXPECT_FALSE(controller->statusItem()->isVisible());
  EXPECT_TRUE(sent_->empty());
  // The same model shows it again after a hide.
  controller->update(tree(kTwoEntries), false, false);
  // An equal model is normally skipped without effect; after a hide it must still make the item
  // visible.
  EXPECT_TRUE(controller->statusItem()->isVisible());
  // Stands for the user dragging the item out of the menu bar. The identifier ties the event to
  // this controller's item.
  application()->handle(AppKit::StatusItemRemovedByUser{controller->statusItem()->identifier()});
  settle();
  EXPECT_EQ(*sent_, (std::vector<std::string>{"itemRemoved weather"}));
  // The clean-up is not reported.
  controller->cleanup();
  settle();
  // Still the one message from the drag: removing the item in cleanup() must not count as a
  // removal by the user.
  EXPECT_EQ(sent_->size(), 1u);
  EXPECT_FALSE(controller->statusItem());
}

TEST_F(MenuBarExtraControllerTest, TheErrorStateAndItsWayOut) {
  auto controller = MenuBarExtraController::make("weather");
  // No model came before, so the error has to create the status item by itself.
  controller->showError("Weather", "boom");
  settle();
  ASSERT_TRUE(controller->statusItem());
  auto& button = controller->statusItem()->button();
  EXPECT_EQ(button.toolTip(), "Weather has encountered an error. Click for details.");
  EXPECT_EQ(button.title(), "");
  EXPECT_FALSE(controller->statusItem()->menu());
  ASSERT_EQ(renders_->size(), 1u);
  EXPECT_EQ((*renders_)[0].image, R"({"source":"warning-16","tintColor":"tolvane-red"})");
  // Counts the characters of the request text, which has no spaces between its parts.
  EXPECT_EQ((*renders_)[0].image.size(), 49u);
  // The error icon isn't taken from an extension, so no path goes with it; a model's icon sends
  // its own, such as "/ext/weather".
  EXPECT_EQ((*renders_)[0].extensionPath, std::nullopt);
  ASSERT_TRUE(button.image());
  // It carries its own tint and must therefore not be a template, or the colour would be lost.
  EXPECT_FALSE(button.image()->isTemplate());
  // With the menu detached the click reaches the button's action, which opens the main window
  // first and then shows the exception there.
  click(*controller);
  EXPECT_EQ(*sent_, (std::vector<std::string>{"openMainWindow", "showExceptionInMainWindow weather"}));
  // Never cached: a second error asks again.
  controller->showError("Weather", "again");
  settle();
  EXPECT_EQ(renders_->size(), 2u);
  // The next model restores title, menu and mode.
  controller->update(tree(kTwoEntries), false, false);
  EXPECT_FALSE(controller->currentErrorMessage());
  EXPECT_EQ(button.title(), "Weather");
  EXPECT_EQ(controller->statusItem()->menu(), controller->menu());
  // The error's action has to be taken off the button again, so that a click opens the menu and no
  // longer leads to the exception.
  EXPECT_FALSE(button.action());
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, TheMenuBarsAppearanceRendersTheIconOrTheErrorIconAnew) {
  auto controller = MenuBarExtraController::make("weather");
  controller->update(tree(withIcon("Sun")), false, false);
  settle();
  ASSERT_EQ(renders_->size(), 1u);
  EXPECT_EQ((*renders_)[0].appearance, "light");
  // The button's icon follows the application's appearance, while icons inside the menu follow the
  // system style kept in the defaults. The same icon is asked for again with only the appearance
  // changed.
  application()->setAppearance("NSAppearanceNameDarkAqua");
  settle();
  ASSERT_EQ(renders_->size(), 2u);
  EXPECT_EQ((*renders_)[1].appearance, "dark");
  EXPECT_EQ((*renders_)[1].image, R"({"source":"sun"})");
  // In the error state every change asks for the error icon again.
  controller->showError("Weather", "boom");
  settle();
  application()->setAppearance("NSAppearanceNameAqua");
  settle();
  application()->setAppearance("NSAppearanceNameDarkAqua");
  settle();
  // Two requests for the sun icon, then three for the error icon: one from showError and one for
  // each of the two changes after it.
  ASSERT_EQ(renders_->size(), 5u);
  for (std::size_t index = 2; index < 5; ++index) {
    EXPECT_EQ((*renders_)[index].image, MenuBarExtraController::kErrorIcon);
  }
  EXPECT_EQ((*renders_)[3].appearance, "light");
  EXPECT_EQ((*renders_)[4].appearance, "dark");
  application()->setAppearance(std::nullopt);
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, IconsAreCachedByTextAppearanceAndScale) {
  auto model = R"({"kind":"MenuBarExtra","items":[{"kind":"Item","title":"Sun","icon":)" +
               tolvane::JSON::encoder().encode(icon()) + "}]}";
  auto controller = MenuBarExtraController::make("icons");
  controller->update(tree(model), false, false);
  settle();
  ASSERT_EQ(renders_->size(), 1u);
  EXPECT_EQ((*renders_)[0].appearance, "light");
  EXPECT_EQ((*renders_)[0].extensionPath, "/ext/weather");
  EXPECT_EQ((*renders_)[0].width, 16);
  ASSERT_TRUE(controller->menu()->items()[0]->image());
  // Neither flagged as tinted nor a template: the same icon would be a template on the button, but
  // in a menu entry it keeps its colours.
  EXPECT_FALSE(controller->menu()->items()[0]->image()->isTemplate());
  EXPECT_EQ(tolvane::MenuBarExtraImageCache::shared().count(), 1u);
  // A rebuilt menu takes it from the cache.
  controller->update(tree(R"({"kind":"MenuBarExtra","items":[]})"), false, false);
  controller->update(tree(model), false, false);
  settle();
  EXPECT_EQ(renders_->size(), 1u);
  ASSERT_TRUE(controller->menu()->items()[0]->image());
  // The system style turns dark: the menu is rebuilt and renders anew.
  defaults_->setObject("Dark", "AppleInterfaceStyle");
  settle();
  ASSERT_EQ(renders_->size(), 2u);
  EXPECT_EQ((*renders_)[1].appearance, "dark");
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, IconFailuresShowNoIcon) {
  struct Case {
    std::optional<std::string> base64;
    std::optional<std::string> error;
    std::string logged;
  };
  // 22 is the length of "data:image/png;base64,", so the first case is a proper picture whose URL
  // lacks just the comma. The next two have the right prefix but yield no picture. The last two
  // come back without an image: a given error is logged as it stands, and a missing one is
  // replaced by "No reason provided".
  const std::vector<Case> cases = {
      {"data:image/png;base64" + tolvane::testing::pngDataURL().substr(22), std::nullopt,
       "Failed to parse status item icon base64 data"},
      {"data:image/png;base64,@@@@", std::nullopt, "Failed to parse status item icon base64 data"},
      {"data:image/png;base64,aGVsbG8gd29ybGQh", std::nullopt, "Failed to parse status item icon base64 data"},
      {std::nullopt, std::nullopt, "No reason provided"},
      {std::nullopt, "no such source", "no such source"},
  };
  int index = 0;
  for (const auto& entry : cases) {
    *renderer_ = [entry](const tolvane::RenderImageRequestInput&) {
      return tolvane::RenderImageRequestOutput{entry.base64, entry.error};
    };
    auto controller = MenuBarExtraController::make("fail" + std::to_string(index++));
    controller->update(tree(withIcon("T" + std::to_string(index))), false, false);
    settle();
    EXPECT_EQ(controller->statusItem()->button().image(), nullptr) << entry.logged;
    // The reason has to reach the log, since the user sees nothing but a missing icon.
    EXPECT_TRUE(logged(entry.logged)) << entry.logged;
    controller->cleanup();
  }
  // An icon text without `hasTintColor` is no icon; no request is made.
  auto before = renders_->size();
  auto broken = tolvane::JSON::encoder().encode(std::string(R"({"raw":"{}"})"));
  auto controller = MenuBarExtraController::make("broken");
  controller->update(tree(R"({"kind":"MenuBarExtra","icon":)" + broken + "}"), false, false);
  settle();
  EXPECT_EQ(renders_->size(), before);
  EXPECT_TRUE(logged("Failed to decode status item icon data"));
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, AHugePictureIsRefusedBeforeDecoding) {
  // 20000 by 10000 is 200 million pixels, with a single frame over the whole canvas.
  auto gif = ImageIO::testing::encodeWhiteGIF(20000, 10000, {{20000, 10000}});
  auto url = "data:image/gif;base64," + Foundation::Data(std::move(gif)).base64EncodedString();
  EXPECT_EQ(tolvane::menuBarExtraImage(url), nullptr);
  // The counterpart: a small picture passes through the same function, so the null above is due to
  // the size and not to data URLs as such.
  ASSERT_TRUE(tolvane::menuBarExtraImage(tolvane::testing::pngDataURL(48)));
  EXPECT_EQ(tolvane::menuBarExtraImage(tolvane::testing::pngDataURL(48))->representations()[0].pixelsWide, 48);
}

TEST_F(MenuBarExtraControllerTest, TheCacheKeepsTwoHundredImages) {
  auto& cache = tolvane::MenuBarExtraImageCache::shared();
  // The scale is written with one decimal even when it is whole, so 2 gives "2.0". Text,
  // appearance and scale all have to match for a hit.
  EXPECT_EQ(tolvane::MenuBarExtraImageCache::key("i", true, 2), "i|dark|2.0");
  EXPECT_EQ(tolvane::MenuBarExtraImageCache::key("i", false, 1.5), "i|light|1.5");
  for (int index = 0; index < 200; ++index) cache.setObject(std::make_shared<AppKit::NSImage>(), std::to_string(index));
  EXPECT_EQ(cache.count(), 200u);
  // Looking "0" up right before the next insertion doesn't save it: the image stored first is the
  // one to go, whether or not it was used lately.
  EXPECT_TRUE(cache.object("0"));
  cache.setObject(std::make_shared<AppKit::NSImage>(), "200");
  EXPECT_EQ(cache.count(), 200u);
  EXPECT_FALSE(cache.object("0"));
  EXPECT_TRUE(cache.object("200"));
}

TEST_F(MenuBarExtraControllerTest, KeyEquivalentsStayRightPastTheShortcutCachesLimit) {
  // 257 distinct shortcut texts (unknown modifier names are skipped), so
  // the remembered ones are dropped once while the menu is built.
  std::string model = R"({"kind":"MenuBarExtra","items":[)";
  for (int index = 0; index < 257; ++index) {
    // The made-up modifiers m0 to m256 make every text different while the meaning stays Command
    // plus a key: "b" at even indexes and "a" at odd ones. A shortcut mixed up with a neighbour's
    // would show at once.
    auto text =
        R"({"modifiers":["cmd","m)" + std::to_string(index) + R"("],"key":")" + (index % 2 ? "a" : "b") + R"("})";
    model += (index ? "," : "") + std::string(R"({"kind":"Item","title":"E","actionCallbackId":"e","shortcut":)") +
             tolvane::JSON::encoder().encode(text) + "}";
  }
  model += "]}";
  auto controller = MenuBarExtraController::make("many");
  controller->update(tree(model), false, false);
  const auto& items = controller->menu()->items();
  ASSERT_EQ(items.size(), 257u);
  // Goes over all the items, so those built before the remembered shortcuts are dropped are
  // checked as well as the ones after.
  for (std::size_t index = 0; index < items.size(); ++index) {
    EXPECT_EQ(items[index]->keyEquivalent(), index % 2 ? "a" : "b") << index;
    EXPECT_EQ(items[index]->keyEquivalentModifierMask(), NSEvent::ModifierFlags::command()) << index;
  }
  // Built again, from what is remembered.
  controller->update(tree(R"({"kind":"MenuBarExtra","items":[]})"), false, false);
  controller->update(tree(model), false, false);
  // 256 is the last index and even, hence "b".
  EXPECT_EQ(controller->menu()->items()[256]->keyEquivalent(), "b");
  controller->cleanup();
}

TEST_F(MenuBarExtraControllerTest, AnIdIsTextNeverAPath) {
  std::string id(65536, 'x');
  id += "/../a.b";
  auto controller = MenuBarExtraController::make(id);
  controller->update(tree(kTwoEntries), false, false);
  // Each dot is replaced and slashes stay, so "/../a.b" ends as "/__/a_b". The length isn't cut
  // either.
  EXPECT_EQ(controller->statusItem()->autosaveName(), std::string(65536, 'x') + "/__/a_b");
  click(*controller);
  choose(*controller, 0);
  // The replacement is for the saved name alone; messages carry the id unchanged and in full.
  EXPECT_EQ((*sent_)[2], "actionCallback " + id + " r left");
  controller->cleanup();
}

}  // namespace
