/*
 * Writes the ids of a hotkey map as one transcript line and keeps the map for tests to look into.
 */
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+GlobalHotkeys.hpp"

#include <string>
#include <utility>
#include <vector>

#include "RecordingText.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/HotkeysSteps.hpp"

namespace tolvane::testing {

void RecordingHotkeys::setUp(Map hotkeys) {
  std::vector<std::string> ids;
  // Only the ids go into the line; the hotkeys are reached through `lastHotkeys`.
  for (const auto& [id, hotkey] : hotkeys) ids.push_back(id);
  transcript_->record(HotkeysSteps::kSetUp.call("[" + recordedList(ids) + "]"));
  // Moved last, as the ids are read from the map above. A later set-up replaces this map.
  lastHotkeys = std::move(hotkeys);
}

}  // namespace tolvane::testing
