#include "Accelerate/vDSP.hpp"

#include <fftw3.h>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <vector>

namespace Accelerate {

namespace {

// FFTW's planner and plan destruction are not thread-safe: every plan is
// made and destroyed under this lock. Never destroyed, so a pool thread that
// drops a set-up while the process exits still finds it.
std::mutex& plannerMutex() {
  static auto* mutex = new std::mutex;  // NOLINT(cppcoreguidelines-owning-memory)
  return *mutex;
}

constexpr vDSP_Length kLargestLog2n = 20;

}  // namespace

class FFTSetupObject {
 public:
  explicit FFTSetupObject(vDSP_Length log2n) : log2n_(log2n) {}
  ~FFTSetupObject() {
    std::lock_guard lock(plannerMutex());
    for (auto& [size, plan] : plans_) fftwf_destroy_plan(plan.plan);
    for (auto& [size, plan] : plans_) {
      fftwf_free(plan.input);
      fftwf_free(plan.output);
    }
  }
  FFTSetupObject(const FFTSetupObject&) = delete;
  FFTSetupObject& operator=(const FFTSetupObject&) = delete;

  vDSP_Length log2n() const { return log2n_; }

  // One size's plan with its aligned buffers.
  struct Plan {
    fftwf_plan plan = nullptr;
    float* input = nullptr;
    fftwf_complex* output = nullptr;
  };

  // Returns the plan of 2^log2n points, made on first use; none when FFTW
  // cannot make it.
  Plan* plan(vDSP_Length log2n) {
    auto found = plans_.find(log2n);
    if (found != plans_.end()) return &found->second;
    const auto n = std::size_t{1} << log2n;
    std::lock_guard lock(plannerMutex());
    Plan made;
    made.input = fftwf_alloc_real(n);
    made.output = fftwf_alloc_complex(n / 2 + 1);
    if (made.input == nullptr || made.output == nullptr) {
      fftwf_free(made.input);
      fftwf_free(made.output);
      return nullptr;
    }
    made.plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), made.input, made.output, FFTW_ESTIMATE);
    if (made.plan == nullptr) {
      fftwf_free(made.input);
      fftwf_free(made.output);
      return nullptr;
    }
    return &plans_.emplace(log2n, made).first->second;
  }

 private:
  vDSP_Length log2n_;
  std::map<vDSP_Length, Plan> plans_;
};

FFTSetup vDSP_create_fftsetup(vDSP_Length log2n, FFTRadix radix) {
  if (radix != kFFTRadix2 || log2n > kLargestLog2n || log2n < 1) return nullptr;
  return std::make_shared<FFTSetupObject>(log2n);
}

void vDSP_fft_zrip(const FFTSetup& setup, const DSPSplitComplex* data, vDSP_Stride stride, vDSP_Length log2n,
                   FFTDirection direction) {
  if (!setup || data == nullptr || stride != 1 || direction != kFFTDirection_Forward || log2n < 1 ||
      log2n > setup->log2n())
    return;
  auto* plan = setup->plan(log2n);
  if (plan == nullptr) return;
  const auto n = std::size_t{1} << log2n;
  const auto half = n / 2;
  for (std::size_t i = 0; i < half; ++i) {
    plan->input[2 * i] = data->realp[i];
    plan->input[2 * i + 1] = data->imagp[i];
  }
  fftwf_execute(plan->plan);
  // The platform's packed layout carries twice the DFT; bin 0 holds DC
  // (real) and Nyquist (imaginary), both real-valued.
  data->realp[0] = 2.0F * plan->output[0][0];
  data->imagp[0] = 2.0F * plan->output[half][0];
  for (std::size_t k = 1; k < half; ++k) {
    data->realp[k] = 2.0F * plan->output[k][0];
    data->imagp[k] = 2.0F * plan->output[k][1];
  }
}

void vDSP_hann_window(float* window, vDSP_Length n, std::int32_t flag) {
  if (window == nullptr || n == 0) return;
  const bool half = (flag & vDSP_HALF_WINDOW) != 0;
  const float scale = (flag & vDSP_HANN_NORM) != 0 ? 0.8165F : 1.0F;
  const auto count = half ? (n + 1) / 2 : n;
  for (vDSP_Length i = 0; i < count; ++i) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    window[i] = scale * static_cast<float>(0.5 * (1.0 - std::cos(phase)));
  }
}

}  // namespace Accelerate
