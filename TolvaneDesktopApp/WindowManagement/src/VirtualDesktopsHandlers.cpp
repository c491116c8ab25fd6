#include "TolvaneDesktopApp/WindowManagement/VirtualDesktopsHandlers.hpp"

#include <algorithm>
#include <utility>

#include "TolvaneDesktopApp/WindowManagement/WindowManagement.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "WindowManagement+MainActor.hpp"

namespace tolvane {

using MacOSUI::Display;

namespace VirtualDesktops {

std::vector<Display::Space> switchableSpaces(const std::vector<Display::Space>& spaces) {
  std::vector<Display::Space> switchable;
  std::copy_if(spaces.begin(), spaces.end(), std::back_inserter(switchable), [](const Display::Space& space) {
    return space.type == Display::SpaceType::user || space.type == Display::SpaceType::fullscreen;
  });
  return switchable;
}

std::vector<VirtualDesktopOutput> virtualDesktops() {
  MainActor::preconditionIsolated();
  auto display = Display::current();
  if (!display) return {};
  Foundation::CGRect frame;
  if (auto screen = display->currentSpace.screen()) frame = WindowManagement::visibleFrame(*screen);
  std::vector<VirtualDesktopOutput> desktops;
  std::int64_t index = 0;
  for (const auto& space : switchableSpaces(display->spaces)) {
    desktops.push_back(
        VirtualDesktopOutput{std::to_string(space.id), ++index, std::nullopt, "", frame.width(), frame.height()});
  }
  return desktops;
}

std::optional<VirtualDesktopOutput> virtualDesktop(std::int64_t index) {
  auto desktops = virtualDesktops();
  if (index < 1 || index > static_cast<std::int64_t>(desktops.size())) return std::nullopt;
  return desktops[static_cast<std::size_t>(index - 1)];
}

std::optional<std::int64_t> activeIndex() {
  MainActor::preconditionIsolated();
  auto display = Display::current();
  if (!display) return std::nullopt;
  auto spaces = switchableSpaces(display->spaces);
  auto found = std::find(spaces.begin(), spaces.end(), display->currentSpace);
  if (found == spaces.end()) return std::nullopt;
  return static_cast<std::int64_t>(found - spaces.begin()) + 1;
}

void switchVirtualDesktop(std::int64_t index, bool animated) {
  MainActor::preconditionIsolated();
  if (index < 1) return;
  auto display = Display::current();
  if (!display) return;
  auto spaces = switchableSpaces(display->spaces);
  if (index > static_cast<std::int64_t>(spaces.size())) return;
  auto found = std::find(spaces.begin(), spaces.end(), display->currentSpace);
  if (found == spaces.end()) return;
  auto offset = (index - 1) - static_cast<std::int64_t>(found - spaces.begin());
  if (offset == 0) return;
  display->setCurrentSpace(offset, animated);
}

}  // namespace VirtualDesktops

Async<VirtualDesktopsGetAllHandler::Output> VirtualDesktopsGetAllHandler::handle(IPCComponent /*source*/) {
  co_return co_await WindowManagement::onMainActor([] { return VirtualDesktops::virtualDesktops(); });
}

Async<VirtualDesktopsGetByIndexHandler::Output> VirtualDesktopsGetByIndexHandler::handle(Input input,
                                                                                         IPCComponent /*source*/) {
  co_return co_await WindowManagement::onMainActor(
      [index = input.index] { return VirtualDesktops::virtualDesktop(index); });
}

Async<VirtualDesktopsGetActiveIndexHandler::Output> VirtualDesktopsGetActiveIndexHandler::handle(
    IPCComponent /*source*/) {
  co_return co_await WindowManagement::onMainActor([] { return VirtualDesktops::activeIndex(); });
}

Async<void> VirtualDesktopsSwitchHandler::handle(Input input, IPCComponent /*source*/) {
  co_await WindowManagement::onMainActor(
      [input] { VirtualDesktops::switchVirtualDesktop(input.index, input.animated.value_or(true)); });
}

RequestHandlerSlots& replaceVirtualDesktopsHandlers(RequestHandlerSlots& slots) {
  return slots.replace<VirtualDesktopsGetAllHandler>()
      .replace<VirtualDesktopsGetByIndexHandler>()
      .replace<VirtualDesktopsGetActiveIndexHandler>()
      .replace<VirtualDesktopsSwitchHandler>();
}

}  // namespace tolvane
