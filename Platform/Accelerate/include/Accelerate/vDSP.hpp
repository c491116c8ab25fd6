#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The vector signal library's real FFT and Hann window, in the namespace
// `Accelerate`. Stand-in over FFTW's single-precision transforms.
namespace Accelerate {

using vDSP_Length = std::size_t;     // NOLINT(readability-identifier-naming)
using vDSP_Stride = std::ptrdiff_t;  // NOLINT(readability-identifier-naming)
using FFTRadix = std::int32_t;
using FFTDirection = std::int32_t;

inline constexpr FFTRadix kFFTRadix2 = 0;                 // NOLINT(readability-identifier-naming)
inline constexpr FFTDirection kFFTDirection_Forward = 1;  // NOLINT(readability-identifier-naming)
inline constexpr std::int32_t vDSP_HANN_DENORM = 0;       // NOLINT(readability-identifier-naming)
inline constexpr std::int32_t vDSP_HANN_NORM = 2;         // NOLINT(readability-identifier-naming)
inline constexpr std::int32_t vDSP_HALF_WINDOW = 1;       // NOLINT(readability-identifier-naming)

// Split-complex values: the real parts and the imaginary parts in two
// arrays of one length.
struct DSPSplitComplex {
  float* realp = nullptr;
  float* imagp = nullptr;
};

// The prepared state of transforms up to one size. Its plans are made once,
// under one lock for the whole process (the planner is not thread-safe);
// running a transform needs no lock, but one set-up is used by one thread
// at a time.
class FFTSetupObject;
using FFTSetup = std::shared_ptr<FFTSetupObject>;

// Prepares transforms of up to 2^log2n points; only radix 2 exists. Gives
// none for a radix other than 2 or a size past 2^20.
FFTSetup vDSP_create_fftsetup(vDSP_Length log2n, FFTRadix radix);  // NOLINT(readability-identifier-naming)

// The forward real FFT of 2^log2n real values held packed in `data` (even
// indices in `realp`, odd ones in `imagp`, 2^(log2n-1) each, stride 1
// only), in place, in the platform's packed layout: bin k (1 … n/2-1) in
// `realp[k]`, `imagp[k]`; the DC term in `realp[0]` and the Nyquist term in
// `imagp[0]`; every value twice the mathematical DFT. Only the forward
// direction exists; a size larger than the set-up's, another direction or
// stride leaves `data` unchanged.
void vDSP_fft_zrip(const FFTSetup& setup, const DSPSplitComplex* data, vDSP_Stride stride,  // NOLINT
                   vDSP_Length log2n, FFTDirection direction);

// Fills `window` with n values of the Hann window: the denormalised form
// 0.5 × (1 − cos(2πi / n)), or times 0.8165 with `vDSP_HANN_NORM`; with
// `vDSP_HALF_WINDOW` only the first (n + 1) / 2 values are written.
void vDSP_hann_window(float* window, vDSP_Length n, std::int32_t flag);  // NOLINT(readability-identifier-naming)

}  // namespace Accelerate
