#pragma once

#include <cstdint>

namespace AppKit {

// The application delegate's answer to "should the application terminate":
// not now, now, or later (the delegate answers itself when it is ready).
enum class NSApplicationTerminateReply : std::uint8_t { cancel, now, later };

}  // namespace AppKit
