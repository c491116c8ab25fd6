/*
 * Watches one user defaults key and writes its previous value back when the key is deleted. The
 * observing block reaches the defaults and the key through a weakly held state, so once the keeper
 * is gone a late change does nothing. Without defaults the keeper stays idle.
 */
#include "TolvaneDesktopApp/FocusSessions/FocusStatusItemPositionKeeper.hpp"

#include <any>
#include <utility>

namespace tolvane {

FocusStatusItemPositionKeeper::FocusStatusItemPositionKeeper(std::shared_ptr<Foundation::NSUserDefaults> defaults,
                                                             std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)), state_(std::make_shared<State>()) {
  if (!defaults_) return;
  state_->defaults = defaults_;
  state_->key = key_;
  std::weak_ptr<State> weak = state_;
  observation_ = Foundation::NSKeyValueObservation::start(
      defaults_, key_, Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionOld,
      [weak](const std::shared_ptr<Foundation::NSObject>&, const Foundation::NSKeyValueChangeDictionary& change) {
        auto state = weak.lock();
        if (!state) return;
        auto newValue = change.find(Foundation::NSKeyValueChangeNewKey);
        // An ordinary change carries a new value and ends here. So does the change caused by the
        // write-back below, which keeps the restoring from looping.
        if (newValue == change.end() || newValue->second.has_value()) return;
        // Deleted: the previous position comes back while the keeper lives.
        auto oldValue = change.find(Foundation::NSKeyValueChangeOldKey);
        if (oldValue == change.end()) return;
        const auto* previous = std::any_cast<CoreFoundation::PropertyList>(&oldValue->second);
        auto defaults = state->defaults.lock();
        if (!defaults || !previous) return;
        defaults->setObject(*previous, state->key);
      });
}

FocusStatusItemPositionKeeper::~FocusStatusItemPositionKeeper() {
  if (observation_) observation_->invalidate();
}

}  // namespace tolvane
