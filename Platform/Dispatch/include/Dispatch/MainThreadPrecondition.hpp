// The one check of main-thread-only code.
#pragma once

#include <source_location>
#include <string_view>

namespace Dispatch {

// Stops the process with "<what> must be used from the main thread only"
// unless the caller runs on the main thread.
void preconditionMainThread(std::string_view what, std::source_location location = std::source_location::current());

}  // namespace Dispatch
