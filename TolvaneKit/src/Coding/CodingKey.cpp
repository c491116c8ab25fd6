#include "TolvaneKit/Coding/CodingKey.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace tolvane {

namespace {

thread_local std::uint64_t pathsBuilt = 0;

}  // namespace

namespace coding_detail {
std::uint64_t codingPathsBuiltOnThisThread() { return pathsBuilt; }
}  // namespace coding_detail

struct CodingPath::Deferred {
  std::shared_ptr<const CodingPathLink> last;
  std::once_flag built;
  std::vector<CodingKey> keys;
};

CodingPath::CodingPath(std::shared_ptr<const CodingPathLink> last) {
  if (!last) return;
  deferred_ = std::make_shared<Deferred>();
  deferred_->last = std::move(last);
}

const std::vector<CodingKey>& CodingPath::keys() const {
  if (!deferred_) return keys_;
  Deferred& deferred = *deferred_;
  std::call_once(deferred.built, [&deferred] {
    ++pathsBuilt;
    deferred.keys.reserve(deferred.last->depth);
    for (const CodingPathLink* link = deferred.last.get(); link; link = link->parent.get()) {
      deferred.keys.push_back(link->key);
    }
    std::reverse(deferred.keys.begin(), deferred.keys.end());
  });
  return deferred.keys;
}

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
  ++pathsBuilt;
  std::vector<CodingKey> path;
  path.reserve(depth());
  appendTo(path);
  return path;
}

std::vector<CodingKey> CodingPathNode::path(CodingKeyRef appending) const {
  ++pathsBuilt;
  std::vector<CodingKey> path;
  path.reserve(depth() + 1);
  appendTo(path);
  path.push_back(appending.toCodingKey());
  return path;
}

std::vector<CodingKey> CodingPathNode::pathAppendingIndex(std::int64_t index, CodingIndexStyle style) const {
  ++pathsBuilt;
  std::vector<CodingKey> path;
  path.reserve(depth() + 1);
  appendTo(path);
  path.push_back(codingKeyForIndex(index, style));
  return path;
}

CodingKey CodingPathNode::ownKey() const {
  return kind_ == Kind::index ? codingKeyForIndex(key_.intValue, style_) : key_.toCodingKey();
}

std::shared_ptr<const CodingPathLink> CodingPathNode::link() const {
  // The nodes above whose links are still to be made, nearest first; each
  // is made once, so a walk down a deep path makes one link per step.
  std::vector<const CodingPathNode*> pending;
  const CodingPathNode* node = this;
  for (; node && !node->link_; node = node->parent_) {
    if (node->kind_ != Kind::root) pending.push_back(node);
  }
  std::shared_ptr<const CodingPathLink> above = node ? node->link_ : nullptr;
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    const std::size_t depth = above ? above->depth + 1 : 1;
    (*it)->link_ = std::make_shared<const CodingPathLink>(CodingPathLink{std::move(above), (*it)->ownKey(), depth});
    above = (*it)->link_;
  }
  return above;
}

CodingPath CodingPathNode::errorPath() const { return CodingPath(link()); }

CodingPath CodingPathNode::errorPath(CodingKeyRef appending) const {
  auto above = link();
  const std::size_t depth = above ? above->depth + 1 : 1;
  return CodingPath(
      std::make_shared<const CodingPathLink>(CodingPathLink{std::move(above), appending.toCodingKey(), depth}));
}

CodingPath CodingPathNode::errorPathAppendingIndex(std::int64_t index, CodingIndexStyle style) const {
  auto above = link();
  const std::size_t depth = above ? above->depth + 1 : 1;
  return CodingPath(
      std::make_shared<const CodingPathLink>(CodingPathLink{std::move(above), codingKeyForIndex(index, style), depth}));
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
