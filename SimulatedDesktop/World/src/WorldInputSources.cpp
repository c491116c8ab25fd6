/*
 * Models the keyboard input sources: which are installed, enabled and selected, what properties
 * they show, and what text a key gives. selected_ and mostRecentASCII_ hold identifiers that
 * add(), select() and perform() keep up to date, and current() derives the effective layout from
 * them. Key translation goes through that layout, with deadKeyState_ carried between keys until a
 * selection clears it. Changes are journalled or posted to observers by name. The public
 * operations must run on the World's queue.
 */
#include "SimulatedDesktop/WorldInputSources.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "Carbon/TISConstants.hpp"
#include "Dispatch/RuntimeActivity.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldKeyLayouts.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

using CoreFoundation::PropertyList;

// Converts UTF-16 to UTF-8 by hand. For example, U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3,
// giving 0xC3, and the low six bits give 0xA9.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t index = 0; index < text.size(); ++index) {
    char32_t code = text[index];
    if (code >= 0xD800 && code <= 0xDBFF && index + 1 < text.size()) {
      char32_t low = text[index + 1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        // The extra step of index below keeps the low half from being encoded again.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++index;
      }
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Gives the word written to the journal by perform(). The last return covers a value outside the
// listed actions.
std::string actionName(Carbon::InputSourceAction action) {
  switch (action) {
    case Carbon::InputSourceAction::select:
      return "select";
    case Carbon::InputSourceAction::deselect:
      return "deselect";
    case Carbon::InputSourceAction::enable:
      return "enable";
    case Carbon::InputSourceAction::disable:
      return "disable";
  }
  return "select";
}

bool isKeyboardCategory(const InputSourceDescription& description) {
  return description.category == Carbon::kTISCategoryKeyboardInputSource;
}

}  // namespace

WorldInputSources::WorldInputSources(World& world) : world_(world) {}

// The pointer refers to the entry inside sources_, not to a copy. Callers here use it within one
// call and store the identifier instead.
const WorldInputSources::Source* WorldInputSources::find(const std::string& identifier) const {
  for (const auto& source : sources_) {
    if (source.description.identifier == identifier) return &source;
  }
  return nullptr;
}

WorldInputSources::Source* WorldInputSources::find(const std::string& identifier) {
  for (auto& source : sources_) {
    if (source.description.identifier == identifier) return &source;
  }
  return nullptr;
}

// A keyboard source without a layout, such as an input method, fails this test and cannot
// translate keys by itself.
bool WorldInputSources::isKeyboardLayout(const Source& source) const {
  return isKeyboardCategory(source.description) && source.description.layout.has_value();
}

// The checks throw before anything is stored, so a rejected source leaves the list as it was.
// Identifiers must be unique because find() stops at the first match.
void WorldInputSources::add(const InputSourceDescription& description) {
  World::Access(world_).checkOnQueue();
  if (description.identifier.empty()) throw std::invalid_argument("an input source needs an identifier");
  if (find(description.identifier)) {
    throw std::invalid_argument("the input source " + description.identifier + " is there already");
  }
  // Refusing an unknown layout name here means translate() can later find a table for a source
  // that has a layout.
  if (description.layout && !builtInKeyLayout(*description.layout)) {
    throw std::invalid_argument("no layout table is called " + *description.layout);
  }
  sources_.push_back(Source{description, {}});
  const Source& added = sources_.back();
  // A disabled or non-keyboard source is listed but does not become the selected or remembered
  // one.
  if (!description.enabled || !isKeyboardCategory(description)) return;
  // The first enabled keyboard sources take the empty places.
  if (!selected_ && description.selectCapable) selected_ = description.identifier;
  if (!mostRecentASCII_ && description.asciiCapable && isKeyboardLayout(added)) {
    mostRecentASCII_ = description.identifier;
  }
}

// One source must meet the three conditions together. perform() relies on this to decide whether a
// source may be disabled.
bool WorldInputSources::hasKeyboard() const {
  World::Access(world_).checkOnQueue();
  return std::any_of(sources_.begin(), sources_.end(), [this](const Source& source) {
    return source.description.enabled && source.description.asciiCapable && isKeyboardLayout(source);
  });
}

std::vector<InputSourceDescription> WorldInputSources::sources() const {
  World::Access(world_).checkOnQueue();
  std::vector<InputSourceDescription> result;
  for (const auto& source : sources_) result.push_back(source.description);
  return result;
}

// Does not check that the source is enabled or can be selected; setInputSource() and perform() do
// that first.
void WorldInputSources::select(const Source& source) {
  // Must be read before selected_ is assigned, or the change would go unnoticed.
  bool changed = selected_ != source.description.identifier;
  if (isKeyboardCategory(source.description)) selected_ = source.description.identifier;
  // Remembers an ASCII-capable keyboard even when it has no layout, so current() tests for a
  // layout before using it as one.
  if (source.description.asciiCapable && isKeyboardCategory(source.description)) {
    mostRecentASCII_ = source.description.identifier;
  }
  // A pending dead key belongs to the layout it was typed on. It is dropped even when the same
  // source is selected again, while the journal and observers hear only of a change.
  deadKeyState_ = 0;
  if (!changed) return;
  World::Access(world_).record(0, journal::kInputSourceSelected, {{"identifier", source.description.identifier}});
  notify(Carbon::kTISNotifySelectedKeyboardInputSourceChanged);
}

// Returns false for a source that is unknown, disabled or not selectable. Unlike perform(), it
// takes no scripted status and writes no action entry.
bool WorldInputSources::setInputSource(const std::string& identifier) {
  World::Access(world_).checkOnQueue();
  const Source* source = find(identifier);
  if (!source || !source->description.enabled || !source->description.selectCapable) return false;
  select(*source);
  return true;
}

// An empty result stands for a withheld property, one the source lacks and a key not handled here;
// the caller cannot tell these apart.
std::optional<PropertyList> WorldInputSources::propertyOf(const Source& source, std::string_view key) const {
  // Comes first, so withholding hides a property that the source does have.
  if (source.withheld.contains(std::string(key))) return std::nullopt;
  const auto& description = source.description;
  if (key == Carbon::kTISPropertyInputSourceID) return PropertyList(description.identifier);
  if (key == Carbon::kTISPropertyLocalizedName) return PropertyList(description.localizedName);
  if (key == Carbon::kTISPropertyInputSourceCategory) return PropertyList(description.category);
  if (key == Carbon::kTISPropertyInputSourceType) return PropertyList(description.type);
  if (key == Carbon::kTISPropertyInputSourceIsASCIICapable) return PropertyList(description.asciiCapable);
  if (key == Carbon::kTISPropertyInputSourceIsEnableCapable) return PropertyList(description.enableCapable);
  if (key == Carbon::kTISPropertyInputSourceIsSelectCapable) return PropertyList(description.selectCapable);
  if (key == Carbon::kTISPropertyInputSourceIsEnabled) return PropertyList(description.enabled);
  // Worked out from selected_ on each call, so no flag in the descriptions has to be kept in step.
  if (key == Carbon::kTISPropertyInputSourceIsSelected) {
    return PropertyList(selected_ == description.identifier);
  }
  if (key == Carbon::kTISPropertyInputSourceLanguages) {
    PropertyList::Array languages;
    for (const auto& language : description.languages) languages.emplace_back(language);
    return PropertyList(std::move(languages));
  }
  // From here on the key is tested together with its optional value, so a missing value falls
  // through to the empty result at the end.
  if (key == Carbon::kTISPropertyBundleID && description.bundleIdentifier) {
    return PropertyList(*description.bundleIdentifier);
  }
  if (key == Carbon::kTISPropertyInputModeID && description.inputModeIdentifier) {
    return PropertyList(*description.inputModeIdentifier);
  }
  if (key == Carbon::kTISPropertyUnicodeKeyLayoutData && description.layout) {
    return PropertyList(keyLayoutData(*description.layout));
  }
  // The icon reference stands for the same icon file.
  if ((key == Carbon::kTISPropertyIconImageURL || key == Carbon::kTISPropertyIconRef) && description.iconURL) {
    // An icon address that does not parse counts as no icon.
    if (auto url = Foundation::URL::fromString(*description.iconURL)) return PropertyList(*url);
  }
  return std::nullopt;
}

// A source must match every given property. An empty dictionary therefore matches each source that
// passes the enabled test.
std::vector<std::string> WorldInputSources::list(const PropertyList::Dictionary& properties,
                                                 bool includeAllInstalled) const {
  World::Access(world_).checkOnQueue();
  std::vector<std::string> result;
  for (const auto& source : sources_) {
    if (!includeAllInstalled && !source.description.enabled) continue;
    bool matches = std::all_of(properties.begin(), properties.end(), [&](const auto& entry) {
      // Comparing optionals makes a missing or withheld property a mismatch, since an empty result
      // never equals a wanted value.
      return propertyOf(source, entry.first) == std::optional<PropertyList>(entry.second);
    });
    if (matches) result.push_back(source.description.identifier);
  }
  return result;
}

// Asks for neither a keyboard category nor a layout, so it can list sources that current() would
// not give as a layout.
std::vector<std::string> WorldInputSources::asciiCapableList() const {
  World::Access(world_).checkOnQueue();
  std::vector<std::string> result;
  for (const auto& source : sources_) {
    if (source.description.enabled && source.description.asciiCapable) {
      result.push_back(source.description.identifier);
    }
  }
  return result;
}

// Example: when an ASCII-capable input method without a layout is selected, asciiCapableKeyboard
// gives that method, but asciiCapableKeyboardLayout gives the first enabled ASCII-capable layout.
std::optional<std::string> WorldInputSources::current(Carbon::CurrentInputSource which) const {
  World::Access(world_).checkOnQueue();
  // Prefers the remembered source if it has a layout, then the first enabled ASCII-capable layout
  // in the order of adding. The result is empty if there is none.
  auto asciiLayout = [this]() -> std::optional<std::string> {
    if (mostRecentASCII_) {
      const Source* recent = find(*mostRecentASCII_);
      if (recent && isKeyboardLayout(*recent)) return mostRecentASCII_;
    }
    for (const auto& source : sources_) {
      if (source.description.enabled && source.description.asciiCapable && isKeyboardLayout(source)) {
        return source.description.identifier;
      }
    }
    return std::nullopt;
  };
  switch (which) {
    case Carbon::CurrentInputSource::keyboard:
      return selected_;
    case Carbon::CurrentInputSource::keyboardLayout:
      if (selected_) {
        const Source* source = find(*selected_);
        if (source && isKeyboardLayout(*source)) return selected_;
      }
      // An input method types through the most recent ASCII-capable layout.
      return asciiLayout();
    case Carbon::CurrentInputSource::asciiCapableKeyboard:
      // The remembered source is returned without a layout test; the search for a layout is the
      // fallback when nothing is remembered.
      return mostRecentASCII_ ? mostRecentASCII_ : asciiLayout();
    case Carbon::CurrentInputSource::asciiCapableKeyboardLayout:
      return asciiLayout();
  }
  return std::nullopt;
}

// The first enabled source in the order of adding wins. The language must match exactly: "en" does
// not find a source that lists only "en-US".
std::optional<std::string> WorldInputSources::forLanguage(const std::string& language) const {
  World::Access(world_).checkOnQueue();
  for (const auto& source : sources_) {
    const auto& languages = source.description.languages;
    if (source.description.enabled && std::find(languages.begin(), languages.end(), language) != languages.end()) {
      return source.description.identifier;
    }
  }
  return std::nullopt;
}

// An unknown identifier gives the same empty result as a property without a value.
std::optional<PropertyList> WorldInputSources::property(const std::string& identifier, std::string_view key) const {
  World::Access(world_).checkOnQueue();
  const Source* source = find(identifier);
  if (!source) return std::nullopt;
  return propertyOf(*source, key);
}

Carbon::OSStatus WorldInputSources::perform(pid_t pid, Carbon::InputSourceAction action,
                                            const std::string& identifier) {
  World::Access(world_).checkOnQueue();
  // The lambda lets the many outcomes return early and still reach the one journal entry below.
  auto status = [&]() -> Carbon::OSStatus {
    // Scripted statuses are kept by action, not by process, so the next caller of that action
    // takes one. The action itself is then skipped, even if the status is noErr.
    auto scripted = scripted_.find(action);
    if (scripted != scripted_.end() && !scripted->second.empty()) {
      auto status = scripted->second.front();
      scripted->second.pop_front();
      return status;
    }
    Source* source = find(identifier);
    if (!source) return Carbon::paramErr;
    auto& description = source->description;
    switch (action) {
      case Carbon::InputSourceAction::select:
        if (!description.enabled || !description.selectCapable) return Carbon::paramErr;
        select(*source);
        return Carbon::noErr;
      case Carbon::InputSourceAction::deselect:
        // A keyboard source leaves only when another is selected.
        if (isKeyboardCategory(description) && selected_ == identifier) return Carbon::paramErr;
        // Other sources have no selected state to clear, so the request succeeds without a change.
        return Carbon::noErr;
      case Carbon::InputSourceAction::enable:
        if (!description.enableCapable) return Carbon::paramErr;
        // Enabling an enabled source succeeds quietly; observers are told only when the flag
        // changes.
        if (!description.enabled) {
          description.enabled = true;
          notify(Carbon::kTISNotifyEnabledKeyboardInputSourcesChanged);
        }
        return Carbon::noErr;
      case Carbon::InputSourceAction::disable: {
        // The selected source cannot be disabled, so selected_ does not come to name a disabled
        // source this way.
        if (!description.enableCapable || selected_ == identifier) return Carbon::paramErr;
        if (!description.enabled) return Carbon::noErr;
        // The flag is cleared first so that hasKeyboard() counts the sources that would remain. If
        // none is left, it is set back and no observer is notified.
        description.enabled = false;
        if (!hasKeyboard()) {
          // The last keyboard the user can type ASCII with stays.
          description.enabled = true;
          return Carbon::paramErr;
        }
        // The remembered source has just been disabled, so its place passes to the first one that
        // qualifies. hasKeyboard() returned true above, so the loop finds one.
        if (mostRecentASCII_ == identifier) {
          mostRecentASCII_.reset();
          for (const auto& other : sources_) {
            if (other.description.enabled && other.description.asciiCapable && isKeyboardLayout(other)) {
              mostRecentASCII_ = other.description.identifier;
              break;
            }
          }
        }
        notify(Carbon::kTISNotifyEnabledKeyboardInputSourcesChanged);
        return Carbon::noErr;
      }
    }
    return Carbon::paramErr;
  }();
  // Refused, scripted and unknown-identifier calls are journalled too. For a selection that
  // changes the source, the entry from select() comes before this one.
  World::Access(world_).record(
      pid, journal::kInputSourceAction,
      {{"action", actionName(action)}, {"identifier", identifier}, {"status", std::to_string(status)}});
  return status;
}

// Each call adds one status to the action's queue, and perform() takes them in the order they were
// added.
void WorldInputSources::scriptStatus(Carbon::InputSourceAction action, Carbon::OSStatus status) {
  World::Access(world_).checkOnQueue();
  scripted_[action].push_back(status);
}

// Affects list() as well as property(), since both read through propertyOf(): a filter on the
// withheld key no longer matches this source.
void WorldInputSources::withholdProperty(const std::string& identifier, std::string key) {
  World::Access(world_).checkOnQueue();
  Source* source = find(identifier);
  if (!source) throw std::invalid_argument("no input source " + identifier);
  source->withheld.insert(std::move(key));
}

// The returned number is what removeObserver() needs. The callback is shared so that a posted call
// can hold it after the observer is removed.
std::uint64_t WorldInputSources::addObserver(std::string name, boost::asio::any_io_executor executor,
                                             std::function<void()> callback) {
  World::Access(world_).checkOnQueue();
  auto id = nextObserver_++;
  observers_.emplace(id, Observer{std::move(name), std::move(executor),
                                  std::make_shared<const std::function<void()>>(std::move(callback))});
  return id;
}

// A notification posted earlier still runs after this. An unknown number changes nothing.
void WorldInputSources::removeObserver(std::uint64_t observer) {
  World::Access(world_).checkOnQueue();
  observers_.erase(observer);
}

// Callbacks are posted, not run inside the loop, so one that adds or removes observers cannot
// disturb this walk over observers_. They may therefore see a state later than the change that
// caused them.
void WorldInputSources::notify(std::string_view name) {
  for (const auto& [id, observer] : observers_) {
    if (observer.name != name) continue;
    boost::asio::post(observer.executor,
                      [callback = observer.callback, activity = Dispatch::RuntimeActivity::Token()] { (*callback)(); });
  }
}

// Passes the stored dead-key state by reference, so one key can affect the text of the next. Calls
// must follow the order of typing.
std::optional<std::string> WorldInputSources::keyText(std::uint16_t keyCode, std::uint64_t eventFlags) {
  World::Access(world_).checkOnQueue();
  return translate(keyCode, eventFlags, deadKeyState_);
}

// Starts from a zero state of its own and throws it away, so asking does not disturb a dead key
// pending in keyText().
std::optional<std::string> WorldInputSources::keyTextAlone(std::uint16_t keyCode, std::uint64_t eventFlags) const {
  World::Access(world_).checkOnQueue();
  std::uint32_t deadKeyState = 0;
  return translate(keyCode, eventFlags, deadKeyState);
}

// Uses the effective layout, not the selected source itself, so a selected input method without a
// layout translates through an ASCII-capable one. No layout or no table means no text.
std::optional<std::string> WorldInputSources::translate(std::uint16_t keyCode, std::uint64_t eventFlags,
                                                        std::uint32_t& deadKeyState) const {
  auto layoutSource = current(Carbon::CurrentInputSource::keyboardLayout);
  if (!layoutSource) return std::nullopt;
  const Source* source = find(*layoutSource);
  const KeyLayoutTable* table =
      source && source->description.layout ? builtInKeyLayout(*source->description.layout) : nullptr;
  if (!table) return std::nullopt;
  // Command and control make a key a command, not text.
  if (eventFlags & (0x100000 | 0x40000)) return std::nullopt;
  // Repacks the event flags into the bits handed to translateKey(): 0x20000 | 0x80000 becomes 0x02
  // | 0x08 = 0x0A. Command and control have returned above, before deadKeyState could change, so a
  // shortcut leaves a pending dead key alone.
  std::uint32_t state = 0;
  if (eventFlags & 0x20000) state |= 0x02;
  if (eventFlags & 0x10000) state |= 0x04;
  if (eventFlags & 0x80000) state |= 0x08;
  auto text = translateKey(*table, keyCode, 0, state, false, deadKeyState);
  // Empty text is reported as no text, so callers never receive an empty string.
  if (!text || text->empty()) return std::nullopt;
  return utf8(*text);
}

}  // namespace SimulatedDesktop
