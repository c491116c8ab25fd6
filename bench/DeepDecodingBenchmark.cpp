// Decoding free-form values deep in a document: the same value read at the
// top and inside 250 arrays, as a free-form JSON value (AnyCodableValue) and
// as a setting's value (the user-defaults value). Both read a value by trying
// one kind after another, so each element below costs a few failed reads;
// the aim is that the depth costs at most 2x (the enclosing arrays add 250
// values to the 3,000 read).

#include <benchmark/benchmark.h>

#include <string>

#include "Ratios.hpp"
#include "TolvaneDesktopApp/Records/UserDefaultsRequests.hpp"
#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneIPC/JSON.hpp"

namespace {

constexpr int kDepth = 250;
constexpr int kElements = 3000;

// An array of 3,000 values: empty arrays, or empty arrays, Booleans,
// numbers and texts in turn.
std::string elements(bool mixed) {
  static const char* const kinds[] = {"[]", "true", "1.5", "\"a\""};
  std::string text = "[";
  for (int i = 0; i < kElements; ++i) {
    if (i > 0) text += ',';
    text += mixed ? kinds[i % 4] : kinds[0];
  }
  return text + "]";
}

std::string atDepth(const std::string& value, int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + value + std::string(static_cast<std::size_t>(depth), ']');
}

template <class T>
void decodeText(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = tolvane::JSON::decoder().decode<T>(text);
    benchmark::DoNotOptimize(value);
  }
}

template <class T>
void BM_Top(benchmark::State& state) {
  decodeText<T>(state, atDepth(elements(state.range(0) == 1), 0));
}
template <class T>
void BM_Deep(benchmark::State& state) {
  decodeText<T>(state, atDepth(elements(state.range(0) == 1), kDepth));
}

using Free = tolvane::AnyCodableValue;
using Setting = tolvane::UserDefaultsGetRequestOutput;

// Argument 0: empty arrays; 1: mixed kinds.
BENCHMARK(BM_Top<Free>)->Arg(0)->Arg(1);
BENCHMARK(BM_Deep<Free>)->Arg(0)->Arg(1);
BENCHMARK(BM_Top<Setting>)->Arg(0)->Arg(1);
BENCHMARK(BM_Deep<Setting>)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  using tolvane::bench::Ratio;
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          Ratio{"AnyCodableValue, 3,000 empty arrays, depth 250 / top", "BM_Deep<Free>/0", "BM_Top<Free>/0", 2.0},
          Ratio{"AnyCodableValue, 3,000 mixed values, depth 250 / top", "BM_Deep<Free>/1", "BM_Top<Free>/1", 2.0},
          Ratio{"user-defaults value, 3,000 empty arrays, depth 250 / top", "BM_Deep<Setting>/0", "BM_Top<Setting>/0",
                2.0},
          Ratio{"user-defaults value, 3,000 mixed values, depth 250 / top", "BM_Deep<Setting>/1", "BM_Top<Setting>/1",
                2.0},
      });
}
