#pragma once

#include <string>

#include "CoreFoundation/CFObject.hpp"
#include "CoreFoundation/PropertyList.hpp"

namespace CoreFoundation {

// A text with attributes, as far as the system passes it on unchanged: the
// text and one attribute dictionary for the whole of it.
struct AttributedText {
  std::string string;
  PropertyList::Dictionary attributes;
  bool operator==(const AttributedText&) const = default;
};

// The platform's attributed string object.
using CFAttributedString = CFValueObject<AttributedText, kCFAttributedStringTypeID>;

// Returns a new attributed string object holding `text`.
PropertyList CFAttributedStringCreate(AttributedText text);

}  // namespace CoreFoundation
