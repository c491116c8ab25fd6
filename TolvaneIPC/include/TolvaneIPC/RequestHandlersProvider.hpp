#pragma once

#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace tolvane {

// The application's handler table: the 250 slots of
// `RequestHandlerSlots::notImplemented()`, with each method's handler type
// put in its slot as its subsystem provides it.
struct RequestHandlersProvider {
  static RequestHandlerSlots requestHandlerSlots();
};

// The one registry of the process, built from `RequestHandlersProvider` on
// first use under the language's once-only guard and never changed; both
// request routers (the backend's and each page's) read it.
const RequestHandlerTable& requestHandlers();

}  // namespace tolvane
