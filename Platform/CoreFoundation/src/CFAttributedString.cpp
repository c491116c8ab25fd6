/*
 * Wraps attributed text in a shared, immutable object that a PropertyList carries as a
 * TypedObject.
 */
#include "CoreFoundation/CFAttributedString.hpp"

#include <memory>
#include <utility>

namespace CoreFoundation {

PropertyList CFAttributedStringCreate(AttributedText text) {
  return TypedObject(std::make_shared<const CFAttributedString>(std::move(text)));
}

}  // namespace CoreFoundation
