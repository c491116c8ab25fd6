#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::ApplicationHandlers {

ApplicationsQuitAllHandler::App decode(Decoder& decoder, Tag<ApplicationsQuitAllHandler::App>) {
  auto container = decoder.container();
  auto type = container.decode<std::string>("type");
  if (type == "tolvaneAppId") return {container.decode<std::string>("value")};
  if (type == "frontmost") return {ApplicationsQuitAllHandler::App::Frontmost{}};
  throw dataCorruptedError("type", container, "Unknown type: " + type);
}

NSWorkspace::BundleIDs ApplicationsQuitAllHandler::quitAllExceptions(const std::vector<App>& excludedApps) {
  MainActor::preconditionIsolated();
  auto exceptions = NSWorkspace::defaultExceptions();
  const auto& workspace = AppKit::NSWorkspace::shared();
  for (const auto& app : excludedApps) {
    std::optional<std::string> identifier;
    if (const auto* path = std::get_if<std::string>(&app.value)) {
      auto url = Foundation::URL::fileURL(*path, path->ends_with('/'));
      if (auto bundle = Foundation::Bundle::at(url.path())) identifier = bundle->bundleIdentifier();
    } else {
      auto frontmost = workspace.frontmostApplication();
      if (!frontmost) frontmost = workspace.menuBarOwningApplication();
      if (frontmost) identifier = frontmost->bundleIdentifier;
    }
    if (identifier) exceptions.insert(NSWorkspace::BundleID(std::move(*identifier)));
  }
  return exceptions;
}

Async<void> ApplicationsQuitAllHandler::handle(Input input, IPCComponent /*source*/) {
  auto task = MainActor::startTask([excluded = input.excludedApps.value_or(std::vector<App>{})]() -> Async<void> {
    NSWorkspace::quitApps(NSWorkspace::QuitAppOptions{NSWorkspace::QuitAppOptions::regularApps},
                          quitAllExceptions(excluded));
    co_return;
  });
  co_await task.value();
}

}  // namespace tolvane::ApplicationHandlers
