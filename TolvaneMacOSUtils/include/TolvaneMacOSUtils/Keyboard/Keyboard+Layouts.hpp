#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"

namespace tolvane {

// The keyboard of the selected layout and that of the ASCII-capable layout
// (one keyboard twice when the selected layout is ASCII-capable).
struct Keyboard::Pair {
  std::shared_ptr<const Keyboard> selected;
  std::shared_ptr<const Keyboard> ascii;
};

// The system's keyboard pair with its cache of layouts built before, kept
// current with the input sources: the part of the shortcut registry that
// `Keyboard::current()` and `Keyboard::selection()` read. One instance,
// made on first use and kept for the process; main actor only (checked).
class KeyboardLayouts {
 public:
  static constexpr std::size_t kCacheLimit = 8;

  // The shared one, made on first use: reads the keyboard type once, builds
  // the ASCII keyboard and the selected one and observes availability and
  // selection. A missing source or ASCII keyboard stops the process.
  static KeyboardLayouts& shared();
  // The shared one when it was made; nothing otherwise (never makes it).
  static KeyboardLayouts* existing();
  // Ends the shared one (its observers too); the next use makes a new one.
  // Tests only: each has a world of its own.
  static void resetForTesting();

  KeyboardLayouts(const KeyboardLayouts&) = delete;
  KeyboardLayouts& operator=(const KeyboardLayouts&) = delete;
  ~KeyboardLayouts();

  Keyboard::Pair pair() const { return pair_; }
  // The keyboards built so far, oldest first.
  const std::vector<std::shared_ptr<const Keyboard>>& cache() const { return cache_; }

  // Brings the pair up to date with the input sources; true when either
  // keyboard changed (then logged, then `adapt` runs).
  bool didChangeKeyboardLayout();
  // Called with the new pair after each change, before the layout
  // observers (the shortcut registry adapts its subscribers here).
  void setAdapt(std::function<void(const Keyboard::Pair&)> adapt) { adapt_ = std::move(adapt); }
  // The number of shortcut subscribers, for the change's log record.
  void setSubscriberCount(std::function<std::size_t()> count) { subscriberCount_ = std::move(count); }
  // A main-actor callback run after each change while the returned
  // reference lives; cancelling it clears the callback.
  std::shared_ptr<CancellableReference> addLayoutObserver(std::function<void()> changes);
  std::size_t layoutObserverCount() const { return observers_.size(); }

 private:
  class LayoutObserver;
  KeyboardLayouts();
  // Keeps `current` when it matches the source, else a cached or a newly
  // built keyboard; true when replaced.
  bool bringUpToDate(std::shared_ptr<const Keyboard>& current, const TISInputSource& source,
                     std::optional<std::uint8_t>& keyboardType);
  void selectionChanged();
  void pruneObservers();

  Keyboard::Pair pair_;
  std::vector<std::shared_ptr<const Keyboard>> cache_;
  std::vector<std::weak_ptr<LayoutObserver>> observers_;
  std::function<void(const Keyboard::Pair&)> adapt_;
  std::function<std::size_t()> subscriberCount_;
  std::shared_ptr<CancellableReference> availabilityObserver_;
  std::shared_ptr<CancellableReference> selectionObserver_;
};

}  // namespace tolvane
