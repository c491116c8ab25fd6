/*
 * Answers file panels from a queue instead of showing them. A test queues answers through the
 * controls, and the presenter records each panel it is asked to show and takes the answer at the
 * front. Open and save panels share that one queue, so answers must be queued in the order in
 * which the panels will appear.
 */
#include "SimulatedDesktopTesting/OpenPanelControls.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace SimulatedDesktop::testing {

AppKit::FilePanelAnswer ScriptedOpenPanelPresenter::next() {
  // A panel without a queued answer marks the test as failed but does not stop it: the caller gets
  // a default answer and carries on.
  if (answers.empty()) {
    ADD_FAILURE() << "file panel shown without an answer";
    return {};
  }
  auto answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

std::optional<std::vector<Foundation::URL>> ScriptedOpenPanelPresenter::present(
    const AppKit::NSOpenPanel& panel, const std::shared_ptr<AppKit::NSWindow>& sheetWindow) {
  auto given = answer(panel, sheetWindow);
  // A response other than OK drops the URLs and gives nullopt, so a cancelled panel differs from
  // an OK with an empty list.
  if (given.response != AppKit::NSModalResponseOK) return std::nullopt;
  return std::move(given.urls);
}

AppKit::FilePanelAnswer ScriptedOpenPanelPresenter::answer(const AppKit::NSOpenPanel& panel,
                                                           const std::shared_ptr<AppKit::NSWindow>& sheetWindow) {
  // Recording comes before the answer is taken, so even a panel that finds the queue empty can be
  // seen in shown.
  shown.push_back(ShownOpenPanel{panel.canChooseFiles, panel.canChooseDirectories, panel.canCreateDirectories,
                                 panel.allowsMultipleSelection, panel.showsHiddenFiles, panel.isExtensionHidden,
                                 panel.allowedContentTypes, sheetWindow != nullptr, panel.title, panel.prompt,
                                 sheetWindow});
  return next();
}

AppKit::FilePanelAnswer ScriptedOpenPanelPresenter::answerSave(const AppKit::NSSavePanel& panel,
                                                               const std::shared_ptr<AppKit::NSWindow>& sheetWindow) {
  shownSaves.push_back(ShownSavePanel{panel.title, panel.prompt, panel.message, panel.nameFieldStringValue,
                                      panel.directoryURL, sheetWindow});
  return next();
}

void OpenPanelControls::choose(const std::vector<std::string>& paths) { respond(AppKit::NSModalResponseOK, paths); }

void OpenPanelControls::cancel() { respond(AppKit::NSModalResponseCancel); }

void OpenPanelControls::respond(AppKit::NSModalResponse response, const std::vector<std::string>& paths) {
  std::vector<Foundation::URL> urls;
  urls.reserve(paths.size());
  for (const auto& path : paths) urls.push_back(Foundation::URL::fileURL(path));
  presenter_->answers.push_back(AppKit::FilePanelAnswer{response, std::move(urls)});
}

}  // namespace SimulatedDesktop::testing
