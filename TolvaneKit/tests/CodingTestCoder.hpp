/*
 * Turns values into a tree of property-list objects in memory and reads such trees back, so that
 * tests can follow both directions without any file format. Encoding starts in `TestEncoder`,
 * whose root `Level` passes itself to the value; the containers it hands out write straight into
 * the growing tree through `Locator` functions, and nested values get a `Level` of their own whose
 * result is then put into the parent. Decoding starts in `TestDecoder` and walks a finished tree
 * through pointers, without copying it, so the tree must outlive its decoders and containers. On
 * both sides a state object and a root path node live on the stack of the outermost call, and
 * levels and containers point to that state, so none of them may be kept once the call returns.
 * Path nodes are handed down at each step and are turned into full coding paths when an error or a
 * caller asks for one.
 */
#pragma once

// A small in-memory coder over property-list values, shaped like the
// property-list coder: numbers keep their storage type, unkeyed positions are
// `CodingIndex` keys, a key-less super coder sits under the `CodingIndex`
// "super", a refused container fails when used, and a failed unkeyed read
// still consumes its element. It proves the coding interface; it is not the
// system's property-list coder.

#include <cstdint>
#include <functional>
#include <memory>

#include "CoreFoundation/PropertyList.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Coding/CodingIndex.hpp"
#include "TolvaneKit/Coding/InvalidEncodingContainer.hpp"

namespace testcoder {

using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using namespace tolvane;

// Stand-in type identifiers, for the debug texts.
inline int typeID(const PropertyList& value) {
  // The cases follow the order of the alternatives in `storage`, so a change of that order must be
  // made here and in the name table of `foundType` alike.
  switch (value.storage.index()) {
    case 0:
      return 16;  // null
    case 1:
      return 7;  // string
    case 2:
      return 22;  // number
    case 3:
      return 21;  // Boolean
    case 4:
      return 42;  // date
    case 5:
      return 20;  // data
    case 6:
      return 19;  // array
    default:
      return 18;  // dictionary
  }
}
// Names the kind that was found, for use in mismatch errors. Numbers and Booleans share
// "NSNumber", though `typeID` tells them apart. The table has one entry for each of eight
// alternatives and is indexed without a bounds check, so a ninth alternative needs a ninth entry.
inline TypeNameInfo foundType(const PropertyList& value) {
  static const char* names[] = {"NSNull", "NSString", "NSNumber", "NSNumber",
                                "NSDate", "NSData",   "NSArray",  "NSDictionary"};
  return {names[value.storage.index()], std::string("Foundation.") + names[value.storage.index()]};
}

inline Number number(bool v) { return Number::int8(static_cast<std::int8_t>(v)); }
inline Number number(signed char v) { return Number::int8(v); }
inline Number number(short v) { return Number::int16(v); }
inline Number number(int v) { return Number::int32(v); }
inline Number number(long v) { return Number::int64(v); }
inline Number number(long long v) { return Number::int64(v); }
// Small unsigned values are tagged with the next wider signed type, which holds their whole range:
// 255 fits in 16 bits signed, 65535 in 32 and 4294967295 in 64. The 64-bit unsigned types have no
// wider signed type here and go to `uint64` instead.
inline Number number(unsigned char v) { return {std::int64_t{v}, CoreFoundation::NumberType::sInt16}; }
inline Number number(unsigned short v) { return {std::int64_t{v}, CoreFoundation::NumberType::sInt32}; }
inline Number number(unsigned int v) { return {std::int64_t{v}, CoreFoundation::NumberType::sInt64}; }
inline Number number(unsigned long v) { return Number::uint64(v); }
inline Number number(unsigned long long v) { return Number::uint64(v); }
inline Number number(float v) { return Number::float32(v); }
inline Number number(double v) { return Number::float64(v); }

// Wraps a scalar for the tree. The overload of `number` is picked by the exact C++ type, so the
// storage type follows the type the caller encoded.
template <class T>
PropertyList object(T value) {
  // A Boolean must branch off first; through `number` it would be stored as an 8-bit integer and
  // lose its own kind.
  if constexpr (std::is_same_v<T, bool>) {
    return PropertyList(value);
  } else {
    return PropertyList(number(value));
  }
}

using Locator = std::function<PropertyList&()>;
// Precondition for this and `array`: the value already holds that kind. The pointer from `get` is
// dereferenced untested, so callers first store an empty container or check the kind, as `Level`
// does.
inline PropertyList::Dictionary& dictionary(PropertyList& value) { return *value.get<PropertyList::Dictionary>(); }
inline PropertyList::Array& array(PropertyList& value) { return *value.get<PropertyList::Array>(); }

// Shared by pointer between the levels and containers of one encoding run. It is a local of
// `TestEncoder::encodeRef` and ends with that call.
struct EncodingState {
  CodingUserInfo userInfo;
};

// The key used when a super coder is requested from a keyed container without naming one, in
// encoding and decoding alike. The three statics are built in order, each from the one before, and
// last for the whole program, so the returned reference stays valid.
inline const CodingKeyRef& superKey() {
  static const CodingIndex index("super");
  static const std::string text = index.stringValue();
  static const CodingKeyRef key(text, std::nullopt, "CodingIndex");
  return key;
}

class Level;
// Declared ahead because the containers call it, while its body needs the complete `Level`, which
// in turn creates the containers.
std::optional<PropertyList> encodeNested(EncodingState& state, const EncodableRef& value, const CodingPathNode& node);

// Writes entries into a dictionary that already sits in the tree, so there is no closing step and
// each write shows at once. It holds a `Locator` rather than a reference because a parent array
// may move its elements as it grows; the place is looked up again on every access. Child path
// nodes are made from the address of `node_`, so a container should outlive the nested ones made
// from it.
class KeyedContainer final : public KeyedEncodingContainerProtocol {
 public:
  KeyedContainer(EncodingState& state, Locator locate, CodingPathNode node)
      : state_(&state), locate_(std::move(locate)), node_(node) {}
  std::vector<CodingKey> codingPath() const override { return node_.path(); }
  // A null leaves no entry at all. When reading back, `decodeValue` takes the absent key for null,
  // but `decodeNil` for that key throws `keyNotFound`.
  void encodeNil(CodingKeyRef) override {}
  void encode(bool v, CodingKeyRef k) override { put(object(v), k); }
  void encode(std::string_view v, CodingKeyRef k) override { put(PropertyList(std::string(v)), k); }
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
  // The nested value is built completely before it is stored, so an error thrown inside it leaves
  // the parent without a partial entry. A value that encodes nothing, such as one that only calls
  // `encodeNil`, gives no result and its key is not written.
  void encodeValue(const EncodableRef& value, CodingKeyRef key) override {
    if (auto result = encodeNested(*state_, value, CodingPathNode(&node_, key))) put(std::move(*result), key);
  }
  KeyedEncodingContainer nestedContainer(CodingKeyRef key) override {
    // The empty dictionary has to be in place before the nested container writes, since its
    // locator expects to find one there. It also means that a nested container that is never
    // written to still appears, as an empty dictionary.
    put(PropertyList(PropertyList::Dictionary()), key);
    return KeyedEncodingContainer(std::in_place_type<KeyedContainer>, *state_, child(key), CodingPathNode(&node_, key));
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer(CodingKeyRef key) override;
  SuperEncoder superEncoder() override { return superEncoder(superKey()); }
  SuperEncoder superEncoder(CodingKeyRef key) override;

 private:
  // Writing the same key twice replaces the first value.
  void put(PropertyList value, CodingKeyRef key) {
    dictionary(locate_())[std::string(key.stringValue)] = std::move(value);
  }
  // Builds the locator of an entry by chaining: it runs the parent's locator, then looks up the
  // key in the result. Parent locator and key text are captured by copy, so the function does not
  // depend on this container or on the caller's key.
  Locator child(CodingKeyRef key) const {
    return
        [locate = locate_, key = std::string(key.stringValue)]() -> PropertyList& { return dictionary(locate())[key]; };
  }

  EncodingState* state_;
  Locator locate_;
  CodingPathNode node_;
};

// The array counterpart of `KeyedContainer`: elements are appended to an array already in the
// tree, and positions are derived from its current size rather than from a separate counter.
class UnkeyedContainer final : public UnkeyedEncodingContainerProtocol {
 public:
  UnkeyedContainer(EncodingState& state, Locator locate, CodingPathNode node)
      : state_(&state), locate_(std::move(locate)), node_(node) {}
  std::vector<CodingKey> codingPath() const override { return node_.path(); }
  // Counts what was really stored, so skipped nulls are not included.
  std::int64_t count() const override { return static_cast<std::int64_t>(array(locate_()).size()); }
  // A null appends nothing, and later elements close the gap: encoding 1, null, 2 gives an array
  // of two elements, 1 and 2.
  void encodeNil() override {}
  void encode(bool v) override { append(object(v)); }
  void encode(std::string_view v) override { append(PropertyList(std::string(v))); }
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
    // `count()` before the append is the index the element is about to take. If the value encodes
    // nothing, the array does not grow and the next element gets the same index in its path.
    if (auto result =
            encodeNested(*state_, value, CodingPathNode::index(&node_, count(), CodingIndexStyle::codingIndex))) {
      append(std::move(*result));
    }
  }
  KeyedEncodingContainer nestedContainer() override {
    // The node must be made before the append, while `count()` is still the new element's index;
    // afterwards that index is `count() - 1`. With two elements present, the node gets index 2,
    // the append raises the count to 3, and the child locator looks at position 2.
    auto node = CodingPathNode::index(&node_, count(), CodingIndexStyle::codingIndex);
    append(PropertyList(PropertyList::Dictionary()));
    return KeyedEncodingContainer(std::in_place_type<KeyedContainer>, *state_, child(count() - 1), node);
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer() override {
    auto node = CodingPathNode::index(&node_, count(), CodingIndexStyle::codingIndex);
    append(PropertyList(PropertyList::Array()));
    return UnkeyedEncodingContainer(std::in_place_type<UnkeyedContainer>, *state_, child(count() - 1), node);
  }
  SuperEncoder superEncoder() override;

 private:
  void append(PropertyList value) { array(locate_()).push_back(std::move(value)); }
  // Finds the element by position on each call. This holds because elements are only ever added at
  // the end here, so an index once given out keeps meaning the same element.
  Locator child(std::int64_t index) const {
    return [locate = locate_, index]() -> PropertyList& { return array(locate())[static_cast<std::size_t>(index)]; };
  }

  EncodingState* state_;
  Locator locate_;
  CodingPathNode node_;
};

// Defined outside the class because it constructs an `UnkeyedContainer`, which is not complete
// until this point. As with the keyed form, the empty array is stored first so that the child
// locator finds one.
inline UnkeyedEncodingContainer KeyedContainer::nestedUnkeyedContainer(CodingKeyRef key) {
  put(PropertyList(PropertyList::Array()), key);
  return UnkeyedEncodingContainer(std::in_place_type<UnkeyedContainer>, *state_, child(key),
                                  CodingPathNode(&node_, key));
}

// One level: it produces at most one object, either into its own slot or,
// for a super encoder, straight into the parent container.
class Level : public Encoder, public SingleValueEncodingContainer {
 public:
  using Store = std::function<Locator(PropertyList)>;

  // Without a store the level keeps its object in `own_`, where `encodeNested` or `TestEncoder`
  // collects it. With a store the object goes to the parent and `own_` stays empty.
  Level(EncodingState& state, CodingPathNode node, Store store = {})
      : state_(&state), node_(node), store_(std::move(store)) {}

  // Empty as long as nothing was encoded, which callers use to tell "no value" from a value.
  std::optional<PropertyList>& own() { return own_; }
  // `locate_` is set by `produce` and never cleared, so it also serves as the flag that this level
  // has its object.
  bool produced() const { return static_cast<bool>(locate_); }

  std::vector<CodingKey> codingPath() const override { return node_.path(); }
  const CodingUserInfo& userInfo() const override { return state_->userInfo; }
  KeyedEncodingContainer container() override {
    // The dictionary is created on the first request, so a value that asks for a container and
    // writes nothing still encodes as an empty dictionary. A second request finds the object
    // produced and returns another container over the same dictionary, so both write to one place.
    if (!produced()) produce(PropertyList(PropertyList::Dictionary()));
    if (locate_().get<PropertyList::Dictionary>()) {
      return KeyedEncodingContainer(std::in_place_type<KeyedContainer>, *state_, locate_, node_);
    }
    // Reached when this level already holds an array or a single value. The request itself does
    // not throw; the caller gets a container that carries the refusal, and the existing object is
    // left as it was.
    return KeyedEncodingContainer(
        std::in_place_type<InvalidEncodingContainer>, PropertyList(PropertyList::Dictionary()), "[:]", node_.path(),
        "A container cannot be produced at the same level of another container", state_->userInfo);
  }
  UnkeyedEncodingContainer unkeyedContainer() override {
    // Same scheme as `container()`, with an array: repeated requests append to the same array,
    // while an earlier dictionary or single value leads to the refusing container below.
    if (!produced()) produce(PropertyList(PropertyList::Array()));
    if (locate_().get<PropertyList::Array>()) {
      return UnkeyedEncodingContainer(std::in_place_type<UnkeyedContainer>, *state_, locate_, node_);
    }
    return UnkeyedEncodingContainer(
        std::in_place_type<InvalidEncodingContainer>, PropertyList(PropertyList::Array()), "[]", node_.path(),
        "A container cannot be produced at the same level of another container", state_->userInfo);
  }
  SingleValueEncodingContainer& singleValueContainer() override { return *this; }

  // Does not count as producing, so a value may still be encoded at this level afterwards. If
  // nothing follows, the level ends without an object.
  void encodeNil() override {}
  void encode(bool v) override { single(object(v)); }
  void encode(std::string_view v) override { single(PropertyList(std::string(v))); }
  void encode(signed char v) override { single(object(v)); }
  void encode(short v) override { single(object(v)); }
  void encode(int v) override { single(object(v)); }
  void encode(long v) override { single(object(v)); }
  void encode(long long v) override { single(object(v)); }
  void encode(unsigned char v) override { single(object(v)); }
  void encode(unsigned short v) override { single(object(v)); }
  void encode(unsigned int v) override { single(object(v)); }
  void encode(unsigned long v) override { single(object(v)); }
  void encode(unsigned long long v) override { single(object(v)); }
  void encode(float v) override { single(object(v)); }
  void encode(double v) override { single(object(v)); }
  // Dates and data are stored as objects of their own kind instead of being asked to encode
  // themselves. Other values encode into this same level, with no new path step, and so share its
  // limit of one object.
  void encodeValue(const EncodableRef& value) override {
    if (value.special == SpecialCodingType::date) return single(PropertyList(value.as<Foundation::Date>()));
    if (value.special == SpecialCodingType::data) return single(PropertyList(value.as<Foundation::Data>()));
    value.encode(*this);
  }

 private:
  // Unlike containers, which may be requested again, a single value is accepted only while the
  // level is still empty: encoding 1 and then 2 throws on the second call, and so does a single
  // value after a container.
  void single(PropertyList value) {
    if (produced()) {
      throw EncodingError::invalidValue(
          value, "value",
          {node_.path(), "Couldn't encode a value in the same level of a previous encoding container", nullptr});
    }
    produce(std::move(value));
  }
  // Must run at most once per level; its callers check `produced()` first. Either way it ends by
  // setting `locate_`, so the code above needs no distinction between an own slot and a place in
  // the parent.
  void produce(PropertyList value) {
    if (store_) {
      locate_ = store_(std::move(value));
    } else {
      own_ = std::move(value);
      // The locator captures `this`, and containers copy it, so a level must not be moved or
      // copied once it has produced, and must outlive its containers.
      locate_ = [this]() -> PropertyList& { return *own_; };
    }
  }

  EncodingState* state_;
  CodingPathNode node_;
  Store store_;
  std::optional<PropertyList> own_;
  Locator locate_;
};

// A super encoder: its object goes into the parent when it is produced.
class SuperLevel final : public Level {
 public:
  SuperLevel(EncodingState& state, CodingPathNode node, Store store, std::string keyText)
      : Level(state, node, std::move(store)), keyText_(std::move(keyText)) {}

 private:
  std::string keyText_;
};

// Nothing is written to the parent here. The entry appears when the super encoder produces its
// first object, so one that is never used leaves no trace under the key.
inline SuperEncoder KeyedContainer::superEncoder(CodingKeyRef key) {
  Locator parent = locate_;
  std::string text(key.stringValue);
  // Parent locator and key text are captured by copy because the store runs later, when the
  // caller's key may be gone. It puts the value in place and returns the way to find it again,
  // which becomes the level's `locate_`.
  Level::Store store = [parent, text](PropertyList value) -> Locator {
    dictionary(parent())[text] = std::move(value);
    return [parent, text]() -> PropertyList& { return dictionary(parent())[text]; };
  };
  return SuperEncoder(std::in_place_type<SuperLevel>, *state_, CodingPathNode(&node_, key), std::move(store), text);
}

// As in the keyed form, the element is appended only when the super encoder produces an object.
// The index in the path is the count at the time of this call, while the position used for storage
// is read after the append: with two elements present at that moment, the new one is at index 2.
inline SuperEncoder UnkeyedContainer::superEncoder() {
  Locator parent = locate_;
  Level::Store store = [parent](PropertyList value) -> Locator {
    auto& elements = array(parent());
    elements.push_back(std::move(value));
    std::size_t index = elements.size() - 1;
    return [parent, index]() -> PropertyList& { return array(parent())[index]; };
  };
  return SuperEncoder(std::in_place_type<SuperLevel>, *state_,
                      CodingPathNode::index(&node_, count(), CodingIndexStyle::codingIndex), std::move(store),
                      std::string());
}

// Encodes a value into a fresh level that has no store and returns its object, or nothing if the
// value produced none. The caller supplies the node with the key or index already added, and
// decides where the result goes. The level ends here, so the value must not hold on to its
// encoder.
inline std::optional<PropertyList> encodeNested(EncodingState& state, const EncodableRef& value,
                                                const CodingPathNode& node) {
  if (value.special == SpecialCodingType::date) return PropertyList(value.as<Foundation::Date>());
  if (value.special == SpecialCodingType::data) return PropertyList(value.as<Foundation::Data>());
  Level level(state, node);
  value.encode(level);
  // `own()` returns a reference, so without the move the whole subtree would be copied at every
  // nesting step.
  return std::move(level.own());
}

// Entry point for encoding. `encode` is const and every call makes its own state from `userInfo`,
// so one encoder can be used again and runs share nothing.
class TestEncoder {
 public:
  CodingUserInfo userInfo;

  template <class T>
  PropertyList encode(const T& value) const {
    return encodeRef(coding::encodableRef(value));
  }
  template <class T, class C>
  PropertyList encode(const T& value, const C& configuration) const {
    return encodeRef(coding::encodableRef(value, configuration));
  }
  // The root value encodes directly into the root level, so a date or a lone number is accepted at
  // the top as well as a container.
  PropertyList encodeRef(const EncodableRef& value) const {
    EncodingState state{userInfo};
    CodingPathNode root;
    Level level(state, root);
    level.encodeValue(value);
    // An empty root, for instance a value that only encoded null, is an error at this point;
    // inside a container the same value is just left out.
    if (!level.own()) {
      throw EncodingError::invalidValue(
          std::any(), "value", {{}, "No CoreFoundation instance was generated from the encoding process", nullptr});
    }
    return std::move(*level.own());
  }
};

// Decoding.

struct DecodingState {
  // Copied from the decoder at the start of each run and shared by pointer with the levels and
  // containers of that run.
  CodingUserInfo userInfo;
};

// Stands for the value of an absent key. It is static because a `DecodingLevel` keeps a pointer to
// the value it reads, so a temporary would not do.
inline const PropertyList& nullObject() {
  static const PropertyList value;
  return value;
}

// Builds the path of a failed read: the key if there is one, else the index, else the node's own
// path. `read` calls it only while throwing, so successful reads do not pay for a path.
inline std::vector<CodingKey> pathOf(const CodingPathNode& node, std::optional<CodingKeyRef> key,
                                     std::optional<std::int64_t> index) {
  if (key) return node.path(*key);
  if (index) return node.pathAppendingIndex(*index, CodingIndexStyle::codingIndex);
  return node.path();
}

// Converts one value to a scalar, or throws. A null matches none of the kinds below and ends as a
// type mismatch, so a caller that wants another error for null must test for it first, as
// `DecodingKeyed::scalar` does.
template <class T>
T read(const PropertyList& value, const CodingPathNode& node, std::optional<CodingKeyRef> key = std::nullopt,
       std::optional<std::int64_t> index = std::nullopt) {
  // Always throws; the declared return type only lets the branches write `return fail(...)`
  // whatever `T` is.
  auto fail = [&](const char* sentence) -> T {
    throw DecodingError::typeMismatch(
        foundType(value), {pathOf(node, key, index),
                           std::string(sentence) + " CFTypeID received: " + std::to_string(typeID(value)), nullptr});
  };
  if constexpr (std::is_same_v<T, std::string>) {
    if (auto* text = value.get<std::string>()) return *text;
    return fail("A CFString was expected.");
  } else if constexpr (std::is_same_v<T, bool>) {
    if (auto* flag = value.get<bool>()) return *flag;
    // Any number other than zero reads as true, so 2 and 0.5 are true and 0 is false.
    if (auto* n = value.get<Number>()) return std::visit([](auto v) { return v != 0; }, n->value);
    if (auto* text = value.get<std::string>()) {
      // Five characters are enough to hold the longest accepted word, "false". "YES" becomes "yes"
      // and reads as true; a longer text that begins with "false" also reads as false, since the
      // rest is cut off before the comparison.
      std::string head = text->substr(0, 5);
      // The cast to `unsigned char` is needed because `std::tolower` is undefined for negative
      // values, which a plain `char` may have outside ASCII.
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (head == "true" || head == "yes" || head == "1") return true;
      if (head == "false" || head == "no" || head == "0") return false;
      // A text is an accepted kind here, so an unknown word is reported as corrupted data and not
      // as a type mismatch.
      throw DecodingError::dataCorrupted(
          {pathOf(node, key, index),
           "A CFString was received but its value is a non supported boolean literal. Value received: '" + *text + "'",
           nullptr});
    }
    return fail("A CFBoolean, CFNumber, or CFString was expected.");
  } else {
    // Booleans read as numbers too, true as 1 and false as 0. Texts are not parsed: "1" fails as a
    // number although it reads as a Boolean.
    if (auto* flag = value.get<bool>()) return static_cast<T>(*flag ? 1 : 0);
    // The stored number is converted with a plain cast, so 2.5 read as `int` gives 2.
    if (auto* n = value.get<Number>()) return std::visit([](auto v) { return static_cast<T>(v); }, n->value);
    return fail("A CFBoolean or CFNumber was expected.");
  }
}

// These three are declared ahead because the level and the containers refer to each other: a level
// opens containers, and containers make levels for nested values and super decoders.
KeyedDecodingContainer makeKeyed(DecodingState& state, const PropertyList& value, const CodingPathNode& node);
UnkeyedDecodingContainer makeUnkeyed(DecodingState& state, const PropertyList& value, const CodingPathNode& node);
void decodeNested(DecodingState& state, const PropertyList& value, const CodingPathNode& node,
                  const DecodableRef& result);

// A view of one value that also acts as its own single-value container. Reading changes nothing,
// so a caller may try one kind after another, or ask for a container after a failed scalar read.
class DecodingLevel final : public Decoder, public SingleValueDecodingContainer {
 public:
  DecodingLevel(DecodingState& state, const PropertyList& value, CodingPathNode node)
      : state_(&state), value_(&value), node_(node) {}
  std::vector<CodingKey> codingPath() const override { return node_.path(); }
  const CodingUserInfo& userInfo() const override { return state_->userInfo; }
  KeyedDecodingContainer container() override { return makeKeyed(*state_, *value_, node_); }
  UnkeyedDecodingContainer unkeyedContainer() override { return makeUnkeyed(*state_, *value_, node_); }
  SingleValueDecodingContainer& singleValueContainer() override { return *this; }
  bool decodeNil() override { return value_->isNull(); }
  bool decode(Tag<bool>) override { return read<bool>(*value_, node_); }
  std::string decode(Tag<std::string>) override { return read<std::string>(*value_, node_); }
  signed char decode(Tag<signed char>) override { return read<signed char>(*value_, node_); }
  short decode(Tag<short>) override { return read<short>(*value_, node_); }
  int decode(Tag<int>) override { return read<int>(*value_, node_); }
  long decode(Tag<long>) override { return read<long>(*value_, node_); }
  long long decode(Tag<long long>) override { return read<long long>(*value_, node_); }
  unsigned char decode(Tag<unsigned char>) override { return read<unsigned char>(*value_, node_); }
  unsigned short decode(Tag<unsigned short>) override { return read<unsigned short>(*value_, node_); }
  unsigned int decode(Tag<unsigned int>) override { return read<unsigned int>(*value_, node_); }
  unsigned long decode(Tag<unsigned long>) override { return read<unsigned long>(*value_, node_); }
  unsigned long long decode(Tag<unsigned long long>) override { return read<unsigned long long>(*value_, node_); }
  float decode(Tag<float>) override { return read<float>(*value_, node_); }
  double decode(Tag<double>) override { return read<double>(*value_, node_); }
  // Decodes from the same value with the same node, so wrapping a value this way adds no step to
  // the path.
  void decodeValue(const DecodableRef& result) override { decodeNested(*state_, *value_, node_, result); }

 private:
  DecodingState* state_;
  const PropertyList* value_;
  CodingPathNode node_;
};

// Reads entries by key and keeps no position, so keys may be read in any order and more than once.
class DecodingKeyed final : public KeyedDecodingContainerProtocol {
 public:
  DecodingKeyed(DecodingState& state, const PropertyList::Dictionary& dictionary, CodingPathNode node)
      : state_(&state), dictionary_(&dictionary), node_(node) {}
  std::vector<CodingKey> codingPath() const override { return node_.path(); }
  std::vector<std::string> allKeys() const override {
    std::vector<std::string> keys;
    for (const auto& entry : *dictionary_) keys.push_back(entry.first);
    return keys;
  }
  // True for a key that holds null as well; use `decodeNil` to tell the two apart.
  bool contains(CodingKeyRef key) const override { return find(key) != nullptr; }
  // Throws `keyNotFound` for an absent key instead of returning true, so callers that allow
  // absence check `contains` first.
  bool decodeNil(CodingKeyRef key) override { return lookup(key).isNull(); }
  bool decode(Tag<bool>, CodingKeyRef k) override { return scalar<bool>(k); }
  std::string decode(Tag<std::string>, CodingKeyRef k) override { return scalar<std::string>(k); }
  signed char decode(Tag<signed char>, CodingKeyRef k) override { return scalar<signed char>(k); }
  short decode(Tag<short>, CodingKeyRef k) override { return scalar<short>(k); }
  int decode(Tag<int>, CodingKeyRef k) override { return scalar<int>(k); }
  long decode(Tag<long>, CodingKeyRef k) override { return scalar<long>(k); }
  long long decode(Tag<long long>, CodingKeyRef k) override { return scalar<long long>(k); }
  unsigned char decode(Tag<unsigned char>, CodingKeyRef k) override { return scalar<unsigned char>(k); }
  unsigned short decode(Tag<unsigned short>, CodingKeyRef k) override { return scalar<unsigned short>(k); }
  unsigned int decode(Tag<unsigned int>, CodingKeyRef k) override { return scalar<unsigned int>(k); }
  unsigned long decode(Tag<unsigned long>, CodingKeyRef k) override { return scalar<unsigned long>(k); }
  unsigned long long decode(Tag<unsigned long long>, CodingKeyRef k) override { return scalar<unsigned long long>(k); }
  float decode(Tag<float>, CodingKeyRef k) override { return scalar<float>(k); }
  double decode(Tag<double>, CodingKeyRef k) override { return scalar<double>(k); }
  void decodeValue(const DecodableRef& result, CodingKeyRef key) override {
    // An absent key reads as null: optionals read as absent, records fail at
    // their container.
    const PropertyList* found = find(key);
    decodeNested(*state_, found ? *found : nullObject(), CodingPathNode(&node_, key), result);
  }
  // Unlike `decodeValue`, an absent key is an error of its own here: `lookup` throws `keyNotFound`
  // before the kind of the value is looked at.
  KeyedDecodingContainer nestedContainer(CodingKeyRef key) override {
    return makeKeyed(*state_, lookup(key), CodingPathNode(&node_, key));
  }
  UnkeyedDecodingContainer nestedUnkeyedContainer(CodingKeyRef key) override {
    return makeUnkeyed(*state_, lookup(key), CodingPathNode(&node_, key));
  }
  SuperDecoder superDecoder() override { return superDecoder(superKey()); }
  // The key must be present, but its value may be null; that is noticed only when the super
  // decoder is read.
  SuperDecoder superDecoder(CodingKeyRef key) override {
    return SuperDecoder(std::in_place_type<DecodingLevel>, *state_, lookup(key), CodingPathNode(&node_, key));
  }

 private:
  const PropertyList* find(CodingKeyRef key) const {
    auto it = dictionary_->find(std::string(key.stringValue));
    return it == dictionary_->end() ? nullptr : &it->second;
  }
  // The path in the error includes the missing key itself, not just the container's place.
  const PropertyList& lookup(CodingKeyRef key) const {
    if (const auto* found = find(key)) return *found;
    throw DecodingError::keyNotFound(
        key.toCodingKey(),
        {node_.path(key), "Keyed container didn't contain a value under key '" + std::string(key.stringValue) + "'",
         nullptr});
  }
  template <class T>
  T scalar(CodingKeyRef key) {
    const auto& value = lookup(key);
    // Checked before `read`, which would report null as a type mismatch. Here a present but null
    // entry becomes `valueNotFound`, apart from the `keyNotFound` of an absent one.
    if (value.isNull()) {
      throw DecodingError::valueNotFound(
          typeNameInfo<T>(),
          {node_.path(key), "Keyed container hold a null value under key '" + std::string(key.stringValue) + "'",
           nullptr});
    }
    return read<T>(value, node_, key);
  }

  DecodingState* state_;
  const PropertyList::Dictionary* dictionary_;
  CodingPathNode node_;
};

// Reads elements in order through a cursor. `index_` runs from 0 up to the array's size and never
// beyond, because reads call `checkEnd` before they advance.
class DecodingUnkeyed final : public UnkeyedDecodingContainerProtocol {
 public:
  DecodingUnkeyed(DecodingState& state, const PropertyList::Array& elements, CodingPathNode node)
      : state_(&state), array_(&elements), node_(node) {}
  std::vector<CodingKey> codingPath() const override { return node_.path(); }
  std::optional<std::int64_t> count() const override { return static_cast<std::int64_t>(array_->size()); }
  bool isAtEnd() const override { return index_ >= array_->size(); }
  std::int64_t currentIndex() const override { return static_cast<std::int64_t>(index_); }
  // Moves on only if the element is null. Otherwise the cursor stays, so the caller can read the
  // same element as a value next. At the end it throws rather than returning false.
  bool decodeNil() override {
    checkEnd({"NSNull", "Foundation.NSNull"});
    if (!(*array_)[index_].isNull()) return false;
    ++index_;
    return true;
  }
  bool decode(Tag<bool>) override { return next<bool>(); }
  std::string decode(Tag<std::string>) override { return next<std::string>(); }
  signed char decode(Tag<signed char>) override { return next<signed char>(); }
  short decode(Tag<short>) override { return next<short>(); }
  int decode(Tag<int>) override { return next<int>(); }
  long decode(Tag<long>) override { return next<long>(); }
  long long decode(Tag<long long>) override { return next<long long>(); }
  unsigned char decode(Tag<unsigned char>) override { return next<unsigned char>(); }
  unsigned short decode(Tag<unsigned short>) override { return next<unsigned short>(); }
  unsigned int decode(Tag<unsigned int>) override { return next<unsigned int>(); }
  unsigned long decode(Tag<unsigned long>) override { return next<unsigned long>(); }
  unsigned long long decode(Tag<unsigned long long>) override { return next<unsigned long long>(); }
  float decode(Tag<float>) override { return next<float>(); }
  double decode(Tag<double>) override { return next<double>(); }
  void decodeValue(const DecodableRef& result) override {
    checkEnd(result.typeName());
    // The cursor advances before the nested decoding starts, so an element that throws is still
    // consumed and a caller that catches the error goes on with the next one. The old index is
    // kept for the element and its path.
    std::size_t index = index_++;
    decodeNested(*state_, (*array_)[index],
                 CodingPathNode::index(&node_, static_cast<std::int64_t>(index), CodingIndexStyle::codingIndex),
                 result);
  }
  KeyedDecodingContainer nestedContainer() override {
    checkEnd(keyedContainerTypeName());
    // Consumed even if the element turns out not to be a dictionary and `makeKeyed` throws.
    std::size_t index = index_++;
    return makeKeyed(*state_, (*array_)[index],
                     CodingPathNode::index(&node_, static_cast<std::int64_t>(index), CodingIndexStyle::codingIndex));
  }
  UnkeyedDecodingContainer nestedUnkeyedContainer() override {
    checkEnd(unkeyedContainerTypeName());
    std::size_t index = index_++;
    return makeUnkeyed(*state_, (*array_)[index],
                       CodingPathNode::index(&node_, static_cast<std::int64_t>(index), CodingIndexStyle::codingIndex));
  }
  // Takes the next element as the super value, whatever its kind, and consumes it.
  SuperDecoder superDecoder() override {
    checkEnd({"Any", "Any"});
    std::size_t index = index_++;
    return SuperDecoder(std::in_place_type<DecodingLevel>, *state_, (*array_)[index],
                        CodingPathNode::index(&node_, static_cast<std::int64_t>(index), CodingIndexStyle::codingIndex));
  }

 private:
  // The path names the position that was asked for, which at the end equals the element count:
  // after three elements the error points to index 3. The cursor is not moved, so asking again
  // gives the same error.
  void checkEnd(TypeNameInfo type) const {
    if (isAtEnd()) {
      throw DecodingError::valueNotFound(
          std::move(type), {node_.pathAppendingIndex(static_cast<std::int64_t>(index_), CodingIndexStyle::codingIndex),
                            "End of unkeyed container", nullptr});
    }
  }
  // The element is consumed whether the read succeeds or fails.
  template <class T>
  T next() {
    checkEnd(typeNameInfo<T>());
    std::size_t index = index_++;
    // Passes the index along instead of making a child node, since it matters only for the path of
    // a failed read.
    return read<T>((*array_)[index], node_, std::nullopt, static_cast<std::int64_t>(index));
  }

  DecodingState* state_;
  const PropertyList::Array* array_;
  std::size_t index_ = 0;
  CodingPathNode node_;
};

// Opens a dictionary for reading by key; the container points into `value` and does not copy it.
// Its errors name the container type that was wanted, where `read` names the kind that was found.
inline KeyedDecodingContainer makeKeyed(DecodingState& state, const PropertyList& value, const CodingPathNode& node) {
  if (auto* dictionary = value.get<PropertyList::Dictionary>()) {
    return KeyedDecodingContainer(std::in_place_type<DecodingKeyed>, state, *dictionary, node);
  }
  // Null gets its own error so that a missing value can be told from one of the wrong kind. A text
  // in this place falls through to the mismatch below and is reported with type ID '7'.
  if (value.isNull()) {
    throw DecodingError::valueNotFound(
        keyedContainerTypeName(),
        {node.path(), "Cannot get keyed decoding container -- found null value instead", nullptr});
  }
  throw DecodingError::typeMismatch(keyedContainerTypeName(),
                                    {node.path(),
                                     "Expected to decode a keyed container but found a CF reference of type ID '" +
                                         std::to_string(typeID(value)) + "' instead",
                                     nullptr});
}

// Same rules as `makeKeyed`, for arrays: null gives `valueNotFound`, and a dictionary gives a
// mismatch with type ID '18'.
inline UnkeyedDecodingContainer makeUnkeyed(DecodingState& state, const PropertyList& value,
                                            const CodingPathNode& node) {
  if (auto* elements = value.get<PropertyList::Array>()) {
    return UnkeyedDecodingContainer(std::in_place_type<DecodingUnkeyed>, state, *elements, node);
  }
  if (value.isNull()) {
    throw DecodingError::valueNotFound(
        unkeyedContainerTypeName(),
        {node.path(), "Cannot get unkeyed decoding container -- found null value instead", nullptr});
  }
  throw DecodingError::typeMismatch(unkeyedContainerTypeName(),
                                    {node.path(),
                                     "Expected to decode a unkeyed container but found a CF instance of type ID '" +
                                         std::to_string(typeID(value)) + "' instead",
                                     nullptr});
}

// Decodes one value into `result`, at the place described by `node`. Dates and data are taken
// directly from the tree and must have exactly that kind; a number is not accepted as a date, and
// null is a type mismatch with type ID 16.
inline void decodeNested(DecodingState& state, const PropertyList& value, const CodingPathNode& node,
                         const DecodableRef& result) {
  if (result.special == SpecialCodingType::date) {
    if (auto* date = value.get<Foundation::Date>()) return result.set(*date);
    throw DecodingError::typeMismatch(
        foundType(value),
        {node.path(), "A CFDate was expected. CFTypeID received: " + std::to_string(typeID(value)), nullptr});
  }
  if (result.special == SpecialCodingType::data) {
    if (auto* data = value.get<Foundation::Data>()) return result.set(*data);
    throw DecodingError::typeMismatch(
        foundType(value),
        {node.path(), "A CFData was expected. CFTypeID received: " + std::to_string(typeID(value)), nullptr});
  }
  // The level lasts only for this call, so a type must not keep its decoder or the single-value
  // container, which is the same object.
  DecodingLevel level(state, value, node);
  result.decode(level);
}

class TestDecoder {
 public:
  CodingUserInfo userInfo;

  template <class T>
  T decode(const PropertyList& value) const {
    // An optional lets `T` be a type without a default constructor. Dereferencing it below relies
    // on `decodeRef` having either filled it or thrown.
    std::optional<T> result;
    decodeRef(value, coding::decodableRef(result));
    return std::move(*result);
  }
  template <class T, class C>
  T decode(const PropertyList& value, const C& configuration) const {
    std::optional<T> result;
    decodeRef(value, coding::decodableRef(result, configuration));
    return std::move(*result);
  }
  // State and root node are locals, so decoders and containers are valid only during this call.
  // The root node adds no step, so an error at the top has an empty path.
  void decodeRef(const PropertyList& value, const DecodableRef& result) const {
    DecodingState state{userInfo};
    CodingPathNode root;
    decodeNested(state, value, root, result);
  }
};

}  // namespace testcoder
