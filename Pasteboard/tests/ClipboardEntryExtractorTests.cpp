#include "Pasteboard/ClipboardEntryExtractor.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "ClipboardSequenceWorldTest.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace std::chrono_literals;
using tolvane::ClipboardEntryExtractor;
using tolvane::ClipboardSequence;
using Entry = tolvane::XPC::Pasteboard::Entry;
using Representation = Entry::Representation;
using ContentType = Entry::ContentType;

namespace {

// One type of an item: its data, or its text.
struct TypeContent {
  std::string type;
  Foundation::Data data;
};

TypeContent text(std::string type, const std::string& value) {
  return {std::move(type), Foundation::Data::fromString(value)};
}

class ClipboardEntryExtractorTest : public ClipboardSequenceWorldTest {
 protected:
  std::shared_ptr<AppKit::NSPasteboard> board() { return AppKit::NSPasteboard::withName(kTestBoard); }

  ClipboardEntryExtractor extractor() {
    tolvane::ClipboardEntryExtractorEnvironment environment;
    environment.temporaryDirectory = folder_.path();
    environment.continuousClock = time().continuous();
    return ClipboardEntryExtractor(environment);
  }

  // Writes items of the given types to the test pasteboard; its change count.
  std::int64_t write(const std::vector<std::vector<TypeContent>>& items) {
    return onMain([&] {
      auto pasteboard = board();
      auto count = pasteboard->clearContents();
      std::vector<std::shared_ptr<AppKit::NSPasteboardItem>> written;
      for (const auto& types : items) {
        auto item = AppKit::NSPasteboardItem::make();
        for (const auto& content : types) item->setData(content.data, AppKit::NSPasteboardType(content.type));
        written.push_back(item);
      }
      pasteboard->writeObjects(written);
      return count;
    });
  }

  Entry extract(std::int64_t id, std::optional<std::int32_t> pid = 42) {
    auto extraction = extractor();
    return onMain([&] { return extraction.extract(ClipboardSequence::Element{id, pid, board()}); });
  }

  // The failure text of an extraction that throws.
  std::string failure(std::int64_t id) {
    auto extraction = extractor();
    return onMain([&]() -> std::string {
      try {
        (void)extraction.extract(ClipboardSequence::Element{id, 42, board()});
      } catch (const Foundation::Error& error) {
        return error.localizedDescription();
      }
      return "none";
    });
  }

  tolvane::testing::TemporaryFolder folder_;
};

struct RowCase {
  std::string name;
  TypeContent content;
  Representation expected;
};

class ClipboardMIMERowTest : public ClipboardEntryExtractorTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(ClipboardMIMERowTest, EachTypeGetsItsMIMETypeAndContent) {
  auto count = write({{GetParam().content}});
  auto entry = extract(count);
  ASSERT_EQ(entry.items.size(), 1U);
  EXPECT_EQ(entry.items[0].representations, std::vector<Representation>{GetParam().expected});
}

const Foundation::Data kBytes = Foundation::Data::fromString("\x01\x02\x03");
const std::string kBase64 = "AQID";

INSTANTIATE_TEST_SUITE_P(
    Rows, ClipboardMIMERowTest,
    ::testing::Values(
        // The platform's preferred MIME type wins over the table's literal.
        RowCase{"string",
                text("public.utf8-plain-text", "Hello"),
                {"Hello", ContentType::text, "text/plain;charset=utf-8"}},
        RowCase{"utf16",
                {"public.utf16-plain-text", Foundation::Data::fromString(std::string("H\0i\0", 4))},
                {"Hi", ContentType::text, "text/plain"}},
        RowCase{"utf16External",
                {"public.utf16-external-plain-text", Foundation::Data::fromString(std::string("H\0", 2))},
                {"H", ContentType::text, "text/plain"}},
        RowCase{"rtf", {"public.rtf", kBytes}, {kBase64, ContentType::blob, "text/rtf"}},
        RowCase{"rtfd", {"com.apple.flat-rtfd", kBytes}, {kBase64, ContentType::blob, "application/vnd.tolvane.rtfd"}},
        RowCase{"html", text("public.html", "<b>x</b>"), {"<b>x</b>", ContentType::text, "text/html"}},
        RowCase{"tabular",
                text("public.utf8-tab-separated-values-text", "a\tb"),
                {"a\tb", ContentType::text, "application/vnd.tolvane.tabular"}},
        RowCase{"pdf", {"com.adobe.pdf", kBytes}, {kBase64, ContentType::blob, "application/pdf"}},
        RowCase{"tiff", {"public.tiff", kBytes}, {kBase64, ContentType::blob, "image/tiff"}},
        RowCase{"png", {"public.png", kBytes}, {kBase64, ContentType::blob, "image/png"}},
        RowCase{"jpeg", {"public.jpeg", kBytes}, {kBase64, ContentType::blob, "image/jpeg"}},
        RowCase{"gif", {"com.compuserve.gif", kBytes}, {kBase64, ContentType::blob, "image/gif"}},
        RowCase{"webp", {"org.webmproject.webp", kBytes}, {kBase64, ContentType::blob, "image/webp"}},
        RowCase{"icon", {"com.apple.icns", kBytes}, {kBase64, ContentType::blob, "image/icns"}},
        RowCase{"sound", {"com.apple.cocoa.pasteboard.sound", kBytes}, {kBase64, ContentType::blob, "audio"}},
        RowCase{"url",
                text("public.url", "https://example.com/"),
                {"https://example.com/", ContentType::text, "text/uri-list"}},
        RowCase{"urlName",
                text("public.url-name", "Example"),
                {"Example", ContentType::text, "application/vnd.tolvane.url.title"}},
        RowCase{"fileContents",
                {"NSFileContentsPboardType", kBytes},
                {kBase64, ContentType::blob, "application/vnd.tolvane.blob"}},
        RowCase{"font",
                {"com.apple.cocoa.pasteboard.character-formatting", kBytes},
                {kBase64, ContentType::blob, "application/vnd.tolvane.font"}},
        RowCase{"ruler",
                {"com.apple.cocoa.pasteboard.paragraph-formatting", kBytes},
                {kBase64, ContentType::blob, "application/vnd.tolvane.ruler"}},
        RowCase{"multipleSelection",
                {"com.apple.cocoa.pasteboard.multiple-text-selection", kBytes},
                {kBase64, ContentType::blob, "application/vnd.tolvane.multiple-selection"}},
        RowCase{"notAFileURL",
                text("public.file-url", "https://example.com/a"),
                {"https://example.com/a", ContentType::text, "text/uri-list"}},
        RowCase{"knownWithMIMEType", text("public.json", "{}"), {"{}", ContentType::text, "application/json"}},
        RowCase{"unknown",
                text("com.example.private", "x"),
                {"x", ContentType::text, "application/vnd.tolvane.dynamic/com.example.private"}},
        RowCase{"knownWithoutMIMEType",
                text("public.swift-source", "let"),
                {"let", ContentType::text, "application/vnd.tolvane.dynamic/public.swift-source"}},
        RowCase{"dynamic",
                text("dyn.ah62d4rv4gu8y", "d"),
                {"d", ContentType::text, "application/vnd.tolvane.dynamic/dyn.ah62d4rv4gu8y"}},
        RowCase{"utf16BigEndianMark",
                {"public.utf16-plain-text", Foundation::Data::fromString(std::string("\xFE\xFF\0H\0i", 6))},
                {"Hi", ContentType::text, "text/plain"}},
        RowCase{"utf16LittleEndianMark",
                {"public.utf16-plain-text", Foundation::Data::fromString(std::string("\xFF\xFEH\0i\0", 6))},
                {"Hi", ContentType::text, "text/plain"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ClipboardEntryExtractorTest, SkippedPrefixesYieldNothingAndAnItemOfOnlySkippedTypesNoItem) {
  auto count = write({{text("com.microsoft.foo", "x"), text("org.chromium.source-url", "y")},
                      {text("public.utf8-plain-text", "kept")}});
  auto entry = extract(count);
  ASSERT_EQ(entry.items.size(), 1U);
  EXPECT_EQ(entry.items[0].representations.at(0).content, "kept");
}

TEST_F(ClipboardEntryExtractorTest, AFileURLBeforeThePlainTextTypesGivesThePathAndTheURLAndNoPlainText) {
  auto file = folder_ / "copied file.txt";
  std::ofstream(file) << "x";
  auto url = Foundation::URL::fileURL(file.string()).absoluteString();
  // A plain-text type before the file URL is still captured; those after
  // it are not.
  auto count = write({{{"public.utf16-plain-text", Foundation::Data::fromString(std::string("b\0", 2))},
                       text("public.file-url", url),
                       {"public.utf16-external-plain-text", Foundation::Data::fromString(std::string("x\0", 2))},
                       text("public.utf8-plain-text", "after"),
                       text("public.html", "<i>")}});
  auto entry = extract(count);
  ASSERT_EQ(entry.items.size(), 1U);
  EXPECT_EQ(entry.items[0].representations,
            (std::vector<Representation>{{"b", ContentType::text, "text/plain"},
                                         {file.string(), ContentType::text, "text/uri-list"},
                                         {url, ContentType::text, "application/vnd.tolvane.file-id"},
                                         {"<i>", ContentType::text, "text/html"}}));
}

TEST_F(ClipboardEntryExtractorTest,
       ContentBelowTheLimitStaysInlineAndFromItGoesToAPrivateFileRemovedThirtySecondsLater) {
  std::string below(ClipboardEntryExtractor::kInlineLimit - 1, 'a');
  std::string at(ClipboardEntryExtractor::kInlineLimit, 'b');
  Foundation::Data bytes(std::vector<std::uint8_t>(ClipboardEntryExtractor::kInlineLimit, 7));
  auto count = write({{text("public.html", below)}, {text("public.html", at)}, {{"public.png", bytes}}});
  auto entry = extract(count);
  ASSERT_EQ(entry.items.size(), 3U);
  EXPECT_EQ(entry.items[0].representations[0], (Representation{below, ContentType::text, "text/html"}));
  const auto& textFile = entry.items[1].representations[0];
  const auto& dataFile = entry.items[2].representations[0];
  for (const auto* file : {&textFile, &dataFile}) {
    ASSERT_EQ(file->contentType, ContentType::url);
    std::filesystem::path path(file->content);
    EXPECT_EQ(path.parent_path(), folder_.path());
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), ClipboardEntryExtractor::kInlineLimit);
  }
  runFor(29s);
  EXPECT_TRUE(std::filesystem::exists(textFile.content));
  runFor(3s);
  EXPECT_FALSE(std::filesystem::exists(textFile.content));
  EXPECT_FALSE(std::filesystem::exists(dataFile.content));
}

TEST_F(ClipboardEntryExtractorTest, AColourIsItsDescriptionAndDataWithoutADescribedColourIsSkipped) {
  auto colour = [](const AppKit::NSColor& color) {
    return TypeContent{"com.apple.cocoa.pasteboard.color",
                       *color.pasteboardPropertyList(AppKit::NSPasteboardTypeColor)};
  };
  struct Case {
    std::string name;
    TypeContent content;
    // Nothing: the type is skipped.
    std::optional<std::string> description;
    // Whether the skip is logged (a colour without a description).
    bool logged = false;
  };
  std::vector<Case> cases{
      {"sRGB", colour(AppKit::NSColor::colorWithSRGBRed(1, 0.5, 0, 1)), "sRGB(1, 0.5, 0, 1)"},
      {"deviceRGB", colour(AppKit::NSColor::colorWithDeviceRed(0.25, 0.5, 1, 0.75)), "RGB(0.25, 0.5, 1, 0.75)"},
      {"catalog", colour(AppKit::NSColor::colorWithCatalogName("System", "systemBlueColor")),
       "sRGB(0, 0.47843137254901963, 1, 1)"},
      {"notAColour", {"com.apple.cocoa.pasteboard.color", Foundation::Data::fromString("red")}, std::nullopt},
      {"aCatalogColourWithoutComponents", colour(AppKit::NSColor::colorWithCatalogName("Custom", "Teal")), std::nullopt,
       true},
  };
  for (const auto& [name, content, description, logged] : cases) {
    auto recordsBefore = logTexts().size();
    auto count = write({{text("public.utf8-plain-text", "x"), content}});
    auto entry = extract(count);
    std::vector<Representation> expected{{"x", ContentType::text, "text/plain;charset=utf-8"}};
    if (description) expected.emplace_back(*description, ContentType::text, "application/vnd.tolvane.color");
    ASSERT_EQ(entry.items.size(), 1U) << name;
    EXPECT_EQ(entry.items[0].representations, expected) << name;
    auto records = logTexts();
    bool serializeLogged = false;
    for (auto index = recordsBefore; index < records.size(); ++index) {
      serializeLogged |= records[index].find("Unable to serialize pasteboard item representation") != std::string::npos;
    }
    EXPECT_EQ(serializeLogged, logged) << name;
  }
}

TEST_F(ClipboardEntryExtractorTest, TheSourceIsTheElementsProcessAndTheNamedBundle) {
  auto count = write({{text("public.utf8-plain-text", "x"), text("org.nspasteboard.source", "com.example.Writer")}});
  auto entry = extract(count, 517);
  EXPECT_EQ(entry.source, std::nullopt);
  EXPECT_EQ(entry.sourceProcessId, 517);
  EXPECT_EQ(entry.explicitSourceBundleId, "com.example.Writer");
}

TEST_F(ClipboardEntryExtractorTest, UniversalClipboardContentHasTheFixedSourceAndNoProcess) {
  auto count = write({{text("public.utf8-plain-text", "x"), text("com.apple.is-remote-clipboard", ""),
                       text("org.nspasteboard.source", "com.example.Writer")}});
  auto entry = extract(count, 517);
  EXPECT_EQ(entry.source,
            (Entry::Source{"com.tolvane.apple-universal-clipboard", "Universal Clipboard", std::nullopt}));
  EXPECT_EQ(entry.sourceProcessId, std::nullopt);
  EXPECT_EQ(entry.explicitSourceBundleId, std::nullopt);
}

TEST_F(ClipboardEntryExtractorTest, EachFailureHasItsText) {
  auto count = write({{text("public.utf8-plain-text", "x")}});
  EXPECT_EQ(failure(count - 1), "Mismatched pasteboard change count");
  auto onlySkipped = write({{text("com.microsoft.foo", "x")}});
  EXPECT_EQ(failure(onlySkipped), "No supported pasteboard items");
  auto empty = onMain([this] { return board()->clearContents(); });
  EXPECT_EQ(failure(empty), "Pasteboard is empty");
}

TEST_F(ClipboardEntryExtractorTest, AChangeBetweenTheTwoChecksIsAMismatchedChangeCount) {
  // The item's second type is given lazily by its writer, which changes
  // the pasteboard again while it is asked for it: the first check passed,
  // the first type was read, the second check sees the newer count.
  auto count = query("write", [](SimulatedDesktop::World& world) {
    auto& pasteboards = world.pasteboard();
    auto count = pasteboards.clearContents(kWriter, kTestBoard);
    pasteboards.setProviderHost(kWriter, true);
    SimulatedDesktop::PasteboardItemRecord item;
    item.entries.push_back({std::string(SimulatedDesktop::kPlainTextType), Foundation::Data::fromString("text")});
    item.entries.push_back({"public.html", std::nullopt});
    item.providerToken = 1;
    pasteboards.writeItems(kWriter, kTestBoard, {item});
    world.subscribe(world.queue().executor(), [weak = std::weak_ptr<SimulatedDesktop::World>(world.shared_from_this())](
                                                  const SimulatedDesktop::WorldEvent& event) {
      auto world = weak.lock();
      if (!world || event.kind != "pasteboardDataRequested") return;
      world->pasteboard().clearContents(kWriter, kTestBoard);
      world->pasteboard().provide(kWriter, std::stoull(event.fields.at("read")),
                                  Foundation::Data::fromString("<b>late</b>"));
    });
    return count;
  });
  EXPECT_EQ(failure(count), "Mismatched pasteboard change count");
  EXPECT_EQ(query("count", [](SimulatedDesktop::World& world) { return world.pasteboard().changeCount(kTestBoard); }),
            count + 1);
}

TEST_F(ClipboardEntryExtractorTest, StaleFilesAreRemovedAndNewOnesKept) {
  auto stale = folder_ / "stale";
  auto fresh = folder_ / "fresh";
  std::ofstream(stale) << "x";
  std::ofstream(fresh) << "y";
  std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - 31s);
  ClipboardEntryExtractor::removeStaleFiles(folder_.path());
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(fresh));
}

}  // namespace
