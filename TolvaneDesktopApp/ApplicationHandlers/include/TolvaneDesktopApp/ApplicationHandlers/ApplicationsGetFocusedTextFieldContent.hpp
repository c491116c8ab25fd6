#pragma once

#include <string>
#include <string_view>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// "applications.getFocusedTextFieldContent": the whole value of the field
// that has the keyboard focus in the application the user worked in,
// through accessibility only.
struct ApplicationsGetFocusedTextFieldContentHandler {
  static constexpr std::string_view method = "applications.getFocusedTextFieldContent";
  using Output = std::string;
  // On no actor: hands over to the capture on the main actor.
  static Async<Output> handle(IPCComponent source);
  // The capture: the selected text's ladder reading "AXValue", without a
  // synthetic copy; an own source window is made key for the read and the
  // earlier key window key again on every way out. Main actor.
  static Async<std::string> getFocusedTextFieldContent(bool preferPreviousFrontmostApp);
};

}  // namespace tolvane
