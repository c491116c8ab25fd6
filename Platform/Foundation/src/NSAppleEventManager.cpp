#include "Foundation/NSAppleEventManager.hpp"

#include "Foundation/NoDestructor.hpp"

namespace Foundation {

NSAppleEventManager& NSAppleEventManager::shared() {
  // Never destroyed: read from any thread, also while the process exits.
  static Foundation::NoDestructor<NSAppleEventManager> manager;
  return *manager;
}

}  // namespace Foundation
