#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "Carbon/TextInputSources.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Concurrency/StreamObserver.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layout.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

namespace {

std::unique_ptr<KeyboardLayouts>& sharedSlot() {
  // Main-thread state only: no pool thread reaches it.
  static Foundation::NoDestructor<std::unique_ptr<KeyboardLayouts>> slot;
  return *slot;
}

struct NamedKey {
  std::uint16_t code;
  std::string_view name;
};

// The keys whose label is a fixed name whatever the layout types: every
// name is also one the hotkey record accepts for the same code, so a label
// can travel back inside a hotkey. Space, the volume keys, Caps Lock and
// the modifiers are left to the layout. Ascending by code.
constexpr std::array<NamedKey, 53> kNamedKeys{{
    {36, "Enter"},
    {48, "Tab"},
    {51, "Backspace"},
    {53, "Escape"},
    {64, "F17"},
    {65, "NumpadDecimal"},
    {67, "NumpadMultiply"},
    {69, "NumpadAdd"},
    {71, "NumpadClear"},
    {74, "Mute"},
    {75, "NumpadDivide"},
    {76, "NumpadEnter"},
    {78, "NumpadSubtract"},
    {79, "F18"},
    {80, "F19"},
    {81, "NumpadEqual"},
    {82, "Numpad0"},
    {83, "Numpad1"},
    {84, "Numpad2"},
    {85, "Numpad3"},
    {86, "Numpad4"},
    {87, "Numpad5"},
    {88, "Numpad6"},
    {89, "Numpad7"},
    {90, "F20"},
    {91, "Numpad8"},
    {92, "Numpad9"},
    {96, "F5"},
    {97, "F6"},
    {98, "F7"},
    {99, "F3"},
    {100, "F8"},
    {101, "F9"},
    {103, "F11"},
    {105, "F13"},
    {106, "F16"},
    {107, "F14"},
    {109, "F10"},
    {111, "F12"},
    {113, "F15"},
    {114, "Insert"},
    {115, "Home"},
    {116, "PageUp"},
    {117, "Delete"},
    {118, "F4"},
    {119, "End"},
    {120, "F2"},
    {121, "PageDown"},
    {122, "F1"},
    {123, "ArrowLeft"},
    {124, "ArrowRight"},
    {125, "ArrowDown"},
    {126, "ArrowUp"},
}};

}  // namespace

std::optional<std::string_view> namedKeyName(std::uint16_t keyCode) {
  auto found = std::lower_bound(kNamedKeys.begin(), kNamedKeys.end(), keyCode,
                                [](const NamedKey& key, std::uint16_t code) { return key.code < code; });
  if (found == kNamedKeys.end() || found->code != keyCode) return std::nullopt;
  return found->name;
}

KeyName keyName(std::uint16_t keyCode, const Keyboard& keyboard, const Keyboard& fallback) {
  if (auto name = namedKeyName(keyCode)) return {std::string(*name), std::nullopt};
  auto own = keyboard.equivalent(keyCode);
  if (keyboard == fallback) return {own.value_or(std::string()), std::nullopt};
  auto other = fallback.equivalent(keyCode);
  std::string equivalent = own ? *own : other.value_or(std::string());
  return {std::move(equivalent), std::move(other)};
}

namespace {

// The (key code, label) pairs of a keyboard, in the order of its map.
std::vector<std::pair<std::uint16_t, std::string>> labelsOf(const Keyboard& keyboard, const Keyboard& fallback) {
  // Only the key codes of the map count: a named key the layout does not
  // map gets no entry, and one it maps gets its name whatever it types.
  std::vector<std::pair<std::uint16_t, std::string>> labels;
  for (const auto& [code, text] : keyboard.keyCodeToEquivalent()) {
    labels.emplace_back(code, keyName(code, keyboard, fallback).equivalent);
  }
  return labels;
}

}  // namespace

Keyboard::Layout::Layout(const Keyboard& keyboard, const Keyboard& fallback)
    : Layout(keyboard.bundleId() + "-" + keyboard.uniqueId(), keyboard.name(), labelsOf(keyboard, fallback)) {}

Keyboard::Layout::Layout(std::string id, std::string localizedName,
                         const std::vector<std::pair<std::uint16_t, std::string>>& labels)
    : id(std::move(id)), localizedName(std::move(localizedName)) {
  for (const auto& [code, label] : labels) {
    // A key code given twice keeps its first label in both maps.
    if (!scanCodeToEquivalent.emplace(std::to_string(code), label).second) continue;
    equivalentToScanCodes[label].push_back(code);
  }
}

Keyboard::Layout::Selection Keyboard::Layout::Selection::make(const Keyboard& selected, const Keyboard& ascii) {
  Selection selection{Layout(selected, ascii), std::nullopt};
  if (!(selected == ascii)) selection.asciiCapableLayout = Layout(ascii, ascii);
  return selection;
}

Keyboard::Layout::Selection Keyboard::Layout::Selection::current() {
  auto pair = Keyboard::current();
  return make(*pair.selected, *pair.ascii);
}

// A callback run after each layout change; clearing it is its end.
class KeyboardLayouts::LayoutObserver final : public CancellableReference {
 public:
  explicit LayoutObserver(std::function<void()> changes) : changes_(std::move(changes)) {}
  ~LayoutObserver() override { clear(); }

  void cancel() override {
    // The callback belongs to the main actor: cleared there, at once when
    // called there.
    if (Dispatch::DispatchQueue::isMainThread()) {
      clear();
      if (sharedSlot()) sharedSlot()->pruneObservers();
      return;
    }
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  // Runs the callback; false when there is none any more.
  bool run() {
    std::function<void()> changes;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_ || !changes_) return false;
      changes = changes_;
    }
    changes();
    return true;
  }

 private:
  void clear() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changes_ = nullptr;
  }

  std::mutex mutex_;
  bool cancelled_ = false;
  std::function<void()> changes_;
};

KeyboardLayouts& KeyboardLayouts::shared() {
  Dispatch::preconditionMainThread("Keyboard layouts");
  auto& slot = sharedSlot();
  if (!slot) slot.reset(new KeyboardLayouts());
  return *slot;
}

KeyboardLayouts* KeyboardLayouts::existing() {
  Dispatch::preconditionMainThread("Keyboard layouts");
  return sharedSlot().get();
}

void KeyboardLayouts::resetForTesting() {
  Dispatch::preconditionMainThread("Keyboard layouts");
  sharedSlot().reset();
}

KeyboardLayouts::KeyboardLayouts() {
  auto keyboardType = Carbon::LMGetKbdType();
  auto asciiSource = TISInputSource::mostRecentASCIICapableKeyboardLayout();
  pair_.ascii = Keyboard::make(asciiSource, keyboardType);
  if (!pair_.ascii) {
    Foundation::fatalError("No keyboard can be built from the ASCII-capable layout " + asciiSource.identifier());
  }
  auto selectedSource = TISInputSource::currentKeyboardLayout();
  auto selectedId = selectedSource.identifier();
  if (selectedId == asciiSource.identifier() || asciiSource.bundleIdentifier() == selectedId) {
    pair_.selected = pair_.ascii;
  } else {
    pair_.selected = Keyboard::make(selectedSource, keyboardType);
    if (!pair_.selected) pair_.selected = pair_.ascii;
  }
  cache_ = {pair_.selected, pair_.ascii};
  availabilityObserver_ = Keyboard::subscribeToAvailability([this] {
    Dispatch::preconditionMainThread("Keyboard layouts");
    cache_.clear();
  });
  selectionObserver_ = Keyboard::subscribeToLowLevelSelection([this] {
    Dispatch::preconditionMainThread("Keyboard layouts");
    selectionChanged();
  });
}

KeyboardLayouts::~KeyboardLayouts() {
  if (availabilityObserver_) availabilityObserver_->cancel();
  if (selectionObserver_) selectionObserver_->cancel();
}

bool KeyboardLayouts::bringUpToDate(std::shared_ptr<const Keyboard>& current, const TISInputSource& source,
                                    std::optional<std::uint8_t>& keyboardType) {
  if (current && current->matches(source)) return false;
  for (const auto& cached : cache_) {
    if (cached->matches(source)) {
      current = cached;
      return true;
    }
  }
  if (!keyboardType) keyboardType = Carbon::LMGetKbdType();
  auto built = Keyboard::make(source, *keyboardType);
  if (!built) return false;
  if (cache_.size() >= kCacheLimit) cache_.erase(cache_.begin());
  cache_.push_back(built);
  current = std::move(built);
  return true;
}

bool KeyboardLayouts::didChangeKeyboardLayout() {
  Dispatch::preconditionMainThread("Keyboard layouts");
  auto selectedSource = TISInputSource::currentKeyboardLayout();
  auto asciiSource = TISInputSource::mostRecentASCIICapableKeyboardLayout();
  std::optional<std::uint8_t> keyboardType;
  bool selectedChanged = bringUpToDate(pair_.selected, selectedSource, keyboardType);
  bool asciiChanged = bringUpToDate(pair_.ascii, asciiSource, keyboardType);
  if (!selectedChanged && !asciiChanged) return false;
  Log::logger::debug(Log::Domains::DesktopUtils{}, Log::Message("Keyboard layout changed"), nullptr, false,
                     [&](Log::MessageEvent& event) {
                       event.metadata().set("Selected input source", selectedSource.identifier());
                       event.metadata().set("ASCII input source", asciiSource.identifier());
                       event.metadata().set("Subscriber count",
                                            static_cast<std::int64_t>(subscriberCount_ ? subscriberCount_() : 0));
                     });
  if (adapt_) adapt_(pair_);
  return true;
}

void KeyboardLayouts::selectionChanged() {
  if (!didChangeKeyboardLayout()) return;
  // From the last observer to the first, dropping those that are gone.
  std::vector<std::shared_ptr<LayoutObserver>> live;
  for (auto entry = observers_.rbegin(); entry != observers_.rend(); ++entry) {
    if (auto observer = entry->lock()) live.push_back(std::move(observer));
  }
  std::vector<std::weak_ptr<LayoutObserver>> kept;
  for (auto& observer : live) {
    if (observer->run()) kept.insert(kept.begin(), observer);
  }
  observers_ = std::move(kept);
}

void KeyboardLayouts::pruneObservers() {
  std::erase_if(observers_, [](const std::weak_ptr<LayoutObserver>& entry) { return entry.expired(); });
}

std::shared_ptr<CancellableReference> KeyboardLayouts::addLayoutObserver(std::function<void()> changes) {
  Dispatch::preconditionMainThread("Keyboard layouts");
  auto observer = std::make_shared<LayoutObserver>(std::move(changes));
  observers_.push_back(observer);
  return observer;
}

Keyboard::Pair Keyboard::current() { return KeyboardLayouts::shared().pair(); }

AsyncStream<std::monostate> Keyboard::selection() {
  // Not a structured binding: the observer's callback captures the continuation.
  auto made = AsyncStream<std::monostate>::makeStream(AsyncStreamBufferingPolicy::bufferingNewest(1));
  auto stream = std::move(made.first);
  auto continuation = made.second;
  auto observer = KeyboardLayouts::shared().addLayoutObserver([continuation] { continuation.yield(std::monostate{}); });
  // The stream's end cancels the observer (on the main actor: the observer
  // hops there itself).
  continuation.setOnTermination([observer](auto) { observer->cancel(); });
  return stream;
}

std::shared_ptr<CancellableReference> Keyboard::subscribeToSelection(std::function<void()> changes) {
  return KeyboardLayouts::shared().addLayoutObserver(std::move(changes));
}

}  // namespace tolvane
