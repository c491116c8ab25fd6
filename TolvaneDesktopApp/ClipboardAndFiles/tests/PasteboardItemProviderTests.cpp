/*
 * Checks how clipboard representations turn into pasteboard types and payloads, and how whole
 * items behave once they are on the general pasteboard. The first tests convert single
 * representations and compare the result or the error text, including files that must not be read.
 * The later ones build items on the main actor, write them to the board and read them back. Every
 * item of an entry shares one completion signal, which stays unfired through the write and fires
 * at the first read, so the order of checks and reads matters in these tests.
 */
#include "TolvaneDesktopApp/ClipboardAndFiles/PasteboardItemProvider.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClipboardFixture.hpp"
#include "TolvaneKitTesting/OutsideFiles.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using ClipboardAndFiles::ClipboardContentType;
using ClipboardAndFiles::ClipboardItem;
using ClipboardAndFiles::ClipboardRepresentation;
using ClipboardAndFiles::PasteboardPayload;

// Creates a real file and a real folder, because a uri-list converts differently depending on
// whether its path exists.
class PasteboardItemProviderTest : public ClipboardFixture {
 protected:
  PasteboardItemProviderTest() {
    std::ofstream(existing_) << "file bytes";
    std::filesystem::create_directories(folder_);
    Log::setSystemLogs(Log::SystemSettings(false, false));
  }

  // The type and payload of one representation, or the text of what it
  // threw.
  struct Content {
    // A conversion that works fills type and payload, one that throws fills failure alone.
    // Equality covers the three together, so an expected row also states what must be absent.
    std::optional<std::string> type;
    std::optional<PasteboardPayload> payload;
    std::optional<std::string> failure;
    bool operator==(const Content&) const = default;
  };
  // Catches Foundation::Error and nothing else, so an exception of another kind fails the test
  // instead of passing for a conversion failure.
  static Content contentOf(const ClipboardRepresentation& representation) {
    try {
      auto [type, payload] = ClipboardAndFiles::pasteboardContent(representation);
      return {type.rawValue, std::move(payload), std::nullopt};
    } catch (const Foundation::Error& error) {
      return {std::nullopt, std::nullopt, error.localizedDescription()};
    }
  }
  static PasteboardPayload text(std::string value) { return PasteboardPayload(std::move(value)); }
  static PasteboardPayload data(std::string value) { return PasteboardPayload(Foundation::Data::fromString(value)); }

  // These initializers run before the constructor body, which writes the file and creates the
  // folder at these paths.
  std::string existing_ = (rootFolder() / "report.txt").string();
  std::string folder_ = (rootFolder() / "Projects").string();
  LoggingScope logging_;
};

TEST_F(PasteboardItemProviderTest, EachRepresentationBecomesItsPasteboardTypeAndPayload) {
  struct Case {
    const char* name;
    ClipboardRepresentation representation;
    Content expected;
  };
  // Nothing creates this path, so it stands for a file that does not exist.
  const std::string missing = (rootFolder() / "gone.bin").string();
  // The MIME type picks the pasteboard type, whatever its letter case, and the content type
  // decides how the value is read: text as it is, a blob through Base64 (`AAEC` gives the bytes 0,
  // 1, 2), a url as the bytes of the file it names. For a uri-list, an existing path becomes a
  // file URL, while a web address or a missing path stays unchanged text under public.url. A
  // dynamic MIME type carries its pasteboard type after the slash.
  const std::vector<Case> cases = {
      {"plain text",
       {"hello", ClipboardContentType::text, "text/plain"},
       {"public.utf8-plain-text", text("hello"), std::nullopt}},
      {"a literal row",
       {"<b>x</b>", ClipboardContentType::text, "text/html"},
       {"public.html", text("<b>x</b>"), std::nullopt}},
      {"a literal row, other letter case",
       {"<b>x</b>", ClipboardContentType::text, "TEXT/HTML"},
       {"public.html", text("<b>x</b>"), std::nullopt}},
      {"a blob",
       {"AAEC", ClipboardContentType::blob, "image/png"},
       {"public.png", PasteboardPayload(Foundation::Data{0, 1, 2}), std::nullopt}},
      {"a blob that is no Base64",
       {"not base64!", ClipboardContentType::blob, "image/png"},
       {std::nullopt, std::nullopt, "Data couldn't be base64 decoded"}},
      {"a url read whole",
       {existing_, ClipboardContentType::url, "application/pdf"},
       {"com.adobe.pdf", data("file bytes"), std::nullopt}},
      {"an existing file's uri-list",
       {existing_, ClipboardContentType::text, "text/uri-list"},
       {"public.file-url", text(Foundation::URL::fileURL(existing_).absoluteString()), std::nullopt}},
      {"an existing folder's uri-list",
       {folder_, ClipboardContentType::text, "text/uri-list"},
       {"public.file-url", text(Foundation::URL::fileURL(folder_).absoluteString()), std::nullopt}},
      {"a web address's uri-list",
       {"https://example.com/a b", ClipboardContentType::text, "text/uri-list"},
       {"public.url", text("https://example.com/a b"), std::nullopt}},
      {"a missing path's uri-list",
       {missing, ClipboardContentType::text, "text/uri-list"},
       {"public.url", text(missing), std::nullopt}},
      {"a dynamic type",
       {"x", ClipboardContentType::text, "application/vnd.tolvane.dynamic/com.example.private"},
       {"com.example.private", text("x"), std::nullopt}},
      {"the platform's type for a MIME type",
       {"{}", ClipboardContentType::text, "application/json"},
       {"public.json", text("{}"), std::nullopt}},
      {"an unknown MIME type",
       {"x", ClipboardContentType::text, "application/x-nobody-knows"},
       {std::nullopt, std::nullopt, "Unable to convert mime type to UTType"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(contentOf(testCase.representation), testCase.expected);
  }
}

TEST_F(PasteboardItemProviderTest, AFileIdGoesThroughThePlatformsLookupAndAMissingUrlFileFailsWithItsFileError) {
  // The file id has no row of its own: whatever the platform's lookup of
  // the MIME type says, never a row's type.
  auto fileId = contentOf({"file:///.file/id=1.2", ClipboardContentType::text, "application/vnd.tolvane.file-id"});
  // The same failure as for an unknown MIME type, although the value looks like a file URL: the
  // value does not influence the choice of type.
  EXPECT_EQ(fileId.failure, "Unable to convert mime type to UTType");
  auto gone = contentOf({(rootFolder() / "gone.bin").string(), ClipboardContentType::url, "application/pdf"});
  // Only the presence of an error is required here, and the payload must stay empty.
  ASSERT_TRUE(gone.failure);
  EXPECT_FALSE(gone.payload);
}

// An entry's "url" representation names a file: a device, a FIFO or a link
// to one fails with its file error at once, on the main actor as anywhere.
TEST_F(PasteboardItemProviderTest, AUrlRepresentationReadsOnlyARegularFileWithinTheLimit) {
  OutsideFiles files(std::size_t{1} << 30U);
  using Kind = OutsideFiles::Kind;
  // Opening a FIFO for reading normally blocks until a writer appears, so a conversion that simply
  // opened the path could hang the test here instead of failing.
  for (const auto& file : files.cases()) {
    SCOPED_TRACE(file.name);
    auto content = contentOf({file.path.string(), ClipboardContentType::url, "application/pdf"});
    // Links are followed: one to a regular file reads like the file itself, and one to anything
    // else fails like its target.
    const bool readable = file.kind == Kind::regular || file.kind == Kind::linkToRegular;
    if (readable) {
      EXPECT_EQ(content, (Content{"com.adobe.pdf", data(files.regularBytes()), std::nullopt}));
    } else {
      EXPECT_FALSE(content.payload);
      // Two errors are told apart: EFBIG for a regular file over the limit and EINVAL for what is
      // not a regular file.
      EXPECT_EQ(content.failure, std::string(std::strerror(file.kind == Kind::tooLarge ? EFBIG : EINVAL)));
    }
  }
}

// Of the five representations, "secret-blob" is no Base64 and the nobody-knows type has no
// pasteboard type, so both are left out. "second" replaces "first" under the same type, which
// leaves two types on the item. One failed representation does not cost the item the others.
TEST_F(PasteboardItemProviderTest, AnItemKeepsWhatConvertsTheLaterOfOneTypeAndLogsTheRestWithoutTheirContent) {
  ClipboardItem item{{
      {"first", ClipboardContentType::text, "text/plain"},
      {"secret-blob", ClipboardContentType::blob, "image/png"},
      {"secret-unknown", ClipboardContentType::text, "application/x-nobody-knows"},
      {"second", ClipboardContentType::text, "text/plain"},
      {"<p>", ClipboardContentType::text, "text/html"},
  }};
  auto signal = std::make_shared<PasteCompletionSignal>();
  auto written = onMain([&] {
    auto pasteboardItem = ClipboardAndFiles::makePasteboardItem(item, signal);
    if (!pasteboardItem) return false;
    auto board = AppKit::NSPasteboard::general();
    // A pasteboard has to be cleared before new objects are written, or the contents of an earlier
    // owner would remain.
    board->clearContents();
    return board->writeObjects({pasteboardItem});
  });
  ASSERT_TRUE(written);
  // This must come before boardItems(), because reading the values fires the signal. Here it shows
  // that writing alone does not.
  EXPECT_FALSE(signal->didSignalPasteCompletion());
  auto items = boardItems();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].types, (std::vector<std::string>{"public.html", "public.utf8-plain-text"}));
  EXPECT_EQ(items[0].text, "second");
  EXPECT_TRUE(signal->didSignalPasteCompletion());

  std::vector<std::string> failures;
  for (const auto& record : logging_.systemLog().texts()) {
    // Every record is searched, not just the failures, since the clipboard's content must not
    // reach the log by another message either.
    EXPECT_EQ(record.find("secret"), std::string::npos) << record;
    if (record.find("Failed to serialize clipboard entry representation") != std::string::npos) {
      failures.push_back(record);
    }
  }
  // Stops the test before the indexing below if a record is missing. The failures are logged in
  // the item's order, so the blob is at 0 and the unknown type at 1.
  ASSERT_EQ(failures.size(), 2U);
  for (const auto& key : {"MIME type", "Content type", "Data couldn't be base64 decoded"}) {
    EXPECT_NE(failures[0].find(key), std::string::npos) << failures[0];
  }
  EXPECT_NE(failures[0].find("image/png"), std::string::npos) << failures[0];
  EXPECT_NE(failures[0].find("blob"), std::string::npos) << failures[0];
  EXPECT_NE(failures[1].find("application/x-nobody-knows"), std::string::npos) << failures[1];
}

// The MIME type text/plain is a known one, so it is the value `%%`, no Base64, that fails. An item
// whose representations all fail and an item without any both give null, not an empty pasteboard
// item.
TEST_F(PasteboardItemProviderTest, AnItemWithNothingThatConvertsIsNone) {
  ClipboardItem item{{{"%%", ClipboardContentType::blob, "text/plain"}}};
  auto signal = std::make_shared<PasteCompletionSignal>();
  EXPECT_FALSE(onMain([&] { return ClipboardAndFiles::makePasteboardItem(item, signal) != nullptr; }));
  EXPECT_FALSE(onMain([&] { return ClipboardAndFiles::makePasteboardItem(ClipboardItem{}, signal) != nullptr; }));
}

TEST_F(PasteboardItemProviderTest, TheFirstReadOfAnyTypeOfAnyItemFiresTheEntrysOneSignal) {
  ClipboardItem first{{{"one", ClipboardContentType::text, "text/plain"}}};
  ClipboardItem second{
      {{"<i>two</i>", ClipboardContentType::text, "text/html"}, {"two", ClipboardContentType::text, "text/plain"}}};
  // One signal is handed to both items, so a read of either counts for the whole entry.
  auto signal = std::make_shared<PasteCompletionSignal>();
  ASSERT_TRUE(onMain([&] {
    auto board = AppKit::NSPasteboard::general();
    board->clearContents();
    return board->writeObjects(
        {ClipboardAndFiles::makePasteboardItem(first, signal), ClipboardAndFiles::makePasteboardItem(second, signal)});
  }));
  EXPECT_FALSE(signal->didSignalPasteCompletion());
  // A reader asks for the second item's HTML only.
  auto read = onMain([] {
    auto items = AppKit::NSPasteboard::general()->pasteboardItems();
    // Index 1 is the second item written. The first item and the second one's plain text stay
    // unread, so this single read has to be what fires the signal.
    return (*items)[1]->stringForType(AppKit::NSPasteboardTypeHTML);
  });
  EXPECT_EQ(read, "<i>two</i>");
  EXPECT_TRUE(signal->didSignalPasteCompletion());
  // Reading more keeps it fired, and the wait returns at once.
  EXPECT_EQ(boardItems()[0].text, "one");
  // The wait starts after the signal has fired, so it must see the earlier firing. One that waited
  // for the next firing would never finish.
  auto waiting = MainActor::startTask([signal]() -> Async<bool> { co_return co_await signal->wait(); });
  EXPECT_TRUE(runUntilDone(waiting));
}

}  // namespace
}  // namespace tolvane::testing
