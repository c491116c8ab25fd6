/*
 * Attaches, lists and detaches disk images through a link to a world made for each test, without
 * the desktop fixture. An attach answers with a record holding the disk's number, its owner and
 * the process that attached it, or with nothing when the mount point is taken. A detach answers
 * with the record it removed, so the tests compare it with what the attach gave. Disk numbers rise
 * within one world and belong to that world alone.
 */
#include "SimulatedDesktop/WorldDiskImages.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace SimulatedDesktop {
namespace {

std::shared_ptr<LocalWorldLink> makeDiskImageWorld() {
  return std::make_shared<LocalWorldLink>(World::make(Clocks{tolvane::continuousClock(), tolvane::suspendingClock()}));
}

TEST(WorldDiskImagesTest, ImagesAreNumberedFromFourOneToAMountPointAndDetachedByAnyOfTheirNames) {
  auto link = makeDiskImageWorld();
  auto first = link->query(AttachDiskImage{10, 501, "/tmp/a.dmg", "/tmp/A"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->wholeDisk(), "/dev/disk4");
  EXPECT_EQ(first->partition(), "/dev/disk4s1");
  EXPECT_EQ(first->attachedBy, 10);
  EXPECT_EQ(first->ownerId, 501);
  // The mount point is taken; the same image elsewhere is another disk.
  EXPECT_EQ(link->query(AttachDiskImage{11, 501, "/tmp/b.dmg", "/tmp/A"}), std::nullopt);
  // This disk is number 5, directly after 4, so the refused attach just before it used up no
  // number.
  auto second = link->query(AttachDiskImage{11, 501, "/tmp/a.dmg", "/tmp/B"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->disk, 5);
  auto third = link->query(AttachDiskImage{12, 501, "/tmp/c.dmg", "/tmp/C"});
  ASSERT_TRUE(third);
  EXPECT_EQ(link->query(ListDiskImages{}), (std::vector<AttachedDiskImage>{*first, *second, *third}));

  // The three detaches use a partition, a mount point and a whole disk in turn. Process 12 may
  // detach images that 10 and 11 attached.
  EXPECT_EQ(link->query(DetachDiskImage{12, "/dev/disk5s1"}), second);
  EXPECT_EQ(link->query(DetachDiskImage{12, "/tmp/A"}), first);
  EXPECT_EQ(link->query(DetachDiskImage{12, "/dev/disk6"}), third);
  // Neither a prefix nor a name already detached.
  EXPECT_EQ(link->query(DetachDiskImage{12, "/dev/disk"}), std::nullopt);
  EXPECT_EQ(link->query(DetachDiskImage{12, "/tmp/A"}), std::nullopt);
  EXPECT_TRUE(link->query(ListDiskImages{}).empty());
  // Numbers are not given again.
  auto fourth = link->query(AttachDiskImage{13, 501, "/tmp/a.dmg", "/tmp/A"});
  ASSERT_TRUE(fourth);
  // Disks 4, 5 and 6 are detached by now, yet the count goes on to 7.
  EXPECT_EQ(fourth->disk, 7);
}

TEST(WorldDiskImagesTest, EachWorldHasItsOwnRecordsAndANewWorldStartsWithNone) {
  auto one = makeDiskImageWorld();
  auto other = makeDiskImageWorld();
  ASSERT_TRUE(one->query(AttachDiskImage{10, 0, "/tmp/a.dmg", "/tmp/A"}));
  EXPECT_TRUE(other->query(ListDiskImages{}).empty());
  // The other world also starts at 4, although the first has already given out that number.
  EXPECT_EQ(other->query(AttachDiskImage{10, 0, "/tmp/a.dmg", "/tmp/A"})->disk, 4);
  one.reset();
  // A world made after one ended (maybe at its address) knows none of its
  // images.
  for (int round = 0; round < 4; ++round) {
    // Each round's world ends with the round and leaves an image attached, so records that
    // outlived their world would show up in the next round's list.
    auto later = makeDiskImageWorld();
    EXPECT_TRUE(later->query(ListDiskImages{}).empty());
    ASSERT_TRUE(later->query(AttachDiskImage{10, 0, "/tmp/a.dmg", "/tmp/A"}));
  }
  EXPECT_EQ(other->query(ListDiskImages{}).size(), 1u);
}

}  // namespace
}  // namespace SimulatedDesktop
