// The upload of a ten-minute dictation: its recording (19,200,000 bytes of
// 16 kHz mono 16-bit PCM) made a WAV file and then the multipart body of
// the upload, beside one memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Ratios.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/WAVEncoder.hpp"

namespace {

using namespace tolvane::MediaAndDictation;  // NOLINT(google-build-using-namespace): one program

constexpr std::size_t kTenMinutes = std::size_t{600} * 32000;
const std::string kBoundary = "2F8C1E9A-4B3D-4C6E-9F10-123456789ABC";

std::vector<std::uint8_t> recording() {
  std::vector<std::uint8_t> pcm(kTenMinutes);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 131U);
  return pcm;
}

void BM_WAVAndMultipartBody(benchmark::State& state) {
  auto pcm = recording();
  for (auto _ : state) {
    auto wav = encodeWAV(pcm, 16000, 1, 16);
    auto body = multipartBody(wav, kBoundary, std::string("the previous chunk's last words"));
    benchmark::DoNotOptimize(body.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTenMinutes));
}
BENCHMARK(BM_WAVAndMultipartBody)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  auto pcm = recording();
  for (auto _ : state) {
    // A fresh destination per run, as the encoder's output is.
    std::vector<std::uint8_t> copy(pcm.size());
    std::memcpy(copy.data(), pcm.data(), pcm.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTenMinutes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Both sides keep their freed pages: otherwise the allocator hands the
  // two 19 MB blocks of the upload back to the system every run (together
  // they pass its trim threshold) while the baseline's one block stays, and
  // the figure measures page faults, not the work.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"WAV and multipart body of ten minutes", "BM_WAVAndMultipartBody/real_time", "BM_Memcpy/real_time", 2.0}});
}
