/*
 * Hands out further containers and super encoders built from this same object, so an encoding that
 * cannot succeed keeps its value, path and message until `fail` throws them.
 */
#include "TolvaneKit/Coding/InvalidEncodingContainer.hpp"

namespace tolvane {

KeyedEncodingContainer InvalidEncodingContainer::container() {
  return KeyedEncodingContainer(std::in_place_type<InvalidEncodingContainer>, *this);
}

UnkeyedEncodingContainer InvalidEncodingContainer::unkeyedContainer() {
  return UnkeyedEncodingContainer(std::in_place_type<InvalidEncodingContainer>, *this);
}

SuperEncoder InvalidEncodingContainer::superEncoder() {
  return SuperEncoder(std::in_place_type<InvalidEncodingContainer>, *this);
}

// Never returns normally; the null means no underlying error.
void InvalidEncodingContainer::fail() const {
  throw EncodingError::invalidValue(value_, valueDescription_, {codingPath_, message_, nullptr});
}

}  // namespace tolvane
