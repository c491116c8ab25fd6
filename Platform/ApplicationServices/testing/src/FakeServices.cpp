// The doubles are header-only; this source gives the testing library an
// object of its own.
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "ApplicationServicesTesting/FakeWindowListService.hpp"
