#pragma once

// Coding-path pieces shared by the JSON encoder and decoder.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneKit/Coding/CodingKey.hpp"

namespace tolvane::json_coding {

// Where an error at a read or write lies: the container's path, followed by
// the key or the index the access targets (made only when an error is thrown,
// its keys only when read).
struct ErrorPath {
  const CodingPathNode* node;
  enum class Mode { here, key, index } mode = Mode::here;
  CodingKeyRef key{std::string_view()};
  std::int64_t index = 0;

  CodingPath build() const {
    switch (mode) {
      case Mode::key:
        return node->errorPath(key);
      case Mode::index:
        return node->errorPathAppendingIndex(index, CodingIndexStyle::json);
      case Mode::here:
        break;
    }
    return node->errorPath();
  }
};

// The key of a super coder asked for without one.
inline const CodingKeyRef kSuperKey("super", std::nullopt, "_CodingKey");

// One step below a path node: a key, an index, or none (the top).
struct PathStep {
  enum class Kind : std::uint8_t { top, key, index };
  Kind kind = Kind::top;
  CodingKeyRef key{std::string_view()};
  std::int64_t index = 0;

  static PathStep top() { return {}; }
  static PathStep under(CodingKeyRef key) { return {Kind::key, key, 0}; }
  static PathStep at(std::int64_t index) { return {Kind::index, CodingKeyRef(std::string_view()), index}; }

  // Returns the node of this step below `parent`.
  CodingPathNode node(const CodingPathNode* parent) const {
    switch (kind) {
      case Kind::key:
        return CodingPathNode(parent, key);
      case Kind::index:
        return CodingPathNode::index(parent, index, CodingIndexStyle::json);
      case Kind::top:
        break;
    }
    return CodingPathNode();
  }
};

// A path node that owns its key text and keeps the node above it alive, for
// containers and super coders that may outlive the container that made them
// (a helper may return a nested container and drop its parent).
class SharedPathNode {
 public:
  // Below a shared node (or at the top when `parent` is null).
  SharedPathNode(std::shared_ptr<const SharedPathNode> parent, const PathStep& step)
      : parent_(std::move(parent)), key_(step.key.stringValue) {
    node_ = owned(step).node(parent_ ? &parent_->node() : nullptr);
  }
  // A copy of `node`, whose parent and key stay valid for the coding call
  // that made it (a container of a level, which lives through that call).
  explicit SharedPathNode(const CodingPathNode& node) : node_(node) {}
  SharedPathNode(const SharedPathNode&) = delete;
  SharedPathNode& operator=(const SharedPathNode&) = delete;

  const CodingPathNode& node() const { return node_; }

 private:
  PathStep owned(PathStep step) const {
    step.key.stringValue = key_;
    return step;
  }

  std::shared_ptr<const SharedPathNode> parent_;
  std::string key_;
  CodingPathNode node_;
};

}  // namespace tolvane::json_coding
