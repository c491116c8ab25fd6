#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/NSObject.hpp"
#include "Foundation/NSUserDefaults.hpp"

namespace tolvane {

// Keeps the place the user dragged the status item to: observes the
// default "NSStatusItem Preferred Position <autosave name>" for its new and
// old values and, when it is deleted (new = the null marker; the status bar
// deletes it as the item goes) and the change carries the old value, writes
// that value back, so the next item with that name finds it. Lives as long
// as its owner; observing stops with it.
class FocusStatusItemPositionKeeper {
 public:
  FocusStatusItemPositionKeeper(std::shared_ptr<Foundation::NSUserDefaults> defaults, std::string key);
  ~FocusStatusItemPositionKeeper();
  FocusStatusItemPositionKeeper(const FocusStatusItemPositionKeeper&) = delete;
  FocusStatusItemPositionKeeper& operator=(const FocusStatusItemPositionKeeper&) = delete;

  const std::string& key() const { return key_; }

 private:
  struct State {
    std::weak_ptr<Foundation::NSUserDefaults> defaults;
    std::string key;
  };
  std::shared_ptr<Foundation::NSUserDefaults> defaults_;
  std::string key_;
  std::shared_ptr<State> state_;
  std::shared_ptr<Foundation::NSKeyValueObservation> observation_;
};

}  // namespace tolvane
