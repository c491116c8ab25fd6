// The names of promised files and the label of a dragged text, as tables.
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemDragNames.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvane::ClipboardAndFiles {
namespace {

Foundation::URL dragURL(const std::string& text) { return *Foundation::URL::fromString(text); }

TEST(FileSystemDragNamesTest, APromisedFileIsNamedByItsFileNameOrItsURL) {
  struct Case {
    std::string url;
    std::optional<std::string> fileName;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"https://example.org/shot.png", std::string("a/b:c"), "a-b-c.png"},
      {"https://example.org/shot.png", std::string("   "), "shot.png"},
      {"https://example.org/shot.png", std::string(" \n report.jpeg \t"), "report.jpeg"},
      {"https://example.org/shot.png", std::nullopt, "shot.png"},
      // An ordinary URL whose last component has no extension keeps it alone.
      {"https://example.org/download", std::nullopt, "download"},
      {"data:image/png;base64,iVBORw0KGgo=", std::nullopt, "image.png"},
      {"data:image/jpeg;base64,/9j/", std::string("photo"), "photo.jpeg"},
      // The root's last component is "/", as the platform gives it.
      {"https://example.org/", std::nullopt, "-"},
      // The name's own extension wins over the URL's.
      {"https://example.org/shot.png", std::string("notes.txt"), "notes.txt"},
      // A name ending in "." has no extension of its own: the URL's is added.
      {"https://example.org/shot.png", std::string("photo."), "photo..png"},
  };
  for (const auto& [url, fileName, name] : cases) {
    EXPECT_EQ(promisedFileName(dragURL(url), fileName), name) << url << " " << fileName.value_or("(none)");
  }
}

TEST(FileSystemDragNamesTest, ADataURLsTypeIsItsFirstHeaderPiece) {
  struct Case {
    std::string url;
    std::optional<std::string> type;
  };
  const std::vector<Case> cases = {
      {"data:image/png;base64,xyz", "image/png"},
      {"data:text/plain,hello", "text/plain"},
      {"data:;base64,xyz", "base64"},
      {"data:,hello", std::nullopt},
      {"data:image/png", std::nullopt},
      {"https://example.org/a.png", std::nullopt},
  };
  for (const auto& [url, type] : cases) EXPECT_EQ(dataURLMimeType(dragURL(url)), type) << url;
}

TEST(FileSystemDragNamesTest, ATextsLabelIsItsFirstFiftyCharactersOnOneLine) {
  struct Case {
    std::string text;
    std::string label;
  };
  const std::string eighty(80, 'x');
  const std::vector<Case> cases = {
      {eighty, std::string(50, 'x')},
      {"one\ntwo\nthree", "one two three"},
      // Characters, not bytes: 49 letters and an emoji of several code points.
      {std::string(49, 'a') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" + "tail",
       std::string(49, 'a') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
      {"", ""},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(textDragLabel(text), label) << text;
}

}  // namespace
}  // namespace tolvane::ClipboardAndFiles
