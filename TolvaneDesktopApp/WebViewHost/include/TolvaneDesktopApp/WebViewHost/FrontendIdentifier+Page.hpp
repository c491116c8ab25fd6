#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Foundation/URL.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"

namespace tolvane {

// The page file of a page in the resource bundle's "frontend" folder,
// without its "html" extension ("main-window", "ai-chat-window", ...);
// nothing for `hud` and `quickLook`, which have no page of their own.
std::optional<std::string_view> pageFileName(FrontendIdentifier identifier);

// The title of the windows that host the page ("Main", "AI Chat",
// "Settings", "Theme Studio", "Welcome", "Notes", "Send Feedback"); nothing
// for playground, hud and quickLook.
std::optional<std::string_view> title(FrontendIdentifier identifier);

// The file URL of the page in `resourceBundle`'s "frontend" folder. Asking
// it of hud or quickLook stops the process ("No prod URL for hud"); so does
// a page file the bundle does not hold (a broken installation).
Foundation::URL productionURL(FrontendIdentifier identifier, const std::filesystem::path& resourceBundle);

// The same in the resource bundle of the web view host's services
// (`WebViewHostServices::current()`).
Foundation::URL productionURL(FrontendIdentifier identifier);

}  // namespace tolvane
