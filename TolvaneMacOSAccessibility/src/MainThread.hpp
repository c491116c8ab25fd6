#pragma once

#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::MacOSAccessibility {

// The helper's objects live on the main thread; stops the process elsewhere.
inline void requireMainThread() {
  if (!MainActor::isMainThread()) Foundation::fatalError("The accessibility helper's objects run on the main thread");
}

}  // namespace tolvane::MacOSAccessibility
