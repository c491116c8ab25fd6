#pragma once

#include <string_view>
#include <vector>

#include "AppKit/PrivateApi.hpp"

namespace SimulatedDesktop::testing {

// The private-interface switches of a test (`DesktopFixture::privateApi()`):
// the framework's private classes, methods, keys and functions
// (`AppKit::PrivateApi`) are all present when a test starts; a test
// switches off those its system should lack. The fixture restores them,
// undoes every exchange and rearms the once-only installers before and
// after each test. Test thread only.
class PrivateApiControls {
 public:
  // Switches `entry` ("NSThemeFrame", "-[NSThemeFrame _updateButtons]",
  // "NSPopoverFrame.anchorSize", "CGEventCreateFromData") off or on again;
  // an unknown name stops the test.
  void switchOff(std::string_view entry) { AppKit::PrivateApi::shared().setPresent(entry, false); }
  void switchOn(std::string_view entry) { AppKit::PrivateApi::shared().setPresent(entry, true); }
  // Switches every entry off: a system with none of them.
  void switchOffAll() {
    for (const auto& entry : AppKit::PrivateApi::shared().entries()) switchOff(entry);
  }
  bool isPresent(std::string_view entry) const { return AppKit::PrivateApi::shared().isPresent(entry); }
  // The exchanges made during the test, in order.
  std::vector<AppKit::PrivateApiExchange> exchanges() const { return AppKit::PrivateApi::shared().exchanges(); }
};

}  // namespace SimulatedDesktop::testing
