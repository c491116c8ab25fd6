#pragma once

#include "TolvaneMacOSAccessibility/Worker.hpp"

namespace tolvane::MacOSAccessibility {

// The router's handle on snippet injection. It holds nothing: every start
// and cancel goes to the process-wide `SnippetInjectionCoordinator`, so all
// sessions share one queue; its presence records that the session injected
// snippets. Main actor; made on the first start or cancel of a session.
class SnippetInjectionWorker final : public Worker {};

}  // namespace tolvane::MacOSAccessibility
