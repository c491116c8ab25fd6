#pragma once

#include <optional>

#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Configuration.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The native side of the built-in extensions' settings, applied the same
// way by settings harmonisation at start and by the settings handler at
// each change. Main actor, each in one turn (the notes toggle awaits the
// application object's own work).
namespace tolvane::ExtensionSettingsApplication {

using ExtensionSettings = SettingsGetInternalExtensionSettingsRequestOutput;

// "e:t:applications": the toggler's behaviour when `meta` names one (else
// it stays), then the automatic quitting rules of `meta` (none: every rule
// removed), started first when asked. `enabled` is not read.
void applyApplications(const NeighbourServices& services, const ExtensionSettings& settings, bool startService);
// "e:t:clipboard-history": the clipboard stream on or off.
void applyClipboard(const NeighbourServices& services, const ExtensionSettings& settings);
// "e:t:notes": the notes item in the menu bar, shown only when the
// extension is enabled and `meta` asks for it.
Async<void> applyNotes(const NeighbourServices& services, const ExtensionSettings& settings);
// "e:t:window-management": the Stage Manager flag when `meta` holds it,
// else it stays.
void applyWindowManagement(const NeighbourServices& services, const ExtensionSettings& settings);
// "e:t:snippets": the configuration to expand with, only when the extension
// is enabled and `meta` turns automatic expansion on (true, not absent);
// none means expansion is off. Any thread.
std::optional<SnippetActor::Configuration> snippetExpansionConfiguration(const ExtensionSettings& settings);

}  // namespace tolvane::ExtensionSettingsApplication
