/*
 * Copies a checked byte range out of a sample block.
 */
#include "CoreMedia/CMSampleBuffer.hpp"

#include <algorithm>

namespace CoreMedia {

OSStatus CMBlockBufferCopyDataBytes(const std::vector<std::uint8_t>& block, std::size_t offset, std::size_t length,
                                    std::vector<std::uint8_t>& destination) {
  constexpr OSStatus kCMBlockBufferBadOffsetParameterErr = -12772;
  // Subtracting after the offset check avoids the wrap-around of offset + length. A refused range
  // leaves the destination untouched.
  if (offset > block.size() || length > block.size() - offset) return kCMBlockBufferBadOffsetParameterErr;
  destination.resize(length);
  std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(offset), length, destination.begin());
  return 0;
}

}  // namespace CoreMedia
