/*
 * Turns each captured sample buffer into 16-bit little-endian mono PCM at the dictation rate and
 * hands it on together with the equalizer's levels. A buffer already in that format is copied as
 * it is; any other is averaged to mono floats, resampled when its rate differs and rounded to 16
 * bits. The first differing source format is reported, once per delegate, and converted like those
 * after it. A buffer that cannot be read or converted is dropped without a call to the chunk
 * handler.
 */
#include "TolvaneDesktopApp/MediaAndDictation/AudioCaptureDelegate.hpp"

#include <samplerate.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace tolvane::MediaAndDictation {

namespace {

using CoreMedia::AudioStreamBasicDescription;

// Reads one sample of `bytes` bytes at `data` as a value in [-1, 1];
// NaN becomes 0 and infinities the nearest end, so that one bad sample
// cannot spread through the resampler's filter.
float readSample(const std::uint8_t* data, std::uint32_t bytes, bool isFloat, bool bigEndian) {
  // Every sample is first put into little-endian order, so the decoding below deals with one byte
  // order. The array holds 8 bytes, which bounds `bytes`; the caller admits at most 64 bits.
  std::uint8_t ordered[8] = {};
  for (std::uint32_t i = 0; i < bytes; ++i) ordered[i] = bigEndian ? data[bytes - 1 - i] : data[i];
  if (isFloat) {
    double value = 0;
    if (bytes == 4) {
      float single = 0;
      std::memcpy(&single, ordered, 4);
      value = single;
    } else {
      // Any float width but 4 is read as 8 bytes, so the caller must let through 32 and 64 bits
      // only.
      std::memcpy(&value, ordered, 8);
    }
    if (std::isnan(value)) return 0.0F;
    return static_cast<float>(std::clamp(value, -1.0, 1.0));
  }
  std::uint64_t raw = 0;
  for (std::uint32_t i = 0; i < bytes; ++i) raw |= static_cast<std::uint64_t>(ordered[i]) << (8 * i);
  const auto bits = bytes * 8;
  // Sign-extend from the sample's width.
  const auto shift = 64 - bits;
  // The sample is pushed to the top of the 64 bits and shifted back, which copies its sign bit
  // downwards. A 16-bit 0x8000 becomes -32768 and, divided by 32768, -1.0; 0x4000 gives 0.5. A
  // width of 0 would shift by 64, so it must be ruled out before.
  const auto value = static_cast<std::int64_t>(raw << shift) >> shift;
  const auto full = static_cast<double>(std::int64_t{1} << (bits - 1));
  return static_cast<float>(static_cast<double>(value) / full);
}

// The limits are tested before the cast because converting an out-of-range float to an integer is
// undefined, and a resampler can overshoot ±1. 0.5 gives 16384, 1.2 stops at 32767 and -1.2 at
// -32768.
std::int16_t saturated(float value) {
  if (std::isnan(value)) return 0;
  const float scaled = std::round(value * 32767.0F);
  if (scaled >= 32767.0F) return std::numeric_limits<std::int16_t>::max();
  if (scaled <= -32768.0F) return std::numeric_limits<std::int16_t>::min();
  return static_cast<std::int16_t>(scaled);
}

}  // namespace

// Every layout field has to match, since the bytes of a buffer accepted here are passed on without
// conversion.
bool isDictationAudioFormat(const AudioStreamBasicDescription& d) {
  using namespace CoreMedia;  // NOLINT(google-build-using-namespace): the flag names only
  return d.mFormatID == kAudioFormatLinearPCM && d.mSampleRate == kDictationSampleRate && d.mChannelsPerFrame == 1 &&
         d.mBitsPerChannel == 16 && d.mBytesPerFrame == 2 && d.mFramesPerPacket == 1 && d.mBytesPerPacket == 2 &&
         (d.mFormatFlags & kAudioFormatFlagIsFloat) == 0 && (d.mFormatFlags & kAudioFormatFlagIsBigEndian) == 0 &&
         (d.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0 && (d.mFormatFlags & kAudioFormatFlagIsPacked) != 0;
}

// The expected frame count rounded up, plus 512 spare frames. A source at twice the dictation rate
// with 480 frames gets 240 + 512 = 752.
std::int64_t conversionOutputCapacity(double sourceRate, std::int64_t frames) {
  return static_cast<std::int64_t>(std::ceil(kDictationSampleRate / sourceRate * static_cast<double>(frames))) + 512;
}

std::optional<std::vector<std::uint8_t>> convertToDictationFormat(const CoreMedia::CMSampleBuffer& buffer,
                                                                  const AudioStreamBasicDescription& source) {
  using namespace CoreMedia;  // NOLINT(google-build-using-namespace): the flag names only
  const auto frames = buffer.numSamples;
  if (frames <= 0 || !buffer.dataBuffer) return std::nullopt;
  // The rate is a divisor in both the capacity and the ratio, so zero, negative and non-finite
  // values stop here.
  if (source.mFormatID != kAudioFormatLinearPCM || !std::isfinite(source.mSampleRate) || source.mSampleRate <= 0 ||
      source.mSampleRate > 1'000'000)
    return std::nullopt;
  const auto channels = source.mChannelsPerFrame;
  const auto bits = source.mBitsPerChannel;
  const bool isFloat = (source.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
  const bool bigEndian = (source.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0;
  const bool nonInterleaved = (source.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0;
  // The channel count divides the frame size below, so zero must not pass; widths that are not
  // whole bytes cannot be read bytewise.
  if (channels == 0 || channels > 64 || bits % 8 != 0 || bits == 0) return std::nullopt;
  if (isFloat ? (bits != 32 && bits != 64) : bits > 32) return std::nullopt;
  const std::uint32_t sampleBytes = bits / 8;
  // Unpacked samples sit in wider slots (the frame's bytes per channel).
  const std::uint32_t slotBytes = nonInterleaved ? source.mBytesPerFrame : source.mBytesPerFrame / channels;
  // A slot narrower than its sample would let reads overlap or run past the data. For example,
  // 24-bit stereo in 8-byte interleaved frames has 4-byte slots and 3-byte samples; unpacked and
  // little-endian, each sample starts at byte 1 of its slot.
  if (slotBytes < sampleBytes || slotBytes == 0) return std::nullopt;
  // A sample that does not fill its slot is aligned high unless packed.
  const std::uint32_t offsetInSlot =
      bigEndian ? 0 : ((source.mFormatFlags & kAudioFormatFlagIsPacked) != 0 ? 0 : slotBytes - sampleBytes);
  const auto frameCount = static_cast<std::size_t>(frames);
  const auto& data = *buffer.dataBuffer;
  // The total is the same for both layouts: 480 stereo frames with 4-byte slots need 3840 bytes.
  // The loop below indexes without checks and relies on this test; surplus bytes are ignored.
  const std::size_t needed = frameCount * slotBytes * channels;
  if (data.size() < needed) return std::nullopt;

  std::vector<float> mono(frameCount);
  for (std::size_t f = 0; f < frameCount; ++f) {
    float sum = 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
      // Non-interleaved data holds all frames of one channel before the next. With 480 stereo
      // frames, frame 2 of channel 1 is slot 482 there, but slot 5 when interleaved.
      const std::size_t at = nonInterleaved ? (c * frameCount + f) * slotBytes : (f * channels + c) * slotBytes;
      sum += readSample(&data[at + offsetInSlot], sampleBytes, isFloat, bigEndian);
    }
    // Averaging rather than summing keeps the mix within -1 … 1.
    mono[f] = sum / static_cast<float>(channels);
  }

  std::vector<float> converted;
  if (source.mSampleRate == kDictationSampleRate) {
    converted = std::move(mono);
  } else {
    const auto capacity = conversionOutputCapacity(source.mSampleRate, frames);
    converted.resize(static_cast<std::size_t>(capacity));
    SRC_DATA job{};
    job.data_in = mono.data();
    job.input_frames = static_cast<long>(frameCount);
    job.data_out = converted.data();
    job.output_frames = static_cast<long>(capacity);
    // The buffer is resampled as a complete signal of its own; no filter state passes to the next
    // one.
    job.end_of_input = 1;
    job.src_ratio = kDictationSampleRate / source.mSampleRate;
    if (src_simple(&job, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return std::nullopt;
    // Cut to the frames really produced, or the spare capacity would follow as silence.
    converted.resize(static_cast<std::size_t>(job.output_frames_gen));
  }
  if (converted.empty()) return std::nullopt;
  std::vector<std::uint8_t> bytes(converted.size() * 2);
  for (std::size_t i = 0; i < converted.size(); ++i) {
    // Going through the unsigned type gives the two's-complement bits: -2 becomes 0xFFFE, written
    // as FE, FF.
    const auto sample = static_cast<std::uint16_t>(saturated(converted[i]));
    bytes[2 * i] = static_cast<std::uint8_t>(sample & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
  }
  return bytes;
}

AudioCaptureDelegate::AudioCaptureDelegate(std::shared_ptr<EqualizerProcessor> equalizerProcessor,
                                           AudioChunkHandler onAudioChunk,
                                           UnexpectedFormatHandler onUnexpectedSourceFormat)
    : equalizerProcessor_(std::move(equalizerProcessor)),
      onAudioChunk_(std::move(onAudioChunk)),
      onUnexpectedSourceFormat_(std::move(onUnexpectedSourceFormat)) {}

void AudioCaptureDelegate::captureOutput(const CoreMedia::CMSampleBuffer& sampleBuffer) {
  if (!sampleBuffer.formatDescription) return;
  const auto* description =
      CoreMedia::CMAudioFormatDescriptionGetStreamBasicDescription(*sampleBuffer.formatDescription);
  if (description == nullptr) return;

  std::optional<std::vector<std::uint8_t>> bytes;
  if (isDictationAudioFormat(*description)) {
    // If there is nothing to copy or the copy fails, `bytes` stays unset and the conversion below
    // decides.
    if (sampleBuffer.dataBuffer && !sampleBuffer.dataBuffer->empty()) {
      std::vector<std::uint8_t> copy;
      if (CoreMedia::CMBlockBufferCopyDataBytes(*sampleBuffer.dataBuffer, 0, sampleBuffer.dataBuffer->size(), copy) ==
          0)
        bytes = std::move(copy);
    }
  } else if (!didReportUnexpectedFormat_) {
    didReportUnexpectedFormat_ = true;
    if (onUnexpectedSourceFormat_) onUnexpectedSourceFormat_(*description);
  }
  if (!bytes) bytes = convertToDictationFormat(sampleBuffer, *description);
  if (!bytes) return;

  std::optional<std::vector<double>> levels;
  // Levels need at least one whole sample and a processor; without them the chunk still goes out,
  // with no levels.
  if (bytes->size() >= 2 && equalizerProcessor_) {
    const auto count = bytes->size() / 2;
    std::vector<std::int16_t> samples(count);
    // The dictation format is little-endian, as is this machine.
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(samples.data(), bytes->data(), count * 2);
    levels = equalizerProcessor_->process(samples.data(), count);
  }
  // The bytes are moved away here, so the levels have to be computed before.
  if (onAudioChunk_) onAudioChunk_(std::move(*bytes), std::move(levels));
}

}  // namespace tolvane::MediaAndDictation
