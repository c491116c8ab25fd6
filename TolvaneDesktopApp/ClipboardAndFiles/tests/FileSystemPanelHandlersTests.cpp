// The open and save panels: their settings in order, the sender's window
// (or the sheet it shows) as their parent, the answers mapped, and the
// refusals before any panel is shown.
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemPanelHandlers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "FileSystemFixture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::testing {
namespace {

using Foundation::URL;

// A page window that is only its window.
class PanelTestPage final : public HostedPage {
 public:
  // Holds a share of the window, so the page the registry keeps cannot outlive it.
  explicit PanelTestPage(std::shared_ptr<AppKit::NSWindow> window) : window_(std::move(window)) {}
  // Null is enough here, because the panels take their parent from window().
  std::shared_ptr<HostedWebView> webView() const override { return nullptr; }
  std::shared_ptr<AppKit::NSWindow> window() const override { return window_; }

 private:
  std::shared_ptr<AppKit::NSWindow> window_;
};

// Registers one page, settings, and installs the registry through a static setter. That state
// outlives a test object, so the destructor has to put empty services back.
class FileSystemPanelsTest : public FileSystemFixture {
 protected:
  FileSystemPanelsTest() {
    window_ = onMain([] {
      return std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {400, 300}}, "Settings");
    });
    onMain([this] {
      // Settings is the sole identifier registered, which is what makes notes and hud fail their
      // window lookup in the refusal test.
      registry_->setWindow(FrontendIdentifier::settings, std::make_shared<PanelTestPage>(window_));
      return 0;
    });
    AppWindowHandlers::Services services;
    services.pageWindows = registry_;
    AppWindowHandlers::setServices(std::move(services));
  }
  // The services go first, so that no handler can reach the registry while the window closes.
  // Running until idle then finishes work the close may have queued, while the base fixture still
  // exists.
  ~FileSystemPanelsTest() override {
    AppWindowHandlers::setServices({});
    onMain([this] {
      window_->close();
      return 0;
    });
    runUntilIdle();
  }
  static IPCComponent settings() { return IPCComponent::frontend(FrontendIdentifier::settings); }
  // Sends the four settings these tests treat as the base and splices `fields` in before the
  // closing brace. A non-empty `fields` must therefore start with a comma: `, "title": "Pick"`
  // ends the object as `"showsHiddenFiles": false, "title": "Pick"}`, and an empty one leaves it
  // valid.
  Reply open(const std::string& fields, IPCComponent source = settings()) {
    return call("fileSystem.showOpenFileDialog",
                R"({"canChooseFiles": true, "canChooseDirectories": false, "allowsMultipleSelection": true,
                    "showsHiddenFiles": false)" +
                    fields + "}",
                source);
  }
  // Follows the same comma rule as open(), after a fixed file name that the save test later
  // expects in the name field.
  Reply save(const std::string& fields, IPCComponent source = settings()) {
    return call("fileSystem.showSaveFileDialog", R"({"fileName": "report.pdf")" + fields + "}", source);
  }

  // Built by its initializer before the constructor body runs, which already registers a page in
  // it.
  std::shared_ptr<PageWindowRegistry> registry_ = std::make_shared<PageWindowRegistry>();
  std::shared_ptr<AppKit::NSWindow> window_;
};

TEST_F(FileSystemPanelsTest, ThreeConfirmedFilesAreTheSuccessInThePanelsOrder) {
  // The answer is set up before the request, since call() returns with the finished reply. The
  // names are deliberately unsorted (c, a b, b), so a handler that sorted them would fail.
  openPanels().choose({"/x/c.txt", "/x/a b.txt", "/x/b.txt"});
  auto reply = open(R"(, "title": "Pick", "prompt": "Use")");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  // The encoder writes each slash as `\/`, and the space stays as it is, since these are paths and
  // not URLs.
  EXPECT_EQ(*reply.json, R"({"type":"success","paths":["\/x\/c.txt","\/x\/a b.txt","\/x\/b.txt"]})");
  ASSERT_EQ(openPanels().shown().size(), 1U);
  const auto& shown = openPanels().shown()[0];
  EXPECT_EQ(shown.title, "Pick");
  EXPECT_EQ(shown.prompt, "Use");
  EXPECT_TRUE(shown.canChooseFiles);
  EXPECT_FALSE(shown.canChooseDirectories);
  // Absent means no new folders.
  EXPECT_FALSE(shown.canCreateDirectories);
  EXPECT_TRUE(shown.allowsMultipleSelection);
  EXPECT_FALSE(shown.isExtensionHidden);
  // The panel's record holds its parent weakly, so it is locked before the comparison.
  EXPECT_EQ(shown.sheetWindow.lock(), window_);
}

TEST_F(FileSystemPanelsTest, ACancelIsTheTypeAlone) {
  openPanels().cancel();
  EXPECT_EQ(open("").json, R"({"type":"cancelled"})");
  // A successful open of nothing still is a success.
  openPanels().choose({});
  EXPECT_EQ(open("").json, R"({"type":"success","paths":[]})");
}

// An extension without a known type is dropped instead of failing the request: png with
// no-such-extension leaves just public.png. An empty list and an absent one both end as no allowed
// types.
TEST_F(FileSystemPanelsTest, AllowedTypesAreTheDataTypesOfTheExtensions) {
  struct Case {
    std::string allowed;
    std::vector<std::string> types;
  };
  const std::vector<Case> cases = {
      {R"(, "allowedTypes": ["png", "jpg"])", {"public.png", "public.jpeg"}},
      {R"(, "allowedTypes": ["png", "no-such-extension"])", {"public.png"}},
      {R"(, "allowedTypes": [])", {}},
      {"", {}},
  };
  for (const auto& [allowed, types] : cases) {
    openPanels().cancel();
    EXPECT_EQ(open(allowed).json, R"({"type":"cancelled"})") << allowed;
    // Shown panels pile up over the loop, so the last one belongs to this case.
    EXPECT_EQ(openPanels().shown().back().allowedContentTypes, types) << allowed;
  }
}

// No answer is set up for these calls, because each must fail before a panel could ask for one.
// The backend is refused for its kind of source, the other two because the registry has no window
// for them.
TEST_F(FileSystemPanelsTest, TheRefusalsShowNoPanel) {
  struct Case {
    std::string name;
    IPCComponent source;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"backend", IPCComponent::backend(), "Unexpected non webview source backend"},
      {"no window", IPCComponent::frontend(FrontendIdentifier::notes), "Failed to find window for notes"},
      {"no window of its own", IPCComponent::frontend(FrontendIdentifier::hud), "Failed to find window for hud"},
  };
  for (const auto& [name, source, error] : cases) {
    EXPECT_EQ(open("", source).error, error) << name;
    EXPECT_EQ(save("", source).error, error) << name;
  }
  // Checked once after the loop, so this covers the three sources for both kinds of panel.
  EXPECT_TRUE(openPanels().shown().empty());
  EXPECT_TRUE(openPanels().shownSavePanels().empty());
}

TEST_F(FileSystemPanelsTest, AWindowShowingASheetGetsThePanelOnThatSheet) {
  auto sheet = onMain([this] {
    auto sheet = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {200, 100}}, "Sheet");
    window_->beginSheet(sheet);
    return sheet;
  });
  // One answer is used up by each panel: the first cancel serves the open, the second the save.
  openPanels().cancel();
  openPanels().cancel();
  EXPECT_EQ(open("").json, R"({"type":"cancelled"})");
  EXPECT_EQ(save("").json, R"({"type":"cancelled"})");
  EXPECT_EQ(openPanels().shown().back().sheetWindow.lock(), sheet);
  EXPECT_EQ(openPanels().shownSavePanels().back().sheetWindow.lock(), sheet);
  // Detaches the sheet before the fixture's destructor closes its parent.
  onMain([this, sheet] {
    window_->endSheet(sheet);
    return 0;
  });
}

TEST_F(FileSystemPanelsTest, ASaveStartsInTheTildeFolderAndAnswersTheChosenPath) {
  openPanels().choose({"/x/report final.pdf"});
  auto reply = save(R"(, "directoryPath": "~/Docs/", "title": "Save", "message": "Where?")");
  EXPECT_EQ(reply.json, R"({"type":"success","path":"\/x\/report final.pdf"})") << reply.error.value_or("");
  ASSERT_EQ(openPanels().shownSavePanels().size(), 1U);
  const auto& shown = openPanels().shownSavePanels()[0];
  // The tilde becomes the fixture's home, so `~/Docs/` is home_ / "Docs", and the URL is compared
  // as a directory URL.
  EXPECT_EQ(shown.directoryURL, URL::fileURL((home_ / "Docs").string(), true));
  EXPECT_EQ(shown.nameFieldStringValue, "report.pdf");
  EXPECT_EQ(shown.title, "Save");
  EXPECT_EQ(shown.message, "Where?");
  // A setting that was not sent stays unset in the panel and does not become an empty string.
  EXPECT_EQ(shown.prompt, std::nullopt);
  EXPECT_EQ(shown.sheetWindow.lock(), window_);
  openPanels().choose({"/x/y"});
  EXPECT_EQ(save("").json, R"({"type":"success","path":"\/x\/y"})");
  // Without a directoryPath no starting folder is set, even though the previous save had one.
  EXPECT_EQ(openPanels().shownSavePanels().back().directoryURL, std::nullopt);
}

// Covers the ends that are neither a cancel nor a usable choice: OK with no location on a save,
// and -1000, which is neither the OK nor the cancel response.
TEST_F(FileSystemPanelsTest, AnyOtherEndIsTheGenericError) {
  struct Case {
    std::string name;
    bool isSave;
    AppKit::NSModalResponse response;
  };
  for (const auto& [name, isSave, response] : {Case{"save OK without a location", true, AppKit::NSModalResponseOK},
                                               Case{"save stopped", true, -1000}, Case{"open stopped", false, -1000}}) {
    openPanels().respond(response);
    auto reply = isSave ? save("") : open("");
    ASSERT_TRUE(reply.error) << name << " " << reply.json.value_or("");
    // Looks for the handler's own error name within the text, which shows that the open and the
    // save each report their own error type.
    EXPECT_NE(reply.error->find(isSave ? "FileSystemShowSaveFileDialogHandler.Error"
                                       : "FileSystemShowOpenFileDialogHandler.Error"),
              std::string::npos)
        << *reply.error;
  }
}

// Leaves out canChooseFiles and sends the other three. It calls the method directly because open()
// would add the missing setting.
TEST_F(FileSystemPanelsTest, AMissingRequiredSettingFailsInDecoding) {
  auto reply = call("fileSystem.showOpenFileDialog",
                    R"({"canChooseDirectories": false, "allowsMultipleSelection": true, "showsHiddenFiles": false})",
                    settings());
  EXPECT_TRUE(reply.error);
  EXPECT_TRUE(openPanels().shown().empty());
}

}  // namespace
}  // namespace tolvane::testing
