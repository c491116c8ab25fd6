/*
 * Checks the real FFT against a directly summed DFT, and the Hann window against its formula.
 * Arrays prefilled with sentinel values show which elements a refused transform or a half window
 * leaves alone.
 */
#include "Accelerate/vDSP.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

// The mathematical DFT of `x` at bin k.
std::complex<double> dft(const std::vector<float>& x, std::size_t k) {
  std::complex<double> sum;
  const auto n = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The negative angle is the forward transform's sign; a positive one would flip the imaginary
    // parts compared below.
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k * i) / n;
    sum += static_cast<double>(x[i]) * std::complex<double>(std::cos(angle), std::sin(angle));
  }
  return sum;
}

TEST(vDSPRealFFT, GivesTwiceTheTransformInThePackedLayout) {
  constexpr std::size_t kN = 512;
  std::vector<float> signal(kN);
  for (std::size_t i = 0; i < kN; ++i)
    signal[i] = static_cast<float>(std::sin(0.3 * static_cast<double>(i)) +
                                   0.25 * std::cos(1.7 * static_cast<double>(i)) + 0.1);
  std::vector<float> real(kN / 2);
  std::vector<float> imag(kN / 2);
  for (std::size_t i = 0; i < kN / 2; ++i) {
    real[i] = signal[2 * i];
    imag[i] = signal[2 * i + 1];
  }
  auto setup = Accelerate::vDSP_create_fftsetup(9, Accelerate::kFFTRadix2);
  ASSERT_NE(setup, nullptr);
  Accelerate::DSPSplitComplex split{real.data(), imag.data()};
  Accelerate::vDSP_fft_zrip(setup, &split, 1, 9, Accelerate::kFFTDirection_Forward);

  EXPECT_NEAR(real[0], 2.0 * dft(signal, 0).real(), 1e-2);
  EXPECT_NEAR(imag[0], 2.0 * dft(signal, kN / 2).real(), 1e-2);
  // Bins 1 and 255 are the ends of the ordinary packed range. The others lie by the signal's
  // peaks: 0.3 × 512 / 2π ≈ 24.4 and 1.7 × 512 / 2π ≈ 138.5.
  for (std::size_t k : {std::size_t{1}, std::size_t{24}, std::size_t{139}, std::size_t{255}}) {
    EXPECT_NEAR(real[k], 2.0 * dft(signal, k).real(), 1e-2) << k;
    EXPECT_NEAR(imag[k], 2.0 * dft(signal, k).imag(), 1e-2) << k;
  }
}

TEST(vDSPRealFFT, RefusesWhatItCannotDo) {
  // The radix argument 1 differs from kFFTRadix2, which is 0.
  EXPECT_EQ(Accelerate::vDSP_create_fftsetup(9, 1), nullptr);
  EXPECT_EQ(Accelerate::vDSP_create_fftsetup(21, Accelerate::kFFTRadix2), nullptr);
  EXPECT_NE(Accelerate::vDSP_create_fftsetup(20, Accelerate::kFFTRadix2), nullptr);

  // This set-up covers 16 points, while the call asks for 512; the arrays are sized for 512.
  auto setup = Accelerate::vDSP_create_fftsetup(4, Accelerate::kFFTRadix2);
  std::vector<float> real(256, 1.0F);
  std::vector<float> imag(256, 1.0F);
  Accelerate::DSPSplitComplex split{real.data(), imag.data()};
  // Larger than the set-up: untouched.
  Accelerate::vDSP_fft_zrip(setup, &split, 1, 9, Accelerate::kFFTDirection_Forward);
  EXPECT_EQ(real[0], 1.0F);
  EXPECT_EQ(imag[0], 1.0F);
}

TEST(vDSPHannWindow, IsTheDenormalisedFullWindow) {
  std::vector<float> window(512, -1.0F);
  Accelerate::vDSP_hann_window(window.data(), window.size(), Accelerate::vDSP_HANN_DENORM);
  EXPECT_FLOAT_EQ(window[0], 0.0F);
  EXPECT_FLOAT_EQ(window[128], 0.5F);
  EXPECT_FLOAT_EQ(window[256], 1.0F);
  // The formula divides by n, not n − 1, so the last value is about 0.00004 and not zero.
  EXPECT_NEAR(window[511], 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * 511.0 / 512.0)), 1e-6);

  std::vector<float> half(8, -1.0F);
  // Eight points give (8 + 1) / 2 = 4 written values, indices 0 to 3, so index 4 keeps its −1.
  Accelerate::vDSP_hann_window(half.data(), half.size(), Accelerate::vDSP_HALF_WINDOW);
  EXPECT_GE(half[3], 0.0F);
  EXPECT_EQ(half[4], -1.0F);
}

}  // namespace
