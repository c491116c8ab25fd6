#pragma once

#include "ApplicationServices/CGEvent.hpp"

namespace ApplicationServices {

// The modifier flags of the state table's held modifier keys
// (`CGEventSourceFlagsState`): each key's device-independent bit and its
// side's device-dependent bit, as a key event carries them. Asks the
// installed event service for each modifier key's state; none without one.
CGEventFlags CGEventSourceFlagsState(CGEventSourceStateID state);

}  // namespace ApplicationServices
