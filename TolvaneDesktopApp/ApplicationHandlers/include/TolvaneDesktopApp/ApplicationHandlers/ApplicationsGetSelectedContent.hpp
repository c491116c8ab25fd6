#pragma once

#include <string_view>

#include "TolvaneDesktopApp/ApplicationHandlers/SyntheticCopy.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// "applications.getSelectedContent": the selection of the application the
// user worked in with its formatting (plain text, HTML, web custom data),
// always through a synthetic copy, never through accessibility.
struct ApplicationsGetSelectedContentHandler {
  static constexpr std::string_view method = "applications.getSelectedContent";
  using Response = ApplicationHandlers::SelectedContent;
  using Output = Response;
  // On no actor: hands over to the capture on the main actor.
  static Async<Output> handle(IPCComponent source);
  // An own source window copies through its first responder, nothing
  // activated; a source application is brought to the front for one copy
  // and the switch undone whatever the outcome; without one, "Unable to
  // detect frontmost application". Main actor.
  static Async<Response> selectedContentFromClipboard(bool preferPreviousFrontmostApp);
};

}  // namespace tolvane
