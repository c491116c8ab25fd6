#include "TolvaneKit/Coding/JSONDecoder.hpp"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>

#include "CallArena.hpp"
#include "CodingText.hpp"
#include "JSONCodingPath.hpp"
#include "TolvaneKit/Text/ISO8601.hpp"

namespace tolvane {

namespace {

namespace json = boost::json;

// A number whose text says more than its value in the tree: an integer
// beyond every integer type, a number beyond a Double, or one whose Double
// lies halfway between two Floats. A Float is read from the text of the
// first and the last.
enum class NumberTextKind : std::uint8_t { none, integerBeyondRange, beyondDouble, floatMidpoint };

// One value of the parsed text. The elements of a container lie in one run
// of the tree's node array, each member with its key; texts live in the
// input or in the tree's arena. Made and read by one decoding call. Kept
// small: the array is written as the text is parsed and read as the value
// is decoded, so its size is what the decoding's memory traffic is.
struct Node {
  enum class Kind : std::uint8_t { null, boolean, int64, uint64, double_, string, object, array };

  union {
    std::int64_t int64;
    std::uint64_t uint64;
    double double_;
    // Where a container's elements begin in the node array.
    std::size_t first;
  };
  union {
    // A string's text, or a noted number's own text (`textSize` long).
    const char* textData;
    // An object's keys, a bit for each by `keySketch`: a key whose bit is
    // clear is absent, which a record's missing optional members show
    // without a search.
    std::uint64_t keySketches;
  };
  // A member's key (`keySize` long).
  const char* keyData = nullptr;
  std::uint32_t textSize = 0;
  std::uint32_t keySize = 0;
  // Elements of a container.
  std::uint32_t count = 0;
  Kind kind = Kind::null;
  bool boolean = false;
  NumberTextKind numberTextKind = NumberTextKind::none;

  Node() : int64(0), textData(nullptr) {}

  bool isNull() const { return kind == Kind::null; }
  std::string_view text() const { return {textData, textSize}; }
  std::string_view key() const { return {keyData, keySize}; }
  void setText(std::string_view value) {
    textData = value.data();
    textSize = static_cast<std::uint32_t>(value.size());
  }
  void setKey(std::string_view value) {
    keyData = value.data();
    keySize = static_cast<std::uint32_t>(value.size());
  }
  bool hasKey(std::string_view other) const { return key() == other; }
};
static_assert(sizeof(Node) <= 40, "the node array's size is the decoding's memory traffic");

// One bit of 64 for a key, from its length and its first, middle and last
// bytes (keys of one record often share their length and ends: "isEnabled",
// "isChecked").
unsigned keySketchBit(std::string_view key) {
  if (key.empty()) return 0;
  const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(key[i])}; };
  const std::uint32_t mix = static_cast<std::uint32_t>(key.size()) * 0x9E3779B1U ^ byte(0) * 0x85EBCA77U ^
                            byte(key.size() / 2) * 0xC2B2AE3DU ^ byte(key.size() - 1) * 0x27D4EB2FU;
  return (mix * 0x9E3779B1U) >> 26U;
}
std::uint64_t keySketch(std::string_view key) { return std::uint64_t{1} << keySketchBit(key); }

struct DecodingContext {
  const JSONDecoder& decoder;
  const CodingUserInfo& userInfo;
  // The tree's nodes, where containers find their elements.
  const Node* nodes = nullptr;
  // The call's memory, which also holds the shared path nodes of nested
  // containers: like the tree, no container outlives the call.
  coding_detail::CallArena* arena = nullptr;

  const Node* elements(const Node& container) const { return nodes + container.first; }
  const Node* numberText(const Node& value) const {
    return value.numberTextKind == NumberTextKind::none ? nullptr : &value;
  }
};

using json_coding::ErrorPath;
using json_coding::kSuperKey;
using json_coding::PathStep;
using json_coding::SharedPathNode;

const Node& nullValue() {
  static const Node value;
  return value;
}

// The platform decoder's words for what it found.
const char* describeKind(const Node& value) {
  switch (value.kind) {
    case Node::Kind::string:
      return "a string";
    case Node::Kind::int64:
    case Node::Kind::uint64:
    case Node::Kind::double_:
      return "number";
    case Node::Kind::boolean:
      return "bool";
    case Node::Kind::null:
      return "null";
    case Node::Kind::object:
      return "a dictionary";
    case Node::Kind::array:
      return "an array";
  }
  return "a value";
}

std::string numberText(const DecodingContext& context, const Node& value) {
  if (const auto* text = context.numberText(value)) return std::string(text->text());
  switch (value.kind) {
    case Node::Kind::int64:
      return std::to_string(value.int64);
    case Node::Kind::uint64:
      return std::to_string(value.uint64);
    default:
      return coding_text::formatDouble(value.double_);
  }
}

[[noreturn]] void throwTypeMismatch(TypeNameInfo type, const Node& found, const ErrorPath& path) {
  std::string message = "Expected to decode " + type.name + " but found " + describeKind(found) + " instead.";
  throw DecodingError::typeMismatch(std::move(type), {path.build(), std::move(message), nullptr});
}

template <class T>
void checkNotNull(const Node& value, const ErrorPath& path) {
  if (value.isNull()) {
    auto type = typeNameInfo<T>();
    std::string message = "Cannot get value of type " + type.name + " -- found null value instead";
    throw DecodingError::valueNotFound(std::move(type), {path.build(), std::move(message), nullptr});
  }
}

template <class T>
[[noreturn]] void throwDoesNotFit(const DecodingContext& context, const Node& value, const ErrorPath& path) {
  throw DecodingError::dataCorrupted(
      {path.build(),
       "Parsed JSON number <" + numberText(context, value) + "> does not fit in " + tolvane::typeName<T>() + ".",
       nullptr});
}

template <class T>
T unwrapInteger(const DecodingContext& context, const Node& value, const ErrorPath& path) {
  checkNotNull<T>(value, path);
  using Limits = std::numeric_limits<T>;
  switch (value.kind) {
    case Node::Kind::int64: {
      std::int64_t number = value.int64;
      if constexpr (std::is_signed_v<T>) {
        if (number >= Limits::min() && number <= Limits::max()) return static_cast<T>(number);
      } else {
        if (number >= 0 && static_cast<std::uint64_t>(number) <= Limits::max()) return static_cast<T>(number);
      }
      throwDoesNotFit<T>(context, value, path);
    }
    case Node::Kind::uint64: {
      std::uint64_t number = value.uint64;
      if (number <= static_cast<std::uint64_t>(Limits::max())) return static_cast<T>(number);
      throwDoesNotFit<T>(context, value, path);
    }
    case Node::Kind::double_: {
      // A number with a fraction or an exponent counts when it is exactly an
      // integer of the type.
      double number = value.double_;
      if (const auto* text = context.numberText(value); text && text->numberTextKind != NumberTextKind::floatMidpoint) {
        throwDoesNotFit<T>(context, value, path);
      }
      const double upper = std::ldexp(1.0, Limits::digits);  // 2^bits (unsigned) or 2^(bits-1)
      const double lower = std::is_signed_v<T> ? -upper : 0.0;
      if (std::isfinite(number) && std::trunc(number) == number && number >= lower && number < upper) {
        return static_cast<T>(number);
      }
      throwDoesNotFit<T>(context, value, path);
    }
    default:
      throwTypeMismatch(typeNameInfo<T>(), value, path);
  }
}

// The bound from which a Double rounds to infinity as a Float: halfway
// between the largest Float and 2^128.
constexpr double kFloatOverflowBound = 0x1.ffffffp+127;

// Returns the Float nearest to `number`, or fails when it is beyond a Float.
float narrowToFloat(const DecodingContext& context, const Node& value, double number, const ErrorPath& path) {
  double magnitude = std::fabs(number);
  if (magnitude >= kFloatOverflowBound) throwDoesNotFit<float>(context, value, path);
  // Between the largest Float and the bound, the nearest Float is the largest.
  if (magnitude > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::copysign(std::numeric_limits<float>::max(), static_cast<float>(number < 0 ? -1 : 1));
  }
  return static_cast<float>(number);
}

// Reads a Float from the number's own text, for a Double that lies halfway
// between two Floats or an integer beyond 64 bits, where narrowing the
// Double (itself rounded) could round the wrong way.
float floatFromText(const DecodingContext& context, const Node& value, double number, const ErrorPath& path) {
  std::string_view text = context.numberText(value)->text();
  float result = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (error == std::errc()) return result;
  // Beyond the range: too large fails, too small is a zero of its sign.
  if (std::fabs(number) >= 1) throwDoesNotFit<float>(context, value, path);
  return number < 0 ? -0.0f : 0.0f;
}

template <class T>
T unwrapFloatingPoint(const DecodingContext& context, const Node& value, const ErrorPath& path) {
  checkNotNull<T>(value, path);
  double number = 0;
  switch (value.kind) {
    // An integer converts straight to the type, rounded once: through a
    // Double, a Float would be rounded twice.
    case Node::Kind::int64:
      return static_cast<T>(value.int64);
    case Node::Kind::uint64:
      return static_cast<T>(value.uint64);
    case Node::Kind::double_:
      number = value.double_;
      if (const auto* text = context.numberText(value)) {
        if (text->numberTextKind == NumberTextKind::beyondDouble) throwDoesNotFit<T>(context, value, path);
        if constexpr (std::is_same_v<T, float>) {
          if (text->numberTextKind == NumberTextKind::floatMidpoint ||
              text->numberTextKind == NumberTextKind::integerBeyondRange) {
            return floatFromText(context, value, number, path);
          }
        }
      }
      break;
    case Node::Kind::string: {
      const auto& strategy = context.decoder.nonConformingFloatDecodingStrategy;
      if (strategy.convertFromString) {
        std::string_view text = value.text();
        if (text == strategy.positiveInfinity) return std::numeric_limits<T>::infinity();
        if (text == strategy.negativeInfinity) return -std::numeric_limits<T>::infinity();
        if (text == strategy.nan) return std::numeric_limits<T>::quiet_NaN();
      }
      throwTypeMismatch(typeNameInfo<T>(), value, path);
    }
    default:
      throwTypeMismatch(typeNameInfo<T>(), value, path);
  }
  if constexpr (std::is_same_v<T, float>) {
    return narrowToFloat(context, value, number, path);
  } else {
    return number;
  }
}

bool unwrapBool(const Node& value, const ErrorPath& path) {
  checkNotNull<bool>(value, path);
  if (value.kind != Node::Kind::boolean) throwTypeMismatch(typeNameInfo<bool>(), value, path);
  return value.boolean;
}

std::string unwrapString(const Node& value, const ErrorPath& path) {
  checkNotNull<std::string>(value, path);
  if (value.kind != Node::Kind::string) throwTypeMismatch(typeNameInfo<std::string>(), value, path);
  return std::string(value.text());
}

template <class T>
T unwrap(const DecodingContext& context, const Node& value, const ErrorPath& path) {
  if constexpr (std::is_same_v<T, bool>) {
    return unwrapBool(value, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return unwrapString(value, path);
  } else if constexpr (std::is_floating_point_v<T>) {
    return unwrapFloatingPoint<T>(context, value, path);
  } else {
    return unwrapInteger<T>(context, value, path);
  }
}

class Level;
void decodeNested(const DecodingContext& context, const Node& value, const CodingPathNode& node,
                  const DecodableRef& result);

// Where a container stands in the coding path. A container of a level keeps
// a copy of its node, which stays valid for the decoding call that made the
// level; a nested container or super decoder may outlive the container that
// made it, so it shares its node with the nodes above it instead.
class ContainerPath {
 public:
  explicit ContainerPath(const CodingPathNode& node) : node_(node) {}
  explicit ContainerPath(std::shared_ptr<const SharedPathNode> shared)
      : node_(shared->node()), shared_(std::move(shared)) {}

  const CodingPathNode& node() const { return shared_ ? shared_->node() : node_; }

  // Returns a shared node for `step` below this one, for something that may
  // outlive this container (but not the call, whose memory it takes).
  std::shared_ptr<const SharedPathNode> below(const PathStep& step, coding_detail::CallArena& arena) {
    const coding_detail::CallArenaAllocator<SharedPathNode> allocator(arena);
    if (!shared_) shared_ = std::allocate_shared<const SharedPathNode>(allocator, node_);
    return std::allocate_shared<const SharedPathNode>(allocator, shared_, step);
  }

 private:
  CodingPathNode node_;
  std::shared_ptr<const SharedPathNode> shared_;
};

KeyedDecodingContainer makeKeyed(const DecodingContext& context, const Node& value, ContainerPath path);
UnkeyedDecodingContainer makeUnkeyed(const DecodingContext& context, const Node& value, ContainerPath path);
SuperDecoder makeSuper(const DecodingContext& context, const Node& value, std::shared_ptr<const SharedPathNode> node);

class KeyedContainer final : public KeyedDecodingContainerProtocol {
 public:
  KeyedContainer(const DecodingContext& context, const Node& object, ContainerPath path)
      : context_(&context),
        members_(context.elements(object)),
        count_(object.count),
        keySketches_(object.keySketches),
        path_(std::move(path)) {}

  std::vector<CodingKey> codingPath() const override { return node().path(); }
  std::vector<std::string> allKeys() const override {
    std::vector<std::string> keys;
    keys.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) keys.emplace_back(members_[i].key());
    return keys;
  }
  bool contains(CodingKeyRef key) const override { return find(key.stringValue) != nullptr; }
  bool decodeNil(CodingKeyRef key) override { return value(key).isNull(); }
  bool containsValue(CodingKeyRef key) override {
    const auto* found = find(key.stringValue);
    return found && !found->isNull();
  }
  bool decode(Tag<bool>, CodingKeyRef key) override { return read<bool>(key); }
  std::string decode(Tag<std::string>, CodingKeyRef key) override { return read<std::string>(key); }
  signed char decode(Tag<signed char>, CodingKeyRef key) override { return read<signed char>(key); }
  short decode(Tag<short>, CodingKeyRef key) override { return read<short>(key); }
  int decode(Tag<int>, CodingKeyRef key) override { return read<int>(key); }
  long decode(Tag<long>, CodingKeyRef key) override { return read<long>(key); }
  long long decode(Tag<long long>, CodingKeyRef key) override { return read<long long>(key); }
  unsigned char decode(Tag<unsigned char>, CodingKeyRef key) override { return read<unsigned char>(key); }
  unsigned short decode(Tag<unsigned short>, CodingKeyRef key) override { return read<unsigned short>(key); }
  unsigned int decode(Tag<unsigned int>, CodingKeyRef key) override { return read<unsigned int>(key); }
  unsigned long decode(Tag<unsigned long>, CodingKeyRef key) override { return read<unsigned long>(key); }
  unsigned long long decode(Tag<unsigned long long>, CodingKeyRef key) override {
    return read<unsigned long long>(key);
  }
  float decode(Tag<float>, CodingKeyRef key) override { return read<float>(key); }
  double decode(Tag<double>, CodingKeyRef key) override { return read<double>(key); }
  void decodeValue(const DecodableRef& result, CodingKeyRef key) override {
    const auto& found = value(key);
    decodeNested(*context_, found, CodingPathNode(&node(), key), result);
  }
  KeyedDecodingContainer nestedContainer(CodingKeyRef key) override {
    const auto& found = value(key);
    return makeKeyed(*context_, found, ContainerPath(path_.below(PathStep::under(key), *context_->arena)));
  }
  UnkeyedDecodingContainer nestedUnkeyedContainer(CodingKeyRef key) override {
    const auto& found = value(key);
    return makeUnkeyed(*context_, found, ContainerPath(path_.below(PathStep::under(key), *context_->arena)));
  }
  SuperDecoder superDecoder() override { return superDecoder(kSuperKey); }
  SuperDecoder superDecoder(CodingKeyRef key) override {
    // A missing super value reads as null, as on the platform.
    const auto* found = find(key.stringValue);
    return makeSuper(*context_, found ? *found : nullValue(), path_.below(PathStep::under(key), *context_->arena));
  }

 private:
  const CodingPathNode& node() const { return path_.node(); }
  // Finds a member by its key. Records read their members mostly in the
  // order the text gives them, and may ask for one key twice (is it there,
  // then its value), so the member after the one last found and that one
  // are tried first; then every member, or, in a large object read out of
  // order, an index.
  const Node* find(std::string_view key) const {
    if (count_ == 0) return nullptr;
    if (members_[next_].hasKey(key)) return found(next_);
    const std::size_t last = next_ == 0 ? count_ - 1 : next_ - 1;
    if (members_[last].hasKey(key)) return &members_[last];
    if ((keySketches_ & keySketch(key)) == 0) return nullptr;
    // A record with absent optional members misses now and then; an index
    // pays only for a reader that keeps jumping about a large object.
    if (count_ > kIndexedCount && ++misses_ > kMissesBeforeIndex) return findIndexed(key);
    for (std::size_t i = 0; i < count_; ++i) {
      if (members_[i].hasKey(key)) return found(i);
    }
    return nullptr;
  }
  // Notes the member found at `i`, so that the next search starts after it.
  const Node* found(std::size_t i) const {
    next_ = i + 1 == count_ ? 0 : i + 1;
    return &members_[i];
  }
  const Node* findIndexed(std::string_view key) const {
    if (!index_) {
      index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
      index_->reserve(count_);
      for (std::size_t i = 0; i < count_; ++i) index_->emplace(members_[i].key(), i);
    }
    auto place = index_->find(key);
    return place == index_->end() ? nullptr : found(place->second);
  }
  const Node& value(CodingKeyRef key) const {
    const auto* found = find(key.stringValue);
    if (!found) {
      std::string message =
          "No value associated with key " + key.debugDescription() + " (\"" + std::string(key.stringValue) + "\").";
      throw DecodingError::keyNotFound(key.toCodingKey(), {node().errorPath(), std::move(message), nullptr});
    }
    return *found;
  }
  template <class T>
  T read(CodingKeyRef key) {
    return unwrap<T>(*context_, value(key), ErrorPath{&node(), ErrorPath::Mode::key, key});
  }

  static constexpr std::size_t kIndexedCount = 16;
  static constexpr std::size_t kMissesBeforeIndex = 8;

  const DecodingContext* context_;
  const Node* members_;
  std::size_t count_;
  std::uint64_t keySketches_;
  mutable std::size_t next_ = 0;
  mutable std::size_t misses_ = 0;
  mutable std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
  ContainerPath path_;
};

// Moves an unkeyed container past its current element when the read that
// holds it ends without an error.
struct AdvanceOnSuccess {
  std::size_t& index;
  int exceptions = std::uncaught_exceptions();
  ~AdvanceOnSuccess() {
    if (std::uncaught_exceptions() == exceptions) ++index;
  }
};

class UnkeyedContainer final : public UnkeyedDecodingContainerProtocol {
 public:
  UnkeyedContainer(const DecodingContext& context, const Node& array, ContainerPath path)
      : context_(&context), elements_(context.elements(array)), count_(array.count), path_(std::move(path)) {}

  std::vector<CodingKey> codingPath() const override { return node().path(); }
  std::optional<std::int64_t> count() const override { return static_cast<std::int64_t>(count_); }
  bool isAtEnd() const override { return index_ >= count_; }
  std::int64_t currentIndex() const override { return static_cast<std::int64_t>(index_); }
  bool decodeNil() override {
    const auto& found = peek(
        [] {
          return TypeNameInfo{"Optional<Any>", "Swift.Optional<Any>"};
        },
        "Unkeyed container is at end.");
    if (!found.isNull()) return false;
    ++index_;
    return true;
  }
  bool decode(Tag<bool>) override { return read<bool>(); }
  std::string decode(Tag<std::string>) override { return read<std::string>(); }
  signed char decode(Tag<signed char>) override { return read<signed char>(); }
  short decode(Tag<short>) override { return read<short>(); }
  int decode(Tag<int>) override { return read<int>(); }
  long decode(Tag<long>) override { return read<long>(); }
  long long decode(Tag<long long>) override { return read<long long>(); }
  unsigned char decode(Tag<unsigned char>) override { return read<unsigned char>(); }
  unsigned short decode(Tag<unsigned short>) override { return read<unsigned short>(); }
  unsigned int decode(Tag<unsigned int>) override { return read<unsigned int>(); }
  unsigned long decode(Tag<unsigned long>) override { return read<unsigned long>(); }
  unsigned long long decode(Tag<unsigned long long>) override { return read<unsigned long long>(); }
  float decode(Tag<float>) override { return read<float>(); }
  double decode(Tag<double>) override { return read<double>(); }
  void decodeValue(const DecodableRef& result) override {
    const auto& found = peek([&] { return result.typeName(); }, "Unkeyed container is at end.");
    decodeNested(*context_, found, PathStep::at(currentIndex()).node(&node()), result);
    ++index_;
  }
  KeyedDecodingContainer nestedContainer() override {
    const auto& found = peek(
        [] {
          return TypeNameInfo{"KeyedDecodingContainer<CodingKeys>", "Swift.KeyedDecodingContainer<CodingKeys>"};
        },
        "Cannot get nested keyed container -- unkeyed container is at end.");
    AdvanceOnSuccess advance{index_};
    return makeKeyed(*context_, found, ContainerPath(path_.below(PathStep::at(currentIndex()), *context_->arena)));
  }
  UnkeyedDecodingContainer nestedUnkeyedContainer() override {
    const auto& found = peek(
        [] {
          return TypeNameInfo{"UnkeyedDecodingContainer", "Swift.UnkeyedDecodingContainer"};
        },
        "Cannot get nested unkeyed container -- unkeyed container is at end.");
    AdvanceOnSuccess advance{index_};
    return makeUnkeyed(*context_, found, ContainerPath(path_.below(PathStep::at(currentIndex()), *context_->arena)));
  }
  SuperDecoder superDecoder() override {
    const auto& found = peek(
        [] {
          return TypeNameInfo{"Decoder", "Swift.Decoder"};
        },
        "Cannot get superDecoder() -- unkeyed container is at end.");
    AdvanceOnSuccess advance{index_};
    return makeSuper(*context_, found, path_.below(PathStep::at(currentIndex()), *context_->arena));
  }

 private:
  const CodingPathNode& node() const { return path_.node(); }
  // The current element; past the end, the error names the type that
  // `typeName` gives, made only then (names are texts built on demand).
  template <class MakeTypeName>
  const Node& peek(const MakeTypeName& typeName, const char* message) const {
    if (isAtEnd()) {
      throw DecodingError::valueNotFound(
          typeName(), {node().errorPathAppendingIndex(static_cast<std::int64_t>(index_), CodingIndexStyle::json),
                       message, nullptr});
    }
    return elements_[index_];
  }
  template <class T>
  T read() {
    if (isAtEnd()) peek([] { return typeNameInfo<T>(); }, "Unkeyed container is at end.");
    T result =
        unwrap<T>(*context_, elements_[index_],
                  ErrorPath{&node(), ErrorPath::Mode::index, std::string_view(), static_cast<std::int64_t>(index_)});
    ++index_;
    return result;
  }

  const DecodingContext* context_;
  const Node* elements_;
  std::size_t count_;
  std::size_t index_ = 0;
  ContainerPath path_;
};

// One level of the value being decoded: its decoder and single-value
// container. Reads never change it. A plain level lives through the call
// that decodes its value; a super level shares its node, as it may outlive
// the container that made it.
class Level final : public Decoder, public SingleValueDecodingContainer {
 public:
  Level(const DecodingContext& context, const Node& value, const CodingPathNode& node)
      : context_(&context), value_(&value), node_(node) {}
  Level(const DecodingContext& context, const Node& value, std::shared_ptr<const SharedPathNode> shared)
      : context_(&context), value_(&value), node_(shared->node()), shared_(std::move(shared)) {}

  std::vector<CodingKey> codingPath() const override { return node().path(); }
  const CodingUserInfo& userInfo() const override { return context_->userInfo; }
  KeyedDecodingContainer container() override { return makeKeyed(*context_, *value_, path()); }
  UnkeyedDecodingContainer unkeyedContainer() override { return makeUnkeyed(*context_, *value_, path()); }
  SingleValueDecodingContainer& singleValueContainer() override { return *this; }

  bool decodeNil() override { return value_->isNull(); }
  bool decode(Tag<bool>) override { return read<bool>(); }
  std::string decode(Tag<std::string>) override { return read<std::string>(); }
  signed char decode(Tag<signed char>) override { return read<signed char>(); }
  short decode(Tag<short>) override { return read<short>(); }
  int decode(Tag<int>) override { return read<int>(); }
  long decode(Tag<long>) override { return read<long>(); }
  long long decode(Tag<long long>) override { return read<long long>(); }
  unsigned char decode(Tag<unsigned char>) override { return read<unsigned char>(); }
  unsigned short decode(Tag<unsigned short>) override { return read<unsigned short>(); }
  unsigned int decode(Tag<unsigned int>) override { return read<unsigned int>(); }
  unsigned long decode(Tag<unsigned long>) override { return read<unsigned long>(); }
  unsigned long long decode(Tag<unsigned long long>) override { return read<unsigned long long>(); }
  float decode(Tag<float>) override { return read<float>(); }
  double decode(Tag<double>) override { return read<double>(); }
  void decodeValue(const DecodableRef& result) override { decodeNested(*context_, *value_, node(), result); }

 private:
  const CodingPathNode& node() const { return shared_ ? shared_->node() : node_; }
  ContainerPath path() const { return shared_ ? ContainerPath(shared_) : ContainerPath(node_); }
  template <class T>
  T read() {
    return unwrap<T>(*context_, *value_, ErrorPath{&node()});
  }

  const DecodingContext* context_;
  const Node* value_;
  CodingPathNode node_;
  std::shared_ptr<const SharedPathNode> shared_;
};

class SuperLevel final : public Decoder {
 public:
  SuperLevel(const DecodingContext& context, const Node& value, std::shared_ptr<const SharedPathNode> node)
      : level_(context, value, std::move(node)) {}
  std::vector<CodingKey> codingPath() const override { return level_.codingPath(); }
  const CodingUserInfo& userInfo() const override { return level_.userInfo(); }
  KeyedDecodingContainer container() override { return level_.container(); }
  UnkeyedDecodingContainer unkeyedContainer() override { return level_.unkeyedContainer(); }
  SingleValueDecodingContainer& singleValueContainer() override { return level_; }

 private:
  Level level_;
};

KeyedDecodingContainer makeKeyed(const DecodingContext& context, const Node& value, ContainerPath path) {
  if (value.kind == Node::Kind::object) {
    return KeyedDecodingContainer(std::in_place_type<KeyedContainer>, context, value, std::move(path));
  }
  if (value.isNull()) {
    throw DecodingError::valueNotFound(
        keyedContainerTypeName(),
        {path.node().errorPath(), "Cannot get keyed decoding container -- found null value instead", nullptr});
  }
  throwTypeMismatch(keyedContainerTypeName(), value, ErrorPath{&path.node()});
}

UnkeyedDecodingContainer makeUnkeyed(const DecodingContext& context, const Node& value, ContainerPath path) {
  if (value.kind == Node::Kind::array) {
    return UnkeyedDecodingContainer(std::in_place_type<UnkeyedContainer>, context, value, std::move(path));
  }
  if (value.isNull()) {
    throw DecodingError::valueNotFound(
        unkeyedContainerTypeName(),
        {path.node().errorPath(), "Cannot get unkeyed decoding container -- found null value instead", nullptr});
  }
  throwTypeMismatch(unkeyedContainerTypeName(), value, ErrorPath{&path.node()});
}

SuperDecoder makeSuper(const DecodingContext& context, const Node& value, std::shared_ptr<const SharedPathNode> node) {
  return SuperDecoder(std::in_place_type<SuperLevel>, context, value, std::move(node));
}

// The strategies for the values the decoder may represent itself. Each
// returns false when the type's own rule should run.
bool decodeDate(const DecodingContext& context, const Node& value, const CodingPathNode& node,
                const DecodableRef& result) {
  using Kind = JSONDecoder::DateDecodingStrategy::Kind;
  const auto& strategy = context.decoder.dateDecodingStrategy;
  ErrorPath path{&node};
  switch (strategy.kind) {
    case Kind::deferredToDate:
      return false;
    case Kind::secondsSince1970:
      result.set(Foundation::Date::fromTimeIntervalSince1970(unwrapFloatingPoint<double>(context, value, path)));
      return true;
    case Kind::millisecondsSince1970:
      result.set(
          Foundation::Date::fromTimeIntervalSince1970(unwrapFloatingPoint<double>(context, value, path) / 1000.0));
      return true;
    case Kind::iso8601: {
      auto date = iso8601::parse(unwrapString(value, path));
      if (!date) {
        throw DecodingError::dataCorrupted(
            {node.errorPath(), "Expected date string to be ISO8601-formatted.", nullptr});
      }
      result.set(*date);
      return true;
    }
    case Kind::custom: {
      Level level(context, value, node);
      result.set(strategy.custom(level));
      return true;
    }
  }
  return false;
}

bool decodeData(const DecodingContext& context, const Node& value, const CodingPathNode& node,
                const DecodableRef& result) {
  using Kind = JSONDecoder::DataDecodingStrategy::Kind;
  const auto& strategy = context.decoder.dataDecodingStrategy;
  switch (strategy.kind) {
    case Kind::deferredToData:
      return false;
    case Kind::base64: {
      auto data = Foundation::Data::fromBase64(unwrapString(value, ErrorPath{&node}));
      if (!data)
        throw DecodingError::dataCorrupted({node.errorPath(), "Encountered Data is not valid Base64.", nullptr});
      result.set(std::move(*data));
      return true;
    }
    case Kind::custom: {
      Level level(context, value, node);
      result.set(strategy.custom(level));
      return true;
    }
  }
  return false;
}

bool decodeURL(const Node& value, const CodingPathNode& node, const DecodableRef& result) {
  auto url = Foundation::URL::fromString(unwrapString(value, ErrorPath{&node}));
  if (!url) throw DecodingError::dataCorrupted({node.errorPath(), "Invalid URL string.", nullptr});
  result.set(std::move(*url));
  return true;
}

bool decodeSpecial(const DecodingContext& context, const Node& value, const CodingPathNode& node,
                   const DecodableRef& result) {
  switch (result.special) {
    case SpecialCodingType::date:
      return decodeDate(context, value, node, result);
    case SpecialCodingType::data:
      return decodeData(context, value, node, result);
    case SpecialCodingType::url:
      return decodeURL(value, node, result);
    case SpecialCodingType::null:
    case SpecialCodingType::none:
      break;
  }
  return false;
}

void decodeNested(const DecodingContext& context, const Node& value, const CodingPathNode& node,
                  const DecodableRef& result) {
  if (decodeSpecial(context, value, node, result)) return;
  Level level(context, value, node);
  result.decode(level);
}

[[noreturn]] void throwInvalidJSON(std::string reason) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSDebugDescriptionErrorKey, std::move(reason));
  auto underlying = std::make_shared<Foundation::NSError>(NSCocoaErrorDomain, 3840, std::move(info));
  throw DecodingError::dataCorrupted({{}, "The given data was not valid JSON.", underlying});
}

// Builds the tree of a JSON text for decoding, from the parser's events or
// from a parsed value. Boost.JSON's own number reading is not exact, so each
// number with a fraction or an exponent is read again from its text; a
// number whose text says more than its value (see `NumberTextKind`) keeps
// its text. Values wait on a stack until their container ends; then its
// elements move, in order, to the end of the node array, where they stay.
// All memory comes from the caller's arena, and texts that lie whole in the
// input are not copied.
class TreeBuilder {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();
  static_assert(max_object_size <= std::numeric_limits<std::uint32_t>::max() &&
                max_array_size <= std::numeric_limits<std::uint32_t>::max() &&
                max_key_size <= std::numeric_limits<std::uint32_t>::max() &&
                max_string_size <= std::numeric_limits<std::uint32_t>::max());

  TreeBuilder(coding_detail::CallArena& arena, std::string_view input)
      : arena_(&arena),
        input_(input),
        nodes_(Allocator<Node>(arena)),
        stack_(Allocator<Node>(arena)),
        open_(Allocator<OpenContainer>(arena)) {
    // A node for about every eight bytes of text, so that the array is
    // rarely moved as it grows; the arena's memory is not touched before use.
    nodes_.reserve(std::clamp(input.size() / kBytesPerNode, kInitialCapacity, kMaximumReserve));
    stack_.reserve(kInitialCapacity);
    open_.reserve(kInitialCapacity);
  }

  // The finished tree: its node array and its root.
  const Node* nodes() const { return nodes_.data(); }
  const Node& root() const { return stack_.front(); }

  // Builds the tree of a parsed value. Its depth has no bound here, so the
  // walk keeps its own stack rather than recursing.
  void add(const json::value& top) {
    struct Open {
      const json::value* value;
      std::size_t next;
    };
    std::vector<Open> open;
    auto enter = [&](const json::value& value) {
      Node node;
      switch (value.kind()) {
        case json::kind::null:
          break;
        case json::kind::bool_:
          node.kind = Node::Kind::boolean;
          node.boolean = value.get_bool();
          break;
        case json::kind::int64:
          node.kind = Node::Kind::int64;
          node.int64 = value.get_int64();
          break;
        case json::kind::uint64:
          node.kind = Node::Kind::uint64;
          node.uint64 = value.get_uint64();
          break;
        case json::kind::double_:
          node.kind = Node::Kind::double_;
          node.double_ = value.get_double();
          break;
        case json::kind::string:
          // The value outlives the decoding, so its text needs no copy.
          node.kind = Node::Kind::string;
          node.setText(value.get_string());
          break;
        case json::kind::array:
        case json::kind::object:
          open.push_back({&value, 0});
          beginContainer();
          return;
      }
      push(node);
    };
    enter(top);
    while (!open.empty()) {
      const json::value* container = open.back().value;
      std::size_t index = open.back().next++;
      if (const auto* array = container->if_array()) {
        if (index == array->size()) {
          endContainer(Node::Kind::array, array->size());
          open.pop_back();
        } else {
          enter((*array)[index]);
        }
      } else {
        const auto& object = container->get_object();
        if (index == object.size()) {
          endContainer(Node::Kind::object, object.size());
          open.pop_back();
        } else {
          const auto& member = *(object.begin() + static_cast<std::ptrdiff_t>(index));
          addKey(member.key());
          enter(member.value());
        }
      }
    }
  }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code&) {
    beginContainer();
    return true;
  }
  bool on_array_end(std::size_t count, boost::system::error_code&) {
    endContainer(Node::Kind::array, count);
    return true;
  }
  bool on_object_begin(boost::system::error_code&) {
    beginContainer();
    return true;
  }
  bool on_object_end(std::size_t count, boost::system::error_code&) {
    endContainer(Node::Kind::object, count);
    return true;
  }
  bool on_string_part(json::string_view part, std::size_t, boost::system::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_string(json::string_view part, std::size_t, boost::system::error_code&) {
    Node node;
    node.kind = Node::Kind::string;
    node.setText(keep(part));
    push(node);
    return true;
  }
  bool on_key_part(json::string_view part, std::size_t, boost::system::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view part, std::size_t, boost::system::error_code&) {
    addKey(keep(part));
    return true;
  }
  bool on_number_part(json::string_view part, boost::system::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_int64(std::int64_t number, json::string_view part, boost::system::error_code&) {
    // "-0" keeps its sign for a Double; as an integer it is still 0.
    const bool negativeZero = number == 0 && (text_.empty() ? part.starts_with('-') : text_.front() == '-');
    text_.clear();
    Node node;
    if (negativeZero) {
      node.kind = Node::Kind::double_;
      node.double_ = -0.0;
    } else {
      node.kind = Node::Kind::int64;
      node.int64 = number;
    }
    push(node);
    return true;
  }
  bool on_uint64(std::uint64_t number, json::string_view, boost::system::error_code&) {
    text_.clear();
    Node node;
    node.kind = Node::Kind::uint64;
    node.uint64 = number;
    push(node);
    return true;
  }
  bool on_double(double approximate, json::string_view part, boost::system::error_code& error) {
    text_.append(part.data(), part.size());
    // A number's text is kept with a 32-bit length.
    if (text_.size() > std::numeric_limits<std::uint32_t>::max()) {
      error = json::error::token_overflow;
      return false;
    }
    addNumber(approximate);
    return true;
  }
  bool on_bool(bool value, boost::system::error_code&) {
    Node node;
    node.kind = Node::Kind::boolean;
    node.boolean = value;
    push(node);
    return true;
  }
  bool on_null(boost::system::error_code&) {
    push(Node());
    return true;
  }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

 private:
  static constexpr std::size_t kInitialCapacity = 32;
  static constexpr std::size_t kBytesPerNode = 8;
  static constexpr std::size_t kMaximumReserve = std::size_t{1} << 16U;
  // From this many members on, an object finds a repeated key by an index.
  static constexpr std::size_t kIndexedCount = 16;

  // Returns the parts gathered in `text_`, followed by `part`, as a text
  // that lasts as long as the tree: the part itself when it is the whole
  // text and lies in the input (nearly every text), else a copy in the arena.
  std::string_view keep(json::string_view part) {
    // As addresses: a part outside the input lies before it (a huge offset)
    // or runs past its end.
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(part.data()) - reinterpret_cast<std::uintptr_t>(input_.data());  // NOLINT
    if (text_.empty() && part.size() <= input_.size() && offset <= input_.size() - part.size()) {
      return {part.data(), part.size()};
    }
    return keepCopy(part);
  }
  std::string_view keepCopy(json::string_view part) {
    const std::size_t size = text_.size() + part.size();
    if (size == 0) return {};
    char* copy = static_cast<char*>(arena_->allocate(size, 1));
    if (!text_.empty()) std::memcpy(copy, text_.data(), text_.size());
    if (!part.empty()) std::memcpy(copy + text_.size(), part.data(), part.size());
    text_.clear();
    return {copy, size};
  }

  // A value goes on the stack with the key it is the member of (none in an
  // array or at the top).
  void push(Node node) {
    node.setKey(key_);
    key_ = {};
    stack_.push_back(node);
  }

  // A container opens with its own key; its members' keys are sketched as
  // they come.
  void beginContainer() {
    open_.push_back({key_, 0, false});
    key_ = {};
  }
  void addKey(std::string_view key) {
    key_ = key;
    auto& open = open_.back();
    const unsigned bit = keySketchBit(key);
    open.sketchesMeet = open.sketchesMeet || ((open.sketches >> bit) & 1U) != 0;
    open.sketches |= std::uint64_t{1} << bit;
  }

  // Moves the last `count` values to the node array as the elements of a
  // new container on the stack.
  void endContainer(Node::Kind kind, std::size_t count) {
    const OpenContainer open = open_.back();
    open_.pop_back();
    const std::size_t base = stack_.size() - count;
    Node container;
    container.kind = kind;
    container.first = nodes_.size();
    container.setKey(open.key);
    nodes_.insert(nodes_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(base), stack_.end());
    if (kind == Node::Kind::object) {
      // Most objects repeat no key, which shows without a search when no two
      // sketches met; a large object is searched by an index.
      Node* members = nodes_.data() + container.first;
      container.keySketches = open.sketches;
      if (count > kIndexedCount || (open.sketchesMeet && repeatsKey(members, count))) {
        nodes_.resize(container.first + dropRepeatedKeys(members, count));
      }
    }
    container.count = static_cast<std::uint32_t>(nodes_.size() - container.first);
    stack_.resize(base);
    stack_.push_back(container);
  }

  static bool repeatsKey(const Node* members, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (members[j].hasKey(members[i].key())) return true;
      }
    }
    return false;
  }

  // Gives a key met twice its first place and its last value, as a JSON
  // object's insertion does, and returns how many members remain.
  static std::size_t dropRepeatedKeys(Node* members, std::size_t count) {
    std::unordered_map<std::string_view, std::size_t> places;
    const bool indexed = count > kIndexedCount;
    if (indexed) places.reserve(count);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t earlier = kept;
      if (indexed) {
        earlier = places.try_emplace(members[i].key(), kept).first->second;
      } else {
        while (earlier > 0 && !members[earlier - 1].hasKey(members[i].key())) --earlier;
        earlier = earlier == 0 ? kept : earlier - 1;
      }
      members[earlier] = members[i];
      if (earlier == kept) ++kept;
    }
    return kept;
  }

  // Reads the number in `text_` exactly. `approximate` is Boost.JSON's
  // reading, which tells an overflow from an underflow.
  void addNumber(double approximate) {
    // Without a fraction or an exponent, Boost.JSON gives a Double only for
    // an integer beyond both 64-bit types.
    const bool integerText = text_.find_first_of(".eE") == std::string::npos;
    double number = 0;
    auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), number);
    NumberTextKind kind = NumberTextKind::none;
    if (error == std::errc::result_out_of_range) {
      if (std::fabs(approximate) >= 1) {
        kind = NumberTextKind::beyondDouble;
      } else {
        number = text_.front() == '-' ? -0.0 : 0.0;
      }
    } else if (error != std::errc() || end != text_.data() + text_.size()) {
      number = approximate;
    }
    if (kind == NumberTextKind::none && integerText) kind = NumberTextKind::integerBeyondRange;
    if (kind == NumberTextKind::none && coding_text::isFloatMidpoint(number)) kind = NumberTextKind::floatMidpoint;
    Node node;
    node.kind = Node::Kind::double_;
    node.double_ = number;
    node.numberTextKind = kind;
    if (kind != NumberTextKind::none) {
      node.setText(keep(json::string_view()));
    } else {
      text_.clear();
    }
    push(node);
  }

  template <class T>
  using Allocator = coding_detail::CallArenaAllocator<T>;

  coding_detail::CallArena* arena_;
  std::string_view input_;
  std::vector<Node, Allocator<Node>> nodes_;
  std::vector<Node, Allocator<Node>> stack_;
  // A container being parsed: its key, its members' key sketches, and
  // whether two of them met.
  struct OpenContainer {
    std::string_view key;
    std::uint64_t sketches;
    bool sketchesMeet;
  };
  std::vector<OpenContainer, Allocator<OpenContainer>> open_;
  // The key of the member whose value comes next.
  std::string_view key_;
  std::string text_;
};

// Reads the value from a finished tree, with the user information the
// caller holds.
void decodeTree(const JSONDecoder& decoder, const CodingUserInfo& userInfo, const TreeBuilder& tree,
                coding_detail::CallArena& arena, const DecodableRef& result) {
  DecodingContext context{decoder, userInfo, tree.nodes(), &arena};
  decodeNested(context, tree.root(), CodingPathNode(), result);
}

}  // namespace

void JSONDecoder::decodeJSONValueRef(const boost::json::value& value, const DecodableRef& result) const {
  alignas(std::max_align_t) unsigned char buffer[4096];
  coding_detail::CallArena arena(buffer, sizeof buffer);
  TreeBuilder builder(arena, std::string_view());
  builder.add(value);
  auto userInfo = userInfo_;
  decodeTree(*this, *userInfo, builder, arena, result);
}

void JSONDecoder::decodeRef(std::string_view text, const DecodableRef& result) const {
  if (text.empty()) throwInvalidJSON("Unable to parse empty data.");
  // The tree lives only while the value is read, so it takes its memory from
  // one arena, starting on the stack.
  alignas(std::max_align_t) unsigned char buffer[4096];
  coding_detail::CallArena arena(buffer, sizeof buffer);
  json::parse_options options;
  options.max_depth = kMaximumDepth;
  json::basic_parser<TreeBuilder> parser(options, arena, text);
  boost::system::error_code error;
  std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
  if (!error && consumed < text.size()) error = json::error::extra_data;
  if (error) {
    if (error == json::error::too_deep) {
      throwInvalidJSON("Too many nested arrays or dictionaries around character " + std::to_string(consumed) + ".");
    }
    throwInvalidJSON(error.message() + " around character " + std::to_string(consumed) + ".");
  }
  auto userInfo = userInfo_;
  decodeTree(*this, *userInfo, parser.handler(), arena, result);
}

}  // namespace tolvane
