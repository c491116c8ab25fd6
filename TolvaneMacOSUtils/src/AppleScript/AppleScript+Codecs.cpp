#include "TolvaneMacOSUtils/AppleScript/AppleScript+Codecs.hpp"

#include <cmath>
#include <limits>

#include "TolvaneMacOSUtils/AppleScript/AppleScript+Error.hpp"

namespace tolvane::AppleScript {

Descriptor Codec<bool>::serializeForAppleScript(bool value) { return Descriptor::descriptorWithBoolean(value); }

std::optional<bool> Codec<bool>::deserializeFromAppleScript(const Descriptor& descriptor) {
  return descriptor.booleanValue();
}

Descriptor Codec<std::int64_t>::serializeForAppleScript(std::int64_t value) {
  // Refused, never narrowed: a wrapped number would reach the script as
  // another value.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    throw Error::invalidArgument();
  }
  return Descriptor::descriptorWithInt32(static_cast<std::int32_t>(value));
}

std::optional<std::int64_t> Codec<std::int64_t>::deserializeFromAppleScript(const Descriptor& descriptor) {
  return static_cast<std::int64_t>(descriptor.int32Value());
}

Descriptor Codec<std::int32_t>::serializeForAppleScript(std::int32_t value) {
  return Descriptor::descriptorWithInt32(value);
}

std::optional<std::int32_t> Codec<std::int32_t>::deserializeFromAppleScript(const Descriptor& descriptor) {
  return descriptor.int32Value();
}

Descriptor Codec<float>::serializeForAppleScript(float value) {
  return Descriptor::descriptorWithDouble(static_cast<double>(value));
}

std::optional<float> Codec<float>::deserializeFromAppleScript(const Descriptor& descriptor) {
  double value = descriptor.doubleValue();
  // Checked before the conversion: a finite double past the float range
  // has no float to round to.
  if (std::isfinite(value) && std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::nullopt;
  }
  return static_cast<float>(value);
}

Descriptor Codec<double>::serializeForAppleScript(double value) { return Descriptor::descriptorWithDouble(value); }

std::optional<double> Codec<double>::deserializeFromAppleScript(const Descriptor& descriptor) {
  return descriptor.doubleValue();
}

Descriptor Codec<std::string>::serializeForAppleScript(const std::string& value) {
  return Descriptor::descriptorWithString(value);
}

std::optional<std::string> Codec<std::string>::deserializeFromAppleScript(const Descriptor& descriptor) {
  return descriptor.stringValue();
}

Descriptor Codec<Foundation::URL>::serializeForAppleScript(const Foundation::URL& value) {
  return Descriptor::descriptorWithFileURL(value);
}

std::optional<Foundation::URL> Codec<Foundation::URL>::deserializeFromAppleScript(const Descriptor& descriptor) {
  return descriptor.fileURLValue();
}

Descriptor Codec<Foundation::Date>::serializeForAppleScript(const Foundation::Date& value) {
  return Descriptor::descriptorWithDate(value);
}

std::optional<Foundation::Date> Codec<Foundation::Date>::deserializeFromAppleScript(const Descriptor& descriptor) {
  return descriptor.dateValue();
}

}  // namespace tolvane::AppleScript
