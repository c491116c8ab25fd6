/*
 * Turns a stream of 16-bit samples into one level from 0 to 1 for each bar. process collects
 * samples until a frame is full; analyseFrame then windows it, runs a real FFT and averages the
 * decibels of each band. Samples beyond the frame wait and go first into the next one. The band
 * count has a mutex and may change from another thread, but the sample buffers have none, so calls
 * to process must not overlap.
 */
#include "TolvaneDesktopApp/MediaAndDictation/EqualizerProcessor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane::MediaAndDictation {

namespace {

// 0 becomes 1 and 100 becomes 64, which also keeps the divisions by the band count in bandBins
// valid.
std::int64_t limitedBands(std::int64_t barCount) { return std::clamp<std::int64_t>(barCount, 1, 64); }

// Must stay above zero, because the band edges are found by multiplying up from it.
constexpr float kLowestFrequency = 150.0F;
constexpr float kHighestFrequency = 3500.0F;
// A magnitude of 8 is 0 dB and fills the bar; a thousandth of it, 0.008, is -60 dB and leaves it
// empty.
constexpr float kReferenceMagnitude = 8.0F;
// vDSP takes the frame length as a power of two, so kFFTSize has to be 512 for this 9.
constexpr std::size_t kLog2FFTSize = 9;

}  // namespace

EqualizerProcessor::EqualizerProcessor(std::int64_t sampleRate, std::int64_t barCount)
    : sampleRate_(sampleRate), numberOfBands_(limitedBands(barCount)) {
  bufferedSamples_.reserve(kFFTSize);
  overflowSamples_.reserve(kFFTSize);
  Accelerate::vDSP_hann_window(window_.data(), kFFTSize, Accelerate::vDSP_HANN_DENORM);
}

// Takes effect with the next frame analysed, since analyseFrame reads the count once per frame.
void EqualizerProcessor::setNumberOfBands(std::int64_t barCount) {
  std::lock_guard lock(bandsMutex_);
  numberOfBands_ = limitedBands(barCount);
}

std::int64_t EqualizerProcessor::numberOfBands() const {
  std::lock_guard lock(bandsMutex_);
  return numberOfBands_;
}

// Analyses at most one frame per call. With a 512-sample frame, 700 samples fill it and leave 188
// waiting; a next call with 400 takes those 188 and 324 new ones, and 76 wait.
std::optional<std::vector<double>> EqualizerProcessor::process(const std::int16_t* samples, std::size_t count) {
  // Waiting samples go in before the new ones to keep the order in time. If they fill the frame
  // alone, all new samples queue up behind them.
  if (!overflowSamples_.empty()) {
    const auto moved = std::min(overflowSamples_.size(), kFFTSize - std::min(kFFTSize, bufferedSamples_.size()));
    bufferedSamples_.insert(bufferedSamples_.end(), overflowSamples_.begin(),
                            overflowSamples_.begin() + static_cast<std::ptrdiff_t>(moved));
    overflowSamples_.erase(overflowSamples_.begin(), overflowSamples_.begin() + static_cast<std::ptrdiff_t>(moved));
  }
  if (samples != nullptr && count > 0) {
    const auto room = kFFTSize - std::min(kFFTSize, bufferedSamples_.size());
    const auto taken = std::min(count, room);
    bufferedSamples_.insert(bufferedSamples_.end(), samples, samples + taken);
    // Never cut: what does not fit waits for the next frames.
    overflowSamples_.insert(overflowSamples_.end(), samples + taken, samples + count);
  }
  if (bufferedSamples_.size() < kFFTSize) return std::nullopt;
  auto levels = analyseFrame();
  // Cleared even when the analysis gave nothing, so that frame is dropped and not tried again.
  bufferedSamples_.clear();
  return levels;
}

// The edges grow by a constant factor, so low bands are narrower than high ones. At 16000 Hz with
// a 512-sample frame a bin is 31.25 Hz wide, and two bands meet near 725 Hz: bins 4 to 23 and 23
// to 112. Neighbours can share the bin at their edge.
std::vector<std::pair<std::int64_t, std::int64_t>> EqualizerProcessor::bandBins(std::int64_t sampleRate,
                                                                                std::int64_t bands) {
  const float rate = static_cast<float>(sampleRate);
  const float highest = std::min(rate / 2.0F, kHighestFrequency);
  const float ratio = highest / kLowestFrequency;
  const float binWidth = rate / (2.0F * static_cast<float>(kHalfSize));
  std::vector<std::pair<std::int64_t, std::int64_t>> bins;
  bins.reserve(static_cast<std::size_t>(bands));
  for (std::int64_t i = 0; i < bands; ++i) {
    const float low = kLowestFrequency * std::pow(ratio, static_cast<float>(i) / static_cast<float>(bands));
    const float high = kLowestFrequency * std::pow(ratio, static_cast<float>(i + 1) / static_cast<float>(bands));
    const auto first = static_cast<std::int64_t>(low / binWidth);
    // Capped at the last index, because analyseFrame reads an array of kHalfSize entries with it.
    const auto last = static_cast<std::int64_t>(std::min(high / binWidth, static_cast<float>(kHalfSize - 1)));
    bins.emplace_back(first, last);
  }
  return bins;
}

std::optional<std::vector<double>> EqualizerProcessor::analyseFrame() {
  // Made with the first full frame; if that fails, the next frame tries again.
  if (!fft_) {
    fft_ = Accelerate::vDSP_create_fftsetup(kLog2FFTSize, Accelerate::kFFTRadix2);
    if (!fft_) return std::nullopt;
  }
  constexpr float kScale = 1.0F / 32767.0F;
  for (std::size_t i = 0; i < kFFTSize; ++i)
    floatBuffer_[i] = static_cast<float>(bufferedSamples_[i]) * kScale * window_[i];
  // vDSP_fft_zrip expects real input packed this way, even samples in the real part and odd ones
  // in the imaginary part.
  for (std::size_t i = 0; i < kHalfSize; ++i) {
    realPart_[i] = floatBuffer_[2 * i];
    imagPart_[i] = floatBuffer_[2 * i + 1];
  }
  Accelerate::DSPSplitComplex split{realPart_.data(), imagPart_.data()};
  Accelerate::vDSP_fft_zrip(fft_, &split, 1, kLog2FFTSize, Accelerate::kFFTDirection_Forward);
  std::array<float, kHalfSize> decibels{};
  // The transform stores the Nyquist term in the imaginary part of bin 0, so entry 0 mixes two
  // values. At 48000 Hz and 512 samples the lowest band starts at bin 1 and does not read it.
  for (std::size_t k = 0; k < kHalfSize; ++k) {
    magnitudesBuffer_[k] = std::sqrt(realPart_[k] * realPart_[k] + imagPart_[k] * imagPart_[k]);
    decibels[k] = magnitudesBuffer_[k] == 0.0F ? -std::numeric_limits<float>::infinity()
                                               : 20.0F * std::log10(magnitudesBuffer_[k] / kReferenceMagnitude);
  }

  const auto bands = numberOfBands();
  std::vector<double> levels;
  levels.reserve(static_cast<std::size_t>(bands));
  for (const auto& [first, last] : bandBins(sampleRate_, bands)) {
    float value = -std::numeric_limits<float>::infinity();
    if (last >= first && first >= 0) {
      float sum = 0.0F;
      // Decibels are averaged, not energies, so a single bin of magnitude zero pulls the whole
      // band down to silence.
      for (auto k = first; k <= last; ++k) sum += decibels[static_cast<std::size_t>(k)];
      value = sum / static_cast<float>(last - first + 1);
    }
    // -60 dB and below is silence, 0 dB and above full; NaN cannot occur
    // (the sum of minus infinities stays minus infinity).
    levels.push_back(static_cast<double>(std::clamp((value + 60.0F) / 60.0F, 0.0F, 1.0F)));
  }
  return levels;
}

}  // namespace tolvane::MediaAndDictation
