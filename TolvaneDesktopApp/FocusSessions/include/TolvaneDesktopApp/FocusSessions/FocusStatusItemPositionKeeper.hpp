#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/NSObject.hpp"
#include "Foundation/NSUserDefaults.hpp"

namespace tolvane {

// Keeps the place the user dragged the status item to: observes the
// default "NSStatusItem Preferred Position <autosave name>" and, when it is
// deleted (the status bar deletes it as the item goes), writes the last
// value it held back, so the next item with that name finds it. The defaults
// here do not serve old values, so the keeper remembers the value it last
// saw itself. Lives as long as its owner; observing stops with it.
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
    std::optional<CoreFoundation::PropertyList> last;
  };
  std::shared_ptr<Foundation::NSUserDefaults> defaults_;
  std::string key_;
  std::shared_ptr<State> state_;
  std::shared_ptr<Foundation::NSKeyValueObservation> observation_;
};

}  // namespace tolvane
