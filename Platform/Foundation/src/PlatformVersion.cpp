#include "Foundation/PlatformVersion.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace Foundation {

namespace {

// Never destroyed: a reader on another thread may still hold the source
// while the process exits.
std::atomic<std::shared_ptr<const PlatformVersionSource>>& installedSource() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const PlatformVersionSource>>> source;
  return *source;
}

}  // namespace

void installPlatformVersionSource(PlatformVersionSource source) {
  installedSource().store(source ? std::make_shared<const PlatformVersionSource>(std::move(source)) : nullptr);
}

OperatingSystemVersion platformVersion() {
  auto source = installedSource().load();
  return source ? (*source)() : OperatingSystemVersion{};
}

bool isPlatformVersionAtLeast(std::int64_t major, std::int64_t minor) {
  auto version = platformVersion();
  if (version.majorVersion != major) return version.majorVersion > major;
  return version.minorVersion >= minor;
}

}  // namespace Foundation
