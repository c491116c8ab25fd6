#include "TolvaneDesktopApp/WebViewWindows/Theme.hpp"

#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"

namespace tolvane::NSColor {

namespace {

// The value of one base-16 digit; nothing for any other character.
std::optional<std::uint64_t> themeHexDigit(char character) {
  if (character >= '0' && character <= '9') return static_cast<std::uint64_t>(character - '0');
  if (character >= 'a' && character <= 'f') return static_cast<std::uint64_t>(character - 'a' + 10);
  if (character >= 'A' && character <= 'F') return static_cast<std::uint64_t>(character - 'A' + 10);
  return std::nullopt;
}

// Reads the whole text as an unsigned 64-bit number in base 16, as the
// number syntax allows it: an optional "+", or a "-" before digits that are
// all zero; at least one digit; no overflow.
std::optional<std::uint64_t> themeHexNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char character : text) {
    auto digit = themeHexDigit(character);
    if (!digit) return std::nullopt;
    if (number > (std::numeric_limits<std::uint64_t>::max() - *digit) / 16) return std::nullopt;
    number = number * 16 + *digit;
  }
  if (negative && number != 0) return std::nullopt;
  return number;
}

}  // namespace

std::optional<AppKit::NSColor> colorWithThemeHex(std::string_view text) {
  auto trimmed = trimmingWhitespacesAndNewlines(text);
  if (!trimmed.empty() && trimmed.front() == '#') trimmed.remove_prefix(1);
  // Counted in bytes: a text with any character beyond ASCII fails as no
  // number below whatever its length in characters, so the counts agree on
  // every text that can succeed.
  std::string digits;
  switch (trimmed.size()) {
    case 3:
    case 4:
      for (char character : trimmed) digits.append(2, character);
      break;
    case 6:
    case 8:
      digits = trimmed;
      break;
    default:
      return std::nullopt;
  }
  auto number = themeHexNumber(digits);
  if (!number) return std::nullopt;
  auto component = [&](unsigned shift) { return static_cast<Foundation::CGFloat>((*number >> shift) & 0xFFU); };
  if (digits.size() == 6) {
    return AppKit::NSColor::colorWithSRGBRed(component(16) / 255, component(8) / 255, component(0) / 255, 1);
  }
  return AppKit::NSColor::colorWithSRGBRed(component(24) / 255, component(16) / 255, component(8) / 255,
                                           component(0) / 255);
}

}  // namespace tolvane::NSColor

namespace tolvane::Theme {

namespace {

// Every colour of a pair carries this alpha, whatever its text says.
constexpr Foundation::CGFloat kThemePairAlpha = 0.4;

AppKit::NSColor themePairColor(const char* key, const std::string& text) {
  auto color = NSColor::colorWithThemeHex(text);
  if (!color) throw Error::invalidColor(key, text);
  return color->colorWithAlphaComponent(kThemePairAlpha);
}

Async<ThemesGetByIdRequestOutput> themeFromBackend(ThemesGetByIdRequestInput input) {
  auto fetching = IPCClient{}.backend.themes.getById(std::move(input));
  co_return co_await std::move(fetching);
}

// Awaits a request's end and keeps its outcome.
struct ThemeReply {
  std::optional<ThemesGetByIdRequestOutput> output;
  std::exception_ptr error;
};

Async<ThemeReply> themeReply(Task<ThemesGetByIdRequestOutput> task) {
  ThemeReply reply;
  try {
    auto waiting = task.value();
    reply.output = co_await std::move(waiting);
  } catch (...) {
    reply.error = std::current_exception();
  }
  co_return reply;
}

}  // namespace

BackgroundColors::Pair BackgroundColors::Pair::make(const std::string& background,
                                                    const std::string& backgroundSecondary) {
  auto start = themePairColor("background", background);
  auto end = themePairColor("backgroundSecondary", backgroundSecondary);
  return Pair{std::move(start), std::move(end)};
}

BackgroundColors::Pair decode(Decoder& decoder, Tag<BackgroundColors::Pair> /*tag*/) {
  auto container = decoder.container();
  auto background = container.decode<std::string>("background");
  auto backgroundSecondary = container.decode<std::string>("backgroundSecondary");
  return BackgroundColors::Pair::make(background, backgroundSecondary);
}

BackgroundColors decode(Decoder& decoder, Tag<BackgroundColors> /*tag*/) {
  auto container = decoder.container();
  auto dark = container.decode<BackgroundColors::Pair>("dark");
  auto light = container.decode<BackgroundColors::Pair>("light");
  return BackgroundColors{std::move(dark), std::move(light)};
}

Async<BackgroundColors> BackgroundColors::load(SettingsGetGeneralSettingsRequestOutput settings, ThemeRequest request) {
  if (!request) request = themeFromBackend;
  auto darkId = settings.themeDarkId.value_or("bundled-tolvane-dark");
  auto lightId = settings.themeLightId.value_or("bundled-tolvane-light");
  // Both children run on the caller's executor, side by side: each waits on
  // its own request, neither on the other.
  auto dark = startChildTask([request, darkId]() { return request(ThemesGetByIdRequestInput{darkId}); });
  auto light = startChildTask([request, lightId]() { return request(ThemesGetByIdRequestInput{lightId}); });
  auto awaitingDark = themeReply(dark);
  auto darkReply = co_await std::move(awaitingDark);
  if (darkReply.error) {
    // No request outlives the load.
    light.cancel();
    auto awaitingLight = themeReply(light);
    co_await std::move(awaitingLight);
    std::rethrow_exception(darkReply.error);
  }
  auto awaitingLight = themeReply(light);
  auto lightReply = co_await std::move(awaitingLight);
  if (lightReply.error) std::rethrow_exception(lightReply.error);
  // The request decides which pair a reply fills; its "appearance" is not
  // read.
  auto darkPair = Pair::make(darkReply.output->background, darkReply.output->backgroundSecondary);
  auto lightPair = Pair::make(lightReply.output->background, lightReply.output->backgroundSecondary);
  co_return BackgroundColors{std::move(darkPair), std::move(lightPair)};
}

}  // namespace tolvane::Theme
