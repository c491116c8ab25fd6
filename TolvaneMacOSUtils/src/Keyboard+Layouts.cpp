/*
 * Keeps the keyboard for the selected layout and the one for the latest ASCII-capable layout up to
 * date and tells observers when either changes. One shared object, built on first use and bound to
 * the main thread, holds the pair, a small cache of built keyboards and the list of observers. A
 * selection notice from the system refreshes the pair first and then runs the callbacks, so a
 * callback that asks for the current pair gets the new one. Observers are listed weakly: whoever
 * subscribed must keep the returned reference.
 */
#include "TolvaneMacOSUtils/Keyboard+Layouts.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "Carbon/TextInputSources.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/StreamObserver.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane {

namespace {

// Ends the program when called on another thread, since the shared state has no lock.
void checkMain() {
  if (!Dispatch::DispatchQueue::isMainThread()) Foundation::fatalError("Keyboard layouts belong to the main actor");
}

std::unique_ptr<KeyboardLayouts>& sharedSlot() {
  // Main-thread state only: no pool thread reaches it.
  static auto* slot = new std::unique_ptr<KeyboardLayouts>();  // NOLINT: never destroyed
  return *slot;
}

}  // namespace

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
      // Tests the slot directly, because shared() would build an instance just to prune it.
      if (sharedSlot()) sharedSlot()->pruneObservers();
      return;
    }
    // On another thread only the flag is set. The callback and what it captured stay until clear
    // runs, but run no longer calls it.
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  // Runs the callback; false when there is none any more.
  bool run() {
    std::function<void()> changes;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_ || !changes_) return false;
      // Copied and called outside the lock, so that a callback may cancel its own observer without
      // locking the mutex twice.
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
  checkMain();
  auto& slot = sharedSlot();
  if (!slot) slot.reset(new KeyboardLayouts());
  return *slot;
}

KeyboardLayouts* KeyboardLayouts::existing() {
  checkMain();
  return sharedSlot().get();
}

// Destroys the instance, so references obtained from shared() end here; the next call of shared()
// builds a new one.
void KeyboardLayouts::resetForTesting() {
  checkMain();
  sharedSlot().reset();
}

KeyboardLayouts::KeyboardLayouts() {
  auto keyboardType = Carbon::LMGetKbdType();
  auto asciiSource = TISInputSource::mostRecentASCIICapableKeyboardLayout();
  pair_.ascii = Keyboard::make(asciiSource, keyboardType);
  // The ASCII keyboard is the fallback for the selected one, so there is no going on without it.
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
  // Clearing the cache does not affect the current pair, which holds its own references. Both
  // subscriptions capture this object and are cancelled in the destructor.
  availabilityObserver_ = Keyboard::subscribeToAvailability([this] {
    checkMain();
    cache_.clear();
  });
  selectionObserver_ = Keyboard::subscribeToLowLevelSelection([this] {
    checkMain();
    selectionChanged();
  });
}

KeyboardLayouts::~KeyboardLayouts() {
  if (availabilityObserver_) availabilityObserver_->cancel();
  if (selectionObserver_) selectionObserver_->cancel();
}

// Tries the current keyboard, then the cache, then builds a new one, and returns whether `current`
// was replaced. A source from which no keyboard can be built leaves the old one in place and
// counts as no change.
bool KeyboardLayouts::bringUpToDate(std::shared_ptr<const Keyboard>& current, const TISInputSource& source,
                                    std::optional<std::uint8_t>& keyboardType) {
  if (current && current->matches(source)) return false;
  for (const auto& cached : cache_) {
    if (cached->matches(source)) {
      current = cached;
      return true;
    }
  }
  // Asked for at most once per refresh when the lookup succeeds here: the caller passes the same
  // optional for both layouts.
  if (!keyboardType) keyboardType = Carbon::LMGetKbdType();
  auto built = Keyboard::make(source, *keyboardType);
  if (!built) return false;
  // The front entry is the one added first, so it goes first, however recently it was used.
  if (cache_.size() >= kCacheLimit) cache_.erase(cache_.begin());
  cache_.push_back(built);
  current = std::move(built);
  return true;
}

bool KeyboardLayouts::didChangeKeyboardLayout() {
  checkMain();
  auto selectedSource = TISInputSource::currentKeyboardLayout();
  auto asciiSource = TISInputSource::mostRecentASCIICapableKeyboardLayout();
  std::optional<std::uint8_t> keyboardType;
  // Both calls are made before the results are tested; joined in one condition, a change of the
  // first would leave the second out of date.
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
    // Inserting at the front restores the original order: A, B, C run as C, B, A and are kept as
    // A, B, C.
    if (observer->run()) kept.insert(kept.begin(), observer);
  }
  observers_ = std::move(kept);
}

// Removes entries whose observer is gone. A cancelled observer that someone still holds stays
// listed until the next change, when run returns false.
void KeyboardLayouts::pruneObservers() {
  std::erase_if(observers_, [](const std::weak_ptr<LayoutObserver>& entry) { return entry.expired(); });
}

// The list does not keep the observer alive; dropping the returned reference ends the callbacks.
std::shared_ptr<CancellableReference> KeyboardLayouts::addLayoutObserver(std::function<void()> changes) {
  checkMain();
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
  // The buffer holds one signal, so several changes before the consumer reads arrive as one. The
  // termination handler below holds the strong reference that keeps this observer alive.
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
