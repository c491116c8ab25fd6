#include "ApplicationServices/CGEvent.hpp"

namespace ApplicationServices {

std::int64_t CGEvent::getIntegerValueField(CGEventField field) const {
  auto found = fields_.find(field);
  return found == fields_.end() ? 0 : found->second;
}

void CGEvent::setIntegerValueField(CGEventField field, std::int64_t value) {
  // The platform keeps the key code in a 16-bit field.
  if (field == kCGKeyboardEventKeycode) value = static_cast<std::int64_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  fields_[field] = value;
}

}  // namespace ApplicationServices
