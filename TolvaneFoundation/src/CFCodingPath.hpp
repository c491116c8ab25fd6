#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "TolvaneKit/Coding/CodingIndex.hpp"
#include "TolvaneKit/Coding/CodingKey.hpp"

namespace tolvane::cf_coding {

// One step of a property-list coding path, shared by the levels and
// containers below it, so that a nested container may outlive the one that
// gave it, and by the errors made there. The empty path is a null pointer.
using PathLink = CodingPathLink;
using Path = std::shared_ptr<const PathLink>;

inline std::size_t depthOf(const Path& path) { return path ? path->depth : 0; }

inline Path appending(const Path& path, CodingKey key) {
  return std::make_shared<const PathLink>(PathLink{path, std::move(key), depthOf(path) + 1});
}
inline Path appendingIndex(const Path& path, std::int64_t index) {
  return appending(path, CodingIndex(index).codingKey());
}

// The keys from the top down.
inline std::vector<CodingKey> keys(const Path& path) { return CodingPath(path).keys(); }

// The same paths for an error: unbuilt, so that an error a caller drops
// costs the same at any depth.
inline CodingPath errorPath(const Path& path) { return CodingPath(path); }
inline CodingPath errorPath(const Path& path, CodingKey last) { return CodingPath(appending(path, std::move(last))); }
inline CodingPath errorPathAppendingIndex(const Path& path, std::int64_t index) {
  return CodingPath(appendingIndex(path, index));
}

// The key-less super coders' key: the `CodingIndex` "super".
inline CodingKey superKey() { return CodingIndex("super").codingKey(); }

}  // namespace tolvane::cf_coding
