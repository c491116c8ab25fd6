#pragma once

// Every placeholder of the neighbouring subsystems, one header per
// subsystem: building a subsystem deletes its placeholder's header and
// source and its line here.

#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Placeholders+Accessibility.hpp"
#include "TolvaneDesktopApp/Neighbours/Placeholders+GlobalHotkeys.hpp"
#include "TolvaneDesktopApp/Neighbours/Placeholders+SystemHandlers.hpp"
