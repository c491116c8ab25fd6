/*
 * Decodes typed values from a property-list tree that the caller keeps alive. `decodeRef` copies
 * the settings once, then hands a `Level` to the requested type, which asks it for a single value,
 * a keyed container or an unkeyed one; these open further levels through `decodeLevel` as nested
 * types read themselves. Levels and containers point into the tree without owning it, but share
 * ownership of the settings and of the path links. Paths grow by one link per step and are turned
 * into key lists or error paths on demand. The static `deserialize` overloads read one object
 * without any level.
 */
#include "TolvaneFoundation/CFDecoder.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "CFCodingPath.hpp"
#include "CoreFoundation/CFTypeID.hpp"
#include "TolvaneFoundation/PropertyList+Boolean.hpp"

namespace tolvane {

namespace {

using cf_coding::Path;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using PathProvider = CFDecoder::CodingPathProvider;
// The containers' own providers give the path unbuilt.
using ErrorPathProvider = std::function<CodingPath()>;

// One shared null that lives as long as the process, so a `Level` can keep a pointer to it just as
// it does to an object of the tree.
const PropertyList& nullObject() {
  static const PropertyList value;
  return value;
}

// The type named in the error is that of the object found; what was expected stands only in
// `sentence`. The path comes in already built, so callers build it at the throw.
[[noreturn]] void throwTypeMismatch(const PropertyList& object, const char* sentence, CodingPath codingPath) {
  throw DecodingError::typeMismatch(
      propertyListTypeName(object),
      {std::move(codingPath), fmt::format("{} CFTypeID received: {}", sentence, CoreFoundation::CFGetTypeID(object)),
       nullptr});
}

// Converts explicitly: a fraction is cut toward zero, a value beyond the
// target saturates at its bound, NaN is 0.
template <class T>
T convertNumber(const Number& number) {
  using Limits = std::numeric_limits<T>;
  // One overload for each form a number is stored in. Each checks the range before its cast, so
  // the cast to an integer never meets a value the target can't hold.
  struct Visitor {
    T operator()(std::int64_t value) const {
      if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
      } else if constexpr (std::is_signed_v<T>) {
        // With `signed char` as the target, 300 gives 127 and -200 gives -128. For a 64-bit target
        // neither test can be true, and the value passes as it is.
        if (value < static_cast<std::int64_t>(Limits::min())) return Limits::min();
        if (value > static_cast<std::int64_t>(Limits::max())) return Limits::max();
        return static_cast<T>(value);
      } else {
        // Negatives go first, because the cast to unsigned on the next line would turn -1 into the
        // largest 64-bit value and saturate at the wrong end. With `unsigned char`, -5 gives 0 and
        // 300 gives 255.
        if (value < 0) return 0;
        if (static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(Limits::max())) return Limits::max();
        return static_cast<T>(value);
      }
    }
    T operator()(std::uint64_t value) const {
      if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
      } else {
        // An unsigned source needs no lower test. The maximum of a signed target is positive, so
        // it compares correctly as unsigned too.
        if (value > static_cast<std::uint64_t>(Limits::max())) return Limits::max();
        return static_cast<T>(value);
      }
    }
    T operator()(double value) const {
      if constexpr (std::is_same_v<T, double>) {
        return value;
      } else if constexpr (std::is_same_v<T, float>) {
        // A finite double beyond the range of `float` must not reach the cast, whose result would
        // be undefined: 1e300 becomes the largest float. Infinities and NaN skip this test and
        // stay what they are.
        if (std::isfinite(value) && std::fabs(value) > static_cast<double>(Limits::max())) {
          return value < 0 ? Limits::lowest() : Limits::max();
        }
        return static_cast<float>(value);
      } else {
        // NaN compares false with both bounds below and would fall through to an undefined cast,
        // so it is handled first.
        if (std::isnan(value)) return 0;
        // Cutting the fraction before the range tests keeps values just past a bound exact: for
        // `unsigned char`, 255.7 becomes 255 and -0.5 becomes 0, and 3.9 becomes 3.
        double whole = std::trunc(value);
        // The bounds as doubles: the minimum is exact (a power of two or 0);
        // the maximum may round up to the next power of two, so reaching it
        // already saturates.
        if (whole <= static_cast<double>(Limits::min())) return Limits::min();
        // For a signed 64-bit target the maximum, 2^63 - 1, becomes 2^63 as a double. With ">"
        // instead of ">=", a value of exactly 2^63 would pass and overflow in the cast.
        if (whole >= static_cast<double>(Limits::max())) return Limits::max();
        return static_cast<T>(whole);
      }
    }
  };
  // Picks the overload from the form held at run time; `T` is fixed at compile time.
  return std::visit(Visitor{}, number.value);
}

// `path` gives the coding path (its keys, or unbuilt), asked for only when
// the read fails, or when a text is read as a Boolean.
template <class T, class Provider>
T readNumber(const PropertyList& object, const Provider& path) {
  // A Boolean counts as 1 or 0 for every numeric type, so `true` read as a `double` gives 1.0.
  // Texts are not parsed as numbers and end in the mismatch below.
  if (const auto* flag = object.get<bool>()) return static_cast<T>(*flag ? 1 : 0);
  if (const auto* number = object.get<Number>()) return convertNumber<T>(*number);
  throwTypeMismatch(object, "A CFBoolean or CFNumber was expected.", path());
}

// Whatever is not a Boolean object, numbers included, goes to `decodePropertyListBoolean`. Its
// path argument is evaluated before the call, so the path is built there even when the conversion
// succeeds.
template <class Provider>
bool readBool(const PropertyList& object, const Provider& path) {
  if (const auto* flag = object.get<bool>()) return *flag;
  return decodePropertyListBoolean(object, path());
}

// No conversion takes place: a number or a Boolean under a text read is a type mismatch.
template <class Provider>
std::string readString(const PropertyList& object, const Provider& path) {
  if (const auto* text = object.get<std::string>()) return *text;
  throwTypeMismatch(object, "A CFString was expected.", path());
}

// The settings a decode copied at its start.
struct Context {
  // Shared rather than copied per level. `Level::userInfo` returns a reference into it, which
  // stays valid while some level or container holds the context.
  std::shared_ptr<const CodingUserInfo> userInfo;
  // Consulted once, in `decodeRef`, to decide whether a null object may be handed over as a `Null`
  // value.
  bool extendedTypes;
};
using ContextRef = std::shared_ptr<const Context>;

// Reads a special type (dates and data) from the object; false when the
// requested type is not special here.
template <class Provider>
bool readSpecial(const PropertyList& object, const DecodableRef& result, const Provider& path) {
  // `deserialize` wants a provider of keys, while containers provide an unbuilt path. This adapter
  // joins the two and runs only if `deserialize` fails. It captures `path` by reference, so it
  // must not outlive this call.
  const PathProvider keys = [&path] { return CodingPath(path()).keys(); };
  switch (result.special) {
    case SpecialCodingType::date:
      result.set(CFDecoder::deserialize<Foundation::Date>(object, keys));
      return true;
    case SpecialCodingType::data:
      result.set(CFDecoder::deserialize<Foundation::Data>(object, keys));
      return true;
    default:
      return false;
  }
}

// Must name the same types as the cases of `readSpecial`. `KeyedContainer::decodeValue` ignores
// the result of `readSpecial` after this test, so a type listed only here would come back without
// a value and without an error.
bool isSpecial(const DecodableRef& result) {
  return result.special == SpecialCodingType::date || result.special == SpecialCodingType::data;
}

// Declared ahead because levels create containers and containers create levels again.
KeyedDecodingContainer makeKeyed(const ContextRef& context, const PropertyList& object, const Path& path);
UnkeyedDecodingContainer makeUnkeyed(const ContextRef& context, const PropertyList& object, const Path& path);
void decodeLevel(const ContextRef& context, const PropertyList& object, Path path, const DecodableRef& result);

// One level of the value being decoded, and its single-value container.
// The object lives in the caller's tree for the whole decode.
class Level final : public Decoder, public SingleValueDecodingContainer {
 public:
  // Keeps the address of `object`, so a temporary must not be passed. The context and the path are
  // owned jointly with the other levels and containers.
  Level(ContextRef context, const PropertyList& object, Path path)
      : context_(std::move(context)), object_(&object), path_(std::move(path)) {}

  // Builds the whole key list anew on each call, at a cost that grows with the depth.
  std::vector<CodingKey> codingPath() const override { return cf_coding::keys(path_); }
  const CodingUserInfo& userInfo() const override { return *context_->userInfo; }
  // The container takes over this level's path unchanged: opening it adds no step, only the keys
  // read through it do.
  KeyedDecodingContainer container() override { return makeKeyed(context_, *object_, path_); }
  UnkeyedDecodingContainer unkeyedContainer() override { return makeUnkeyed(context_, *object_, path_); }
  // The level serves as its own single-value container. Reading moves no cursor, so a type may try
  // one type after another on the same object.
  SingleValueDecodingContainer& singleValueContainer() override { return *this; }

  bool decodeNil() override { return object_->isNull(); }
  bool decode(Tag<bool>) override { return readBool(*object_, pathProvider()); }
  std::string decode(Tag<std::string>) override { return readString(*object_, pathProvider()); }
  signed char decode(Tag<signed char>) override { return number<signed char>(); }
  short decode(Tag<short>) override { return number<short>(); }
  int decode(Tag<int>) override { return number<int>(); }
  long decode(Tag<long>) override { return number<long>(); }
  long long decode(Tag<long long>) override { return number<long long>(); }
  unsigned char decode(Tag<unsigned char>) override { return number<unsigned char>(); }
  unsigned short decode(Tag<unsigned short>) override { return number<unsigned short>(); }
  unsigned int decode(Tag<unsigned int>) override { return number<unsigned int>(); }
  unsigned long decode(Tag<unsigned long>) override { return number<unsigned long>(); }
  unsigned long long decode(Tag<unsigned long long>) override { return number<unsigned long long>(); }
  float decode(Tag<float>) override { return number<float>(); }
  double decode(Tag<double>) override { return number<double>(); }
  // Dates and data must be caught before the type gets to read itself, so that they come straight
  // from the stored object.
  void decodeValue(const DecodableRef& result) override {
    if (readSpecial(*object_, result, pathProvider())) return;
    // Same level, same path: the type reads itself from this decoder.
    result.decode(*this);
  }

 private:
  // The provider captures `this` and is meant for use within the read that asked for it, while the
  // level is still there.
  ErrorPathProvider pathProvider() const {
    return [this] { return cf_coding::errorPath(path_); };
  }
  template <class T>
  T number() {
    // A null object is a type mismatch here, not a missing value. A type that reads a number this
    // way from an absent key gets that error, since `KeyedContainer::decodeValue` passes it the
    // null object.
    return readNumber<T>(*object_, pathProvider());
  }

  ContextRef context_;
  const PropertyList* object_;
  Path path_;
};

// Reads values by key from one dictionary of the tree. It has no cursor, so keys can be read in
// any order and repeatedly.
class KeyedContainer final : public KeyedDecodingContainerProtocol {
 public:
  KeyedContainer(ContextRef context, const PropertyList::Dictionary& dictionary, Path path)
      : context_(std::move(context)), dictionary_(&dictionary), path_(std::move(path)) {}

  std::vector<CodingKey> codingPath() const override { return cf_coding::keys(path_); }
  // Lists the keys in the dictionary's own iteration order, including those whose value is null.
  std::vector<std::string> allKeys() const override {
    std::vector<std::string> keys;
    keys.reserve(dictionary_->size());
    for (const auto& entry : *dictionary_) keys.push_back(entry.first);
    return keys;
  }
  // True also for a key that holds null; `containsValue` is the test that excludes it.
  bool contains(CodingKeyRef key) const override { return find(key) != nullptr; }
  // An absent key throws `keyNotFound` instead of counting as null. Callers that want both cases
  // to read as absent use `containsValue`.
  bool decodeNil(CodingKeyRef key) override { return lookup(key).isNull(); }
  bool containsValue(CodingKeyRef key) override {
    const auto* found = find(key);
    return found && !found->isNull();
  }
  // The errors come in a fixed order: an absent key, then a null value, both from `value`, and
  // only then a wrong type from the read itself.
  bool decode(Tag<bool>, CodingKeyRef k) override { return readBool(value(k, typeNameInfo<bool>()), path(k)); }
  std::string decode(Tag<std::string>, CodingKeyRef k) override {
    return readString(value(k, typeNameInfo<std::string>()), path(k));
  }
  signed char decode(Tag<signed char>, CodingKeyRef k) override { return number<signed char>(k); }
  short decode(Tag<short>, CodingKeyRef k) override { return number<short>(k); }
  int decode(Tag<int>, CodingKeyRef k) override { return number<int>(k); }
  long decode(Tag<long>, CodingKeyRef k) override { return number<long>(k); }
  long long decode(Tag<long long>, CodingKeyRef k) override { return number<long long>(k); }
  unsigned char decode(Tag<unsigned char>, CodingKeyRef k) override { return number<unsigned char>(k); }
  unsigned short decode(Tag<unsigned short>, CodingKeyRef k) override { return number<unsigned short>(k); }
  unsigned int decode(Tag<unsigned int>, CodingKeyRef k) override { return number<unsigned int>(k); }
  unsigned long decode(Tag<unsigned long>, CodingKeyRef k) override { return number<unsigned long>(k); }
  unsigned long long decode(Tag<unsigned long long>, CodingKeyRef k) override { return number<unsigned long long>(k); }
  float decode(Tag<float>, CodingKeyRef k) override { return number<float>(k); }
  double decode(Tag<double>, CodingKeyRef k) override { return number<double>(k); }
  // Splits by type: dates and data fail on an absent or null value like the other typed reads,
  // while a type that reads itself decides on its own what a null object means.
  void decodeValue(const DecodableRef& result, CodingKeyRef key) override {
    if (isSpecial(result)) {
      readSpecial(value(key, result.typeName()), result, path(key));
      return;
    }
    // A type that reads itself: an absent or null value becomes a null
    // object, so an optional reads as absent and a record fails at its
    // container.
    const auto* found = find(key);
    // The new level lies one step deeper, with the key appended, so `decodeLevel` checks the depth
    // for it.
    decodeLevel(context_, found ? *found : nullObject(), cf_coding::appending(path_, key.toCodingKey()), result);
  }
  // Null gets no case of its own here: it fails as a type mismatch, whereas `makeKeyed` reports it
  // as a missing value.
  KeyedDecodingContainer nestedContainer(CodingKeyRef key) override {
    const auto& object = lookup(key);
    const auto* dictionary = object.get<PropertyList::Dictionary>();
    if (!dictionary)
      throwTypeMismatch(object, "A CFDictionary was expected.", cf_coding::errorPath(path_, key.toCodingKey()));
    return KeyedDecodingContainer(std::in_place_type<KeyedContainer>, context_, *dictionary, nested(key.toCodingKey()));
  }
  // Defined after `UnkeyedContainer`, which must be a complete type before it can be constructed.
  UnkeyedDecodingContainer nestedUnkeyedContainer(CodingKeyRef key) override;
  SuperDecoder superDecoder() override { return superDecoder(cf_coding::superKey()); }
  // Goes through `lookup`, not `value`: the key must be present, but a null under it is accepted
  // and becomes the object of the new level. The form without a key looks up "super" and fails in
  // the same way when it is absent.
  SuperDecoder superDecoder(CodingKeyRef key) override {
    return SuperDecoder(std::in_place_type<Level>, context_, lookup(key), nested(key.toCodingKey()));
  }

 private:
  // Returns null only for an absent key. A stored null object gives a valid pointer, which is how
  // callers tell the two apart.
  const PropertyList* find(CodingKeyRef key) const {
    auto it = dictionary_->find(std::string(key.stringValue));
    return it == dictionary_->end() ? nullptr : &it->second;
  }
  const PropertyList& lookup(CodingKeyRef key) const {
    if (const auto* found = find(key)) return *found;
    // The path in the error ends with the missing key itself, so it names the place where the
    // value was expected.
    throw DecodingError::keyNotFound(
        key.toCodingKey(),
        {cf_coding::errorPath(path_, key.toCodingKey()),
         fmt::format("Keyed container didn't contain a value under key '{}'", key.stringValue), nullptr});
  }
  // The value under the key for a typed read: absent fails as a missing
  // key, null as a missing value of the requested type.
  const PropertyList& value(CodingKeyRef key, TypeNameInfo type) const {
    // Absence is settled first, so `found` refers to an existing entry and the error below can
    // only mean a stored null.
    const auto& found = lookup(key);
    if (found.isNull()) {
      throw DecodingError::valueNotFound(
          std::move(type), {cf_coding::errorPath(path_, key.toCodingKey()),
                            fmt::format("Keyed container hold a null value under key '{}'", key.stringValue), nullptr});
    }
    return found;
  }
  // Holds its own copy of the key but refers to this container for the path, so it must be used
  // while the container lives.
  ErrorPathProvider path(CodingKeyRef key) const {
    return [this, key = key.toCodingKey()] { return cf_coding::errorPath(path_, key); };
  }
  Path nested(CodingKey key) const { return cf_coding::appending(path_, std::move(key)); }
  template <class T>
  T number(CodingKeyRef key) {
    return readNumber<T>(value(key, typeNameInfo<T>()), path(key));
  }

  ContextRef context_;
  const PropertyList::Dictionary* dictionary_;
  Path path_;
};

// Reads one array of the tree from front to back. Each read first checks for the end, then takes
// the element at `index_` and moves on by one.
class UnkeyedContainer final : public UnkeyedDecodingContainerProtocol {
 public:
  UnkeyedContainer(ContextRef context, const PropertyList::Array& array, Path path)
      : context_(std::move(context)), array_(&array), path_(std::move(path)) {}

  std::vector<CodingKey> codingPath() const override { return cf_coding::keys(path_); }
  std::optional<std::int64_t> count() const override { return static_cast<std::int64_t>(array_->size()); }
  bool isAtEnd() const override { return index_ >= array_->size(); }
  std::int64_t currentIndex() const override { return static_cast<std::int64_t>(index_); }
  // Advances only over a null, so that otherwise the same element can still be read. On [null, 5]
  // the first call returns true and moves to index 1; the second returns false and stays, and a
  // number read then gives 5. Past the last element it throws rather than returning false.
  bool decodeNil() override {
    checkEnd(typeNameInfo<CoreFoundation::Null>());
    if (!(*array_)[index_].isNull()) return false;
    ++index_;
    return true;
  }
  bool decode(Tag<bool>) override {
    checkEnd(typeNameInfo<bool>());
    // The old index is kept because the error path has to name the element being read, while
    // `index_` already points to the next one.
    auto index = index_++;
    return readBool((*array_)[index], path(index));
  }
  std::string decode(Tag<std::string>) override {
    checkEnd(typeNameInfo<std::string>());
    auto index = index_++;
    return readString((*array_)[index], path(index));
  }
  signed char decode(Tag<signed char>) override { return number<signed char>(); }
  short decode(Tag<short>) override { return number<short>(); }
  int decode(Tag<int>) override { return number<int>(); }
  long decode(Tag<long>) override { return number<long>(); }
  long long decode(Tag<long long>) override { return number<long long>(); }
  unsigned char decode(Tag<unsigned char>) override { return number<unsigned char>(); }
  unsigned short decode(Tag<unsigned short>) override { return number<unsigned short>(); }
  unsigned int decode(Tag<unsigned int>) override { return number<unsigned int>(); }
  unsigned long decode(Tag<unsigned long>) override { return number<unsigned long>(); }
  unsigned long long decode(Tag<unsigned long long>) override { return number<unsigned long long>(); }
  float decode(Tag<float>) override { return number<float>(); }
  double decode(Tag<double>) override { return number<double>(); }
  // Unlike in a keyed container, a null element gets no check of its own: a date or data read of
  // it is a type mismatch, and a type that reads itself receives the null object.
  void decodeValue(const DecodableRef& result) override {
    checkEnd(result.typeName());
    auto index = index_++;
    if (readSpecial((*array_)[index], result, path(index))) return;
    decodeLevel(context_, (*array_)[index], cf_coding::appendingIndex(path_, static_cast<std::int64_t>(index)), result);
  }
  // An element of the wrong kind is consumed as well, so a caller that catches the mismatch goes
  // on with the next element.
  KeyedDecodingContainer nestedContainer() override {
    checkEnd(keyedContainerTypeName());
    auto index = index_++;
    const auto& object = (*array_)[index];
    const auto* dictionary = object.get<PropertyList::Dictionary>();
    // The second pair of parentheses calls the provider at once, as the error needs the path
    // itself.
    if (!dictionary) throwTypeMismatch(object, "A CFDictionary was expected.", path(index)());
    return KeyedDecodingContainer(std::in_place_type<KeyedContainer>, context_, *dictionary, nested(index));
  }
  UnkeyedDecodingContainer nestedUnkeyedContainer() override {
    checkEnd(unkeyedContainerTypeName());
    auto index = index_++;
    const auto& object = (*array_)[index];
    const auto* array = object.get<PropertyList::Array>();
    if (!array) throwTypeMismatch(object, "A CFArray was expected.", path(index)());
    return UnkeyedDecodingContainer(std::in_place_type<UnkeyedContainer>, context_, *array, nested(index));
  }
  // Takes the next element, whatever its kind, null included, as the object of the new level.
  SuperDecoder superDecoder() override {
    checkEnd({"Any", "Any"});
    auto index = index_++;
    return SuperDecoder(std::in_place_type<Level>, context_, (*array_)[index], nested(index));
  }

 private:
  // Has to run before `index_` is used or advanced. The path in the error names the position past
  // the last element: index 3 for an array of three.
  void checkEnd(TypeNameInfo type) const {
    if (!isAtEnd()) return;
    throw DecodingError::valueNotFound(std::move(type),
                                       {cf_coding::errorPathAppendingIndex(path_, static_cast<std::int64_t>(index_)),
                                        "End of unkeyed container", nullptr});
  }
  ErrorPathProvider path(std::size_t index) const {
    return [this, index] { return cf_coding::errorPathAppendingIndex(path_, static_cast<std::int64_t>(index)); };
  }
  Path nested(std::size_t index) const { return cf_coding::appendingIndex(path_, static_cast<std::int64_t>(index)); }
  // The element is consumed whether the read succeeds or fails.
  template <class T>
  T number() {
    checkEnd(typeNameInfo<T>());
    auto index = index_++;
    return readNumber<T>((*array_)[index], path(index));
  }

  ContextRef context_;
  const PropertyList::Array* array_;
  // Stays between 0 and the size of the array, as it grows only after `checkEnd` has passed. At
  // the size, the container is at its end.
  std::size_t index_ = 0;
  Path path_;
};

// Mirrors `nestedContainer` for arrays: an absent key throws from `lookup`, and any other kind of
// object, null included, is a type mismatch.
UnkeyedDecodingContainer KeyedContainer::nestedUnkeyedContainer(CodingKeyRef key) {
  const auto& object = lookup(key);
  const auto* array = object.get<PropertyList::Array>();
  if (!array) throwTypeMismatch(object, "A CFArray was expected.", cf_coding::errorPath(path_, key.toCodingKey()));
  return UnkeyedDecodingContainer(std::in_place_type<UnkeyedContainer>, context_, *array, nested(key.toCodingKey()));
}

// Nesting beyond the bound is refused before anything deeper is read.
void checkDepth(const Path& path) {
  // A depth equal to the maximum still passes; the first step beyond it fails. The empty path has
  // depth 0.
  if (cf_coding::depthOf(path) > CFDecoder::kMaximumDepth) {
    throw DecodingError::dataCorrupted({cf_coding::errorPath(path), "The given data was nested too deeply.", nullptr});
  }
}

KeyedDecodingContainer makeKeyed(const ContextRef& context, const PropertyList& object, const Path& path) {
  if (const auto* dictionary = object.get<PropertyList::Dictionary>()) {
    // `decodeLevel` has checked the levels it made, but one made by `superDecoder` has not been
    // through it, so the check is needed here too.
    checkDepth(path);
    return KeyedDecodingContainer(std::in_place_type<KeyedContainer>, context, *dictionary, path);
  }
  // Null is reported apart from other kinds, so callers can tell a missing value from one of the
  // wrong kind.
  if (object.isNull()) {
    throw DecodingError::valueNotFound(
        keyedContainerTypeName(),
        {cf_coding::errorPath(path), "Cannot get keyed decoding container -- found null value instead", nullptr});
  }
  throw DecodingError::typeMismatch(
      keyedContainerTypeName(),
      {cf_coding::errorPath(path),
       fmt::format("Expected to decode a keyed container but found a CF reference of type ID '{}' instead",
                   CoreFoundation::CFGetTypeID(object)),
       nullptr});
}

// Follows the same order as `makeKeyed`: an array first, then null as a missing value, then
// everything else as a type mismatch.
UnkeyedDecodingContainer makeUnkeyed(const ContextRef& context, const PropertyList& object, const Path& path) {
  if (const auto* array = object.get<PropertyList::Array>()) {
    checkDepth(path);
    return UnkeyedDecodingContainer(std::in_place_type<UnkeyedContainer>, context, *array, path);
  }
  if (object.isNull()) {
    throw DecodingError::valueNotFound(
        unkeyedContainerTypeName(),
        {cf_coding::errorPath(path), "Cannot get unkeyed decoding container -- found null value instead", nullptr});
  }
  throw DecodingError::typeMismatch(
      unkeyedContainerTypeName(),
      {cf_coding::errorPath(path),
       fmt::format("Expected to decode a unkeyed container but found a CF instance of type ID '{}' instead",
                   CoreFoundation::CFGetTypeID(object)),
       nullptr});
}

void decodeLevel(const ContextRef& context, const PropertyList& object, Path path, const DecodableRef& result) {
  checkDepth(path);
  // The level lives on this stack frame, so the type must not keep the decoder after its decode
  // returns. Containers it obtained hold their own context and path and don't refer back to the
  // level. The depth check comes first because `path` is moved from here.
  Level level(context, object, std::move(path));
  result.decode(level);
}

}  // namespace

CodingUserInfo CFDecoder::userInfo() const {
  // Only the shared pointer is copied under the lock; the map itself is copied afterwards, from a
  // snapshot that no setter modifies. The pointer is dereferenced unchecked, so the state must
  // always hold one.
  return *state_.withLock([](const State& state) { return state.userInfo; });
}

void CFDecoder::setUserInfo(CodingUserInfo userInfo) {
  // Each call makes a new immutable map and swaps the pointer. Decodes already running keep the
  // map they started with.
  auto snapshot = std::make_shared<const CodingUserInfo>(std::move(userInfo));
  state_.withLock([&](State& state) { state.userInfo = std::move(snapshot); });
}

bool CFDecoder::allowExtendedTypes() const {
  return state_.withLock([](const State& state) { return state.allowExtendedTypes; });
}

void CFDecoder::setAllowExtendedTypes(bool allow) {
  state_.withLock([&](State& state) { state.allowExtendedTypes = allow; });
}

void CFDecoder::decodeRef(const PropertyList& object, const DecodableRef& result) const {
  // Both settings are taken in one locked step, so a decode never mixes an old value of one with a
  // new value of the other, and later changes don't affect it.
  auto context = state_.withLock([](const State& state) {
    return std::make_shared<const Context>(Context{state.userInfo, state.allowExtendedTypes});
  });
  // Objects of a kind the requested type stands for are handed over as they are.
  if (result.special == SpecialCodingType::date && object.get<Foundation::Date>()) {
    return result.set(*object.get<Foundation::Date>());
  }
  if (result.special == SpecialCodingType::data && object.get<Foundation::Data>()) {
    return result.set(*object.get<Foundation::Data>());
  }
  // Without extended types a null request also goes on to `decodeLevel`, like a type that is not
  // special.
  if (result.special == SpecialCodingType::null && context->extendedTypes && object.isNull()) {
    return result.set(CoreFoundation::Null{});
  }
  // The null pointer is the empty path: the top level has depth 0 and errors there carry no keys.
  decodeLevel(context, object, nullptr, result);
}

// `codingPath` is called for any object that is not a Boolean, whether or not the conversion then
// succeeds.
bool CFDecoder::deserialize(const PropertyList& object, Tag<bool>, const CodingPathProvider& codingPath) {
  return readBool(object, codingPath);
}

Number CFDecoder::deserialize(const PropertyList& object, Tag<Number>, const CodingPathProvider& codingPath) {
  // A Boolean becomes the signed integer 1 or 0. A number is returned in the form it was stored
  // in, without the range conversion of `convertNumber`.
  if (const auto* flag = object.get<bool>()) return Number::int64(*flag ? 1 : 0);
  if (const auto* number = object.get<Number>()) return *number;
  throwTypeMismatch(object, "A CFBoolean or CFNumber was expected.", codingPath());
}

std::string CFDecoder::deserialize(const PropertyList& object, Tag<std::string>, const CodingPathProvider& codingPath) {
  return readString(object, codingPath);
}

// Also serves the date reads inside levels and containers through `readSpecial`. Nothing is
// converted: a number or a text is a mismatch, and so is null.
Foundation::Date CFDecoder::deserialize(const PropertyList& object, Tag<Foundation::Date>,
                                        const CodingPathProvider& codingPath) {
  if (const auto* date = object.get<Foundation::Date>()) return *date;
  throwTypeMismatch(object, "A CFDate was expected.", codingPath());
}

Foundation::Data CFDecoder::deserialize(const PropertyList& object, Tag<Foundation::Data>,
                                        const CodingPathProvider& codingPath) {
  if (const auto* data = object.get<Foundation::Data>()) return *data;
  throwTypeMismatch(object, "A CFData was expected.", codingPath());
}

// Returns the array by value, so the result doesn't depend on the tree. Its elements are not
// checked or converted.
PropertyList::Array CFDecoder::deserialize(const PropertyList& object, Tag<PropertyList::Array>,
                                           const CodingPathProvider& codingPath) {
  if (const auto* array = object.get<PropertyList::Array>()) return *array;
  throwTypeMismatch(object, "A CFArray was expected.", codingPath());
}

PropertyList::Dictionary CFDecoder::deserialize(const PropertyList& object, Tag<PropertyList::Dictionary>,
                                                const CodingPathProvider& codingPath) {
  if (const auto* dictionary = object.get<PropertyList::Dictionary>()) return *dictionary;
  throwTypeMismatch(object, "A CFDictionary was expected.", codingPath());
}

CoreFoundation::Null CFDecoder::deserialize(const PropertyList& object, Tag<CoreFoundation::Null>,
                                            const CodingPathProvider& codingPath) {
  // Only a null object passes; an empty text or an empty container counts as a mismatch.
  if (object.isNull()) return {};
  throwTypeMismatch(object, "A CFNull was expected.", codingPath());
}

}  // namespace tolvane
