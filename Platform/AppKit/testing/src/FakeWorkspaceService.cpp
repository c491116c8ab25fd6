// The fake workspace is header-only; this unit keeps the target a library.
#include "AppKitTesting/FakeWorkspaceService.hpp"
