#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "TolvaneKit/Coding/CodingIndex.hpp"
#include "TolvaneKit/Coding/CodingKey.hpp"

namespace tolvane::cf_coding {

// One step of a property-list coding path, shared by the levels and
// containers below it, so that a nested container may outlive the one that
// gave it. The empty path is a null pointer.
struct PathLink {
  std::shared_ptr<const PathLink> parent;
  CodingKey key;
  std::size_t depth;
};
using Path = std::shared_ptr<const PathLink>;

inline std::size_t depthOf(const Path& path) { return path ? path->depth : 0; }

inline Path appending(const Path& path, CodingKey key) {
  return std::make_shared<const PathLink>(PathLink{path, std::move(key), depthOf(path) + 1});
}
inline Path appendingIndex(const Path& path, std::int64_t index) {
  return appending(path, CodingIndex(index).codingKey());
}

// The keys from the top down.
inline std::vector<CodingKey> keys(const Path& path) {
  std::vector<CodingKey> result(depthOf(path), CodingKey(std::string()));
  for (const PathLink* link = path.get(); link; link = link->parent.get()) result[link->depth - 1] = link->key;
  return result;
}
inline std::vector<CodingKey> keys(const Path& path, CodingKey last) {
  auto result = keys(path);
  result.push_back(std::move(last));
  return result;
}
inline std::vector<CodingKey> keysAppendingIndex(const Path& path, std::int64_t index) {
  return keys(path, CodingIndex(index).codingKey());
}

// The key-less super coders' key: the `CodingIndex` "super".
inline CodingKey superKey() { return CodingIndex("super").codingKey(); }

}  // namespace tolvane::cf_coding
