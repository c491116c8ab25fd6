#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "Accelerate/vDSP.hpp"

namespace tolvane::MediaAndDictation {

// The dictation level meter: gathers 16 kHz samples into frames of 512,
// and for each frame returns one level in [0, 1] per band, the spectrum's
// mean decibels in logarithmic bands from 150 Hz to 3500 Hz (or half the
// sample rate). `process` runs on the capture queue only; the band count is
// behind its own lock, because the level request changes it from the
// dictation manager's actor. Owned by the manager and the capture delegate
// together.
class EqualizerProcessor {
 public:
  static constexpr std::size_t kFFTSize = 512;
  static constexpr std::size_t kHalfSize = 256;
  static constexpr std::int64_t kMaximumBands = 64;

  // `barCount` limited to 1 … 64.
  EqualizerProcessor(std::int64_t sampleRate, std::int64_t barCount);

  // Takes `count` samples; returns the levels when they completed a frame
  // (one frame at most per call), else nothing. Capture queue only.
  std::optional<std::vector<double>> process(const std::int16_t* samples, std::size_t count);

  // Changes the band count (limited to 1 … 64) from the next frame on.
  void setNumberOfBands(std::int64_t barCount);
  std::int64_t numberOfBands() const;

  std::int64_t sampleRate() const { return sampleRate_; }
  // The samples waiting beyond the current frame (for tests).
  std::size_t overflowCount() const { return overflowSamples_.size(); }
  std::size_t bufferedCount() const { return bufferedSamples_.size(); }

  // The first and last bin of each of `bands` bands at `sampleRate`
  // (a band whose last bin is below its first has none).
  static std::vector<std::pair<std::int64_t, std::int64_t>> bandBins(std::int64_t sampleRate, std::int64_t bands);

 private:
  std::optional<std::vector<double>> analyseFrame();

  std::int64_t sampleRate_;
  mutable std::mutex bandsMutex_;
  std::int64_t numberOfBands_;  // under bandsMutex_
  std::vector<std::int16_t> bufferedSamples_;
  std::vector<std::int16_t> overflowSamples_;
  std::array<float, kFFTSize> floatBuffer_{};
  std::array<float, kFFTSize> window_{};
  std::array<float, kHalfSize> realPart_{};
  std::array<float, kHalfSize> imagPart_{};
  std::array<float, kHalfSize> magnitudesBuffer_{};
  Accelerate::FFTSetup fft_;
};

}  // namespace tolvane::MediaAndDictation
