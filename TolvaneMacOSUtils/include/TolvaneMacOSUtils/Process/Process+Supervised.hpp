#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Foundation/NSTask.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// Keeping long-running child processes alive: a process-wide table of
// supervisors by name, each restarting its process after failures with a
// doubling back-off and giving up after five quick crashes in a row.
namespace tolvane::NSTask {

// The name of a supervised process.
struct Identifier {
  std::string rawValue;
  explicit Identifier(std::string rawValue) : rawValue(std::move(rawValue)) {}
  bool operator==(const Identifier&) const = default;
};

// What the factory is told about the run it prepares.
struct Initial {
  bool operator==(const Initial&) const = default;
};
struct Restart {
  // Seconds; 0 when the previous attempt never got a running process.
  double previousRunDuration = 0;
  bool operator==(const Restart&) const = default;
};
using InitializationReason = std::variant<Initial, Restart>;

// Prepares the process of one run: configured in every respect, not yet
// launched. A failure counts as a failed start.
using Initializer = std::function<Async<std::shared_ptr<Foundation::NSTask>>(InitializationReason)>;
// Told once when the supervisor gives up.
using CrashLoopHandler = std::function<Async<void>()>;

// Starts supervising the processes that `initializer` makes, under `id`:
// launch, wait, log how it ended, and start again after a failure (a run
// under 5 seconds is a quick crash; the delays before the restarts that
// follow quick crashes are 1, 2, 4 and 8 seconds, the fifth quick crash in a
// row gives up and awaits `onCrashLoop`; a longer run starts the count
// again; status 0 ends supervision). A supervisor already under `id` is
// stopped. Sleeps and run durations are measured on `clock`. Returns at
// once.
void supervise(Identifier id, Initializer initializer, std::optional<CrashLoopHandler> onCrashLoop = std::nullopt,
               std::shared_ptr<const Clock> clock = nullptr);

// Removes the supervisor under `id`, if any, and stops it: its task is
// cancelled and its latest process asked to terminate; nothing restarts.
void cancelSupervision(const Identifier& id);

// Whether a supervisor is in the table under `id` (it stays there after its
// supervision has ended, until removed or replaced).
bool isSupervised(const Identifier& id);

}  // namespace tolvane::NSTask

template <>
struct std::hash<tolvane::NSTask::Identifier> {
  std::size_t operator()(const tolvane::NSTask::Identifier& id) const noexcept {
    return std::hash<std::string>{}(id.rawValue);
  }
};
