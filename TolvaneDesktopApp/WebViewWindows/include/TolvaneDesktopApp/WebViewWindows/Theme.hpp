#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSColor.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/ThemesRequests.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::NSColor {

// `NSColor(themeHex:)`: the colour a theme writes as hexadecimal text ("#",
// then 3, 4, 6 or 8 base-16 digits; 3 and 4 digits are doubled; the last
// pair of 8 is the alpha), as an sRGB colour; nothing for any other text.
// White space and newlines around it are ignored.
std::optional<AppKit::NSColor> colorWithThemeHex(std::string_view text);

}  // namespace tolvane::NSColor

// The background tints of the page windows: one pair of colours for the
// dark and one for the light appearance, taken from the active themes.
namespace tolvane::Theme {

// Why a theme's colours could not be made.
class Error final : public Foundation::ErrorBase<Error> {
 public:
  enum class Case { invalidColor };

  // `key` ("background" or "backgroundSecondary") held `value`, which is
  // not a theme colour.
  static Error invalidColor(std::string key, std::string value) {
    return Error(Case::invalidColor, std::move(key), std::move(value));
  }

  Case value() const { return case_; }
  const std::string& key() const { return key_; }
  const std::string& colorText() const { return value_; }

  std::string typeName() const override { return "TolvaneDesktopApp.Theme.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }

 private:
  Error(Case value, std::string key, std::string text) : case_(value), key_(std::move(key)), value_(std::move(text)) {}
  Case case_;
  std::string key_;
  std::string value_;
};

// The backend's "themes.getById" request (the program's goes through the
// process's application context).
using ThemeRequest = std::function<Async<ThemesGetByIdRequestOutput>(ThemesGetByIdRequestInput)>;

// The two pairs of a theme's background colours. A value; decoded from
// {"dark": pair, "light": pair} (other keys ignored), never encoded.
struct BackgroundColors {
  // One appearance's tint: a start and an end colour, both at alpha 0.4.
  // Decoded from {"background": text, "backgroundSecondary": text}.
  struct Pair {
    AppKit::NSColor start;
    AppKit::NSColor end;

    // Parses both texts; throws `Error::invalidColor` with the key of the
    // first that is no theme colour.
    static Pair make(const std::string& background, const std::string& backgroundSecondary);
    bool operator==(const Pair&) const = default;
  };

  Pair dark;
  Pair light;
  bool operator==(const BackgroundColors&) const = default;

  // Asks the backend for the dark and the light theme of `settings` at
  // once ("bundled-tolvane-dark" and "bundled-tolvane-light" when it names
  // none) and makes both pairs on the caller's executor. A failed dark
  // request cancels the light one and waits for its end before its own
  // error is thrown; then a failed light request's error; then the first
  // `Error` of the dark, then of the light pair.
  static Async<BackgroundColors> load(SettingsGetGeneralSettingsRequestOutput settings, ThemeRequest request = {});
};

BackgroundColors::Pair decode(Decoder& decoder, Tag<BackgroundColors::Pair>);
BackgroundColors decode(Decoder& decoder, Tag<BackgroundColors>);
constexpr TypeNameDeclaration codingTypeName(Tag<BackgroundColors::Pair>) {
  return {"TolvaneDesktopApp", "Theme.BackgroundColors.Pair"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<BackgroundColors>) {
  return {"TolvaneDesktopApp", "Theme.BackgroundColors"};
}

}  // namespace tolvane::Theme
