#pragma once

#include "Dispatch/MainThreadPrecondition.hpp"

namespace tolvane::MacOSAccessibility {

// The helper's objects live on the main thread; stops the process elsewhere.
inline void requireMainThread() { Dispatch::preconditionMainThread("The accessibility helper's objects"); }

}  // namespace tolvane::MacOSAccessibility
