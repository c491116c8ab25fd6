#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Media sample buffers as far as the dictation capture reads them, in the
// namespace `CoreMedia`: plain values, made by the capture output.
namespace CoreMedia {

using AudioFormatID = std::uint32_t;
using AudioFormatFlags = std::uint32_t;
using OSStatus = std::int32_t;

// The four-character code "lpcm".
inline constexpr AudioFormatID kAudioFormatLinearPCM = 0x6C70636D;  // NOLINT(readability-identifier-naming)

inline constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1U << 0;           // NOLINT(readability-identifier-naming)
inline constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1U << 1;       // NOLINT(readability-identifier-naming)
inline constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1U << 2;   // NOLINT(readability-identifier-naming)
inline constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1U << 3;          // NOLINT(readability-identifier-naming)
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 1U << 5;  // NOLINT(readability-identifier-naming)

// The platform's description of a linear audio stream.
struct AudioStreamBasicDescription {
  double mSampleRate = 0;               // NOLINT(readability-identifier-naming)
  AudioFormatID mFormatID = 0;          // NOLINT(readability-identifier-naming)
  AudioFormatFlags mFormatFlags = 0;    // NOLINT(readability-identifier-naming)
  std::uint32_t mBytesPerPacket = 0;    // NOLINT(readability-identifier-naming)
  std::uint32_t mFramesPerPacket = 0;   // NOLINT(readability-identifier-naming)
  std::uint32_t mBytesPerFrame = 0;     // NOLINT(readability-identifier-naming)
  std::uint32_t mChannelsPerFrame = 0;  // NOLINT(readability-identifier-naming)
  std::uint32_t mBitsPerChannel = 0;    // NOLINT(readability-identifier-naming)
  bool operator==(const AudioStreamBasicDescription&) const = default;
};

// A format description: for audio, its stream description (none when the
// format is not an audio one).
struct CMFormatDescription {
  std::optional<AudioStreamBasicDescription> audioStreamBasicDescription;
};

// One buffer of captured samples: its format, its data block (the
// samples as the stream description lays them out; non-interleaved
// channels follow one another) and its number of frames.
struct CMSampleBuffer {
  std::optional<CMFormatDescription> formatDescription;
  std::optional<std::vector<std::uint8_t>> dataBuffer;
  std::int64_t numSamples = 0;
};

// The stream description of a format description, or none.
inline const AudioStreamBasicDescription* CMAudioFormatDescriptionGetStreamBasicDescription(  // NOLINT
    const CMFormatDescription& description) {
  return description.audioStreamBasicDescription ? &*description.audioStreamBasicDescription : nullptr;
}

// Copies the data block's bytes from `offset` into `destination` (resized
// to `length`): 0, or -12772 (out of range) when the block is shorter.
OSStatus CMBlockBufferCopyDataBytes(const std::vector<std::uint8_t>& block, std::size_t offset,  // NOLINT
                                    std::size_t length, std::vector<std::uint8_t>& destination);

}  // namespace CoreMedia
