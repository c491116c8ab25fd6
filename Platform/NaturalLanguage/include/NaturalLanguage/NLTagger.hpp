#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NaturalLanguage {

// The platform's names.
// NOLINTBEGIN(readability-identifier-naming)
// The tags of the name-type-or-lexical-class scheme the system reads.
using NLTag = std::string;
inline constexpr std::string_view NLTagPersonalName = "PersonalName";
inline constexpr std::string_view NLTagPlaceName = "PlaceName";
inline constexpr std::string_view NLTagOrganizationName = "OrganizationName";
inline constexpr std::string_view NLTagNoun = "Noun";
inline constexpr std::string_view NLTagAdjective = "Adjective";
inline constexpr std::string_view NLTagVerb = "Verb";

enum class NLTagScheme { nameTypeOrLexicalClass };
enum class NLTokenUnit { word };

// The enumeration options, with the platform's bits.
struct NLTaggerOptions {
  static constexpr std::uint64_t omitWords = 1U << 0;
  static constexpr std::uint64_t omitPunctuation = 1U << 1;
  static constexpr std::uint64_t omitWhitespace = 1U << 2;
  static constexpr std::uint64_t omitOther = 1U << 3;
  static constexpr std::uint64_t joinNames = 1U << 4;
  std::uint64_t rawValue = 0;
};
// NOLINTEND(readability-identifier-naming)

// One token: its byte range in the text and its tag, when it has one.
struct NLTaggedToken {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::optional<NLTag> tag;
  bool operator==(const NLTaggedToken&) const = default;
};

// The seam behind `NLTagger`: tags the words of a UTF-8 text in order.
// Thread-safe. No named-entity or part-of-speech model ships here: the
// default engine (`WordBoundaryTaggingEngine`) finds the words but tags
// none of them. Tests install an engine that knows their tags.
class TaggingEngine {
 public:
  virtual ~TaggingEngine() = default;
  virtual std::vector<NLTaggedToken> tags(std::string_view text, NLTokenUnit unit, NLTagScheme scheme,
                                          NLTaggerOptions options) = 0;
};

// Words by ICU's word boundaries, without tags; punctuation and white space
// are left out when the options say so.
class WordBoundaryTaggingEngine final : public TaggingEngine {
 public:
  std::vector<NLTaggedToken> tags(std::string_view text, NLTokenUnit unit, NLTagScheme scheme,
                                  NLTaggerOptions options) override;
};

// The installed engine (the default one until replaced); swapped under a
// lock, any thread. Installing nothing puts the default back.
std::shared_ptr<TaggingEngine> taggingEngine();
void installTaggingEngine(std::shared_ptr<TaggingEngine> engine);

// A tagger for a set of schemes over one text (`NLTagger`). A plain value;
// any thread.
class NLTagger {
 public:
  explicit NLTagger(std::vector<NLTagScheme> schemes) : schemes_(std::move(schemes)) {}

  void setString(std::string text) { text_ = std::move(text); }
  const std::string& string() const { return text_; }

  // Calls `block` with each token's tag and range over the whole text, in
  // order, until it returns false. A scheme the tagger was not made for
  // gives no tokens.
  template <class Block>
  void enumerateTags(NLTokenUnit unit, NLTagScheme scheme, NLTaggerOptions options, Block block) const {
    for (const auto& token : tokens(unit, scheme, options)) {
      if (!block(token.tag, token.offset, token.length)) return;
    }
  }

 private:
  std::vector<NLTaggedToken> tokens(NLTokenUnit unit, NLTagScheme scheme, NLTaggerOptions options) const;

  std::vector<NLTagScheme> schemes_;
  std::string text_;
};

}  // namespace NaturalLanguage
