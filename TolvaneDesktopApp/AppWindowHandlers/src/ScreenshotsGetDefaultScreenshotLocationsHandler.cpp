#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowCaptureOverlayHandlers.hpp"
#include "TolvaneFoundation/Defaults.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

// The "location" of a defaults domain, a leading "~" expanded; none when
// absent or empty.
std::optional<std::string> screenshotLocationOf(std::string_view domain, const std::string& home) {
  auto storage = Foundation::NSUserDefaults::suite(domain, domain);
  if (!storage) return std::nullopt;
  auto location = Defaults(storage).value(Defaults::Key<std::string>("location"));
  if (!location || location->empty()) return std::nullopt;
  if (location->front() == '~' && (location->size() == 1 || (*location)[1] == '/')) {
    return home + location->substr(1);
  }
  return location;
}

// Whether anything is at `path` (a link counts as what it names).
bool screenshotLocationExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

ScreenshotsGetDefaultScreenshotLocationsHandler::Output ScreenshotsGetDefaultScreenshotLocationsHandler::locations() {
  auto home = services().homeDirectory();
  std::vector<std::string> listed;
  listed.push_back(screenshotLocationOf(kScreenCaptureDomain, home).value_or(home + "/Desktop"));
  for (auto domain : {kCleanShotDomain, kCleanShotSetappDomain}) {
    auto location = screenshotLocationOf(domain, home);
    if (location && std::find(listed.begin(), listed.end(), *location) == listed.end()) listed.push_back(*location);
  }
  std::erase_if(listed, [](const std::string& path) { return !screenshotLocationExists(path); });
  return listed;
}

Async<ScreenshotsGetDefaultScreenshotLocationsHandler::Output> ScreenshotsGetDefaultScreenshotLocationsHandler::handle(
    IPCComponent /*source*/) {
  co_return locations();
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceWindowCaptureOverlayHandlers(RequestHandlerSlots& slots) {
  namespace H = AppWindowHandlers;
  return slots.replace<H::TolvaneShowWindowCaptureOverlayHandler>()
      .replace<H::ScreenshotsGetDefaultScreenshotLocationsHandler>();
}

}  // namespace tolvane
