/*
 * Turns an encodable value into a property list by letting the value write itself into a tree of
 * shared nodes, which is converted to plain values once encoding is over. encodeRef copies the
 * settings under the lock, then opens a root level; the value asks that level for a keyed, unkeyed
 * or single-value container. Containers hold shared pointers to the node they fill, so a nested
 * container is attached to its parent first and filled later. Nested values get a level of their
 * own, whose result the parent stores, while super encoders pass theirs to the parent through a
 * callback.
 */
#include "TolvaneFoundation/CFEncoder.hpp"

#include <functional>
#include <map>
#include <optional>
#include <variant>

#include "CFCodingPath.hpp"
#include "TolvaneKit/Coding/InvalidEncodingContainer.hpp"

namespace tolvane {

namespace {

using cf_coding::Path;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

constexpr const char* kSameLevelMessage = "Couldn't encode a value in the same level of a previous encoding container";
constexpr const char* kInvalidContainerMessage =
    "A container cannot be produced at the same level of another container";

// The objects of an encode under way. Dictionaries and arrays are shared,
// mutable nodes, so that every container and super encoder that fills one
// writes into the same object; the finished tree becomes a value at the end.
struct DictionaryNode;
struct ArrayNode;
using Node = std::variant<PropertyList, std::shared_ptr<DictionaryNode>, std::shared_ptr<ArrayNode>>;
struct DictionaryNode {
  std::map<std::string, Node, std::less<>> entries;
};
struct ArrayNode {
  std::vector<Node> elements;
};

// Consumes the tree: leaf values are moved out of the shared nodes, so this may run only after the
// last container has finished writing. It recurses once per nesting level. An empty node still
// becomes an empty dictionary or array.
PropertyList materialize(Node&& node) {
  if (auto* value = std::get_if<PropertyList>(&node)) return std::move(*value);
  if (auto* dictionary = std::get_if<std::shared_ptr<DictionaryNode>>(&node)) {
    PropertyList::Dictionary result;
    // The node's map yields keys in ascending order, so end() is the fitting insertion hint for a
    // result sorted the same way.
    for (auto& [key, element] : (*dictionary)->entries)
      result.emplace_hint(result.end(), key, materialize(std::move(element)));
    return PropertyList(std::move(result));
  }
  PropertyList::Array result;
  // The two other alternatives have returned by now, so std::get finds the array here.
  auto& elements = std::get<std::shared_ptr<ArrayNode>>(node)->elements;
  result.reserve(elements.size());
  for (auto& element : elements) result.push_back(materialize(std::move(element)));
  return PropertyList(std::move(result));
}

// The settings an encode copied at its start.
struct EncodingContext {
  // Points to an immutable dictionary. setUserInfo swaps the encoder's pointer instead of changing
  // the dictionary, so an encode under way keeps the one it started with.
  std::shared_ptr<const CodingUserInfo> userInfo;
  bool extendedTypes;
};
using EncodingContextRef = std::shared_ptr<const EncodingContext>;

// The bool overload matches exactly, so true becomes a boolean object and isn't promoted to the
// int overload and stored as the number 1.
PropertyList object(bool value) { return value ? CoreFoundation::kCFBooleanTrue : CoreFoundation::kCFBooleanFalse; }
PropertyList object(signed char value) { return Number::int8(value); }
PropertyList object(short value) { return Number::int16(value); }
PropertyList object(int value) { return Number::int32(value); }
// long and long long are distinct types even where both have 64 bits. Each needs its own overload,
// or a call with the other would be ambiguous.
PropertyList object(long value) { return Number::int64(value); }
PropertyList object(long long value) { return Number::int64(value); }
PropertyList object(unsigned char value) { return Number::uint8(value); }
PropertyList object(unsigned short value) { return Number::uint16(value); }
PropertyList object(unsigned int value) { return Number::uint32(value); }
PropertyList object(unsigned long value) { return Number::uint64(value); }
PropertyList object(unsigned long long value) { return Number::uint64(value); }
PropertyList object(float value) { return Number::float32(value); }
PropertyList object(double value) { return Number::float64(value); }
// Copies the characters, since the view needn't outlive the call while the object does.
PropertyList object(std::string_view value) { return PropertyList(std::string(value)); }

// The object of a special value this encoder represents itself: dates and
// data. Others (URLs among them; the value model has no URL kind) encode
// through their own rules.
std::optional<PropertyList> specialObject(const EncodableRef& value) {
  switch (value.special) {
    case SpecialCodingType::date:
      return PropertyList(value.as<Foundation::Date>());
    case SpecialCodingType::data:
      return PropertyList(value.as<Foundation::Data>());
    // Null also lands here, which is why encodeRef tests for it separately.
    default:
      return std::nullopt;
  }
}

// Declared ahead because both containers call it, while its body needs the complete EncodingLevel,
// which in turn creates those containers.
std::optional<Node> encodeNested(const EncodingContextRef& context, const EncodableRef& value, Path path);

CodingKey ownedKey(CodingKeyRef key) { return key.toCodingKey(); }

class EncodingLevel;

// A handle on a dictionary node rather than its owner: containers obtained from the same level
// write into the same entries, and the node outlives the handle for as long as the tree refers to
// it.
class EncodingKeyedContainer final : public KeyedEncodingContainerProtocol {
 public:
  EncodingKeyedContainer(EncodingContextRef context, std::shared_ptr<DictionaryNode> dictionary, Path path)
      : context_(std::move(context)), dictionary_(std::move(dictionary)), path_(std::move(path)) {}

  std::vector<CodingKey> codingPath() const override { return cf_coding::keys(path_); }
  void encodeNil(CodingKeyRef key) override {
    // Without extended types the nil is dropped: the key isn't added, and a value already stored
    // under it stays.
    if (context_->extendedTypes) put(PropertyList(), key);
  }
  void encode(bool v, CodingKeyRef k) override { put(object(v), k); }
  void encode(std::string_view v, CodingKeyRef k) override { put(object(v), k); }
  void encode(signed char v, CodingKeyRef k) override { put(object(v), k); }
  void encode(short v, CodingKeyRef k) override { put(object(v), k); }
  void encode(int v, CodingKeyRef k) override { put(object(v), k); }
  void encode(long v, CodingKeyRef k) override { put(object(v), k); }
  void encode(long long v, CodingKeyRef k) override { put(object(v), k); }
  void encode(unsigned char v, CodingKeyRef k) override { put(object(v), k); }
  void encode(unsigned short v, CodingKeyRef k) override { put(object(v), k); }
  void encode(unsigned int v, CodingKeyRef k) override { put(object(v), k); }
  void encode(unsigned long v, CodingKeyRef k) override { put(object(v), k); }
  void encode(unsigned long long v, CodingKeyRef k) override { put(object(v), k); }
  void encode(float v, CodingKeyRef k) override { put(object(v), k); }
  void encode(double v, CodingKeyRef k) override { put(object(v), k); }
  void encodeValue(const EncodableRef& value, CodingKeyRef key) override {
    // Dates and data must be caught before the general route, which would call their own encode
    // and store whatever form that writes.
    if (auto special = specialObject(value)) return put(std::move(*special), key);
    // The value gets a fresh level whose path ends in this key, so errors raised inside it name
    // the right place. If it writes nothing, for instance just a nil with extended types off, the
    // key is left out.
    if (auto result = encodeNested(context_, value, cf_coding::appending(path_, ownedKey(key)))) {
      put(std::move(*result), key);
    }
  }
  KeyedEncodingContainer nestedContainer(CodingKeyRef key) override;
  UnkeyedEncodingContainer nestedUnkeyedContainer(CodingKeyRef key) override;
  SuperEncoder superEncoder() override { return superEncoder(cf_coding::superKey()); }
  SuperEncoder superEncoder(CodingKeyRef key) override;

 private:
  // The last write for a key wins. Replacing an entry that held a nested container detaches that
  // container's node, so later writes through it no longer reach this dictionary.
  void put(Node value, CodingKeyRef key) {
    dictionary_->entries.insert_or_assign(std::string(key.stringValue), std::move(value));
  }

  EncodingContextRef context_;
  std::shared_ptr<DictionaryNode> dictionary_;
  Path path_;
};

// Appends in call order and has no way to replace an element. The current count serves as the
// index of the next element in coding paths.
class EncodingUnkeyedContainer final : public UnkeyedEncodingContainerProtocol {
 public:
  EncodingUnkeyedContainer(EncodingContextRef context, std::shared_ptr<ArrayNode> array, Path path)
      : context_(std::move(context)), array_(std::move(array)), path_(std::move(path)) {}

  std::vector<CodingKey> codingPath() const override { return cf_coding::keys(path_); }
  std::int64_t count() const override { return static_cast<std::int64_t>(array_->elements.size()); }
  // The argument is the number of further elements, whereas the vector expects a total: with 3
  // elements present, reserve(5) asks for room for 8.
  void reserve(std::size_t count) override { array_->elements.reserve(array_->elements.size() + count); }
  void encodeNil() override {
    // A dropped nil takes up no index, so the element after it moves into its place.
    if (context_->extendedTypes) append(PropertyList());
  }
  void encode(bool v) override { append(object(v)); }
  void encode(std::string_view v) override { append(object(v)); }
  void encode(signed char v) override { append(object(v)); }
  void encode(short v) override { append(object(v)); }
  void encode(int v) override { append(object(v)); }
  void encode(long v) override { append(object(v)); }
  void encode(long long v) override { append(object(v)); }
  void encode(unsigned char v) override { append(object(v)); }
  void encode(unsigned short v) override { append(object(v)); }
  void encode(unsigned int v) override { append(object(v)); }
  void encode(unsigned long v) override { append(object(v)); }
  void encode(unsigned long long v) override { append(object(v)); }
  void encode(float v) override { append(object(v)); }
  void encode(double v) override { append(object(v)); }
  void encodeValue(const EncodableRef& value) override {
    if (auto special = specialObject(value)) return append(std::move(*special));
    // With two elements stored, count() is 2 and the new value's path ends in index 2. A value
    // that writes nothing appends nothing, and the next one gets index 2 again.
    if (auto result = encodeNested(context_, value, cf_coding::appendingIndex(path_, count()))) {
      append(std::move(*result));
    }
  }
  KeyedEncodingContainer nestedContainer() override {
    // Taken before the append below, which raises count(); computed afterwards, the path would
    // point one element too far.
    auto path = cf_coding::appendingIndex(path_, count());
    auto dictionary = std::make_shared<DictionaryNode>();
    // Stores a copy of the pointer, so the array and the returned container share one node. The
    // move into the container has to come after this.
    append(dictionary);
    return KeyedEncodingContainer(std::in_place_type<EncodingKeyedContainer>, context_, std::move(dictionary),
                                  std::move(path));
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer() override {
    auto path = cf_coding::appendingIndex(path_, count());
    auto array = std::make_shared<ArrayNode>();
    append(array);
    return UnkeyedEncodingContainer(std::in_place_type<EncodingUnkeyedContainer>, context_, std::move(array),
                                    std::move(path));
  }
  SuperEncoder superEncoder() override;

 private:
  void append(Node value) { array_->elements.push_back(std::move(value)); }

  EncodingContextRef context_;
  std::shared_ptr<ArrayNode> array_;
  Path path_;
};

// The empty dictionary is attached before anything is written to it, so the key appears in the
// result even if the caller never uses the container. A repeated call with the same key starts a
// new dictionary in place of the first.
KeyedEncodingContainer EncodingKeyedContainer::nestedContainer(CodingKeyRef key) {
  auto dictionary = std::make_shared<DictionaryNode>();
  put(dictionary, key);
  return KeyedEncodingContainer(std::in_place_type<EncodingKeyedContainer>, context_, std::move(dictionary),
                                cf_coding::appending(path_, ownedKey(key)));
}

UnkeyedEncodingContainer EncodingKeyedContainer::nestedUnkeyedContainer(CodingKeyRef key) {
  auto array = std::make_shared<ArrayNode>();
  put(array, key);
  return UnkeyedEncodingContainer(std::in_place_type<EncodingUnkeyedContainer>, context_, std::move(array),
                                  cf_coding::appending(path_, ownedKey(key)));
}

// One level of the value being encoded, and its single-value container. It
// produces at most one object: kept as its result, or, for a super encoder,
// handed at once to the provider that stores it in the parent container.
class EncodingLevel final : public Encoder, public SingleValueEncodingContainer {
 public:
  using Provider = std::function<void(const Node&)>;

  EncodingLevel(EncodingContextRef context, Path path, Provider provider = {})
      : context_(std::move(context)), path_(std::move(path)), provider_(std::move(provider)) {}

  // Returns a mutable reference so that the caller can move the finished object out. It's empty as
  // long as nothing was written.
  std::optional<Node>& instance() { return instance_; }

  std::vector<CodingKey> codingPath() const override { return cf_coding::keys(path_); }
  const CodingUserInfo& userInfo() const override { return *context_->userInfo; }
  // A second call returns another container on the same dictionary, so its entries add to the
  // earlier ones. If the level already holds an array or a single value, the caller gets an
  // InvalidEncodingContainer carrying the message, and the existing object stays untouched.
  KeyedEncodingContainer container() override {
    // For a super encoder this hands the still empty dictionary to the parent. Entries written
    // later show up there because both hold the same node.
    if (!instance_) produce(std::make_shared<DictionaryNode>());
    if (auto* dictionary = std::get_if<std::shared_ptr<DictionaryNode>>(&*instance_)) {
      return KeyedEncodingContainer(std::in_place_type<EncodingKeyedContainer>, context_, *dictionary, path_);
    }
    return KeyedEncodingContainer(std::in_place_type<InvalidEncodingContainer>,
                                  PropertyList(PropertyList::Dictionary()), "[:]", codingPath(),
                                  kInvalidContainerMessage, userInfo());
  }
  UnkeyedEncodingContainer unkeyedContainer() override {
    // The same scheme as for dictionaries: the node is created on the first call and reused
    // afterwards, so a second container continues after the elements already present.
    if (!instance_) produce(std::make_shared<ArrayNode>());
    if (auto* array = std::get_if<std::shared_ptr<ArrayNode>>(&*instance_)) {
      return UnkeyedEncodingContainer(std::in_place_type<EncodingUnkeyedContainer>, context_, *array, path_);
    }
    return UnkeyedEncodingContainer(std::in_place_type<InvalidEncodingContainer>, PropertyList(PropertyList::Array()),
                                    "[]", codingPath(), kInvalidContainerMessage, userInfo());
  }
  // The level is its own single-value container, so single values and containers compete for the
  // same instance_. The reference is valid only as long as the level lives.
  SingleValueEncodingContainer& singleValueContainer() override { return *this; }

  void encodeNil() override {
    // With extended types off, instance_ stays empty: the level counts as unwritten and still
    // accepts a value or a container.
    if (context_->extendedTypes) single(PropertyList(), "nil");
  }
  void encode(bool v) override { single(object(v), v ? "true" : "false"); }
  void encode(std::string_view v) override { single(object(v), std::string(v)); }
  // The text serves only the error that single may throw. to_string promotes the character type to
  // int, so 65 is described as "65" and not as a letter.
  void encode(signed char v) override { single(object(v), std::to_string(v)); }
  void encode(short v) override { single(object(v), std::to_string(v)); }
  void encode(int v) override { single(object(v), std::to_string(v)); }
  void encode(long v) override { single(object(v), std::to_string(v)); }
  void encode(long long v) override { single(object(v), std::to_string(v)); }
  void encode(unsigned char v) override { single(object(v), std::to_string(v)); }
  void encode(unsigned short v) override { single(object(v), std::to_string(v)); }
  void encode(unsigned int v) override { single(object(v), std::to_string(v)); }
  void encode(unsigned long v) override { single(object(v), std::to_string(v)); }
  void encode(unsigned long long v) override { single(object(v), std::to_string(v)); }
  void encode(float v) override { single(object(v), std::to_string(v)); }
  void encode(double v) override { single(object(v), std::to_string(v)); }
  void encodeValue(const EncodableRef& value) override {
    if (auto special = specialObject(value)) return single(std::move(*special), value.typeName().name);
    // The inner value writes into this same level instead of a new one, so it adds no path
    // component, and it's bound by the same limit of one object.
    value.encode(*this);
  }

 private:
  // A single value: the level's object, unless it has one already; then the
  // write fails with the value, and the first object stays.
  void single(PropertyList value, std::string description) {
    if (instance_) {
      throw EncodingError::invalidValue(std::move(value), std::move(description),
                                        {codingPath(), kSameLevelMessage, nullptr});
    }
    produce(std::move(value));
  }
  // Callers make sure instance_ is empty first, so the provider runs at most once per level. It
  // gets a reference to the stored node and keeps a copy; for a dictionary or array that copies
  // just the pointer, which keeps both sides on one node.
  void produce(Node value) {
    instance_ = std::move(value);
    if (provider_) provider_(*instance_);
  }

  EncodingContextRef context_;
  Path path_;
  Provider provider_;
  std::optional<Node> instance_;
};

SuperEncoder EncodingKeyedContainer::superEncoder(CodingKeyRef key) {
  // The key reference needn't outlive this call, but the callback may run much later, so it
  // captures its own copy of the text.
  std::string text(key.stringValue);
  // Captures the dictionary node and not the container, so the super encoder stays usable after
  // the container is gone. The entry is made when the level produces its object; an unused super
  // encoder leaves no key behind.
  EncodingLevel::Provider provider = [dictionary = dictionary_, text](const Node& produced) {
    dictionary->entries.insert_or_assign(text, produced);
  };
  return SuperEncoder(std::in_place_type<EncodingLevel>, context_, cf_coding::appending(path_, ownedKey(key)),
                      std::move(provider));
}

SuperEncoder EncodingUnkeyedContainer::superEncoder() {
  // The element is appended when the level produces its object, not when the super encoder is
  // created, so elements written in between come before it.
  EncodingLevel::Provider provider = [array = array_](const Node& produced) { array->elements.push_back(produced); };
  return SuperEncoder(std::in_place_type<EncodingLevel>, context_, cf_coding::appendingIndex(path_, count()),
                      std::move(provider));
}

// Runs the value against a temporary level without a provider, since the result is returned
// directly. Containers the value obtained share the nodes and not the level, so the level can go
// away here. An empty result means that nothing was written, and it's left to the caller to skip
// the value.
std::optional<Node> encodeNested(const EncodingContextRef& context, const EncodableRef& value, Path path) {
  EncodingLevel level(context, std::move(path));
  value.encode(level);
  return std::move(level.instance());
}

}  // namespace

CodingUserInfo CFEncoder::userInfo() const {
  // The lambda returns a copy of the shared pointer, so the dictionary itself is copied only after
  // the lambda is done. The pointer must never be null, because it's dereferenced here and in
  // EncodingLevel without a check.
  return *state_.withLock([](const State& state) { return state.userInfo; });
}

void CFEncoder::setUserInfo(CodingUserInfo userInfo) {
  // Builds the new dictionary before taking the lock, so the locked part is only a pointer
  // assignment.
  auto snapshot = std::make_shared<const CodingUserInfo>(std::move(userInfo));
  state_.withLock([&](State& state) { state.userInfo = std::move(snapshot); });
}

bool CFEncoder::allowExtendedTypes() const {
  return state_.withLock([](const State& state) { return state.allowExtendedTypes; });
}

void CFEncoder::setAllowExtendedTypes(bool allow) {
  state_.withLock([&](State& state) { state.allowExtendedTypes = allow; });
}

std::optional<PropertyList> CFEncoder::encodeRef(const EncodableRef& value) const {
  // Reads both settings under one lock, so a concurrent setter can't give this encode a mix of two
  // states halfway through.
  auto context = state_.withLock([](const State& state) {
    return std::make_shared<const EncodingContext>(EncodingContext{state.userInfo, state.allowExtendedTypes});
  });
  // Values with a form of their own are handed over as they are.
  if (auto special = specialObject(value)) return special;
  // A top-level null has an object only with extended types. Otherwise it goes through its own
  // encode like any other value, and the result may be empty.
  if (value.special == SpecialCodingType::null && context->extendedTypes) return PropertyList();
  // The null path stands for the root, which has no parent key.
  EncodingLevel level(context, nullptr);
  value.encode(level);
  // Nothing was written; this differs from an empty container, which does yield an object.
  if (!level.instance()) return std::nullopt;
  return materialize(std::move(*level.instance()));
}

// Reports the failure at the root, hence the empty coding path, and passes the value along inside
// the error.
void CFEncoder::throwEmptyResult(std::any value, std::string description) {
  throw EncodingError::invalidValue(
      std::move(value), std::move(description),
      {{}, "No CoreFoundation instance was generated from the encoding process", nullptr});
}

}  // namespace tolvane
