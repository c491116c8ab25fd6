#pragma once

#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace tolvane {

// The application's handler table: the placeholders of every method
// (`RequestHandlersProvider`), with each subsystem's handlers in their
// slots as the subsystems provide them.
struct ApplicationRequestHandlersProvider {
  static RequestHandlerSlots requestHandlerSlots();
};

// The program's registry, built from it once and never changed.
const RequestHandlerTable& applicationRequestHandlers();

}  // namespace tolvane
