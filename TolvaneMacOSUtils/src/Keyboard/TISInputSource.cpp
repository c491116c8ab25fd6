#include "TolvaneMacOSUtils/Keyboard/TISInputSource.hpp"

#include <array>
#include <utility>

#include "CoreFoundation/CFPreferences.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneFoundation/CFDecoder.hpp"
#include "TolvaneFoundation/CFEncoder.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace tolvane {

namespace {

using CoreFoundation::PropertyList;

constexpr std::string_view kUnexpectedNil = "Unexpected nil value on TISInputSource";

struct KindRow {
  std::string_view text;
  std::string_view description;
  TISInputSource::Kind (*make)();
};

// In the order a type text is compared.
const std::array<KindRow, 7>& kindRows() {
  static const std::array<KindRow, 7> rows = {{
      {Carbon::kTISTypeKeyboardLayout, "Keyboard Layout",
       [] { return TISInputSource::Kind::keyboard(TISInputSource::KeyboardKind::layout()); }},
      {Carbon::kTISTypeKeyboardInputMethodWithoutModes, "Keyboard input method (without modes)",
       [] { return TISInputSource::Kind::keyboard(TISInputSource::KeyboardKind::inputMethod(false)); }},
      {Carbon::kTISTypeKeyboardInputMethodModeEnabled, "Keyboard input method (mode enabled)",
       [] { return TISInputSource::Kind::keyboard(TISInputSource::KeyboardKind::inputMethod(true)); }},
      {Carbon::kTISTypeKeyboardInputMode, "Keyboard input mode",
       [] { return TISInputSource::Kind::keyboard(TISInputSource::KeyboardKind::inputMode()); }},
      {Carbon::kTISTypeKeyboardViewer, "Keyboard viewer",
       [] { return TISInputSource::Kind::keyboard(TISInputSource::KeyboardKind::viewer()); }},
      {Carbon::kTISTypeCharacterPalette, "Character palette",
       [] { return TISInputSource::Kind::palette(TISInputSource::PaletteKind::character); }},
      {Carbon::kTISTypeInk, "Ink", [] { return TISInputSource::Kind::ink(); }},
  }};
  return rows;
}

std::vector<TISInputSource> wrap(std::vector<Carbon::TISInputSourceRef> sources) {
  std::vector<TISInputSource> result;
  result.reserve(sources.size());
  for (auto& source : sources) result.emplace_back(std::move(source));
  return result;
}

TISInputSource requireSource(Carbon::TISInputSourceRef source, std::string_view call) {
  if (!source) Foundation::fatalError(std::string(kUnexpectedNil) + " (" + std::string(call) + ")");
  return TISInputSource(std::move(source));
}

void check(Carbon::OSStatus status, const char* reason,
           Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  if (status != Carbon::noErr)
    throw OSError(status, Log::Message(reason), std::nullopt, nullptr, Foundation::Date::now(), location);
}

// One entry of the system's input-source history.
struct InputSourceHistoryEntry {
  std::string kind;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> inputModeIdentifier;
  std::optional<std::string> keyboardLayoutName;
};

std::optional<std::string> textOf(const PropertyList::Dictionary& entry, const char* key) {
  auto found = entry.find(key);
  if (found == entry.end()) return std::nullopt;
  if (const auto* text = found->second.get<std::string>()) return *text;
  return std::nullopt;
}

std::vector<InputSourceHistoryEntry> historyEntries(const std::optional<PropertyList>& history) {
  std::vector<InputSourceHistoryEntry> entries;
  const auto* list = history ? history->get<PropertyList::Array>() : nullptr;
  if (!list) return entries;
  // Every element must be a dictionary, or there is no history at all.
  for (const auto& element : *list) {
    if (!element.get<PropertyList::Dictionary>()) return {};
  }
  for (const auto& element : *list) {
    const auto& dictionary = *element.get<PropertyList::Dictionary>();
    auto kind = textOf(dictionary, "InputSourceKind");
    if (!kind) continue;
    entries.push_back({*kind, textOf(dictionary, "Bundle ID"), textOf(dictionary, "Input Mode"),
                       textOf(dictionary, "KeyboardLayout Name")});
  }
  return entries;
}

bool matchesEntry(const TISInputSource& source, const InputSourceHistoryEntry& entry) {
  auto kind = source.kind();
  const auto* keyboard = kind.keyboardKind();
  if (!keyboard) return false;
  if (entry.kind == "Input Mode") {
    if (!std::holds_alternative<TISInputSource::KeyboardKind::InputMode>(keyboard->value)) return false;
    if (!entry.inputModeIdentifier) return false;
    if (entry.bundleIdentifier && source.bundleIdentifier() != *entry.bundleIdentifier) return false;
    auto mode = source.inputModeIdentifier();
    return mode && *mode == *entry.inputModeIdentifier;
  }
  if (entry.kind == "Keyboard Input Method") {
    if (!std::holds_alternative<TISInputSource::KeyboardKind::InputMethod>(keyboard->value)) return false;
    return entry.bundleIdentifier && source.bundleIdentifier() == *entry.bundleIdentifier;
  }
  if (entry.kind == "Keyboard Layout") {
    if (!std::holds_alternative<TISInputSource::KeyboardKind::Layout>(keyboard->value)) return false;
    return !entry.keyboardLayoutName || source.localizedName() == *entry.keyboardLayoutName;
  }
  return false;
}

std::optional<TISInputSource> lastNonLatinSource(const TISInputSource& current,
                                                 const std::optional<PropertyList>& history) {
  auto candidates = TISInputSource::availableInputSources(false, [](TISInputSource::Filter& filter) {
    filter.category = TISInputSource::Category::keyboard;
    filter.isSelectCapable = true;
  });
  auto currentId = current.identifier();
  auto eligible = [&currentId](const TISInputSource& candidate) {
    Dispatch::preconditionMainThread("Input sources");
    return candidate.identifier() != currentId && !candidate.isASCIICapable();
  };
  for (const auto& entry : historyEntries(history)) {
    for (const auto& candidate : candidates) {
      if (eligible(candidate) && matchesEntry(candidate, entry)) return candidate;
    }
  }
  for (const auto& candidate : candidates) {
    if (eligible(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(TISInputSource::Category category) {
  switch (category) {
    case TISInputSource::Category::keyboard:
      return Carbon::kTISCategoryKeyboardInputSource;
    case TISInputSource::Category::palette:
      return Carbon::kTISCategoryPaletteInputSource;
    case TISInputSource::Category::ink:
      return Carbon::kTISCategoryInkInputSource;
  }
  return Carbon::kTISCategoryKeyboardInputSource;
}

std::string TISInputSource::Kind::rawValue() const {
  if (const auto* unknown = std::get_if<Unknown>(&value)) return unknown->value;
  for (const auto& row : kindRows()) {
    if (row.make() == *this) return std::string(row.text);
  }
  return {};
}

TISInputSource::Kind TISInputSource::Kind::fromRawValue(std::string_view text) {
  for (const auto& row : kindRows()) {
    if (row.text == text) return row.make();
  }
  return unknown(std::string(text));
}

std::string TISInputSource::Kind::description() const {
  if (const auto* unknown = std::get_if<Unknown>(&value)) return "Unknown (" + unknown->value + ")";
  for (const auto& row : kindRows()) {
    if (row.make() == *this) return std::string(row.description);
  }
  return {};
}

const TISInputSource::KeyboardKind* TISInputSource::Kind::keyboardKind() const {
  const auto* keyboard = std::get_if<Keyboard>(&value);
  return keyboard ? &keyboard->kind : nullptr;
}

void encode(Encoder& encoder, const TISInputSource::Category& category) {
  encoder.singleValueContainer().encode(rawValue(category));
}

TISInputSource::Category decode(Decoder& decoder, Tag<TISInputSource::Category>) {
  auto& container = decoder.singleValueContainer();
  auto text = container.decode<std::string>();
  for (auto category :
       {TISInputSource::Category::keyboard, TISInputSource::Category::palette, TISInputSource::Category::ink}) {
    if (rawValue(category) == text) return category;
  }
  throw dataCorruptedError(container, "Unsupported Category value");
}

void encode(Encoder& encoder, const TISInputSource::Kind& kind) {
  encoder.singleValueContainer().encode(kind.rawValue());
}

TISInputSource::Kind decode(Decoder& decoder, Tag<TISInputSource::Kind>) {
  return TISInputSource::Kind::fromRawValue(decoder.singleValueContainer().decode<std::string>());
}

void encode(Encoder& encoder, const TISInputSource::Filter& filter) {
  auto container = encoder.container();
  container.encodeIfPresent(filter.category, CodingKeyRef(Carbon::kTISPropertyInputSourceCategory));
  container.encodeIfPresent(filter.kind, CodingKeyRef(Carbon::kTISPropertyInputSourceType));
  container.encodeIfPresent(filter.isASCIICapable, CodingKeyRef(Carbon::kTISPropertyInputSourceIsASCIICapable));
  container.encodeIfPresent(filter.isEnableCapable, CodingKeyRef(Carbon::kTISPropertyInputSourceIsEnableCapable));
  container.encodeIfPresent(filter.isSelectCapable, CodingKeyRef(Carbon::kTISPropertyInputSourceIsSelectCapable));
  container.encodeIfPresent(filter.isEnabled, CodingKeyRef(Carbon::kTISPropertyInputSourceIsEnabled));
  container.encodeIfPresent(filter.identifier, CodingKeyRef(Carbon::kTISPropertyInputSourceID));
  container.encodeIfPresent(filter.bundleIdentifier, CodingKeyRef(Carbon::kTISPropertyBundleID));
  container.encodeIfPresent(filter.inputModeIdentifier, CodingKeyRef(Carbon::kTISPropertyInputModeID));
  container.encodeIfPresent(filter.localizedName, CodingKeyRef(Carbon::kTISPropertyLocalizedName));
}

TISInputSource::TISInputSource(Carbon::TISInputSourceRef source) : source_(std::move(source)) {
  if (!source_) Foundation::fatalError(kUnexpectedNil);
}

std::vector<TISInputSource> TISInputSource::availableInputSources(bool includeInstalled) {
  return wrap(Carbon::TISCreateInputSourceList(nullptr, includeInstalled));
}

std::vector<TISInputSource> TISInputSource::availableInputSources(bool includeInstalled,
                                                                  const std::function<void(Filter&)>& configure) {
  Filter filter;
  configure(filter);
  auto coded = CFEncoder().encode(filter);
  const auto* properties = coded.get<PropertyList::Dictionary>();
  PropertyList::Dictionary none;
  return wrap(Carbon::TISCreateInputSourceList(properties ? properties : &none, includeInstalled));
}

std::vector<TISInputSource> TISInputSource::inputSourcesASCIICapable() {
  return wrap(Carbon::TISCreateASCIICapableInputSourceList());
}

TISInputSource TISInputSource::currentKeyboard() {
  return requireSource(Carbon::TISCopyCurrentKeyboardInputSource(), "TISCopyCurrentKeyboardInputSource");
}

TISInputSource TISInputSource::currentKeyboardLayout() {
  return requireSource(Carbon::TISCopyCurrentKeyboardLayoutInputSource(), "TISCopyCurrentKeyboardLayoutInputSource");
}

TISInputSource TISInputSource::mostRecentASCIICapableKeyboard() {
  return requireSource(Carbon::TISCopyCurrentASCIICapableKeyboardInputSource(),
                       "TISCopyCurrentASCIICapableKeyboardInputSource");
}

TISInputSource TISInputSource::mostRecentASCIICapableKeyboardLayout() {
  return requireSource(Carbon::TISCopyCurrentASCIICapableKeyboardLayoutInputSource(),
                       "TISCopyCurrentASCIICapableKeyboardLayoutInputSource");
}

std::optional<TISInputSource> TISInputSource::inputSource(const std::string& language) {
  auto source = Carbon::TISCopyInputSourceForLanguage(language);
  if (!source) return std::nullopt;
  return TISInputSource(std::move(source));
}

std::optional<PropertyList> TISInputSource::property(std::string_view key) const {
  return Carbon::TISGetInputSourceProperty(source_, key);
}

template <class T>
T TISInputSource::required(std::string_view key) const {
  auto value = property(key);
  if (!value) Foundation::fatalError(std::string(kUnexpectedNil) + " (" + std::string(key) + ")");
  try {
    return CFDecoder().decode<T>(*value);
  } catch (const DecodingError&) {
    Foundation::fatalError(std::string(kUnexpectedNil) + " (" + std::string(key) + ")");
  }
}

std::string TISInputSource::identifier() const { return required<std::string>(Carbon::kTISPropertyInputSourceID); }
std::string TISInputSource::localizedName() const { return required<std::string>(Carbon::kTISPropertyLocalizedName); }
bool TISInputSource::isASCIICapable() const { return required<bool>(Carbon::kTISPropertyInputSourceIsASCIICapable); }
bool TISInputSource::isEnableCapable() const { return required<bool>(Carbon::kTISPropertyInputSourceIsEnableCapable); }
bool TISInputSource::isSelectCapable() const { return required<bool>(Carbon::kTISPropertyInputSourceIsSelectCapable); }
bool TISInputSource::isEnabled() const { return required<bool>(Carbon::kTISPropertyInputSourceIsEnabled); }
bool TISInputSource::isSelected() const { return required<bool>(Carbon::kTISPropertyInputSourceIsSelected); }
TISInputSource::Category TISInputSource::category() const {
  return required<Category>(Carbon::kTISPropertyInputSourceCategory);
}
TISInputSource::Kind TISInputSource::kind() const { return required<Kind>(Carbon::kTISPropertyInputSourceType); }
std::vector<std::string> TISInputSource::languages() const {
  return required<std::vector<std::string>>(Carbon::kTISPropertyInputSourceLanguages);
}

std::string TISInputSource::bundleIdentifier() const {
  auto value = property(Carbon::kTISPropertyBundleID);
  if (!value) return {};
  return CFDecoder().decode<std::string>(*value);
}

std::optional<std::string> TISInputSource::inputModeIdentifier() const {
  auto value = property(Carbon::kTISPropertyInputModeID);
  if (!value) return std::nullopt;
  return CFDecoder().decode<std::string>(*value);
}

std::optional<Foundation::Data> TISInputSource::unicodeKeyLayoutData() const {
  auto value = property(Carbon::kTISPropertyUnicodeKeyLayoutData);
  if (!value) return std::nullopt;
  return CFDecoder().decode<Foundation::Data>(*value);
}

std::optional<Foundation::URL> TISInputSource::iconURL() const {
  auto value = property(Carbon::kTISPropertyIconImageURL);
  if (!value) return std::nullopt;
  return CFDecoder().decode<Foundation::URL>(*value);
}

void TISInputSource::select() const { check(Carbon::TISSelectInputSource(source_), "Unable to select input source"); }

void TISInputSource::deselect() const {
  check(Carbon::TISDeselectInputSource(source_), "Unable to deselect input source");
}

void TISInputSource::enable() const {
  check(Carbon::TISEnableInputSource(source_), "Input source couldn't be enabled");
}

void TISInputSource::disable() const {
  check(Carbon::TISDisableInputSource(source_), "Input source couldn't be disabled");
}

bool TISInputSource::toggleLastLatinInputSource(std::optional<PropertyList> history) {
  auto current = currentKeyboard();
  std::optional<TISInputSource> target;
  if (current.isASCIICapable()) {
    target = lastNonLatinSource(current, history);
    if (!target) return false;
  } else {
    target = mostRecentASCIICapableKeyboard();
  }
  if (target->identifier() == current.identifier()) return false;
  target->select();
  return true;
}

bool TISInputSource::toggleLastLatinInputSource() {
  // The system's own domain, shared by every program of the user, not a
  // suite of the application's folder.
  return toggleLastLatinInputSource(CoreFoundation::CFPreferencesCopyValue(
      "AppleInputSourceHistory", "com.apple.HIToolbox", CoreFoundation::kCFPreferencesCurrentUser,
      CoreFoundation::kCFPreferencesAnyHost));
}

}  // namespace tolvane
