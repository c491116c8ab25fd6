#pragma once

// The accessibility helper as a process, for the tests that spawn it: its
// bundle-shaped folder and one spawned helper (the shared
// `SimulatedDesktopTesting/HelperProgram.hpp`).

#include "SimulatedDesktopTesting/HelperProgram.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"

namespace tolvane::MacOSAccessibility::testing {

namespace fs = std::filesystem;
constexpr auto kBound = SimulatedDesktop::testing::kHelperBound;

// A bundle-shaped folder whose main program is this test executable and
// whose accessibility service is the built helper.
class TestBundle : public SimulatedDesktop::testing::ServiceBundle {
 public:
  TestBundle()
      : ServiceBundle("accessibility", tolvane::XPC::serviceName("accessibility").rawValue(),
                      TOLVANE_ACCESSIBILITY_PROGRAM) {}
};

using Helper = SimulatedDesktop::testing::HelperProgram;

}  // namespace tolvane::MacOSAccessibility::testing
