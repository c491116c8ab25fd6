#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CoreMedia/CMSampleBuffer.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/EqualizerProcessor.hpp"

namespace tolvane::MediaAndDictation {

// The dictation audio format: linear PCM, 16000 Hz, one channel, 16-bit
// signed little-endian packed samples.
inline constexpr double kDictationSampleRate = 16000.0;

// Whether a stream description is the dictation audio format (other flag
// bits than float, big-endian, signed and packed are not looked at).
bool isDictationAudioFormat(const CoreMedia::AudioStreamBasicDescription& description);

// Converts one sample buffer into the dictation audio format: its samples
// read as the description lays them out (8 to 32-bit integers or 32 and
// 64-bit floats, either byte order, interleaved or not), mixed down to one
// channel, resampled by a sinc converter, and saturated to 16 bits (NaN
// as 0). Nothing for an empty buffer, a rate of 0 or a layout it cannot
// read. A fresh conversion every time: nothing carries over.
std::optional<std::vector<std::uint8_t>> convertToDictationFormat(const CoreMedia::CMSampleBuffer& buffer,
                                                                  const CoreMedia::AudioStreamBasicDescription& source);

// The output capacity, in frames, of a conversion of `frames` frames from
// `sourceRate`: ceil(16000 / rate × frames) + 512.
std::int64_t conversionOutputCapacity(double sourceRate, std::int64_t frames);

// The capture output's sample-buffer delegate: turns every buffer into the
// dictation audio format, meters it and hands both on. Called on the
// dictation audio-capture queue only, one buffer at a time; its flag and
// the meter's samples live there. Owned by the manager with its session.
class AudioCaptureDelegate {
 public:
  using AudioChunkHandler = std::function<void(std::vector<std::uint8_t>, std::optional<std::vector<double>>)>;
  using UnexpectedFormatHandler = std::function<void(CoreMedia::AudioStreamBasicDescription)>;

  AudioCaptureDelegate(std::shared_ptr<EqualizerProcessor> equalizerProcessor, AudioChunkHandler onAudioChunk,
                       UnexpectedFormatHandler onUnexpectedSourceFormat);
  AudioCaptureDelegate() = delete;

  // Handles one sample buffer (the delegate method of the capture output).
  void captureOutput(const CoreMedia::CMSampleBuffer& sampleBuffer);

  const std::shared_ptr<EqualizerProcessor>& equalizerProcessor() const { return equalizerProcessor_; }
  bool didReportUnexpectedFormat() const { return didReportUnexpectedFormat_; }

 private:
  std::shared_ptr<EqualizerProcessor> equalizerProcessor_;
  AudioChunkHandler onAudioChunk_;
  UnexpectedFormatHandler onUnexpectedSourceFormat_;
  bool didReportUnexpectedFormat_ = false;
};

}  // namespace tolvane::MediaAndDictation
