#pragma once

#include <memory>
#include <string>

#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The connection of the window-server stand-in library (loaded from a path)
// to a world: while it lasts, the library's notification registrations,
// removals and typing-focus look-ups are answered by the world behind the
// link. Ending it (or destroying it) disconnects the library, unless a newer
// connection has replaced this one, and waits for calls in progress; the
// library itself stays loaded for the rest of the process (loaded with
// RTLD_NODELETE), so no code or state a pool thread may still reach is ever
// unloaded. Move-only; any thread.
class SkyLightConnection {
 public:
  SkyLightConnection();
  SkyLightConnection(SkyLightConnection&& other) noexcept;
  SkyLightConnection& operator=(SkyLightConnection&& other) noexcept;
  SkyLightConnection(const SkyLightConnection&) = delete;
  SkyLightConnection& operator=(const SkyLightConnection&) = delete;
  ~SkyLightConnection();

  void disconnect();
  bool isConnected() const { return static_cast<bool>(state_); }

  struct State;

 private:
  friend SkyLightConnection connectSkyLight(const std::string& frameworkPath, std::shared_ptr<WorldLink> link);
  explicit SkyLightConnection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Loads the stand-in library at `frameworkPath` and connects it to the world
// behind `link`. Throws `std::runtime_error` when the library does not load
// or is not the stand-in (it lacks the connection functions).
SkyLightConnection connectSkyLight(const std::string& frameworkPath, std::shared_ptr<WorldLink> link);

}  // namespace SimulatedDesktop
