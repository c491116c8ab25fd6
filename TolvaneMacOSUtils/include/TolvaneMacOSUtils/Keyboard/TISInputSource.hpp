#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Carbon/TextInputSources.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneKit/Coding/Encoder.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

// One text input source (a keyboard layout, an input method, a palette):
// typed properties, the four state-changing actions and the listing and
// current-source look-ups. Main actor only, as the platform's service is.
// A value: copies share the platform's reference.
class TISInputSource {
 public:
  enum class Category : std::uint8_t { keyboard, palette, ink };

  // The four kinds of keyboard source.
  struct KeyboardKind {
    struct InputMethod {
      bool modes = false;
      bool operator==(const InputMethod&) const = default;
    };
    struct Layout {
      bool operator==(const Layout&) const = default;
    };
    struct InputMode {
      bool operator==(const InputMode&) const = default;
    };
    struct Viewer {
      bool operator==(const Viewer&) const = default;
    };
    std::variant<InputMethod, Layout, InputMode, Viewer> value;

    static KeyboardKind inputMethod(bool modes) { return {InputMethod{modes}}; }
    static KeyboardKind layout() { return {Layout{}}; }
    static KeyboardKind inputMode() { return {InputMode{}}; }
    static KeyboardKind viewer() { return {Viewer{}}; }
    bool operator==(const KeyboardKind&) const = default;
  };
  enum class PaletteKind : std::uint8_t { character };

  // A source's type: a keyboard kind, an unfamiliar type (its text), a
  // palette kind, or ink.
  struct Kind {
    struct Keyboard {
      KeyboardKind kind;
      bool operator==(const Keyboard&) const = default;
    };
    struct Unknown {
      std::string value;
      bool operator==(const Unknown&) const = default;
    };
    struct Palette {
      PaletteKind kind = PaletteKind::character;
      bool operator==(const Palette&) const = default;
    };
    struct Ink {
      bool operator==(const Ink&) const = default;
    };
    std::variant<Keyboard, Unknown, Palette, Ink> value;

    static Kind keyboard(KeyboardKind kind) { return {Keyboard{kind}}; }
    static Kind unknown(std::string text) { return {Unknown{std::move(text)}}; }
    static Kind palette(PaletteKind kind) { return {Palette{kind}}; }
    static Kind ink() { return {Ink{}}; }

    // The platform's type text (an unknown kind's own text).
    std::string rawValue() const;
    // The kind of a type text; an unfamiliar text is `unknown` with it.
    static Kind fromRawValue(std::string_view text);
    // "Keyboard Layout", "Unknown (<text>)" and the like.
    std::string description() const;
    const KeyboardKind* keyboardKind() const;
    bool operator==(const Kind&) const = default;
  };

  // Criteria of a listing; absent ones are left out of its dictionary.
  struct Filter {
    std::optional<Category> category;
    std::optional<Kind> kind;
    std::optional<bool> isASCIICapable;
    std::optional<bool> isEnableCapable;
    std::optional<bool> isSelectCapable;
    std::optional<bool> isEnabled;
    std::optional<std::string> identifier;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> inputModeIdentifier;
    std::optional<std::string> localizedName;
  };

  explicit TISInputSource(Carbon::TISInputSourceRef source);
  const Carbon::TISInputSourceRef& ref() const { return source_; }

  // --- Listing ---
  static std::vector<TISInputSource> availableInputSources(bool includeInstalled);
  // The filter the callback fills is coded with the property-list coder;
  // a coding failure is thrown.
  static std::vector<TISInputSource> availableInputSources(bool includeInstalled,
                                                           const std::function<void(Filter&)>& configure);
  static std::vector<TISInputSource> inputSourcesASCIICapable();

  // --- Current sources (the platform always has one) ---
  static TISInputSource currentKeyboard();
  static TISInputSource currentKeyboardLayout();
  static TISInputSource mostRecentASCIICapableKeyboard();
  static TISInputSource mostRecentASCIICapableKeyboardLayout();
  // Nothing when no enabled source serves the language.
  static std::optional<TISInputSource> inputSource(const std::string& language);

  // --- Properties; a missing always-present one stops the process ---
  std::string identifier() const;
  std::string localizedName() const;
  bool isASCIICapable() const;
  bool isEnableCapable() const;
  bool isSelectCapable() const;
  bool isEnabled() const;
  bool isSelected() const;
  Category category() const;
  Kind kind() const;
  std::vector<std::string> languages() const;
  // The empty text when the source has none.
  std::string bundleIdentifier() const;
  std::optional<std::string> inputModeIdentifier() const;
  std::optional<Foundation::Data> unicodeKeyLayoutData() const;
  std::optional<Foundation::URL> iconURL() const;

  // --- Actions; a non-zero status is thrown as `OSError` ---
  void select() const;
  void deselect() const;
  void enable() const;
  void disable() const;

  // Switches between the current Latin (ASCII-capable) source and the
  // non-Latin source used last, found through the system's history
  // (`history`: the "AppleInputSourceHistory" value of "com.apple.HIToolbox";
  // without it, read from that preferences domain, as `CFPreferences` keeps
  // it for every program of the user). True when it selected another source.
  static bool toggleLastLatinInputSource(std::optional<CoreFoundation::PropertyList> history);
  static bool toggleLastLatinInputSource();

 private:
  std::optional<CoreFoundation::PropertyList> property(std::string_view key) const;
  template <class T>
  T required(std::string_view key) const;

  Carbon::TISInputSourceRef source_;
};

// Returns "TISCategoryKeyboardInputSource" and its siblings.
std::string_view rawValue(TISInputSource::Category category);

void encode(Encoder& encoder, const TISInputSource::Category& category);
TISInputSource::Category decode(Decoder& decoder, Tag<TISInputSource::Category>);
void encode(Encoder& encoder, const TISInputSource::Kind& kind);
TISInputSource::Kind decode(Decoder& decoder, Tag<TISInputSource::Kind>);
void encode(Encoder& encoder, const TISInputSource::Filter& filter);

constexpr TypeNameDeclaration codingTypeName(Tag<TISInputSource::Category>) {
  return {"TolvaneMacOSUtils", "TISInputSource.Category"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<TISInputSource::Kind>) {
  return {"TolvaneMacOSUtils", "TISInputSource.Kind"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<TISInputSource::Filter>) {
  return {"TolvaneMacOSUtils", "TISInputSource.Filter"};
}

}  // namespace tolvane
