#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The connection of the privacy-decision stand-in library (loaded from a
// path) to a world: while it lasts, the library's preflights and requests
// are answered by the world's permissions of process `self`. Ending it (or
// destroying it) disconnects the library, unless a newer connection has
// replaced this one, and waits for calls in progress; the library itself
// stays loaded (RTLD_NODELETE). A request's completion runs on the shared
// pool, never on the world's queue. Move-only; any thread.
class TCCConnection {
 public:
  TCCConnection();
  TCCConnection(TCCConnection&& other) noexcept;
  TCCConnection& operator=(TCCConnection&& other) noexcept;
  TCCConnection(const TCCConnection&) = delete;
  TCCConnection& operator=(const TCCConnection&) = delete;
  ~TCCConnection();

  void disconnect();
  bool isConnected() const { return static_cast<bool>(state_); }

  struct State;

 private:
  friend TCCConnection connectTCC(const std::string& frameworkPath, std::shared_ptr<WorldLink> link, pid_t self);
  explicit TCCConnection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Loads the stand-in library at `frameworkPath` and connects it to the world
// behind `link` for process `self`. Throws `std::runtime_error` when the
// library does not load or is not the stand-in.
TCCConnection connectTCC(const std::string& frameworkPath, std::shared_ptr<WorldLink> link, pid_t self);

}  // namespace SimulatedDesktop
