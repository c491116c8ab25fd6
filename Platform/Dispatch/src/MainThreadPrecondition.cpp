/*
 * Compares the calling thread with the one that bound the main loop; while no loop is bound, every
 * thread fails the check.
 */
#include "Dispatch/MainThreadPrecondition.hpp"

#include <fmt/format.h>

#include <string>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/FatalError.hpp"

namespace Dispatch {

void preconditionMainThread(std::string_view what, std::source_location location) {
  if (DispatchQueue::isMainThread()) return;
  Foundation::fatalError(fmt::format("{} must be used from the main thread only", what), location);
}

}  // namespace Dispatch
