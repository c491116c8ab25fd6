#include "Foundation/NSAppleEventManager.hpp"

namespace Foundation {

NSAppleEventManager& NSAppleEventManager::shared() {
  // Never destroyed: read from any thread, also while the process exits.
  static NSAppleEventManager* manager = new NSAppleEventManager();
  return *manager;
}

}  // namespace Foundation
