#pragma once

#include <cstddef>
#include <cstdint>

#include "Security/SecItem.hpp"

namespace Security {

// Fills `count` bytes at `bytes` from the kernel's secure random source
// (`getrandom`, retried when interrupted); `errSecSuccess`, or `errSecIO`
// when the source fails. Safe from any thread.
OSStatus SecRandomCopyBytes(std::size_t count,  // NOLINT(readability-identifier-naming): the platform's name
                            std::uint8_t* bytes);

}  // namespace Security
