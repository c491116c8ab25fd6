#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// A coding key as a coding path keeps it: its text, its optional integer and
// the name of its key type, which its debug text shows. Owned, so that errors
// can carry it after the coding has ended.
class CodingKey {
 public:
  // `typeName` must have static storage ("CodingKeys", "CodingIndex", ...).
  explicit CodingKey(std::string stringValue, std::optional<std::int64_t> intValue = std::nullopt,
                     std::string_view typeName = "CodingKeys")
      : stringValue_(std::move(stringValue)), intValue_(intValue), typeName_(typeName) {}

  const std::string& stringValue() const { return stringValue_; }
  std::optional<std::int64_t> intValue() const { return intValue_; }
  std::string_view typeName() const { return typeName_; }

  // Returns the platform's default debug text of a coding key:
  // CodingKeys(stringValue: "x", intValue: nil).
  std::string debugDescription() const;

  bool operator==(const CodingKey& other) const {
    return stringValue_ == other.stringValue_ && intValue_ == other.intValue_ && typeName_ == other.typeName_;
  }

 private:
  std::string stringValue_;
  std::optional<std::int64_t> intValue_;
  std::string_view typeName_;
};

// A key handed to a container, borrowed rather than owned: the text must stay
// valid for the call. A coder copies it where it keeps it longer (a nested
// container's own key).
struct CodingKeyRef {
  std::string_view stringValue;
  std::int64_t intValue = 0;
  bool hasIntValue = false;
  std::string_view typeName = "CodingKeys";

  CodingKeyRef(const char* text) : stringValue(text) {}
  CodingKeyRef(std::string_view text) : stringValue(text) {}
  CodingKeyRef(const std::string& text) : stringValue(text) {}
  CodingKeyRef(const CodingKey& key)
      : stringValue(key.stringValue()),
        intValue(key.intValue().value_or(0)),
        hasIntValue(key.intValue().has_value()),
        typeName(key.typeName()) {}
  CodingKeyRef(std::string_view text, std::optional<std::int64_t> integer, std::string_view keyTypeName)
      : stringValue(text), intValue(integer.value_or(0)), hasIntValue(integer.has_value()), typeName(keyTypeName) {}

  std::optional<std::int64_t> optionalIntValue() const {
    return hasIntValue ? std::optional<std::int64_t>(intValue) : std::nullopt;
  }
  CodingKey toCodingKey() const { return CodingKey(std::string(stringValue), optionalIntValue(), typeName); }
  std::string debugDescription() const { return toCodingKey().debugDescription(); }
};

// How a coder names the position of an element of an unkeyed container in a
// coding path: as a `CodingIndex` ("3"), or as the JSON coder's index key
// ("Index 3").
enum class CodingIndexStyle : std::uint8_t { codingIndex, json };

// Returns the key that names position `index` in the given style.
CodingKey codingKeyForIndex(std::int64_t index, CodingIndexStyle style);

// The last step of a coding path, owned, with the steps before it shared:
// what a path is kept as until its keys are asked for. `depth` counts the
// steps up to and including this one.
struct CodingPathLink {
  std::shared_ptr<const CodingPathLink> parent;
  CodingKey key;
  std::size_t depth = 1;
};

// A coding path as an error carries it: its keys, or the link of its last
// step, whose keys are built when first asked for. A read that fails and
// whose caller drops the error (a value tried as one kind after another)
// then costs the same at any depth. Copies share the built keys; reading
// them is safe from any thread.
class CodingPath {
 public:
  CodingPath() = default;
  CodingPath(std::vector<CodingKey> keys) : keys_(std::move(keys)) {}  // NOLINT: a path is its keys
  CodingPath(std::initializer_list<CodingKey> keys) : keys_(keys) {}
  // The path that ends at `last` (the empty path for null).
  explicit CodingPath(std::shared_ptr<const CodingPathLink> last);

  // The keys from the top down.
  const std::vector<CodingKey>& keys() const;
  operator const std::vector<CodingKey>&() const { return keys(); }  // NOLINT: read as its keys
  std::size_t size() const { return keys().size(); }
  bool empty() const { return keys().empty(); }
  const CodingKey& operator[](std::size_t index) const { return keys()[index]; }
  auto begin() const { return keys().begin(); }
  auto end() const { return keys().end(); }

 private:
  struct Deferred;

  std::vector<CodingKey> keys_;
  std::shared_ptr<Deferred> deferred_;
};

namespace coding_detail {
// How many coding paths this thread has built into keys (from nodes or
// links), so that a test can show that a read builds none.
std::uint64_t codingPathsBuiltOnThisThread();
}  // namespace coding_detail

// One step of a coding path, linked to the step before it. Every container
// and nested coder holds its own node, so that a coding path costs nothing
// until an error asks for it. A node must not outlive its parent: a coder
// whose containers may outlive the container that made them keeps the
// parent's node alive for them (shares it).
class CodingPathNode {
 public:
  enum class Kind : std::uint8_t { root, key, index };

  // The empty path.
  CodingPathNode() = default;
  CodingPathNode(const CodingPathNode* parent, CodingKeyRef key) : parent_(parent), kind_(Kind::key), key_(key) {}
  static CodingPathNode index(const CodingPathNode* parent, std::int64_t index, CodingIndexStyle style) {
    CodingPathNode node;
    node.parent_ = parent;
    node.kind_ = Kind::index;
    node.style_ = style;
    node.key_.intValue = index;
    return node;
  }

  const CodingPathNode* parent() const { return parent_; }
  Kind kind() const { return kind_; }

  // Returns the path from the top to this node.
  std::vector<CodingKey> path() const;
  // Returns the path followed by one more key.
  std::vector<CodingKey> path(CodingKeyRef appending) const;
  // Returns the path followed by one more index.
  std::vector<CodingKey> pathAppendingIndex(std::int64_t index, CodingIndexStyle style) const;

  // The same paths for an error, whose keys are built only when read: each
  // costs the same at any depth, as the node keeps the owned link it makes
  // for itself (and so for every node below it). An error may outlive the
  // node.
  CodingPath errorPath() const;
  CodingPath errorPath(CodingKeyRef appending) const;
  CodingPath errorPathAppendingIndex(std::int64_t index, CodingIndexStyle style) const;
  // The owned link of this node's step (null at the top).
  std::shared_ptr<const CodingPathLink> link() const;

 private:
  void appendTo(std::vector<CodingKey>& path) const;
  std::size_t depth() const;
  CodingKey ownKey() const;

  const CodingPathNode* parent_ = nullptr;
  Kind kind_ = Kind::root;
  CodingIndexStyle style_ = CodingIndexStyle::codingIndex;
  CodingKeyRef key_{std::string_view()};
  // Made when an error first needs it; a node is used by one coding call,
  // on one thread.
  mutable std::shared_ptr<const CodingPathLink> link_;
};

// Returns the coding path as its keys' texts joined with ", " (the form error
// reports show).
std::string describeCodingPath(const std::vector<CodingKey>& path);

}  // namespace tolvane
