#pragma once

// Coding-path pieces shared by the JSON encoder and decoder.

#include <cstdint>
#include <string_view>
#include <vector>

#include "TolvaneKit/Coding/CodingKey.hpp"

namespace tolvane::json_coding {

// Where an error at a read or write lies: the container's path, followed by
// the key or the index the access targets (built only when an error is thrown).
struct ErrorPath {
  const CodingPathNode* node;
  enum class Mode { here, key, index } mode = Mode::here;
  CodingKeyRef key{std::string_view()};
  std::int64_t index = 0;

  std::vector<CodingKey> build() const {
    switch (mode) {
      case Mode::key:
        return node->path(key);
      case Mode::index:
        return node->pathAppendingIndex(index, CodingIndexStyle::json);
      case Mode::here:
        break;
    }
    return node->path();
  }
};

// The key of a super coder asked for without one.
inline const CodingKeyRef kSuperKey("super", std::nullopt, "_CodingKey");

}  // namespace tolvane::json_coding
