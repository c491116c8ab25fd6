#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "SimulatedDesktop/WorldTimers.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace SimulatedDesktop {

class World;

// An icon property: its PNG encoding, missing for an image that cannot be
// encoded.
struct ScriptingIcon {
  std::optional<std::vector<std::uint8_t>> png;
  bool operator==(const ScriptingIcon&) const = default;
};
// A reference to one of the application's folders (by index).
struct ScriptingFolderReference {
  std::size_t folder = 0;
  bool operator==(const ScriptingFolderReference&) const = default;
};
// A property value of a scripting object: nothing, text, a number, an icon
// or a folder.
using ScriptingValue = std::variant<std::monostate, std::string, double, ScriptingIcon, ScriptingFolderReference>;

// One folder of the simulated Shortcuts application: its properties by key
// ("id", "name") and whether a reference to it resolves.
struct SimulatedShortcutFolder {
  std::map<std::string, ScriptingValue> properties;
  bool resolves = true;
};

// One shortcut: its properties by key ("id", "name", "acceptsInput",
// "folder", "icon"), whether a reference resolves, whether it answers
// `runWithInput:`, and what a run replies (nothing, text or data).
struct SimulatedShortcut {
  std::map<std::string, ScriptingValue> properties;
  bool resolves = true;
  bool runnable = true;
  std::variant<std::monostate, std::string, std::vector<std::uint8_t>> reply;
};

// Which object of the application a call addresses.
struct ScriptingObjectReference {
  enum class Kind : std::uint8_t { application, shortcut, folder };
  Kind kind = Kind::application;
  std::size_t index = 0;
  auto operator<=>(const ScriptingObjectReference&) const = default;
};

// The simulated Shortcuts Events application ("com.apple.shortcuts.events")
// as Scripting Bridge reaches it: its shortcuts and folders, whether it can
// be addressed and has its "shortcuts" elements, how long the listing
// takes, and a record of every Apple event (each property read counted by
// object and key; each journaled "appleEvent" with the event's name and
// the key, never a value). Part of the `World`, on its queue; reached
// through `World::shortcutsApp`. Tests seed it directly.
class WorldShortcutsApp {
 public:
  static constexpr std::string_view kBundleIdentifier = "com.apple.shortcuts.events";

  explicit WorldShortcutsApp(World& world) : world_(world), timers_(world) {}

  // Seeded state.
  bool addressable = true;
  bool hasShortcutsElement = true;
  // How long the element array's `get` takes to answer (virtual time).
  tolvane::Duration listingDelay{0};
  std::vector<SimulatedShortcut> shortcuts;
  std::vector<SimulatedShortcutFolder> folders;
  std::int64_t sendMode = 0;

  // The calls, each journaled.
  ScriptingValue property(ScriptingObjectReference object, const std::string& key);
  bool resolves(ScriptingObjectReference object);
  // Answers the listing with the shortcuts' count on the world's queue,
  // after `listingDelay`.
  void list(std::function<void(std::size_t count)> answer);
  std::size_t count();
  std::optional<std::size_t> shortcutWithID(const std::string& identifier);
  std::optional<std::size_t> shortcutWithName(const std::string& name);
  bool respondsToRun(std::size_t shortcut);
  // Runs a shortcut; the input is recorded by its length only.
  std::variant<std::monostate, std::string, std::vector<std::uint8_t>> run(std::size_t shortcut,
                                                                           std::optional<std::string> input);

  // How often the key of the object was read.
  std::size_t reads(ScriptingObjectReference object, const std::string& key) const;
  // The runs: the shortcut and its input's length (none without input).
  const std::vector<std::pair<std::size_t, std::optional<std::size_t>>>& runs() const { return runs_; }

 private:
  void journal(std::string_view event, std::string key = {});

  World& world_;
  WorldTimers timers_;
  std::map<std::pair<ScriptingObjectReference, std::string>, std::size_t> reads_;
  std::vector<std::pair<std::size_t, std::optional<std::size_t>>> runs_;
};

}  // namespace SimulatedDesktop
