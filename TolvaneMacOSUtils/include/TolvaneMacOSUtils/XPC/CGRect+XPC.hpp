#pragma once

#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace Foundation {

// The platform's coding of a rectangle: a list of two lists, the origin
// [x, y] and then the size [width, height].
void encode(tolvane::Encoder& encoder, const CGRect& rect);
CGRect decode(tolvane::Decoder& decoder, tolvane::Tag<CGRect>);

constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<CGRect>) { return {"CoreFoundation", "CGRect"}; }

}  // namespace Foundation
