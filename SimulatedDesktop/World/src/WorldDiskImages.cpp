#include "SimulatedDesktop/WorldDiskImages.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// The records of each living world, beside it rather than inside, so that
// the world's own header need not know them. A world is known by its
// ownership (a later world at the same address is another one); the records
// of ended worlds go at the next look-up. Never destroyed: a world's queue
// may look up while the process exits.
struct DiskImageRegistry {
  std::mutex mutex;
  std::map<std::weak_ptr<World>, std::shared_ptr<WorldDiskImages>, std::owner_less<std::weak_ptr<World>>> worlds;
};

DiskImageRegistry& diskImageRegistry() {
  static Foundation::NoDestructor<DiskImageRegistry> made;
  return *made;
}

}  // namespace

WorldDiskImages& diskImagesOf(World& world) {
  World::Access(world).checkOnQueue();
  auto& known = diskImageRegistry();
  std::lock_guard lock(known.mutex);
  std::erase_if(known.worlds, [](const auto& entry) { return entry.first.expired(); });
  auto& images = known.worlds[world.weak_from_this()];
  if (!images) images = std::make_shared<WorldDiskImages>(world);
  return *images;
}

std::optional<AttachedDiskImage> WorldDiskImages::attach(std::string imagePath, std::string mountPoint, pid_t by,
                                                         std::int64_t ownerId) {
  auto taken = std::any_of(attached_.begin(), attached_.end(),
                           [&mountPoint](const AttachedDiskImage& image) { return image.mountPoint == mountPoint; });
  if (taken) return std::nullopt;
  AttachedDiskImage image{std::move(imagePath), std::move(mountPoint), nextDisk_++, by, ownerId};
  attached_.push_back(image);
  World::Access(world_).record(by, journal::kDiskImageAttached, {{"disk", image.wholeDisk()}});
  return image;
}

std::optional<AttachedDiskImage> WorldDiskImages::detach(std::string_view target) {
  auto found = std::find_if(attached_.begin(), attached_.end(), [target](const AttachedDiskImage& image) {
    return image.mountPoint == target || image.wholeDisk() == target || image.partition() == target;
  });
  if (found == attached_.end()) return std::nullopt;
  auto image = *found;
  attached_.erase(found);
  return image;
}

AttachDiskImage::Reply AttachDiskImage::handle(World& world) const {
  return diskImagesOf(world).attach(imagePath, mountPoint, pid, ownerId);
}

DetachDiskImage::Reply DetachDiskImage::handle(World& world) const {
  auto image = diskImagesOf(world).detach(target);
  if (image) World::Access(world).record(pid, journal::kDiskImageDetached, {{"disk", image->wholeDisk()}});
  return image;
}

ListDiskImages::Reply ListDiskImages::handle(World& world) const { return diskImagesOf(world).attached(); }

void addDiskImageRequests(WorldRequestTable& table) {
  table.add<AttachDiskImage>();
  table.add<DetachDiskImage>();
  table.add<ListDiskImages>();
}

}  // namespace SimulatedDesktop
