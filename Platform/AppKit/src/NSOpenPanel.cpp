#include "AppKit/NSOpenPanel.hpp"

#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// Never destroyed: a panel may be answered while the process exits.
std::shared_ptr<OpenPanelPresenter>& installedOpenPanelPresenter() {
  static Foundation::NoDestructor<std::shared_ptr<OpenPanelPresenter>> presenter;
  return *presenter;
}

}  // namespace

void NSOpenPanel::installPresenter(std::shared_ptr<OpenPanelPresenter> presenter) {
  installedOpenPanelPresenter() = std::move(presenter);
}

NSModalResponse NSOpenPanel::runModal() {
  Dispatch::preconditionMainThread("NSOpenPanel");
  auto presenter = installedOpenPanelPresenter();
  if (!presenter) Foundation::fatalError("open panel shown without an answer");
  auto chosen = presenter->present(*this, nullptr);
  urls_ = chosen.value_or(std::vector<Foundation::URL>{});
  return chosen ? NSModalResponseOK : NSModalResponseCancel;
}

void NSOpenPanel::beginSheetModalForWindow(const std::shared_ptr<NSWindow>& window,
                                           std::function<void(NSModalResponse)> handler) {
  Dispatch::preconditionMainThread("NSOpenPanel");
  auto presenter = installedOpenPanelPresenter();
  if (!presenter) Foundation::fatalError("open panel shown without an answer");
  auto chosen = presenter->present(*this, window);
  urls_ = chosen.value_or(std::vector<Foundation::URL>{});
  auto response = chosen ? NSModalResponseOK : NSModalResponseCancel;
  Dispatch::DispatchQueue::main().async([handler = std::move(handler), response] { handler(response); });
}

}  // namespace AppKit
