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
  state_->last = defaults_->objectForKey(key_);
  std::weak_ptr<State> weak = state_;
  observation_ = Foundation::NSKeyValueObservation::start(
      defaults_, key_, Foundation::NSKeyValueObservingOptionNew,
      [weak](const std::shared_ptr<Foundation::NSObject>&, const Foundation::NSKeyValueChangeDictionary& change) {
        auto state = weak.lock();
        if (!state) return;
        const CoreFoundation::PropertyList* value = nullptr;
        if (auto found = change.find(Foundation::NSKeyValueChangeNewKey); found != change.end()) {
          value = std::any_cast<CoreFoundation::PropertyList>(&found->second);
        }
        if (value) {
          state->last = *value;
          return;
        }
        // Deleted: the position comes back while the keeper lives.
        auto defaults = state->defaults.lock();
        if (!defaults || !state->last) return;
        auto restored = *state->last;
        defaults->setObject(std::move(restored), state->key);
      });
}

FocusStatusItemPositionKeeper::~FocusStatusItemPositionKeeper() {
  if (observation_) observation_->invalidate();
}

}  // namespace tolvane
