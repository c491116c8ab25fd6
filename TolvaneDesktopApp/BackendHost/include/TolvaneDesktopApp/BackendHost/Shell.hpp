#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "TolvaneKit/Concurrency/Actor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The variables of the user's login shell, by name.
using ShellEnvironment = std::map<std::string, std::string>;

// How long a login shell may take before it counts as failed.
inline constexpr std::chrono::milliseconds kLoginShellBound{10'000};
// The most output of a login shell that is read; more counts as failed.
inline constexpr std::size_t kLoginShellOutputLimit = std::size_t{1024} * 1024;

// Parses the output of `printenv`: lines split at line feeds (empty lines
// dropped), each split once at "=" with empty pieces dropped (a dropped
// piece does not use up the split, so "A==b" gives A and "=b", and "=a=b"
// gives a and b); a line that gives exactly two pieces sets the variable,
// later lines replacing earlier ones; every other line is skipped.
ShellEnvironment parseShellEnvironment(std::string_view output);

// Runs `shell` as a login shell that prints its environment ("-l", "-c",
// "/usr/bin/printenv"; an argument vector, no shell text of ours), in a
// process group of its own, with standard input from /dev/null and standard
// error discarded. Returns its standard output (invalid UTF-8 repaired) when
// it exits with status 0; nothing when it cannot start, exits otherwise or
// by a signal, writes more than `outputLimit` bytes, or has not ended within
// `bound` (then its process group is killed and the run ends once the shell
// has been reaped).
Async<std::optional<std::string>> runLoginShell(std::string shell, std::chrono::milliseconds bound = kLoginShellBound,
                                                std::size_t outputLimit = kLoginShellOutputLimit);

// The one cache of the login shell's environment, isolated to its own
// actor: empty (nothing captured yet, or the last capture failed), pending
// (one capture runs; every caller awaits it) or ready (the captured
// variables, for the life of the process). A failed capture gives an empty
// dictionary to everyone awaiting it and leaves the cache empty, so the next
// call captures again. The capture task belongs to the cache, not to a
// caller: cancelling a caller never abandons it. Shared ownership; the
// capture task holds the actor.
class ShellActor : public std::enable_shared_from_this<ShellActor> {
 public:
  struct Configuration {
    // The login shell: "SHELL" of this process's environment, else
    // "/bin/zsh", when empty.
    std::function<std::string()> shell;
    std::chrono::milliseconds bound = kLoginShellBound;
  };

  static std::shared_ptr<ShellActor> make();
  static std::shared_ptr<ShellActor> make(Configuration configuration);
  // The process's cache, made on first use.
  static const std::shared_ptr<ShellActor>& shared();

  // Returns the captured variables, capturing them first when the cache is
  // empty, or awaiting the capture that runs; empty when the capture failed.
  Async<ShellEnvironment> cachedEnvironment();

  // The number of captures started so far.
  int capturesStarted() const { return capturesStarted_.load(); }
  // The number of callers waiting for a running capture.
  int waitingCallers() const { return waitingCallers_.load(); }

 private:
  explicit ShellActor(Configuration configuration);

  struct Empty {};
  struct Pending {
    Task<ShellEnvironment> task;
  };
  struct Ready {
    ShellEnvironment environment;
  };

  // Runs one capture and updates the cache (on the actor).
  Async<ShellEnvironment> shellEnvironment();

  Configuration configuration_;
  Actor actor_{"ShellActor"};
  std::variant<Empty, Pending, Ready> cache_;  // on actor_
  std::atomic<int> capturesStarted_{0};
  std::atomic<int> waitingCallers_{0};
};

}  // namespace tolvane
