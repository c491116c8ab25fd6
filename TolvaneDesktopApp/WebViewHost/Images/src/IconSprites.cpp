/*
 * Cuts an SVG sprite into a table of small stand-alone SVG documents, one per symbol id.
 * iconSpriteTable fills the table once per process: readIconSpriteTable picks the file and
 * parseIconSprite streams its bytes through expat into the IconSpriteParser callbacks. These
 * rebuild the markup between a symbol's tags, and the closing tag wraps and stores it. Broken
 * markup keeps the symbols finished before the error, and an absent sprite gives an empty table,
 * so either shows up only as a failed lookup in iconSpriteData.
 */
#include "TolvaneDesktopApp/WebViewImages/IconSprites.hpp"

#include <expat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "Foundation/NoDestructor.hpp"

namespace tolvane {

namespace {

// The root element counts as 1, so an element at level 257 stops the parse.
constexpr int kIconSpriteMaximumDepth = 256;

// Escapes text content ("&", "<", ">") or, with `attribute`, an attribute
// value (also the two quotes), each in one pass so that an ampersand a
// replacement brings is not replaced again.
std::string iconSpriteEscaped(std::string_view text, bool attribute) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\'':
        out += attribute ? "&apos;" : "'";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string iconSpriteEscapedText(std::string_view text) { return iconSpriteEscaped(text, false); }
std::string iconSpriteEscapedAttribute(std::string_view text) { return iconSpriteEscaped(text, true); }

// The parser's delegate: collects the markup inside the current symbol.
struct IconSpriteParser {
  XML_Parser parser = nullptr;
  IconSpriteTable symbols;
  // Has a value from the start tag of a symbol with an id until the next closing symbol tag. The
  // callbacks use it as the switch for collecting.
  std::optional<std::string> currentSymbolId;
  std::optional<std::string> currentViewBox;
  std::string currentContent;
  int depth = 0;
  bool inCharacterData = false;

  void start(std::string_view name, const XML_Char** attributes) {
    std::optional<std::string> id;
    std::optional<std::string> viewBox;
    // expat passes names and values alternately and ends the array with a null, hence the step of
    // two.
    for (const auto** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
      std::string_view attributeName = attribute[0];
      if (attributeName == "id" && !id) id = attribute[1];
      if (attributeName == "viewBox" && !viewBox) viewBox = attribute[1];
    }
    // A symbol without an id that stands outside a collected one falls through to the next check
    // and is skipped with its content.
    if (name == "symbol" && id) {
      currentSymbolId = id;
      currentViewBox = viewBox;
      currentContent.clear();
      return;
    }
    if (!currentSymbolId) return;
    currentContent += "<";
    currentContent += name;
    // expat hands values over with their entities already resolved, so they must be escaped again
    // or a quote inside a value would end the attribute early.
    for (const auto** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
      currentContent += " ";
      currentContent += attribute[0];
      currentContent += "=\"";
      currentContent += iconSpriteEscapedAttribute(attribute[1]);
      currentContent += "\"";
    }
    // A self-closed element also gets an end call, so it comes out as an opening and a closing
    // tag.
    currentContent += ">";
  }

  void end(std::string_view name) {
    if (name == "symbol") {
      if (!currentSymbolId) return;
      // The id inside the document is "s" whatever the symbol was called, so the bytes can be
      // referenced without knowing the name.
      std::string document = "<svg xmlns=\"http://www.w3.org/2000/svg\"><symbol id=\"s\"";
      if (currentViewBox) document += " viewBox=\"" + iconSpriteEscapedAttribute(*currentViewBox) + "\"";
      document += ">";
      document += currentContent;
      document += "</symbol></svg>";
      // A later symbol with the same id replaces the earlier one.
      symbols.insert_or_assign(*currentSymbolId, ImageBytes(document.begin(), document.end()));
      currentSymbolId.reset();
      currentViewBox.reset();
      currentContent.clear();
      return;
    }
    if (!currentSymbolId) return;
    currentContent += "</";
    currentContent += name;
    currentContent += ">";
  }

  void characters(std::string_view text) {
    // Character data sections are not text to the platform's parser.
    if (!currentSymbolId || inCharacterData) return;
    // expat may deliver one run of text in several calls, so each piece is appended.
    currentContent += iconSpriteEscapedText(text);
  }
};

IconSpriteParser* iconSpriteParserOf(void* data) { return static_cast<IconSpriteParser*>(data); }

}  // namespace

IconSpriteTable parseIconSprite(const std::vector<std::uint8_t>& data) {
  IconSpriteParser delegate;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr), &XML_ParserFree);
  if (!parser) return {};
  delegate.parser = parser.get();
  // expat keeps this address for the callbacks, so the delegate must stay in place until parsing
  // ends.
  XML_SetUserData(parser.get(), &delegate);
  XML_SetElementHandler(
      parser.get(),
      [](void* user, const XML_Char* name, const XML_Char** attributes) {
        auto* self = iconSpriteParserOf(user);
        // Counted before the test, because expat may still make the end call of an empty element
        // after a stop, and that call counts down. XML_FALSE makes the stop final: XML_Parse
        // reports an error and the feeding loop ends.
        if (++self->depth > kIconSpriteMaximumDepth) {
          XML_StopParser(self->parser, XML_FALSE);
          return;
        }
        self->start(name, attributes);
      },
      [](void* user, const XML_Char* name) {
        auto* self = iconSpriteParserOf(user);
        --self->depth;
        self->end(name);
      });
  XML_SetCharacterDataHandler(parser.get(), [](void* user, const XML_Char* text, int length) {
    if (length > 0) iconSpriteParserOf(user)->characters(std::string_view(text, static_cast<std::size_t>(length)));
  });
  XML_SetCdataSectionHandler(
      parser.get(), [](void* user) { iconSpriteParserOf(user)->inCharacterData = true; },
      [](void* user) { iconSpriteParserOf(user)->inCharacterData = false; });
  // Fed in pieces that fit expat's int length.
  constexpr std::size_t kPiece = 1 << 20;
  std::size_t offset = 0;
  // Runs at least once, so empty data also reaches expat, as a final empty piece, and ends in an
  // error and an empty table. Data of two and a half pieces takes three rounds, with `last` true
  // in the third.
  do {
    auto length = std::min(kPiece, data.size() - offset);
    bool last = offset + length == data.size();
    if (XML_Parse(parser.get(), reinterpret_cast<const char*>(data.data() + offset), static_cast<int>(length),
                  last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      break;
    }
    offset += length;
  } while (offset < data.size());
  return std::move(delegate.symbols);
}

IconSpriteTable readIconSpriteTable(const std::filesystem::path& resourceBundle) {
  std::error_code error;
  auto folder = resourceBundle / "frontend";
  std::vector<std::filesystem::path> candidates;
  // The error_code forms keep an absent or unreadable folder from throwing; the loop just ends,
  // and candidates found until then still count.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".svg") candidates.push_back(it->path());
  }
  // The order of a directory listing is unspecified. Sorting makes the choice repeatable: of
  // "icons-a.svg" and "icons-b.svg" the first is taken.
  std::sort(candidates.begin(), candidates.end());
  auto sprite = std::find_if(candidates.begin(), candidates.end(),
                             [](const auto& path) { return path.filename().string().starts_with("icons"); });
  if (sprite == candidates.end()) return {};
  std::ifstream file(*sprite, std::ios::binary);
  if (!file) return {};
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return {};
  return parseIconSprite(bytes);
}

const IconSpriteTable& iconSpriteTable(const std::filesystem::path& resourceBundle) {
  // Never destroyed: a lookup on another thread may read it while the
  // process exits.
  static Foundation::NoDestructor<IconSpriteTable> table;
  static std::once_flag once;
  // The first call decides for the whole process: a different bundle passed later gets the same
  // table, and an empty table after a failed read is not loaded again.
  std::call_once(once, [&resourceBundle] { *table = readIconSpriteTable(resourceBundle); });
  return *table;
}

// An unknown name and a sprite that could not be loaded give the same error. Names must match the
// symbol id exactly.
Result<ImageBytes> iconSpriteData(const IconSpriteTable& table, const std::string& name) {
  auto it = table.find(name);
  if (it != table.end()) return Result<ImageBytes>::success(it->second);
  return Result<ImageBytes>::failure(Foundation::NSError(kNSURLErrorDomain, kNSURLErrorFileDoesNotExist));
}

}  // namespace tolvane
