// The Quick Look requests: both answer at once; the panel opens, follows
// and closes in their main-actor tasks; items that cannot be previewed
// and bad rectangles change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "QuickLookUI/QLPreviewPanel.hpp"
#include "SystemHandlersFixture.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemQuickLookHandlers.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Wrappers/QuickLook.hpp"

namespace tolvane::testing {
namespace {

using QuickLookUI::QLPreviewPanel;

// The preview panel and QuickLook::shared() are shared by the whole process, so a panel left over
// from one test would change the next. The constructor and the destructor both reset it for that
// reason.
class SystemQuickLookHandlersTest : public SystemHandlersFixture {
 protected:
  SystemQuickLookHandlersTest() {
    onMain([] {
      QLPreviewPanel::resetSharedPanelForTesting();
      return 0;
    });
    // The temporary streams are destroyed at the end of their statements, so both files are
    // written and closed before a test previews them.
    std::ofstream(home_.path() / "note.txt") << "note";
    std::ofstream(home_.path() / "b.png") << "png";
  }
  ~SystemQuickLookHandlersTest() override {
    // Runs while the base fixture and the members still exist. The preview is closed first, then
    // the window, and the shared panel is discarded last.
    onMain([this] {
      QuickLook::shared().close();
      if (window_) window_->close();
      QLPreviewPanel::resetSharedPanelForTesting();
      return 0;
    });
  }

  // A plain key window of ours (no page in it).
  void plainKeyWindow() {
    // The window is created on the main actor and kept in window_, so it lives on after this
    // function and can be closed by the destructor.
    window_ = onMain([] {
      auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {400, 300}}, "Plain");
      window->makeKeyAndOrderFront();
      return window;
    });
    runUntilIdle();
  }
  void request(const std::string& method, const std::string& items) {
    // `items` is pasted in as JSON text and must be a complete array. Success only means that the
    // request was accepted; without the time that passes afterwards, checks would look before the
    // panel has changed.
    EXPECT_EQ(call(method, R"({"items":)" + items + "}"), success());
    // The panel's work: the activation, then the presentation.
    runFor(std::chrono::milliseconds(1500));
  }
  bool visible() {
    return onMain([] { return QuickLook::shared().isVisible(); });
  }
  // The panel's items: URL text and title of each.
  std::vector<std::string> shownItems() {
    return onMain([] {
      std::vector<std::string> items;
      // Asking for the shared panel would create it, so its existence is checked first. An empty
      // result can therefore mean no panel, an inactive preview or an empty list; tests that care
      // about the difference also check visible().
      if (!QLPreviewPanel::sharedPreviewPanelExists()) return items;
      auto panel = QLPreviewPanel::sharedPreviewPanel();
      auto source = panel->dataSource();
      if (!source || !QuickLook::shared().isActive()) return items;
      for (std::int64_t index = 0; index < source->numberOfPreviewItemsInPreviewPanel(*panel); ++index) {
        auto item = source->previewItemAtIndex(*panel, index);
        // A missing URL reads as that of the root folder and a missing title as "-", so gaps show
        // up in the comparison instead of throwing.
        items.push_back(item->previewItemURL().value_or(Foundation::URL::fileURL("/")).absoluteString() + " " +
                        item->previewItemTitle().value_or("-"));
      }
      return items;
    });
  }
  std::optional<Foundation::CGRect> zoomSource() {
    // Asks the delegate for the frame just as the panel would when zooming. Nothing is returned
    // while there is no panel, delegate or current item.
    return onMain([]() -> std::optional<Foundation::CGRect> {
      if (!QLPreviewPanel::sharedPreviewPanelExists()) return std::nullopt;
      auto panel = QLPreviewPanel::sharedPreviewPanel();
      auto delegate = panel->previewDelegate();
      auto item = panel->currentPreviewItem();
      if (!delegate || !item) return std::nullopt;
      return delegate->sourceFrameOnScreenForPreviewItem(*panel, *item);
    });
  }
  std::string item(const std::string& path, const std::string& extra = "") const {
    // `extra` goes in just before the closing brace and has to begin with its own comma. Nothing
    // is escaped, so the path must be plain text.
    return R"({"path":")" + path + "\"" + extra + "}";
  }

  TemporaryFolder home_;
  // Declared after home_, whose path it reads while being initialized. Members are destroyed in
  // reverse, so the variable is restored before the folder goes away.
  ScopedEnvironment homeVariable_{"HOME", home_.path().c_str()};
  std::shared_ptr<AppKit::NSWindow> window_;
};

TEST_F(SystemQuickLookHandlersTest, ShowIfNeededWhileClosedDoesNothing) {
  plainKeyWindow();
  request("system.showQuickLookPreviewIfNeeded", "[" + item("~/note.txt") + "]");
  // This request only updates a panel that is already open; it never opens one.
  EXPECT_FALSE(visible());
  EXPECT_TRUE(shownItems().empty());
}

TEST_F(SystemQuickLookHandlersTest, ToggleOpensWithTheHomeFolderExpandedThenClosesWhateverItCarries) {
  plainKeyWindow();
  request("system.toggleQuickLookPreview", "[" + item("~/note.txt") + "]");
  const auto note = Foundation::URL::fileURL((home_.path() / "note.txt").string()).absoluteString();
  // With no title given, the file name without its extension is used: "note.txt" is shown as
  // "note".
  EXPECT_EQ(shownItems(), (std::vector<std::string>{note + " note"}));
  ASSERT_TRUE(visible());
  // While it shows, show-if-needed replaces the items.
  request("system.showQuickLookPreviewIfNeeded", "[" + item("~/b.png", R"(,"title":"Picture")") + "]");
  const auto picture = Foundation::URL::fileURL((home_.path() / "b.png").string()).absoluteString();
  EXPECT_EQ(shownItems(), (std::vector<std::string>{picture + " Picture"}));
  // The items sent along play no part here: an open panel is closed even though the request
  // carries a valid one.
  request("system.toggleQuickLookPreview", "[" + item("~/b.png") + "]");
  EXPECT_FALSE(visible());
}

TEST_F(SystemQuickLookHandlersTest, UrlTextIsPreviewedAsThatURL) {
  plainKeyWindow();
  request("system.toggleQuickLookPreview", "[" + item("https://example.com/a.pdf") + "]");
  // The title is again the last path component without its extension, here "a" from "a.pdf".
  EXPECT_EQ(shownItems(), (std::vector<std::string>{"https://example.com/a.pdf a"}));
}

TEST_F(SystemQuickLookHandlersTest, ItemsThatCannotBePreviewedLeaveThePanelAsItWas) {
  plainKeyWindow();
  // Neither a file nor URL text: the request still succeeds.
  request("system.toggleQuickLookPreview", "[" + item("not a url") + "]");
  EXPECT_FALSE(visible());
  EXPECT_TRUE(shownItems().empty());
}

TEST_F(SystemQuickLookHandlersTest, WithoutAPageKeyWindowTheRectangleIsUnconverted) {
  plainKeyWindow();
  request("system.toggleQuickLookPreview",
          "[" + item("~/note.txt", R"(,"referenceRect":{"x":5,"y":6,"width":7,"height":8})") + "]");
  // The plain window has no page whose coordinates could be converted, so the rectangle arrives
  // with the very numbers that were sent.
  EXPECT_EQ(zoomSource(), (Foundation::CGRect{{5, 6}, {7, 8}}));
}

TEST_F(SystemQuickLookHandlersTest, AnEmptyListIsAcceptedAndHandedOn) {
  plainKeyWindow();
  request("system.toggleQuickLookPreview", "[]");
  EXPECT_TRUE(shownItems().empty());
}

TEST_F(SystemQuickLookHandlersTest, BadInputIsADecodingErrorAndShowsNothing) {
  plainKeyWindow();
  // In order: no items, an item without a path, a rectangle without its height, items that are not
  // a list and a path that is a number. One bad item fails the whole request.
  for (const auto& bad : {std::string("{}"), std::string(R"({"items":[{"title":"x"}]})"),
                          std::string(R"({"items":[{"path":"/tmp","referenceRect":{"x":1,"y":2,"width":3}}]})"),
                          std::string(R"({"items":"/tmp"})"), std::string(R"({"items":[{"path":4}]})")}) {
    EXPECT_EQ(call("system.toggleQuickLookPreview", bad).error, "Failed to decode request") << bad;
  }
  // Edges that are no finite numbers are refused before anything starts.
  auto reply = call("system.toggleQuickLookPreview",
                    R"({"items":[{"path":"/tmp","referenceRect":{"x":1e308,"y":-1e308,"width":1e308,"height":1}}]})");
  // Each number is finite by itself and decodes, but the right edge is 1e308 + 1e308, which
  // overflows a double to infinity. The check therefore has to be on the sums, not on the fields.
  EXPECT_EQ(reply.error, "The reference rectangle's edges are not finite numbers");
  // Gives a panel that had been started by mistake the time to appear before its absence is
  // checked.
  runFor(std::chrono::milliseconds(1500));
  EXPECT_FALSE(visible());
}

}  // namespace
}  // namespace tolvane::testing
