// The event values are header-only; this unit keeps the target a library.
#include "AppKit/NSEvent.hpp"
