#include "TolvaneDesktopApp/Records/WindowManagement+Bounds.hpp"

#include <string>

namespace tolvane::WindowManagement {

namespace {
constexpr const char* kFullscreen = "fullscreen";
}  // namespace

void encode(Encoder& encoder, const Bounds& bounds) {
  if (const auto* rect = std::get_if<Bounds::Rect>(&bounds.value)) {
    coding::encodeValue(encoder, *rect);
  } else {
    encoder.singleValueContainer().encode(std::string_view(kFullscreen));
  }
}

Bounds decode(Decoder& decoder, Tag<Bounds>) {
  try {
    return Bounds{coding::decodeValue(decoder, Tag<Bounds::Rect>{})};
  } catch (const DecodingError&) {
  }
  auto& single = decoder.singleValueContainer();
  std::string text = single.decode(Tag<std::string>{});
  if (text != kFullscreen) throw dataCorruptedError(single, "Invalid bounds value");
  return Bounds{Bounds::Fullscreen{}};
}

}  // namespace tolvane::WindowManagement
