#include "Demo.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "SimulatedDesktop/SimulatedWebContent.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane {

void installWebContent(const SimulatedDesktop::Clocks& clocks, const std::filesystem::path& resourceBundle) {
  SimulatedDesktop::SimulatedWebContent::Options options;
  options.clock = clocks.suspending;
  options.frontendRoot = resourceBundle / "frontend";
  // Date.now() in pages reads the wall clock.
  auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch() - clocks.suspending->now().sinceOrigin);
  options.epochMs = wall.count();
  options.demoPages = true;
  auto content = SimulatedDesktop::SimulatedWebContent::make(std::move(options));
  content->setJournalObserver([](const SimulatedDesktop::PageTraffic& traffic) {
    std::fprintf(stderr, "[page %llu] %s %s%s%s\n", static_cast<unsigned long long>(traffic.page),
                 traffic.toPage ? "->" : "<-", traffic.type.c_str(), traffic.name.empty() ? "" : " ",
                 traffic.name.c_str());
  });
  WebKit::WebContentBackend::install(std::move(content));
}

void watchPermissions() {
  auto report = [] {
    std::vector<bool> held{SystemPermission::accessibility.isGranted(),  SystemPermission::calendars.isGranted(),
                           SystemPermission::reminders.isGranted(),      SystemPermission::camera.isGranted(),
                           SystemPermission::microphone.isGranted(),     SystemPermission::contacts.isGranted(),
                           SystemPermission::location.isGranted(),       SystemPermission::screenCapture.isGranted(),
                           SystemPermission::desktopFolder.isGranted(),  SystemPermission::documentsFolder.isGranted(),
                           SystemPermission::downloadsFolder.isGranted()};
    auto granted = std::count(held.begin(), held.end(), true);
    std::fprintf(stderr, "[desktop] permissions: %td of %zu granted\n", granted, held.size());
  };
  try {
    static auto* subscription =  // NOLINT(cppcoreguidelines-owning-memory): for the whole process
        new std::shared_ptr<CancellableReference>(SystemPermission::TCCBridge::subscribeToAccessChanges(true, report));
    (void)subscription;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[desktop] permission changes are not announced: %s\n", error.what());
  }
}

}  // namespace tolvane
