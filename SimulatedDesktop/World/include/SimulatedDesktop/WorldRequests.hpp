#pragma once

// The coded requests of the world, one record per question or message (see
// `WorldRequest.hpp`). Fields are the arguments; each record's handler is
// defined in `src/WorldRequests.cpp` and registered in its table.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/PlatformVersion.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

// --- Trust ---------------------------------------------------------------------

// Whether the process is trusted for accessibility.
struct IsProcessTrusted {
  static constexpr std::string_view kName = "isProcessTrusted";
  using Reply = bool;
  pid_t pid = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(IsProcessTrusted, (), (pid))

// The same question, asking the user when trust is not granted yet.
struct IsProcessTrustedWithPrompt {
  static constexpr std::string_view kName = "isProcessTrustedWithPrompt";
  using Reply = bool;
  pid_t pid = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(IsProcessTrustedWithPrompt, (), (pid))

// --- The window list -------------------------------------------------------------

// The window list front to back; none when the world has no screen.
struct CopyWindowInfo {
  static constexpr std::string_view kName = "copyWindowInfo";
  using Reply = std::optional<std::vector<WindowListEntry>>;
  bool onScreenOnly = false;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CopyWindowInfo, (), (onScreenOnly))

// --- Facts -----------------------------------------------------------------------

// The platform's version, a fact of the world.
struct PlatformVersion {
  static constexpr std::string_view kName = "platformVersion";
  using Reply = Foundation::OperatingSystemVersion;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(PlatformVersion, (), ())

// --- Steps -----------------------------------------------------------------------

// One world step typed into a running program (`step`, its JSON line) for
// the process `self`; the reply is the refusal's message ("The world step
// <source> …"), none when the step was carried out.
struct ApplyWorldStep {
  static constexpr std::string_view kName = "applyWorldStep";
  using Reply = std::optional<std::string>;
  std::string step;
  std::string source;
  pid_t selfPid = 0;
  std::optional<std::string> selfBundleIdentifier;
  std::optional<std::string> selfBundlePath;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ApplyWorldStep, (), (step, source, selfPid, selfBundleIdentifier, selfBundlePath))

}  // namespace SimulatedDesktop
