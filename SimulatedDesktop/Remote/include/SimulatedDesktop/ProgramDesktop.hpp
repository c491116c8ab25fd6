#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string_view>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The world a program of the tree runs on, chosen first thing in `main`.
struct ProgramDesktop {
  // Kept for the whole process; null only when the program makes no world
  // of its own.
  std::shared_ptr<WorldLink> link;
  // Whether it is the shared world `TOLVANE_SIMULATED_DESKTOP` names (the
  // desktop daemon's, which helpers inherit from the application that
  // spawned them), rather than one the program made.
  bool joined = false;
};

// The prologue the application, the accessibility helper and the daemon's
// test application share: joins the world `TOLVANE_SIMULATED_DESKTOP` names,
// else makes the program's own world with `makeOwn` (none when it is
// empty). A named world that cannot be reached ends the program: the
// reason on standard error after `failurePrefix` ("accessibility: "), then
// status 1. The link lives until the process ends, since the world's
// threads and the program's objects use it until then. Called once, from
// `main`'s thread.
ProgramDesktop joinOrMakeDesktop(std::string_view failurePrefix,
                                 const std::function<std::shared_ptr<WorldLink>()>& makeOwn);

// The world the application makes when it joins none (`make run` with a
// desktop of its own): seeded from "$XDG_RUNTIME_DIR/tolvane/desktop/world.json"
// when it exists, else from the built-in default world, with the process
// `self` as the application `itself` (a seed without it still knows this
// process). Its journal goes to standard error (one line per event: kinds,
// ids and lengths only); each line of standard input is one world step,
// carried out by a reader thread of its own (a bad line prints one error
// line). A seed that cannot be read, or that the world refuses whole, ends
// the program with its message and status 1. The world, its link, the
// journal's subscription and the reader live for the whole process.
std::shared_ptr<WorldLink> makeStandaloneDesktop(const Clocks& clocks, pid_t self,
                                                 const ApplicationDescription& itself);

}  // namespace SimulatedDesktop
