#include "SimulatedDesktopTesting/OpenPanelControls.hpp"

#include <gtest/gtest.h>

namespace SimulatedDesktop::testing {

std::optional<std::vector<Foundation::URL>> ScriptedOpenPanelPresenter::present(
    const AppKit::NSOpenPanel& panel, const std::shared_ptr<AppKit::NSWindow>& sheetWindow) {
  shown.push_back(ShownOpenPanel{panel.canChooseFiles, panel.canChooseDirectories, panel.canCreateDirectories,
                                 panel.allowsMultipleSelection, panel.showsHiddenFiles, panel.isExtensionHidden,
                                 panel.allowedContentTypes, sheetWindow != nullptr});
  if (answers.empty()) {
    ADD_FAILURE() << "open panel shown without an answer";
    return std::nullopt;
  }
  auto answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

void OpenPanelControls::choose(const std::vector<std::string>& paths) {
  std::vector<Foundation::URL> urls;
  for (const auto& path : paths) urls.push_back(Foundation::URL::fileURL(path));
  presenter_->answers.emplace_back(std::move(urls));
}

void OpenPanelControls::cancel() { presenter_->answers.emplace_back(std::nullopt); }

}  // namespace SimulatedDesktop::testing
