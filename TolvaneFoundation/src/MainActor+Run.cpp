/*
 * Turns a raised error into a fatal error whose message carries its debug description.
 */
#include "TolvaneFoundation/MainActor+Run.hpp"

namespace tolvane::MainActor::detail {

void unexpectedRaisedError(std::exception_ptr error) {
  Foundation::fatalError("Unexpected raised error: " + Foundation::errorFrom(error)->debugDescription());
}

}  // namespace tolvane::MainActor::detail
