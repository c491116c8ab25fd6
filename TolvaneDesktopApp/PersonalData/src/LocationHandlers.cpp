/*
 * Puts the two location handlers into the given slots and returns the last replacement's result
 * for chaining.
 */
#include "TolvaneDesktopApp/PersonalData/LocationHandlers.hpp"

namespace tolvane::PersonalData {

RequestHandlerSlots& replaceLocationHandlers(RequestHandlerSlots& slots) {
  return slots.replace<LocationGetCurrentLocationHandler>().replace<LocationResolvePlaceHandler>();
}

}  // namespace tolvane::PersonalData
