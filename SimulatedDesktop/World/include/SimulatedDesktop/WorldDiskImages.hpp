#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldJournal.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace SimulatedDesktop {

class World;
class WorldRequestTable;

namespace journal {
// The disk image tool's stand-in attached an image: its whole disk.
inline constexpr JournalKind kDiskImageAttached{"diskImageAttached", {"disk"}};
// The disk image tool's stand-in detached an image: its whole disk.
inline constexpr JournalKind kDiskImageDetached{"diskImageDetached", {"disk"}};
}  // namespace journal

// One attached disk image: a whole disk "/dev/disk<N>" holding one
// partition "/dev/disk<N>s1" mounted at `mountPoint`. A plain value.
struct AttachedDiskImage {
  std::string imagePath;
  std::string mountPoint;
  std::int64_t disk = 0;
  // The tool's process that attached it, and the user it ran as.
  pid_t attachedBy = 0;
  std::int64_t ownerId = 0;

  std::string wholeDisk() const { return "/dev/disk" + std::to_string(disk); }
  std::string partition() const { return wholeDisk() + "s1"; }
  bool operator==(const AttachedDiskImage&) const = default;
};
BOOST_DESCRIBE_STRUCT(AttachedDiskImage, (), (imagePath, mountPoint, disk, attachedBy, ownerId))

// The disk images attached on the machine, which the disk image tool's
// stand-in (`SimulatedDesktop/tools/hdiutil`) records, lists and forgets.
// The tool does the files' work itself (it unpacks and removes the mount
// folder's content); the world only keeps the records and their disk
// numbers, the first 4 as on a machine with its own disks. World queue only;
// one per world (`diskImagesOf`).
class WorldDiskImages {
 public:
  explicit WorldDiskImages(World& world) : world_(world) {}

  // Records `image` at `mountPoint` with the next disk number; nothing when
  // another image is mounted there already.
  std::optional<AttachedDiskImage> attach(std::string imagePath, std::string mountPoint, pid_t by,
                                          std::int64_t ownerId);
  // Forgets the image whose mount point, whole disk or partition `target`
  // names, and returns it; nothing when none does.
  std::optional<AttachedDiskImage> detach(std::string_view target);
  const std::vector<AttachedDiskImage>& attached() const { return attached_; }

 private:
  World& world_;
  std::int64_t nextDisk_ = 4;
  std::vector<AttachedDiskImage> attached_;
};

// The world's disk images, made on first use; on the world's queue.
WorldDiskImages& diskImagesOf(World& world);

// The tool attached an image (the files are in place): the record, or
// nothing when the mount point is taken.
struct AttachDiskImage {
  static constexpr std::string_view kName = "attachDiskImage";
  using Reply = std::optional<AttachedDiskImage>;
  pid_t pid = 0;
  std::int64_t ownerId = 0;
  std::string imagePath;
  std::string mountPoint;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(AttachDiskImage, (), (pid, ownerId, imagePath, mountPoint))

// The tool detaches the image a mount point or device names: the record it
// was, or nothing.
struct DetachDiskImage {
  static constexpr std::string_view kName = "detachDiskImage";
  using Reply = std::optional<AttachedDiskImage>;
  pid_t pid = 0;
  std::string target;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(DetachDiskImage, (), (pid, target))

// The attached images, oldest first.
struct ListDiskImages {
  static constexpr std::string_view kName = "listDiskImages";
  using Reply = std::vector<AttachedDiskImage>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ListDiskImages, (), ())

// Registers the disk image requests.
void addDiskImageRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
