#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace SimulatedDesktop {

class World;
class WorldLink;

// What a step does: one thing the world can carry out.
enum class WorldStepKind : std::uint8_t {
  activate,
  launch,
  terminate,
  hide,
  unhide,
  answerAlert,
  grant,
  revoke,
  setCurrentSpace,
  orderFront,
  orderOut,
  moveWindow,
  // A key stroke on the world's keyboard: "keyCode" (0 to 127) with the
  // modifier keys "modifiers" (their key codes, 54 to 63) held around it.
  pressKeys,
  // A click on an item of the application's own menus: "menu" (the titles
  // from the menu bar's item down to the chosen one) in its main menu, or
  // in the menu of its status item "statusItem".
  clickMenuItem,
  // A text copied by a process outside the world: "text" as the general
  // pasteboard's plain-text item, with the other "types" (empty data) on
  // it, such as "com.apple.is-remote-clipboard".
  copyText,
  // Seeds only: the rest of the seed's steps wait this long on the world's
  // continuous clock.
  wait,
};

// Returns the kind's name in a step's JSON ("activate", "answerAlert", …).
std::string_view rawValue(WorldStepKind kind);

// An application a step names: "self" or a bundle identifier
// (`application`), or a process id (`pid`); exactly one of the two.
struct StepApplication {
  std::optional<std::string> name;
  std::optional<pid_t> pid;
  bool operator==(const StepApplication&) const = default;
};

// One timed step of a seed, or one line a developer types into a running
// demo. Its JSON is one object: `"step"` names the kind, and the kind's own
// fields follow; any other field is an error.
//   activate, terminate, hide, unhide, grant, revoke: "application" ("self"
//     or a bundle identifier) or "pid"; grant and revoke change the
//     accessibility trust, or the permission "permission" names (a
//     `PermissionKind` name; automation with its "target" bundle);
//   launch: "description" (an application as a seed describes one) or
//     "bundlePath" (an installed application);
//   answerAlert: "response" (the next alert's answer);
//   setCurrentSpace: "space";
//   orderFront, orderOut: "window" (its number); moveWindow: "window", "frame";
//   wait: "seconds" (0 to 86,400);
//   pressKeys: "keyCode", optionally "modifiers";
//   copyText: "text", optionally "types".
// Only the kind's fields are set.
struct WorldStep {
  WorldStepKind kind = WorldStepKind::wait;
  StepApplication application;
  std::optional<SeedApplication> description;
  std::optional<std::string> bundlePath;
  std::int64_t response = 0;
  SpaceID space = 0;
  WindowNumber window = 0;
  SeedRect frame;
  tolvane::Duration duration{0};
  std::uint16_t keyCode = 0;
  std::vector<std::uint16_t> modifiers;
  std::vector<std::string> menu;
  std::optional<std::uint64_t> statusItem;
  std::optional<PermissionKind> permission;
  std::string target;
  std::string text;
  std::vector<std::string> types;
};

// Reads a step's JSON object; checks its kind, its fields and the range of
// each number before converting it.
WorldStep decode(tolvane::Decoder& decoder, tolvane::Tag<WorldStep>);
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<WorldStep>) {
  return {"SimulatedDesktop", "WorldStep"};
}

// A step that cannot be read, or that the world cannot carry out; the
// message names the step and the field, which `field` holds alone.
class WorldStepError : public Foundation::ErrorBase<WorldStepError> {
 public:
  explicit WorldStepError(std::string message, std::string field = {})
      : message_(std::move(message)), field_(std::move(field)) {}
  std::string typeName() const override { return "SimulatedDesktop.WorldStepError"; }
  std::optional<std::string> errorDescription() const override { return message_; }
  const std::string& message() const { return message_; }
  const std::string& field() const { return field_; }

 private:
  std::string message_;
  std::string field_;
};

// Reads one step from JSON text and checks it as a seed's steps are checked
// (except the applications it names, which only the world knows); throws
// `WorldStepError` "The world step <source> is not valid: <field>: <what>".
WorldStep decodeWorldStep(std::string_view json, std::string_view source);

// Checks a seed's steps: the described applications they launch, and that
// each application named by "application" is the seed's, or launched by an
// earlier step. Throws `WorldSeedError` naming `source` and "steps[<n>]…".
void checkSeedSteps(const WorldSeed& seed, std::string_view source);

// Carries out one step on the world (on its queue) and journals it
// ("worldStep"); `wait` is refused. A step naming what the world does not
// have (an application that is not running, a window, a space or a bundle
// path it does not know) is journaled ("worldStepFailed") and throws
// `WorldStepError` "The world step <source> cannot be carried out: <field>:
// <what>", changing nothing else.
void applyWorldStep(World& world, const WorldStep& step, const SelfProcess& self, std::string_view source);

// Runs a seed's steps in order, from the world's queue: each `wait` sleeps
// on the world's continuous clock (no thread waits) and the rest run on the
// world's queue when it ends; while they wait, `World::waitingSteps` names
// them. A step that fails is journaled ("worldStepFailed", with its index
// and kind) and the rest go on.
void runWorldSteps(World& world, std::vector<WorldStep> steps, const SelfProcess& self);

// --- Steps typed into a running program --------------------------------------

// The longest line `readWorldStepLines` accepts (64 KiB, its newline not
// counted).
inline constexpr std::size_t kMaximumStepLineLength = std::size_t{64} << 10U;

// Reads `fd` line by line until its end and carries out each line as one
// step on the world through `link` ("line <n>" is its source). An empty
// line is skipped; a line that is not a valid step, a `wait` (time passes
// by itself in a running program), a step the world cannot carry out or a
// line longer than 64 KiB is reported through `report` (one line, no
// newline) and otherwise ignored. Blocks its thread: run it on a thread of
// its own. Returns at the end of input or a read error (reported).
// `divert`, when given, sees each line (not blank, not over-long, its "\r"
// removed) with its source first, in order; a line it takes (true) is
// not a world step and is left to it.
void readWorldStepLines(int fd, WorldLink& link, const SelfProcess& self,
                        const std::function<void(const std::string&)>& report,
                        const std::function<bool(const std::string& line, const std::string& source)>& divert = {});

}  // namespace SimulatedDesktop
