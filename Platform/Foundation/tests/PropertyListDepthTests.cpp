/*
 * Checks the measured nesting depth of XML and binary property lists against a limit. The helpers
 * build lists of a chosen shape in memory, the binary ones byte by byte so that broken references
 * can be made too. A list within the limit gives its exact depth, a deeper one gives the limit
 * plus one, and a malformed one gives no value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Foundation/PropertyListDepth.hpp"

using namespace Foundation;

namespace {

// A depth of 0 leaves just the string, which is not a container. Its escaped angle brackets must
// not be taken for tags.
Data xmlArrays(int depth) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  for (int i = 0; i < depth; ++i) text += "<array>";
  text += "<string>a &lt;b&gt;</string>";
  for (int i = 0; i < depth; ++i) text += "</array>";
  text += "</plist>";
  return Data::fromString(text);
}

void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, int width) {
  // Writes the highest byte first: the value 258 in a width of 4 becomes 0, 0, 1, 2.
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A binary list of `count` objects: object i is an array that refers to
// `references(i)` (an empty array when there are none).
template <class References>
Data binaryList(std::uint64_t count, References references) {
  std::vector<std::uint8_t> bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t object = 0; object < count; ++object) {
    offsets.push_back(bytes.size());
    std::vector<std::uint64_t> children = references(object);
    // The high half of the byte marks an array and the low half holds its length. That allows at
    // most 14 children, because 15 means that a separate length follows.
    bytes.push_back(static_cast<std::uint8_t>(0xA0 | children.size()));
    for (auto child : children) appendBigEndian(bytes, child, 4);
  }
  std::uint64_t table = bytes.size();
  for (auto offset : offsets) appendBigEndian(bytes, offset, 4);
  // Starts the 32-byte trailer: six unused bytes, two sizes and three 8-byte numbers. The sizes
  // must match the width of 4 used for offsets and references above.
  bytes.insert(bytes.end(), 6, 0);
  bytes.push_back(4);  // offset size
  bytes.push_back(4);  // reference size
  appendBigEndian(bytes, count, 8);
  appendBigEndian(bytes, 0, 8);  // top object
  appendBigEndian(bytes, table, 8);
  return Data(std::move(bytes));
}

Data binaryChain(int depth) {
  // A depth of 3 gives object 0 referring to 1, 1 to 2, and 2 an empty array.
  return binaryList(static_cast<std::uint64_t>(depth), [depth](std::uint64_t object) {
    return object + 1 < static_cast<std::uint64_t>(depth) ? std::vector<std::uint64_t>{object + 1}
                                                          : std::vector<std::uint64_t>{};
  });
}

TEST(PropertyListDepthTest, CountsXMLContainers) {
  EXPECT_EQ(propertyListDepth(xmlArrays(0), 256), 0);
  EXPECT_EQ(propertyListDepth(xmlArrays(1), 256), 1);
  EXPECT_EQ(propertyListDepth(xmlArrays(256), 256), 256);
  EXPECT_EQ(propertyListDepth(xmlArrays(257), 256), 257);
  auto text =
      "<plist><dict><key>a</key><array/><!-- <dict><dict> --><key>b</key><dict>"
      "<key>c</key><string><![CDATA[<array><array>]]></string></dict></dict></plist>";
  // The outer dict and the one under "b" make 2; tags inside the comment and the CDATA text do not
  // count.
  EXPECT_EQ(propertyListDepth(Data::fromString(text), 256), 2);
}

TEST(PropertyListDepthTest, CountsBinaryContainersWithoutDeepRecursion) {
  EXPECT_EQ(propertyListDepth(binaryChain(1), 256), 1);
  EXPECT_EQ(propertyListDepth(binaryChain(256), 256), 256);
  EXPECT_EQ(propertyListDepth(binaryChain(257), 256), 257);
  // Far deeper lists stop being walked at the limit.
  EXPECT_EQ(propertyListDepth(binaryChain(100000), 256), 257);
  // Shared objects are walked once: a wide fan of references to one chain.
  auto shared = binaryList(12, [](std::uint64_t object) {
    // Object 0 refers 14 times to object 1, and objects 1 to 11 form a chain, so the depth is 1 +
    // 11 = 12.
    if (object == 0) return std::vector<std::uint64_t>(14, 1);
    return object < 11 ? std::vector<std::uint64_t>{object + 1} : std::vector<std::uint64_t>{};
  });
  EXPECT_EQ(propertyListDepth(shared, 256), 12);
}

TEST(PropertyListDepthTest, RefusesMalformedBinaryLists) {
  // Object 0 refers to 1 and object 1 back to 0, so the nesting has no end.
  auto cycle = binaryList(2, [](std::uint64_t object) { return std::vector<std::uint64_t>{1 - object}; });
  EXPECT_EQ(propertyListDepth(cycle, 256), std::nullopt);
  // With a single object, 0 is the only valid reference.
  auto outOfRange = binaryList(1, [](std::uint64_t) { return std::vector<std::uint64_t>{7}; });
  EXPECT_EQ(propertyListDepth(outOfRange, 256), std::nullopt);
  EXPECT_EQ(propertyListDepth(Data::fromString("bplist00 and nothing more"), 256), std::nullopt);
  EXPECT_EQ(propertyListDepth(Data::fromString("<plist><array"), 256), std::nullopt);
}

TEST(PropertyListDepthTest, DeepXMLIsMeasuredAtAnyDepth) { EXPECT_EQ(propertyListDepth(xmlArrays(200000), 256), 257); }

}  // namespace
