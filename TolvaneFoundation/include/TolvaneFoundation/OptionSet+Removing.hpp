#pragma once

#include <utility>

namespace tolvane {

// A set of options that can drop a member in place.
template <class Set>
concept RemovableOptionSet = requires(Set set, Set member) {
  set.remove(member);
};

// Returns a copy of `set` without `member`; `set` itself is unchanged.
template <RemovableOptionSet Set>
Set removing(Set set, const Set& member) {
  set.remove(member);
  return set;
}

}  // namespace tolvane
