#pragma once

#include <string>
#include <string_view>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// "applications.getSelectedText": the text the user selected in the
// application they worked in, through accessibility or a synthetic copy.
struct ApplicationsGetSelectedTextHandler {
  static constexpr std::string_view method = "applications.getSelectedText";
  using Output = std::string;
  // On no actor: hands over to the capture on the main actor.
  static Async<Output> handle(IPCComponent source);
  // The capture: an own source window copies through its first responder;
  // a source application is read and copied from, brought to the front and
  // retried once; without one the system's focused application, else a
  // copy into the event stream. Main actor.
  static Async<std::string> selectedText(bool preferPreviousFrontmostApp);
};

// Puts the handlers of this module into their slots.
RequestHandlerSlots& replaceApplicationTextHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
