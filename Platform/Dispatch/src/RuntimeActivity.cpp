/*
 * Defines the counter, constant-initialised so that tokens made during static initialisation count
 * too.
 */
#include "Dispatch/RuntimeActivity.hpp"

namespace Dispatch::detail {

std::atomic<std::int64_t> runtimeActivityCount{0};

}  // namespace Dispatch::detail
