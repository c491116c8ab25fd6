#include "ApplicationServices/CGEventSourceFlags.hpp"

#include "ApplicationServices/EventService.hpp"

namespace ApplicationServices {

CGEventFlags CGEventSourceFlagsState(CGEventSourceStateID state) {
  auto service = installedEventService();
  if (!service) return {};
  std::uint64_t flags = 0;
  for (const auto& modifier : kModifierKeyFlags) {
    if (service->keyState(state, modifier.key)) flags |= modifier.flags;
  }
  return CGEventFlags{flags};
}

}  // namespace ApplicationServices
