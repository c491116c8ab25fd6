#pragma once

// What a quick press of the Hyper key does on its own: the Hyper key
// subsystem's own type.
#include "TolvaneHyperKey/HyperKey+Types.hpp"
