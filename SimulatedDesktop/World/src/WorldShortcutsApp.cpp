/*
 * Plays the scriptable Shortcuts application: it answers property reads, lookups, listings and
 * runs from the shortcuts and folders configured on it. Objects are addressed by kind and position
 * in those lists, and a position past the end gives an empty answer instead of an error. Most
 * calls first write an Apple event to the journal. Reads and runs are also remembered in reads_
 * and runs_, whether or not the object exists.
 */
#include "SimulatedDesktop/WorldShortcutsApp.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

// Creates the application on first use and returns the same object afterwards. Callers that come
// through here also get the queue check, which the application's own methods do not repeat.
WorldShortcutsApp& World::shortcutsApp() {
  checkOnQueue();
  if (!shortcutsApp_) shortcutsApp_ = std::make_unique<WorldShortcutsApp>(*this);
  return *shortcutsApp_;
}

// The key is left out of the journal fields when it is empty, as for "get" and "runWithInput".
void WorldShortcutsApp::journal(std::string_view event, std::string key) {
  std::map<std::string, std::string> fields{{"target", std::string(kBundleIdentifier)}, {"event", std::string(event)}};
  if (!key.empty()) fields.emplace("key", std::move(key));
  World::Access(world_).record(0, journal::kAppleEvent, std::move(fields));
}

ScriptingValue WorldShortcutsApp::property(ScriptingObjectReference object, const std::string& key) {
  journal("getProperty", key);
  // Counted before the lookup, so reads() includes attempts on missing objects and missing keys.
  ++reads_[{object, key}];
  const std::map<std::string, ScriptingValue>* properties = nullptr;
  if (object.kind == ScriptingObjectReference::Kind::shortcut && object.index < shortcuts.size()) {
    properties = &shortcuts[object.index].properties;
  } else if (object.kind == ScriptingObjectReference::Kind::folder && object.index < folders.size()) {
    properties = &folders[object.index].properties;
  }
  // The pointer is still null for the application itself and for an index past the end. Both give
  // the same empty value as a key that is not set.
  if (!properties) return {};
  auto found = properties->find(key);
  return found == properties->end() ? ScriptingValue{} : found->second;
}

// An object can be in its list and still not resolve, because its own flag decides after the range
// check.
bool WorldShortcutsApp::resolves(ScriptingObjectReference object) {
  journal("get");
  switch (object.kind) {
    case ScriptingObjectReference::Kind::application:
      return addressable;
    case ScriptingObjectReference::Kind::shortcut:
      return object.index < shortcuts.size() && shortcuts[object.index].resolves;
    case ScriptingObjectReference::Kind::folder:
      return object.index < folders.size() && folders[object.index].resolves;
  }
  return false;
}

void WorldShortcutsApp::list(std::function<void(std::size_t count)> answer) {
  journal("getElements", "shortcuts");
  // The weak pointer keeps a waiting timer from extending the world's life; if the world is gone,
  // the answer is never called. The count is taken when the timer fires: with two shortcuts at the
  // call and a third added during the delay, the answer is 3.
  timers_.after(listingDelay, [weak = world_.weak_from_this(), answer = std::move(answer)] {
    if (auto world = weak.lock()) answer(world->shortcutsApp().shortcuts.size());
  });
}

std::size_t WorldShortcutsApp::count() {
  journal("count", "shortcuts");
  return shortcuts.size();
}

std::optional<std::size_t> WorldShortcutsApp::shortcutWithID(const std::string& identifier) {
  journal("objectWithID", "shortcuts");
  for (std::size_t i = 0; i < shortcuts.size(); ++i) {
    auto found = shortcuts[i].properties.find("id");
    if (found == shortcuts[i].properties.end()) continue;
    // An identifier stored as something other than text is passed over. With duplicates the first
    // shortcut wins.
    if (const auto* text = std::get_if<std::string>(&found->second); text && *text == identifier) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> WorldShortcutsApp::shortcutWithName(const std::string& name) {
  journal("objectWithName", "shortcuts");
  for (std::size_t i = 0; i < shortcuts.size(); ++i) {
    auto found = shortcuts[i].properties.find("name");
    if (found == shortcuts[i].properties.end()) continue;
    if (const auto* text = std::get_if<std::string>(&found->second); text && *text == name) return i;
  }
  return std::nullopt;
}

// Unlike the lookups above, this leaves no journal entry.
bool WorldShortcutsApp::respondsToRun(std::size_t shortcut) {
  return shortcut < shortcuts.size() && shortcuts[shortcut].runnable;
}

std::variant<std::monostate, std::string, std::vector<std::uint8_t>> WorldShortcutsApp::run(
    std::size_t shortcut, std::optional<std::string> input) {
  journal("runWithInput");
  // Recorded before the range check, so runs of a missing shortcut count too. Only the input's
  // size is kept: an empty text is recorded as 0, no input as an empty optional.
  runs_.emplace_back(shortcut, input ? std::optional<std::size_t>(input->size()) : std::nullopt);
  if (shortcut >= shortcuts.size()) return {};
  return shortcuts[shortcut].reply;
}

std::size_t WorldShortcutsApp::reads(ScriptingObjectReference object, const std::string& key) const {
  auto found = reads_.find({object, key});
  return found == reads_.end() ? 0 : found->second;
}

}  // namespace SimulatedDesktop
