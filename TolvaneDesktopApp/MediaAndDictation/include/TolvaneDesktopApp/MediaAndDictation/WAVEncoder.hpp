#pragma once

#include <cstdint>
#include <vector>

namespace tolvane::MediaAndDictation {

// The WAV file of PCM bytes: a 44-byte RIFF header (little-endian, one
// format chunk, one data chunk) and the first D bytes of the PCM, D the PCM's
// length capped at 2^32 − 1 − 36 so that the RIFF size fits its field. No
// pad byte follows an odd D. The whole file is reserved once.
std::vector<std::uint8_t> encodeWAV(const std::vector<std::uint8_t>& pcm, std::uint32_t sampleRate,
                                    std::uint16_t channels, std::uint16_t bitsPerSample);

// The largest data chunk a WAV file holds.
inline constexpr std::uint64_t kMaximumWAVDataBytes = 4294967259ULL;
inline constexpr std::size_t kWAVHeaderBytes = 44;

}  // namespace tolvane::MediaAndDictation
