/*
 * Scales the sizes of a transform and hashes transforms by value, so that they can be part of a
 * lookup key.
 */
#include "TolvaneDesktopApp/WebViewImages/IPCImageTransform.hpp"

#include <boost/container_hash/hash.hpp>

namespace tolvane {

IPCImageTransform IPCImageTransform::scaled(const Foundation::Decimal& factor) const {
  // Starting from a copy carries the trim flag over and leaves an absent side absent. The products
  // are not rounded to one fraction digit here.
  IPCImageTransform result = *this;
  if (width) result.width = Foundation::NSDecimalMultiply(*width, factor);
  if (height) result.height = Foundation::NSDecimalMultiply(*height, factor);
  return result;
}

std::size_t hashValue(const Foundation::Decimal& decimal) {
  // The stored digits carry no leading or trailing zeros, so equal values
  // have equal parts.
  std::size_t seed = 0;
  boost::hash_combine(seed, decimal.isNaN());
  boost::hash_combine(seed, decimal.isNegative());
  boost::hash_combine(seed, decimal.digits());
  boost::hash_combine(seed, decimal.exponent());
  return seed;
}

}  // namespace tolvane

std::size_t std::hash<tolvane::IPCImageTransform>::operator()(
    const tolvane::IPCImageTransform& transform) const noexcept {
  std::size_t seed = 0;
  // The added one keeps an absent side apart from a present one whose hash is 0.
  boost::hash_combine(seed, transform.width ? tolvane::hashValue(*transform.width) + 1 : 0);
  boost::hash_combine(seed, transform.height ? tolvane::hashValue(*transform.height) + 1 : 0);
  boost::hash_combine(seed, transform.trimTransparentPadding);
  return seed;
}
