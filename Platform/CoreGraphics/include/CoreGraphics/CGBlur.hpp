#pragma once

#include <cstdint>
#include <vector>

namespace CoreGraphics {

// What a blur reads beyond the edges of its source: transparent pixels, or
// the nearest edge pixel repeated (an image clamped to its extent).
enum class CGBlurEdge : std::uint8_t { transparent, clamp };

// Blurs premultiplied RGBA pixels (rows packed at 4 × width bytes, the top
// row first) with a Gaussian of standard deviation `sigma` pixels, through
// pixman's separable convolution filter (the kernel reaches 3σ, at most
// `kMaximumBlurRadius` pixels, each side). Returns the `outWidth` ×
// `outHeight` pixels whose top-left one is at (`outX`, `outY`) of the
// source's pixel grid (outside the source as `edge` says); nothing when a
// size is below 1 or above 8192, or σ is not a positive finite number.
std::vector<std::uint8_t> gaussianBlur(const std::vector<std::uint8_t>& pixels, std::int64_t width, std::int64_t height,
                                       double sigma, CGBlurEdge edge, std::int64_t outX, std::int64_t outY,
                                       std::int64_t outWidth, std::int64_t outHeight);

// The largest kernel half-width: a larger σ is cut to fit, so a radius
// from a request never makes a kernel longer than 2 × 1024 + 1 taps.
inline constexpr std::int64_t kMaximumBlurRadius = 1024;

}  // namespace CoreGraphics
