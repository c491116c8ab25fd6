// A file named from outside is read only if it is a regular file and only up
// to the caller's cap: a device, a FIFO or a link to one fails at once.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "Foundation/BoundedFileRead.hpp"
#include "TolvaneKitTesting/OutsideFiles.hpp"

namespace {

using OutsideKind = tolvane::testing::OutsideFiles::Kind;

constexpr std::size_t kBoundedTestCap = 4096;

int expectedError(OutsideKind kind, Foundation::FileLinks links) {
  const bool isLink =
      kind == OutsideKind::linkToDevice || kind == OutsideKind::linkToFifo || kind == OutsideKind::linkToRegular;
  if (isLink && links == Foundation::FileLinks::refuse) return ELOOP;
  switch (kind) {
    case OutsideKind::device:
    case OutsideKind::fifo:
    case OutsideKind::linkToDevice:
    case OutsideKind::linkToFifo:
      return EINVAL;
    case OutsideKind::tooLarge:
      return EFBIG;
    case OutsideKind::regular:
    case OutsideKind::linkToRegular:
      return 0;
  }
  return -1;
}

TEST(BoundedFileReadTest, OnlyARegularFileWithinTheCapIsRead) {
  tolvane::testing::OutsideFiles files(kBoundedTestCap);
  for (auto links : {Foundation::FileLinks::follow, Foundation::FileLinks::refuse}) {
    for (const auto& file : files.cases()) {
      SCOPED_TRACE(file.name + (links == Foundation::FileLinks::follow ? " (links followed)" : " (links refused)"));
      auto read = Foundation::readBoundedFile(file.path.string(), kBoundedTestCap, links);
      EXPECT_EQ(read.error, expectedError(file.kind, links));
      EXPECT_EQ(read.bytes, read.error == 0 ? files.regularBytes() : "");
    }
  }
}

TEST(BoundedFileReadTest, AFileExactlyAtTheCapIsReadAndOnePastIsNot) {
  tolvane::testing::TemporaryFolder folder;
  const auto path = folder / "sized";
  { std::ofstream(path, std::ios::binary) << std::string(kBoundedTestCap, 'a'); }
  auto atCap = Foundation::readBoundedFile(path.string(), kBoundedTestCap, Foundation::FileLinks::refuse);
  EXPECT_EQ(atCap.error, 0);
  EXPECT_EQ(atCap.bytes.size(), kBoundedTestCap);
  auto belowCap = Foundation::readBoundedFile(path.string(), kBoundedTestCap - 1, Foundation::FileLinks::refuse);
  EXPECT_EQ(belowCap.error, EFBIG);
}

TEST(BoundedFileReadTest, AFolderAndAMissingFileGiveTheirOwnErrors) {
  tolvane::testing::TemporaryFolder folder;
  EXPECT_EQ(Foundation::readBoundedFile(folder.path().string(), 10, Foundation::FileLinks::follow).error, EISDIR);
  EXPECT_EQ(Foundation::readBoundedFile((folder / "missing").string(), 10, Foundation::FileLinks::follow).error,
            ENOENT);
}

TEST(BoundedFileReadTest, APathIsReadRelativeToTheFolderGiven) {
  tolvane::testing::OutsideFiles files(kBoundedTestCap);
  int folder = ::open(files.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  auto read = Foundation::readBoundedFile(folder, "regular", kBoundedTestCap, Foundation::FileLinks::refuse);
  auto pipe = Foundation::readBoundedFile(folder, "pipe", kBoundedTestCap, Foundation::FileLinks::refuse);
  ::close(folder);
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(read.bytes, files.regularBytes());
  EXPECT_EQ(pipe.error, EINVAL);
}

// A file that holds more than its size says (as /proc's files, of size 0,
// do; or one that grows while read) is read up to that size plus one read,
// and refused when that read passes the cap.
TEST(BoundedFileReadTest, AFileHoldingMoreThanItsSizeIsReadOnceMoreWithinTheCap) {
  auto proc = Foundation::readBoundedFile("/proc/self/status", 1 << 20, Foundation::FileLinks::follow);
  EXPECT_EQ(proc.error, 0);
  EXPECT_NE(proc.bytes.find("Name:"), std::string::npos);
  auto tooSmall = Foundation::readBoundedFile("/proc/self/status", 8, Foundation::FileLinks::follow);
  EXPECT_EQ(tooSmall.error, EFBIG);
}

}  // namespace
