#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <functional>

namespace Foundation {

// The version of the platform the system runs on, as the platform reports
// it (not the Linux distribution's, which `SystemFacts` gives): what "the
// system is at least macOS N" asks.
struct OperatingSystemVersion {
  std::int64_t majorVersion = 26;
  std::int64_t minorVersion = 0;
  std::int64_t patchVersion = 0;
  auto operator<=>(const OperatingSystemVersion&) const = default;
};
BOOST_DESCRIBE_STRUCT(OperatingSystemVersion, (), (majorVersion, minorVersion, patchVersion))

// Where the version comes from: the simulated desktop's world answers it
// (a synchronous question); a source must answer at once, from any thread.
using PlatformVersionSource = std::function<OperatingSystemVersion()>;

// Installs the source (an empty one goes back to the default, 26.0);
// swapped atomically, any thread.
void installPlatformVersionSource(PlatformVersionSource source);

// The platform's version: the installed source's answer, else 26.0.
OperatingSystemVersion platformVersion();

// Whether the platform is at least `major`.`minor` (the platform's
// availability check).
bool isPlatformVersionAtLeast(std::int64_t major, std::int64_t minor = 0);

}  // namespace Foundation
