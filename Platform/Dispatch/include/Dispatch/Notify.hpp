#pragma once

#include <cstdint>
#include <functional>

#include "Dispatch/DispatchQueue.hpp"

// The system's notify(3) centre, in process: names posted here reach every
// registration of the name in this process (the simulated desktop posts the
// names the world announces). The platform's C names are kept.
namespace Dispatch {

// NOLINTBEGIN(readability-identifier-naming): the platform's names
inline constexpr std::uint32_t NOTIFY_STATUS_OK = 0;
inline constexpr std::uint32_t NOTIFY_STATUS_INVALID_NAME = 1;
inline constexpr std::uint32_t NOTIFY_STATUS_INVALID_TOKEN = 2;
inline constexpr std::uint32_t NOTIFY_STATUS_FAILED = 1000000;

// Called with the registration's token, on the registration's queue.
using notify_handler_t = std::function<void(int token)>;

// Registers `handler` for posts of `name`; each post is delivered by one
// work item on `queue`. Returns `NOTIFY_STATUS_OK` and the token in
// `outToken`, or the failure (an empty name or no handler:
// `NOTIFY_STATUS_INVALID_NAME`).
std::uint32_t notify_register_dispatch(const char* name, int* outToken, const DispatchQueue& queue,
                                       notify_handler_t handler);
// Ends a registration: no delivery begins afterwards. An unknown token gives
// `NOTIFY_STATUS_INVALID_TOKEN`.
std::uint32_t notify_cancel(int token);
// Delivers `name` to each of its registrations.
std::uint32_t notify_post(const char* name);
// NOLINTEND(readability-identifier-naming)

// Test hooks: the next registration, or the next cancellation (which then
// still ends the registration, as a failed call may), answers `status`.
void notifyFailNextRegistrationForTesting(std::uint32_t status);
void notifyFailNextCancelForTesting(std::uint32_t status);

}  // namespace Dispatch
