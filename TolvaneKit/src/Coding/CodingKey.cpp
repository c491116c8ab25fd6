#include "TolvaneKit/Coding/CodingKey.hpp"

#include <fmt/format.h>

namespace tolvane {

std::string CodingKey::debugDescription() const {
  std::string integer = intValue_ ? std::to_string(*intValue_) : std::string("nil");
  return fmt::format("{}(stringValue: \"{}\", intValue: {})", typeName_, stringValue_, integer);
}

CodingKey codingKeyForIndex(std::int64_t index, CodingIndexStyle style) {
  switch (style) {
    case CodingIndexStyle::json:
      return CodingKey("Index " + std::to_string(index), index, "_CodingKey");
    case CodingIndexStyle::codingIndex:
      break;
  }
  return CodingKey(std::to_string(index), index, "CodingIndex");
}

std::size_t CodingPathNode::depth() const {
  std::size_t count = 0;
  for (const CodingPathNode* node = this; node; node = node->parent_) {
    if (node->kind_ != Kind::root) ++count;
  }
  return count;
}

void CodingPathNode::appendTo(std::vector<CodingKey>& path) const {
  if (parent_) parent_->appendTo(path);
  switch (kind_) {
    case Kind::root:
      break;
    case Kind::key:
      path.push_back(key_.toCodingKey());
      break;
    case Kind::index:
      path.push_back(codingKeyForIndex(key_.intValue, style_));
      break;
  }
}

std::vector<CodingKey> CodingPathNode::path() const {
  std::vector<CodingKey> path;
  path.reserve(depth());
  appendTo(path);
  return path;
}

std::vector<CodingKey> CodingPathNode::path(CodingKeyRef appending) const {
  std::vector<CodingKey> path;
  path.reserve(depth() + 1);
  appendTo(path);
  path.push_back(appending.toCodingKey());
  return path;
}

std::vector<CodingKey> CodingPathNode::pathAppendingIndex(std::int64_t index, CodingIndexStyle style) const {
  std::vector<CodingKey> path;
  path.reserve(depth() + 1);
  appendTo(path);
  path.push_back(codingKeyForIndex(index, style));
  return path;
}

std::string describeCodingPath(const std::vector<CodingKey>& path) {
  std::string text;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += ", ";
    text += path[i].stringValue();
  }
  return text;
}

}  // namespace tolvane
