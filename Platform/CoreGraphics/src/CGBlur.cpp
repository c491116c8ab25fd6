#include "CoreGraphics/CGBlur.hpp"

#include <pixman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "CoreGraphics/CGImage.hpp"

namespace CoreGraphics {

namespace {

// Our bytes are R, G, B, A in memory: pixman names formats by the 32-bit
// word, whose lowest byte comes first on this machine.
static_assert(std::endian::native == std::endian::little, "the pixel format below assumes little-endian words");
constexpr pixman_format_code_t kBlurFormat = PIXMAN_a8b8g8r8;

struct BlurImageDeleter {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using BlurImage = std::unique_ptr<pixman_image_t, BlurImageDeleter>;

BlurImage blurImageOver(std::vector<std::uint8_t>& pixels, std::int64_t width, std::int64_t height) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): pixman's rows are 32-bit words.
  auto* bits = reinterpret_cast<std::uint32_t*>(pixels.data());
  return BlurImage(pixman_image_create_bits(kBlurFormat, static_cast<int>(width), static_cast<int>(height), bits,
                                            static_cast<int>(width * 4)));
}

// One pass's parameters: a (2r + 1) × 1 or 1 × (2r + 1) table of sampled
// Gaussian weights, whose fixed-point sum is exactly one (the rounding's
// rest goes to the centre tap) so that a flat area keeps its value.
std::vector<pixman_fixed_t> blurPassParameters(double sigma, std::int64_t radius, bool horizontal) {
  auto taps = 2 * radius + 1;
  std::vector<double> weights(static_cast<std::size_t>(taps));
  double sum = 0;
  for (std::int64_t i = 0; i < taps; ++i) {
    auto x = static_cast<double>(i - radius);
    weights[static_cast<std::size_t>(i)] = std::exp(-(x * x) / (2 * sigma * sigma));
    sum += weights[static_cast<std::size_t>(i)];
  }
  std::vector<pixman_fixed_t> parameters;
  parameters.reserve(static_cast<std::size_t>(taps) + 5);
  parameters.push_back(pixman_int_to_fixed(horizontal ? taps : 1));
  parameters.push_back(pixman_int_to_fixed(horizontal ? 1 : taps));
  parameters.push_back(pixman_int_to_fixed(0));
  parameters.push_back(pixman_int_to_fixed(0));
  std::vector<pixman_fixed_t> table;
  pixman_fixed_t total = 0;
  for (auto weight : weights) {
    table.push_back(pixman_double_to_fixed(weight / sum));
    total += table.back();
  }
  table[static_cast<std::size_t>(radius)] += pixman_fixed_1 - total;
  if (horizontal) {
    parameters.insert(parameters.end(), table.begin(), table.end());
    parameters.push_back(pixman_fixed_1);
  } else {
    parameters.push_back(pixman_fixed_1);
    parameters.insert(parameters.end(), table.begin(), table.end());
  }
  return parameters;
}

bool validBlurSide(std::int64_t side) { return side >= 1 && side <= kMaximumBitmapSide; }

}  // namespace

std::vector<std::uint8_t> gaussianBlur(const std::vector<std::uint8_t>& pixels, std::int64_t width, std::int64_t height,
                                       double sigma, CGBlurEdge edge, std::int64_t outX, std::int64_t outY,
                                       std::int64_t outWidth, std::int64_t outHeight) {
  if (!validBlurSide(width) || !validBlurSide(height) || !validBlurSide(outWidth) || !validBlurSide(outHeight)) {
    return {};
  }
  if (!std::isfinite(sigma) || sigma <= 0) return {};
  if (pixels.size() != static_cast<std::size_t>(width * height * 4)) return {};
  if (std::abs(outX) > kMaximumBitmapSide || std::abs(outY) > kMaximumBitmapSide) return {};
  auto radius = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(3 * sigma)), 1, kMaximumBlurRadius);

  // Two passes of one dimension each: pixman's separable filter forms the
  // whole width × height matrix per pixel, one line is far cheaper.
  auto source = pixels;
  auto sourceImage = blurImageOver(source, width, height);
  auto middleHeight = outHeight + 2 * radius;
  std::vector<std::uint8_t> middle(static_cast<std::size_t>(outWidth * middleHeight * 4));
  auto middleImage = blurImageOver(middle, outWidth, middleHeight);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth * outHeight * 4));
  auto outImage = blurImageOver(out, outWidth, outHeight);
  if (!sourceImage || !middleImage || !outImage) return {};

  auto repeat = edge == CGBlurEdge::clamp ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE;
  pixman_image_set_repeat(sourceImage.get(), repeat);
  auto horizontal = blurPassParameters(sigma, radius, true);
  if (!pixman_image_set_filter(sourceImage.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, horizontal.data(),
                               static_cast<int>(horizontal.size()))) {
    return {};
  }
  pixman_image_composite32(PIXMAN_OP_SRC, sourceImage.get(), nullptr, middleImage.get(), static_cast<int>(outX),
                           static_cast<int>(outY - radius), 0, 0, 0, 0, static_cast<int>(outWidth),
                           static_cast<int>(middleHeight));

  // The middle rows beyond the source were read as `edge` says already.
  auto vertical = blurPassParameters(sigma, radius, false);
  pixman_image_set_repeat(middleImage.get(), PIXMAN_REPEAT_PAD);
  if (!pixman_image_set_filter(middleImage.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, vertical.data(),
                               static_cast<int>(vertical.size()))) {
    return {};
  }
  pixman_image_composite32(PIXMAN_OP_SRC, middleImage.get(), nullptr, outImage.get(), 0, static_cast<int>(radius), 0, 0,
                           0, 0, static_cast<int>(outWidth), static_cast<int>(outHeight));
  return out;
}

}  // namespace CoreGraphics
