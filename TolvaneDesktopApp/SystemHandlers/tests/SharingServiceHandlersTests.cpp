// The sharing requests: the items in their fixed order, the listing with
// the application table and the icon cache (written once, privately, a
// failure only a warning), the picker's checks in order, the share by
// name, and bad input refused before anything is shared.
#include "TolvaneDesktopApp/SystemHandlers/SharingServiceHandlers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "CoreGraphics/CGImageCoding.hpp"
#include "SharingHandlersFixture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using Data = IPCClientMetadata::SharingServiceSharedData;

// A page window that is only its window.
class SharingTestPage final : public HostedPage {
 public:
  explicit SharingTestPage(std::shared_ptr<AppKit::NSWindow> window) : window_(std::move(window)) {}
  std::shared_ptr<HostedWebView> webView() const override { return nullptr; }
  std::shared_ptr<AppKit::NSWindow> window() const override { return window_; }

 private:
  std::shared_ptr<AppKit::NSWindow> window_;
};

// The prefix keeps an empty text apart from no item: it gives "text " with nothing after it.
// Whatever is neither a URL nor a string counts as an image.
std::string sharingItemText(const AppKit::NSSharingItem& item) {
  if (const auto* url = std::get_if<Foundation::URL>(&item)) return "url " + url->absoluteString();
  if (const auto* text = std::get_if<std::string>(&item)) return "text " + *text;
  return "image";
}

class SharingServiceHandlersTest : public SharingHandlersFixture {
 protected:
  // Gives the main page a window and no other page one. The picker test relies on this when it
  // asks from the settings page and expects a missing window.
  SharingServiceHandlersTest() {
    window_ = onMain([] { return std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {400, 300}}, "Main"); });
    onMain([this] {
      registry_->setWindow(FrontendIdentifier::main, std::make_shared<SharingTestPage>(window_));
      return 0;
    });
    AppWindowHandlers::Services services;
    services.pageWindows = registry_;
    AppWindowHandlers::setServices(std::move(services));
  }
  // The services go first, so no handler can reach the window through them once it is closed.
  ~SharingServiceHandlersTest() override {
    AppWindowHandlers::setServices({});
    onMain([this] {
      window_->close();
      return 0;
    });
    runUntilIdle();
  }
  static IPCComponent mainPage() { return IPCComponent::frontend(FrontendIdentifier::main); }
  // `data` is pasted in as JSON, not quoted, so it must be a complete JSON value. The reply is
  // taken before the wait; the wait lets a test look at the cache folder straight afterwards.
  Reply listing(const std::string& data) {
    auto reply = call("sharingService.getMenuItems", R"({"data": )" + data + "}");
    waitForIconWrites();
    return reply;
  }

  std::shared_ptr<PageWindowRegistry> registry_ = std::make_shared<PageWindowRegistry>();
  std::shared_ptr<AppKit::NSWindow> window_;
};

// Decodes the data and asks for its items directly, with no world and no request, so it needs no
// fixture.
TEST(SharingServiceSharedDataTest, ItemsComeAsURLsTextsFilesWhateverTheJSONOrder) {
  struct Row {
    std::string name;
    std::string json;
    std::vector<std::string> items;
  };
  // The first row lists files first and URLs last in the JSON, yet expects URL, text, file. Files
  // are not checked for existence, while a URL that does not parse vanishes without an error.
  const std::vector<Row> rows = {
      {"files, texts, urls in the JSON",
       R"({"filePaths": ["/no/such/file"], "texts": ["hi"],
                                             "urls": ["https://example.org/a"]})",
       {"url https://example.org/a", "text hi", "url file:///no/such/file"}},
      {"an empty text is one", R"({"texts": [""]})", {"text "}},
      {"a missing file is one", R"({"filePaths": ["/missing/report.pdf"]})", {"url file:///missing/report.pdf"}},
      {"unparsable URLs are dropped",
       R"({"urls": ["not a url", "https://example.org/b", "%zz"]})",
       {"url https://example.org/b"}},
      {"nothing at all", R"({})", {}},
      {"only unparsable URLs", R"({"urls": ["not a url", "%zz"]})", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto data = JSON::decoder().decode<Data>(row.json);
    std::vector<std::string> items;
    for (const auto& item : data.sharingItems()) items.push_back(sharingItemText(item));
    EXPECT_EQ(items, row.items);
    // Emptiness is judged after unparsable URLs are dropped: {"urls": ["not a url", "%zz"]} has
    // two entries but is empty. That is what lets the requests refuse such data.
    EXPECT_EQ(data.isEmpty(), row.items.empty());
  }
}

// The share names a service that exists and the picker is asked from the main page, so the lack of
// items is the one thing left to refuse in each request.
TEST_F(SharingServiceHandlersTest, OnlyUnparsableURLsHaveNoValidItemsForAllThree) {
  const std::string data = R"({"urls": ["not a url"]})";
  EXPECT_EQ(call("sharingService.getMenuItems", R"({"data": )" + data + "}").error,
            "No valid items available to share");
  EXPECT_EQ(
      call("sharingService.performShare", R"({"data": )" + data + R"(, "serviceId": "com.apple.share.Mail.compose"})")
          .error,
      "No valid items available to share");
  EXPECT_EQ(
      call("sharingService.openPicker",
           R"({"data": )" + data + R"(, "referenceX": 1, "referenceY": 2, "referenceWidth": 3, "referenceHeight": 4})",
           mainPage())
          .error,
      "No valid items available to share");
  // The refusal has to come before the system is asked, so the journal holds neither a share nor a
  // picker.
  EXPECT_TRUE(journaled("shareItems").empty());
  EXPECT_TRUE(journaled("sharingPickerShown").empty());
}

TEST_F(SharingServiceHandlersTest, TheListingKeepsTheSystemsOrderWithTheTableAndTheIconCache) {
  // A text is shared because Plain does not take URLs and would be missing from the listing
  // otherwise.
  auto reply = listing(R"({"texts": ["hello"]})");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  auto notes = (iconFolder() / "com.example.share.notes").string();
  // The nameless service is left out; Mail has the table's path and no
  // icon; Notes its icon file; Plain no icon, so no path.
  EXPECT_EQ(json(*reply.json), json(R"({"items": [
      {"id": "com.apple.share.Mail.compose", "title": "Mail", "tolvaneAppId": "/System/Applications/Mail.app"},
      {"id": "com.example.share.notes", "title": "Notes", "imagePath": ")" +
                                    notes + R"("},
      {"id": "com.example.share.plain", "title": "Plain"}]})"));
  // The file is decoded again, so a truncated or empty icon would fail here. The seed's icon has
  // size 4, hence 4 by 4 pixels.
  std::ifstream file(notes, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto image = CoreGraphics::CGImageCreateWithEncodedData(bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 4);
  EXPECT_EQ(image->height(), 4);
  struct stat info {};
  ASSERT_EQ(::stat(notes.c_str(), &info), 0);
  // The mask 0777 strips the file type bits from st_mode. What remains must be access for the
  // owner alone: 0600 for the icon, 0700 for its folder.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(iconFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  // Only the icon: no temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(iconFolder()), {}), 1);
}

TEST_F(SharingServiceHandlersTest, ASecondListingFindsTheIconAndRewritesNothing) {
  auto first = listing(R"({"urls": ["https://example.org"]})");
  ASSERT_TRUE(first.json) << first.error.value_or("");
  auto notes = iconFolder() / "com.example.share.notes";
  // The inode and the content are both compared, as each catches a different rewrite: a new file
  // renamed over the old one changes the inode, while writing in place changes the content.
  // Truncating the file below keeps its inode.
  struct stat before {};
  ASSERT_EQ(::stat(notes.c_str(), &before), 0);
  // A file the cache did not write stays as it is too.
  { std::ofstream(notes, std::ios::binary | std::ios::trunc) << "kept"; }
  auto second = listing(R"({"urls": ["https://example.org"]})");
  // The path is replied again although the file now holds "kept", so the listing does not look
  // into the cached file.
  EXPECT_EQ(second.json, first.json);
  struct stat after {};
  ASSERT_EQ(::stat(notes.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  std::ifstream file(notes);
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "kept");
}

TEST_F(SharingServiceHandlersTest, AnUnusableCacheFolderIsAWarningAndThePathStillReplied) {
  LoggingScope logging;
  Log::setSystemLogs(Log::SystemSettings(false, false));
  // The parent has to exist, or the blocking file below could not be created.
  std::filesystem::create_directories(caches_);
  // A file where the folder belongs: no folder can be made, even as root.
  { std::ofstream(iconFolder()) << "in the way"; }
  auto reply = listing(R"({"texts": ["x"]})");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  // The encoder writes a slash in a JSON string as \/, and the raw reply is searched here, so the
  // expected text carries the backslash.
  EXPECT_NE(reply.json->find("sharing-services\\/com.example.share.notes"), std::string::npos) << *reply.json;
  int warnings = 0;
  for (const auto& text : logging.systemLog().texts()) {
    // The comparison gives a bool that adds 1 for a matching line. One listing has one icon to
    // save, so exactly one warning is expected.
    warnings += text.find("Failed to save sharing service image to cache") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1);
  // The failed write is logged but not reported as a crash.
  EXPECT_TRUE(logging.crashReporter().captures().empty());
}

TEST_F(SharingServiceHandlersTest, AReadOnlyCacheFolderIsAWarningAndThePathStillReplied) {
  // Permission bits do not stop root, so the write would succeed and no warning would come.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  LoggingScope logging;
  Log::setSystemLogs(Log::SystemSettings(false, false));
  std::filesystem::create_directories(iconFolder());
  // Read and execute let the folder be listed and entered, but no file can be created in it.
  std::filesystem::permissions(iconFolder(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto reply = listing(R"({"texts": ["x"]})");
  // Given back before the first ASSERT, which could leave the test early with a folder that cannot
  // be cleaned up.
  std::filesystem::permissions(iconFolder(), std::filesystem::perms::owner_all);
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  EXPECT_NE(reply.json->find("com.example.share.notes"), std::string::npos) << *reply.json;
  int warnings = 0;
  for (const auto& text : logging.systemLog().texts()) {
    warnings += text.find("Failed to save sharing service image to cache") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_FALSE(std::filesystem::exists(iconFolder() / "com.example.share.notes"));
}

TEST_F(SharingServiceHandlersTest, ANameThatIsNoSafeFileNameGetsNoPathAndNothingWritten) {
  // Joined to the cache folder, ".." would name its parent, "." the folder itself and "a/b" a file
  // in a subfolder.
  for (const auto* name : {"..", "a/b", "."}) {
    SCOPED_TRACE(name);
    // One valid pixel of four bytes, so the name is the only ground for refusing. The cache
    // function is called directly because the seed has no service with such a name.
    auto image =
        std::make_shared<const AppKit::NSSharingServiceImage>(AppKit::NSSharingServiceImage{1, 1, {1, 2, 3, 255}});
    EXPECT_EQ(onMain([image, name] { return SystemHandlers::cachedImagePath(image, name); }), std::nullopt);
  }
  EXPECT_EQ(waitForIconWrites(), 0U);
  // The name is checked before the folder is made, so a refused name leaves no trace on disk.
  EXPECT_FALSE(std::filesystem::exists(iconFolder()));
}

TEST_F(SharingServiceHandlersTest, ThePickerRefusesTheBackendThenAClosedPageBeforeReadingItsData) {
  // The data is empty too, which would give "No valid items available to share". Getting the
  // source's error instead shows that the source is checked first; the next call shows the same
  // for the window.
  EXPECT_EQ(call("sharingService.openPicker",
                 R"({"data": {}, "referenceX": 0, "referenceY": 0, "referenceWidth": 0, "referenceHeight": 0})")
                .error,
            "Unexpected non webview source backend");
  EXPECT_EQ(call("sharingService.openPicker",
                 R"({"data": {}, "referenceX": 0, "referenceY": 0, "referenceWidth": 0, "referenceHeight": 0})",
                 IPCComponent::frontend(FrontendIdentifier::settings))
                .error,
            "Failed to find window for settings");
  EXPECT_TRUE(journaled("sharingPickerShown").empty());
}

TEST_F(SharingServiceHandlersTest, ThePickerShowsAtTheRectanglesMinXEdgeForThePage) {
  auto reply = call("sharingService.openPicker",
                    R"({"data": {"urls": ["https://example.org"], "texts": ["a"]},
                        "referenceX": 10, "referenceY": 20.5, "referenceWidth": 30, "referenceHeight": 40})",
                    mainPage());
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  // Two items are counted, one URL and one text, and the fraction in 20.5 must survive on its way
  // to the picker.
  EXPECT_EQ(journaled("sharingPickerShown"), std::vector<std::string>{"count=2 edge=minX rect=10,20.5,30,40"});
}

TEST_F(SharingServiceHandlersTest, AShareIsPerformedByNameAndAnUnknownNameFails) {
  auto reply = call("sharingService.performShare",
                    R"({"data": {"urls": ["https://example.org"]}, "serviceId": "com.apple.share.Mail.compose"})");
  EXPECT_EQ(reply.json, "<none>") << reply.error.value_or("");
  // One item under the service's full name. The two failing shares below must leave this as the
  // only entry, which the last check confirms.
  EXPECT_EQ(journaled("shareItems"), std::vector<std::string>{"count=1 service=com.apple.share.Mail.compose"});
  EXPECT_EQ(call("sharingService.performShare", R"({"data": {"texts": ["a"]}, "serviceId": "xyz"})").error,
            "Failed to perform sharing service with id xyz");
  // A title is not a name.
  EXPECT_EQ(call("sharingService.performShare", R"({"data": {"texts": ["a"]}, "serviceId": "Mail"})").error,
            "Failed to perform sharing service with id Mail");
  EXPECT_EQ(journaled("shareItems").size(), 1U);
}

TEST_F(SharingServiceHandlersTest, BadInputGetsAClearErrorAndSharesNothing) {
  struct Row {
    std::string method;
    std::string data;
    std::string error;
  };
  // The four numbers of a valid rectangle without braces, so that a row can add more fields behind
  // them.
  const std::string rect = R"("referenceX": 0, "referenceY": 0, "referenceWidth": 1, "referenceHeight": 1)";
  const std::vector<Row> rows = {
      {"sharingService.getMenuItems", R"({})", "Failed to decode request"},
      {"sharingService.getMenuItems", R"({"data": {"urls": [1]}})", "Failed to decode request"},
      {"sharingService.getMenuItems", R"({"data": {"texts": "a"}})", "Failed to decode request"},
      {"sharingService.performShare", R"({"data": {"texts": ["a"]}})", "Failed to decode request"},
      {"sharingService.performShare", R"({"data": {"texts": ["a"]}, "serviceId": 3})", "Failed to decode request"},
      {"sharingService.performShare", R"({"serviceId": "com.apple.share.Mail.compose"})", "Failed to decode request"},
      {"sharingService.performShare",
       "{\"data\": {\"texts\": [\"a\"]}, \"serviceId\": \"com.apple.share.Mail.compose\\u0000x\"}",
       std::string("Failed to perform sharing service with id com.apple.share.Mail.compose\0x", 72)},
      {"sharingService.openPicker", R"({"data": {"texts": ["a"]}, "referenceX": 0})", "Failed to decode request"},
      {"sharingService.openPicker", R"({"data": {"texts": ["a"]}, )" + rect + R"(, "referenceY": "top"})",
       "Failed to decode request"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.data);
    // Asked from the main page, so that the picker rows get past the checks of source and window
    // and reach the decoding.
    EXPECT_EQ(call(row.method, row.data, mainPage()).error, row.error);
  }
  EXPECT_TRUE(journaled("shareItems").empty());
  EXPECT_TRUE(journaled("sharingPickerShown").empty());
}

TEST_F(SharingServiceHandlersTest, TenThousandURLsAndHugeReferenceNumbersAreAnswered) {
  std::string urls;
  for (int index = 0; index < 10000; ++index) {
    // The comma goes before each entry but the first, since index 0 counts as false; JSON allows
    // no trailing comma.
    urls += (index ? "," : "") + std::string("\"https://example.org/") + std::to_string(index) + "\"";
  }
  auto listed = listing(R"({"urls": [)" + urls + "]}");
  ASSERT_TRUE(listed.json) << listed.error.value_or("");
  // The items are services, not URLs: Mail and Notes take URLs, Plain does not, so ten thousand
  // URLs still give two.
  EXPECT_EQ(json(*listed.json).at("items").as_array().size(), 2U);
  // Each number is a finite double, but the far edges are not: 1e308 + 1e308 overflows to infinity
  // and -1e308 - 1e308 to minus infinity. The picker must still be shown once.
  auto shown = call("sharingService.openPicker",
                    R"({"data": {"texts": ["a"]}, "referenceX": 1e308, "referenceY": -1e308,
                        "referenceWidth": 1e308, "referenceHeight": -1e308})",
                    mainPage());
  EXPECT_EQ(shown.json, "<none>") << shown.error.value_or("");
  EXPECT_EQ(journaled("sharingPickerShown").size(), 1U);
}

}  // namespace
}  // namespace tolvane::testing
