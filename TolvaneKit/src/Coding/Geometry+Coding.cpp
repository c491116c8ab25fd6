/*
 * Codes a CGRect as two nested arrays, [[x, y], [width, height]]; unkeyed containers store no
 * names, so both functions must visit the numbers in the same order.
 */
#include "TolvaneKit/Coding/Codable.hpp"

namespace Foundation {

void encode(tolvane::Encoder& encoder, const CGRect& rect) {
  auto container = encoder.unkeyedContainer();
  auto origin = container.nestedUnkeyedContainer();
  origin.encode(rect.origin.x);
  origin.encode(rect.origin.y);
  auto size = container.nestedUnkeyedContainer();
  size.encode(rect.size.width);
  size.encode(rect.size.height);
}

CGRect decode(tolvane::Decoder& decoder, tolvane::Tag<CGRect>) {
  auto container = decoder.unkeyedContainer();
  CGRect rect;
  // Taking a nested container moves `container` to its next element, so the origin must come
  // before the size.
  auto origin = container.nestedUnkeyedContainer();
  rect.origin.x = origin.decode<double>();
  rect.origin.y = origin.decode<double>();
  auto size = container.nestedUnkeyedContainer();
  rect.size.width = size.decode<double>();
  rect.size.height = size.decode<double>();
  return rect;
}

}  // namespace Foundation
