#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane::PortalWindows {

// Evaluates `script` in `view` and resumes with the failure, or nothing
// when it ran. The engine answers every evaluation once, on the main
// thread. Main actor.
Async<std::optional<Foundation::AnyError>> evaluatePortalScript(std::shared_ptr<WebKit::WKWebView> view,
                                                                std::string script);

}  // namespace tolvane::PortalWindows
