#include "TolvaneMacOSAccessibility/Worker.hpp"
