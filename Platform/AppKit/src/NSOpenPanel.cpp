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

std::shared_ptr<OpenPanelPresenter> NSOpenPanel::presenter() { return installedOpenPanelPresenter(); }

FilePanelAnswer OpenPanelPresenter::answer(const NSOpenPanel& panel, const std::shared_ptr<NSWindow>& sheetWindow) {
  auto chosen = present(panel, sheetWindow);
  if (!chosen) return {};
  return {NSModalResponseOK, std::move(*chosen)};
}

NSModalResponse NSOpenPanel::runModal() {
  Dispatch::preconditionMainThread("NSOpenPanel");
  auto presenter = installedOpenPanelPresenter();
  if (!presenter) Foundation::fatalError("open panel shown without an answer");
  auto answer = presenter->answer(*this, nullptr);
  urls_ = std::move(answer.urls);
  return answer.response;
}

void NSOpenPanel::beginSheetModalForWindow(const std::shared_ptr<NSWindow>& window,
                                           std::function<void(NSModalResponse)> handler) {
  Dispatch::preconditionMainThread("NSOpenPanel");
  auto presenter = installedOpenPanelPresenter();
  if (!presenter) Foundation::fatalError("open panel shown without an answer");
  auto answer = presenter->answer(*this, window);
  urls_ = std::move(answer.urls);
  Dispatch::DispatchQueue::main().async(
      [handler = std::move(handler), response = answer.response] { handler(response); });
}

}  // namespace AppKit
