#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"

namespace tolvane {

// The program's environment of the focus controller: the continuous clock,
// the installed workspace, screens and accessibility, the accessibility
// helper's client, the backend, the sounds, and this module's window
// models, all on `clock` (none: the process's continuous clock). Main actor
// only.
Focus::Environment makeSystemFocusEnvironment(std::shared_ptr<const Clock> clock = nullptr);

// The bundle identifier of the application bundle at `path`; none for a
// path that is not absolute, longer than a path may be, a link, no folder,
// or a bundle without an identifier.
std::optional<std::string> focusBundleIdentifierAtPath(const std::string& path);

}  // namespace tolvane
