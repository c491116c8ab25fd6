#include "Foundation/PropertyListDepth.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Foundation {

namespace {

// The XML form: every "<" opens markup (text escapes it), so counting the
// opening and closing tags of "array" and "dict" gives the nesting.
std::optional<int> xmlDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  std::size_t index = 0;
  auto startsWith = [&](std::string_view prefix) { return text.substr(index, prefix.size()) == prefix; };
  while ((index = text.find('<', index)) != std::string_view::npos) {
    if (startsWith("<!--")) {
      auto end = text.find("-->", index + 4);
      if (end == std::string_view::npos) return std::nullopt;
      index = end + 3;
      continue;
    }
    if (startsWith("<![CDATA[")) {
      auto end = text.find("]]>", index + 9);
      if (end == std::string_view::npos) return std::nullopt;
      index = end + 3;
      continue;
    }
    auto close = text.find('>', index);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view tag = text.substr(index + 1, close - index - 1);
    index = close + 1;
    bool closing = !tag.empty() && tag.front() == '/';
    if (closing) tag.remove_prefix(1);
    bool empty = !tag.empty() && tag.back() == '/';
    auto nameEnd = tag.find_first_of(" \t\r\n/");
    std::string_view name = tag.substr(0, nameEnd);
    if (name != "array" && name != "dict") continue;
    if (closing) {
      depth = std::max(0, depth - 1);
    } else {
      deepest = std::max(deepest, depth + 1);
      if (!empty) ++depth;
      if (deepest > limit) return deepest;
    }
  }
  return deepest;
}

std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// The binary form ("bplist00"): objects found through the offset table,
// arrays, sets and dictionaries holding references to other objects. The
// walk keeps its own stack and remembers each object's depth.
std::optional<int> binaryDepth(const Data& data, int limit) {
  const std::uint8_t* bytes = data.data();
  std::size_t size = data.size();
  if (size < 8 + 32) return std::nullopt;
  const std::uint8_t* trailer = bytes + size - 32;
  std::size_t offsetSize = trailer[6];
  std::size_t referenceSize = trailer[7];
  std::uint64_t objectCount = bigEndian(trailer + 8, 8);
  std::uint64_t topObject = bigEndian(trailer + 16, 8);
  std::uint64_t tableOffset = bigEndian(trailer + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8) return std::nullopt;
  if (objectCount == 0 || topObject >= objectCount || tableOffset >= size - 32) return std::nullopt;
  if (objectCount > (size - 32 - tableOffset) / offsetSize) return std::nullopt;

  auto offsetOf = [&](std::uint64_t object) -> std::optional<std::size_t> {
    std::uint64_t offset = bigEndian(bytes + tableOffset + object * offsetSize, offsetSize);
    if (offset < 8 || offset >= tableOffset) return std::nullopt;
    return static_cast<std::size_t>(offset);
  };
  // The references an object holds: a start in the bytes and a count.
  struct Children {
    std::size_t start = 0;
    std::uint64_t count = 0;
    bool isContainer = false;
  };
  // Nothing for malformed containers; no children for other objects.
  auto childrenOf = [&](std::size_t offset) -> std::optional<Children> {
    std::uint8_t marker = bytes[offset];
    std::uint8_t kind = marker >> 4;
    if (kind != 0xA && kind != 0xC && kind != 0xD) return Children{};
    std::uint64_t count = marker & 0x0F;
    std::size_t start = offset + 1;
    if (count == 0x0F) {
      if (start >= tableOffset) return std::nullopt;
      std::uint8_t countMarker = bytes[start];
      if ((countMarker >> 4) != 0x1) return std::nullopt;
      std::size_t width = std::size_t{1} << (countMarker & 0x0F);
      if (width > 8 || start + 1 + width > tableOffset) return std::nullopt;
      count = bigEndian(bytes + start + 1, width);
      start += 1 + width;
    }
    // A dictionary holds its keys, then its values.
    if (count > tableOffset) return std::nullopt;
    std::uint64_t references = kind == 0xD ? count * 2 : count;
    if (references > (tableOffset - start) / referenceSize) return std::nullopt;
    return Children{start, references, true};
  };

  constexpr int kUnvisited = -1;
  constexpr int kOnStack = -2;
  std::vector<int> depths(static_cast<std::size_t>(objectCount), kUnvisited);
  struct Frame {
    std::uint64_t object;
    Children children;
    std::uint64_t next = 0;
    int deepestChild = 0;
  };
  std::vector<Frame> stack;
  // Visits an object: a leaf's depth is known at once, a container waits
  // on the stack for its children. False for a malformed object.
  auto visit = [&](std::uint64_t object) -> bool {
    auto offset = offsetOf(object);
    if (!offset) return false;
    auto children = childrenOf(*offset);
    if (!children) return false;
    if (!children->isContainer) {
      depths[object] = 0;
      return true;
    }
    depths[object] = kOnStack;
    stack.push_back({object, *children});
    return true;
  };
  if (!visit(topObject)) return std::nullopt;
  while (!stack.empty()) {
    // The stack holds one frame per enclosing container.
    if (static_cast<int>(stack.size()) > limit) return static_cast<int>(stack.size());
    Frame& frame = stack.back();
    if (frame.next == frame.children.count) {
      int depth = frame.deepestChild + 1;
      depths[frame.object] = depth;
      stack.pop_back();
      if (!stack.empty()) stack.back().deepestChild = std::max(stack.back().deepestChild, depth);
      continue;
    }
    std::uint64_t child = bigEndian(bytes + frame.children.start + frame.next * referenceSize, referenceSize);
    ++frame.next;
    if (child >= objectCount || depths[child] == kOnStack) return std::nullopt;
    if (depths[child] == kUnvisited) {
      if (!visit(child)) return std::nullopt;
      // A container now waits on the stack (which may have moved `frame`).
      if (depths[child] == kOnStack) continue;
    }
    frame.deepestChild = std::max(frame.deepestChild, depths[child]);
  }
  return depths[topObject];
}

}  // namespace

std::optional<int> propertyListDepth(const Data& bytes, int limit) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.substr(0, 6) == "bplist") return binaryDepth(bytes, limit);
  return xmlDepth(text, limit);
}

}  // namespace Foundation
