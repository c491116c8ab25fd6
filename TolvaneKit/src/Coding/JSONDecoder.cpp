#include "TolvaneKit/Coding/JSONDecoder.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>

#include "CodingText.hpp"
#include "JSONCodingPath.hpp"
#include "TolvaneKit/Text/ISO8601.hpp"

namespace tolvane {

namespace {

namespace json = boost::json;

// A number whose text says more than its value in the tree: an integer
// beyond every integer type, a number beyond a Double, or one whose Double
// lies halfway between two Floats (so that a Float is read from the text).
struct NumberText {
  enum class Kind : std::uint8_t { integerBeyondRange, beyondDouble, floatMidpoint };
  Kind kind;
  std::string text;
};
using NumberTexts = std::unordered_map<const json::value*, NumberText>;

struct DecodingContext {
  const JSONDecoder& decoder;
  const CodingUserInfo& userInfo;
  // The numbers of the parsed text that need their text; none for a tree
  // that came parsed.
  const NumberTexts* numberTexts = nullptr;

  const NumberText* numberText(const json::value& value) const {
    if (!numberTexts || numberTexts->empty()) return nullptr;
    auto found = numberTexts->find(&value);
    return found == numberTexts->end() ? nullptr : &found->second;
  }
};

using json_coding::ErrorPath;
using json_coding::kSuperKey;
using json_coding::PathStep;
using json_coding::SharedPathNode;

const json::value& nullValue() {
  static const json::value value;
  return value;
}

// The platform decoder's words for what it found.
const char* describeKind(const json::value& value) {
  switch (value.kind()) {
    case json::kind::string:
      return "a string";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      return "number";
    case json::kind::bool_:
      return "bool";
    case json::kind::null:
      return "null";
    case json::kind::object:
      return "a dictionary";
    case json::kind::array:
      return "an array";
  }
  return "a value";
}

std::string numberText(const DecodingContext& context, const json::value& value) {
  if (const auto* text = context.numberText(value)) return text->text;
  switch (value.kind()) {
    case json::kind::int64:
      return std::to_string(value.get_int64());
    case json::kind::uint64:
      return std::to_string(value.get_uint64());
    default:
      return coding_text::formatDouble(value.get_double());
  }
}

[[noreturn]] void throwTypeMismatch(TypeNameInfo type, const json::value& found, const ErrorPath& path) {
  std::string message = "Expected to decode " + type.name + " but found " + describeKind(found) + " instead.";
  throw DecodingError::typeMismatch(std::move(type), {path.build(), std::move(message), nullptr});
}

template <class T>
void checkNotNull(const json::value& value, const ErrorPath& path) {
  if (value.is_null()) {
    auto type = typeNameInfo<T>();
    std::string message = "Cannot get value of type " + type.name + " -- found null value instead";
    throw DecodingError::valueNotFound(std::move(type), {path.build(), std::move(message), nullptr});
  }
}

template <class T>
[[noreturn]] void throwDoesNotFit(const DecodingContext& context, const json::value& value, const ErrorPath& path) {
  throw DecodingError::dataCorrupted(
      {path.build(),
       "Parsed JSON number <" + numberText(context, value) + "> does not fit in " + tolvane::typeName<T>() + ".",
       nullptr});
}

template <class T>
T unwrapInteger(const DecodingContext& context, const json::value& value, const ErrorPath& path) {
  checkNotNull<T>(value, path);
  using Limits = std::numeric_limits<T>;
  switch (value.kind()) {
    case json::kind::int64: {
      std::int64_t number = value.get_int64();
      if constexpr (std::is_signed_v<T>) {
        if (number >= Limits::min() && number <= Limits::max()) return static_cast<T>(number);
      } else {
        if (number >= 0 && static_cast<std::uint64_t>(number) <= Limits::max()) return static_cast<T>(number);
      }
      throwDoesNotFit<T>(context, value, path);
    }
    case json::kind::uint64: {
      std::uint64_t number = value.get_uint64();
      if (number <= static_cast<std::uint64_t>(Limits::max())) return static_cast<T>(number);
      throwDoesNotFit<T>(context, value, path);
    }
    case json::kind::double_: {
      // A number with a fraction or an exponent counts when it is exactly an
      // integer of the type.
      double number = value.get_double();
      if (const auto* text = context.numberText(value); text && text->kind != NumberText::Kind::floatMidpoint) {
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
float narrowToFloat(const DecodingContext& context, const json::value& value, double number, const ErrorPath& path) {
  double magnitude = std::fabs(number);
  if (magnitude >= kFloatOverflowBound) throwDoesNotFit<float>(context, value, path);
  // Between the largest Float and the bound, the nearest Float is the largest.
  if (magnitude > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::copysign(std::numeric_limits<float>::max(), static_cast<float>(number < 0 ? -1 : 1));
  }
  return static_cast<float>(number);
}

// Reads a Float from the number's own text, for a Double that lies halfway
// between two Floats, where narrowing the Double could round the wrong way.
float floatFromText(const DecodingContext& context, const json::value& value, double number, const ErrorPath& path) {
  const std::string& text = context.numberText(value)->text;
  float result = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (error == std::errc()) return result;
  // Beyond the range: too large fails, too small is a zero of its sign.
  if (std::fabs(number) >= 1) throwDoesNotFit<float>(context, value, path);
  return number < 0 ? -0.0f : 0.0f;
}

template <class T>
T unwrapFloatingPoint(const DecodingContext& context, const json::value& value, const ErrorPath& path) {
  checkNotNull<T>(value, path);
  double number = 0;
  switch (value.kind()) {
    case json::kind::int64:
      number = static_cast<double>(value.get_int64());
      break;
    case json::kind::uint64:
      number = static_cast<double>(value.get_uint64());
      break;
    case json::kind::double_:
      number = value.get_double();
      if (const auto* text = context.numberText(value)) {
        if (text->kind == NumberText::Kind::beyondDouble) throwDoesNotFit<T>(context, value, path);
        if constexpr (std::is_same_v<T, float>) {
          if (text->kind == NumberText::Kind::floatMidpoint) return floatFromText(context, value, number, path);
        }
      }
      break;
    case json::kind::string: {
      const auto& strategy = context.decoder.nonConformingFloatDecodingStrategy;
      if (strategy.convertFromString) {
        std::string_view text = value.get_string();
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

bool unwrapBool(const json::value& value, const ErrorPath& path) {
  checkNotNull<bool>(value, path);
  if (!value.is_bool()) throwTypeMismatch(typeNameInfo<bool>(), value, path);
  return value.get_bool();
}

std::string unwrapString(const json::value& value, const ErrorPath& path) {
  checkNotNull<std::string>(value, path);
  if (!value.is_string()) throwTypeMismatch(typeNameInfo<std::string>(), value, path);
  const auto& text = value.get_string();
  return std::string(text.data(), text.size());
}

template <class T>
T unwrap(const DecodingContext& context, const json::value& value, const ErrorPath& path) {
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
void decodeNested(const DecodingContext& context, const json::value& value, const CodingPathNode& node,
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
  // outlive this container.
  std::shared_ptr<const SharedPathNode> below(const PathStep& step) {
    if (!shared_) shared_ = std::make_shared<const SharedPathNode>(node_);
    return std::make_shared<const SharedPathNode>(shared_, step);
  }

 private:
  CodingPathNode node_;
  std::shared_ptr<const SharedPathNode> shared_;
};

KeyedDecodingContainer makeKeyed(const DecodingContext& context, const json::value& value, ContainerPath path);
UnkeyedDecodingContainer makeUnkeyed(const DecodingContext& context, const json::value& value, ContainerPath path);
SuperDecoder makeSuper(const DecodingContext& context, const json::value& value,
                       std::shared_ptr<const SharedPathNode> node);

class KeyedContainer final : public KeyedDecodingContainerProtocol {
 public:
  KeyedContainer(const DecodingContext& context, const json::object& object, ContainerPath path)
      : context_(&context), object_(&object), path_(std::move(path)) {}

  std::vector<CodingKey> codingPath() const override { return node().path(); }
  std::vector<std::string> allKeys() const override {
    std::vector<std::string> keys;
    keys.reserve(object_->size());
    for (const auto& entry : *object_) keys.emplace_back(entry.key());
    return keys;
  }
  bool contains(CodingKeyRef key) const override { return object_->if_contains(key.stringValue) != nullptr; }
  bool decodeNil(CodingKeyRef key) override { return value(key).is_null(); }
  bool containsValue(CodingKeyRef key) override {
    const auto* found = object_->if_contains(key.stringValue);
    return found && !found->is_null();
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
    return makeKeyed(*context_, found, ContainerPath(path_.below(PathStep::under(key))));
  }
  UnkeyedDecodingContainer nestedUnkeyedContainer(CodingKeyRef key) override {
    const auto& found = value(key);
    return makeUnkeyed(*context_, found, ContainerPath(path_.below(PathStep::under(key))));
  }
  SuperDecoder superDecoder() override { return superDecoder(kSuperKey); }
  SuperDecoder superDecoder(CodingKeyRef key) override {
    // A missing super value reads as null, as on the platform.
    const auto* found = object_->if_contains(key.stringValue);
    return makeSuper(*context_, found ? *found : nullValue(), path_.below(PathStep::under(key)));
  }

 private:
  const CodingPathNode& node() const { return path_.node(); }
  const json::value& value(CodingKeyRef key) const {
    const auto* found = object_->if_contains(key.stringValue);
    if (!found) {
      std::string message =
          "No value associated with key " + key.debugDescription() + " (\"" + std::string(key.stringValue) + "\").";
      throw DecodingError::keyNotFound(key.toCodingKey(), {node().path(), std::move(message), nullptr});
    }
    return *found;
  }
  template <class T>
  T read(CodingKeyRef key) {
    return unwrap<T>(*context_, value(key), ErrorPath{&node(), ErrorPath::Mode::key, key});
  }

  const DecodingContext* context_;
  const json::object* object_;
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
  UnkeyedContainer(const DecodingContext& context, const json::array& array, ContainerPath path)
      : context_(&context), array_(&array), path_(std::move(path)) {}

  std::vector<CodingKey> codingPath() const override { return node().path(); }
  std::optional<std::int64_t> count() const override { return static_cast<std::int64_t>(array_->size()); }
  bool isAtEnd() const override { return index_ >= array_->size(); }
  std::int64_t currentIndex() const override { return static_cast<std::int64_t>(index_); }
  bool decodeNil() override {
    const auto& found = peek({"Optional<Any>", "Swift.Optional<Any>"}, "Unkeyed container is at end.");
    if (!found.is_null()) return false;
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
    const auto& found = peek(result.typeName(), "Unkeyed container is at end.");
    decodeNested(*context_, found, PathStep::at(currentIndex()).node(&node()), result);
    ++index_;
  }
  KeyedDecodingContainer nestedContainer() override {
    const auto& found = peek({"KeyedDecodingContainer<CodingKeys>", "Swift.KeyedDecodingContainer<CodingKeys>"},
                             "Cannot get nested keyed container -- unkeyed container is at end.");
    AdvanceOnSuccess advance{index_};
    return makeKeyed(*context_, found, ContainerPath(path_.below(PathStep::at(currentIndex()))));
  }
  UnkeyedDecodingContainer nestedUnkeyedContainer() override {
    const auto& found = peek({"UnkeyedDecodingContainer", "Swift.UnkeyedDecodingContainer"},
                             "Cannot get nested unkeyed container -- unkeyed container is at end.");
    AdvanceOnSuccess advance{index_};
    return makeUnkeyed(*context_, found, ContainerPath(path_.below(PathStep::at(currentIndex()))));
  }
  SuperDecoder superDecoder() override {
    const auto& found = peek({"Decoder", "Swift.Decoder"}, "Cannot get superDecoder() -- unkeyed container is at end.");
    AdvanceOnSuccess advance{index_};
    return makeSuper(*context_, found, path_.below(PathStep::at(currentIndex())));
  }

 private:
  const CodingPathNode& node() const { return path_.node(); }
  const json::value& peek(TypeNameInfo type, const char* message) const {
    if (isAtEnd()) {
      throw DecodingError::valueNotFound(
          std::move(type),
          {node().pathAppendingIndex(static_cast<std::int64_t>(index_), CodingIndexStyle::json), message, nullptr});
    }
    return (*array_)[index_];
  }
  template <class T>
  T read() {
    if (isAtEnd()) peek(typeNameInfo<T>(), "Unkeyed container is at end.");
    T result =
        unwrap<T>(*context_, (*array_)[index_],
                  ErrorPath{&node(), ErrorPath::Mode::index, std::string_view(), static_cast<std::int64_t>(index_)});
    ++index_;
    return result;
  }

  const DecodingContext* context_;
  const json::array* array_;
  std::size_t index_ = 0;
  ContainerPath path_;
};

// One level of the value being decoded: its decoder and single-value
// container. Reads never change it. A plain level lives through the call
// that decodes its value; a super level shares its node, as it may outlive
// the container that made it.
class Level final : public Decoder, public SingleValueDecodingContainer {
 public:
  Level(const DecodingContext& context, const json::value& value, const CodingPathNode& node)
      : context_(&context), value_(&value), node_(node) {}
  Level(const DecodingContext& context, const json::value& value, std::shared_ptr<const SharedPathNode> shared)
      : context_(&context), value_(&value), node_(shared->node()), shared_(std::move(shared)) {}

  std::vector<CodingKey> codingPath() const override { return node().path(); }
  const CodingUserInfo& userInfo() const override { return context_->userInfo; }
  KeyedDecodingContainer container() override { return makeKeyed(*context_, *value_, path()); }
  UnkeyedDecodingContainer unkeyedContainer() override { return makeUnkeyed(*context_, *value_, path()); }
  SingleValueDecodingContainer& singleValueContainer() override { return *this; }

  bool decodeNil() override { return value_->is_null(); }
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
  const json::value* value_;
  CodingPathNode node_;
  std::shared_ptr<const SharedPathNode> shared_;
};

class SuperLevel final : public Decoder {
 public:
  SuperLevel(const DecodingContext& context, const json::value& value, std::shared_ptr<const SharedPathNode> node)
      : level_(context, value, std::move(node)) {}
  std::vector<CodingKey> codingPath() const override { return level_.codingPath(); }
  const CodingUserInfo& userInfo() const override { return level_.userInfo(); }
  KeyedDecodingContainer container() override { return level_.container(); }
  UnkeyedDecodingContainer unkeyedContainer() override { return level_.unkeyedContainer(); }
  SingleValueDecodingContainer& singleValueContainer() override { return level_; }

 private:
  Level level_;
};

KeyedDecodingContainer makeKeyed(const DecodingContext& context, const json::value& value, ContainerPath path) {
  if (value.is_object()) {
    return KeyedDecodingContainer(std::in_place_type<KeyedContainer>, context, value.get_object(), std::move(path));
  }
  if (value.is_null()) {
    throw DecodingError::valueNotFound(
        keyedContainerTypeName(),
        {path.node().path(), "Cannot get keyed decoding container -- found null value instead", nullptr});
  }
  throwTypeMismatch(keyedContainerTypeName(), value, ErrorPath{&path.node()});
}

UnkeyedDecodingContainer makeUnkeyed(const DecodingContext& context, const json::value& value, ContainerPath path) {
  if (value.is_array()) {
    return UnkeyedDecodingContainer(std::in_place_type<UnkeyedContainer>, context, value.get_array(), std::move(path));
  }
  if (value.is_null()) {
    throw DecodingError::valueNotFound(
        unkeyedContainerTypeName(),
        {path.node().path(), "Cannot get unkeyed decoding container -- found null value instead", nullptr});
  }
  throwTypeMismatch(unkeyedContainerTypeName(), value, ErrorPath{&path.node()});
}

SuperDecoder makeSuper(const DecodingContext& context, const json::value& value,
                       std::shared_ptr<const SharedPathNode> node) {
  return SuperDecoder(std::in_place_type<SuperLevel>, context, value, std::move(node));
}

// The strategies for the values the decoder may represent itself. Each
// returns false when the type's own rule should run.
bool decodeDate(const DecodingContext& context, const json::value& value, const CodingPathNode& node,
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
        throw DecodingError::dataCorrupted({node.path(), "Expected date string to be ISO8601-formatted.", nullptr});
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

bool decodeData(const DecodingContext& context, const json::value& value, const CodingPathNode& node,
                const DecodableRef& result) {
  using Kind = JSONDecoder::DataDecodingStrategy::Kind;
  const auto& strategy = context.decoder.dataDecodingStrategy;
  switch (strategy.kind) {
    case Kind::deferredToData:
      return false;
    case Kind::base64: {
      auto data = Foundation::Data::fromBase64(unwrapString(value, ErrorPath{&node}));
      if (!data) throw DecodingError::dataCorrupted({node.path(), "Encountered Data is not valid Base64.", nullptr});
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

bool decodeURL(const json::value& value, const CodingPathNode& node, const DecodableRef& result) {
  auto url = Foundation::URL::fromString(unwrapString(value, ErrorPath{&node}));
  if (!url) throw DecodingError::dataCorrupted({node.path(), "Invalid URL string.", nullptr});
  result.set(std::move(*url));
  return true;
}

bool decodeSpecial(const DecodingContext& context, const json::value& value, const CodingPathNode& node,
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

void decodeNested(const DecodingContext& context, const json::value& value, const CodingPathNode& node,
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

// Builds the tree of a JSON text for decoding. Boost.JSON's own number
// reading is not exact, so each number with a fraction or an exponent is read
// again from its text; numbers whose text says more than their value (see
// `NumberText`) are noted with their place in the finished tree. Containers
// are built when they end, after which their elements no longer move.
class TreeBuilder {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  explicit TreeBuilder(json::storage_ptr storage) : storage_(std::move(storage)) {}

  // Returns the finished tree, placed in `root`, and notes its numbers.
  void finish(json::value& root, NumberTexts& texts) {
    root = std::move(values_.front());
    for (auto& [place, text] : placed_) texts.emplace(place, std::move(text));
    if (!pending_.empty()) texts.emplace(&root, std::move(pending_.front().text));
  }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code&) { return true; }
  bool on_array_end(std::size_t count, boost::system::error_code&) {
    const std::size_t base = values_.size() - count;
    json::array array(storage_);
    array.reserve(count);
    for (std::size_t i = base; i < values_.size(); ++i) array.push_back(std::move(values_[i]));
    values_.resize(base);
    values_.emplace_back(std::move(array));
    auto& placed = values_.back().get_array();
    placePending(base, [&](std::size_t position) { return &placed[position - base]; });
    return true;
  }
  bool on_object_begin(boost::system::error_code&) { return true; }
  bool on_object_end(std::size_t count, boost::system::error_code&) {
    const std::size_t base = values_.size() - count;
    const std::size_t keyBase = keyCount_ - count;
    json::object object(count, storage_);
    for (std::size_t i = 0; i < count; ++i) object.insert_or_assign(keys_[keyBase + i], std::move(values_[base + i]));
    values_.resize(base);
    values_.emplace_back(std::move(object));
    auto& placed = values_.back().get_object();
    // A key met twice keeps its last value; a number noted for an earlier
    // one is gone.
    placePending(base, [&](std::size_t position) -> const json::value* {
      const std::string& key = keys_[keyBase + position - base];
      for (std::size_t later = position - base + 1; later < count; ++later) {
        if (keys_[keyBase + later] == key) return nullptr;
      }
      return placed.if_contains(key);
    });
    keyCount_ = keyBase;
    return true;
  }
  bool on_string_part(json::string_view part, std::size_t, boost::system::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_string(json::string_view part, std::size_t, boost::system::error_code&) {
    text_.append(part.data(), part.size());
    values_.emplace_back(json::string_view(text_), storage_);
    text_.clear();
    return true;
  }
  bool on_key_part(json::string_view part, std::size_t, boost::system::error_code&) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool on_key(json::string_view part, std::size_t, boost::system::error_code&) {
    text_.append(part.data(), part.size());
    if (keyCount_ == keys_.size()) keys_.emplace_back();
    keys_[keyCount_++].assign(text_);
    text_.clear();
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
    if (negativeZero) {
      values_.emplace_back(-0.0, storage_);
    } else {
      values_.emplace_back(number, storage_);
    }
    return true;
  }
  bool on_uint64(std::uint64_t number, json::string_view, boost::system::error_code&) {
    text_.clear();
    values_.emplace_back(number, storage_);
    return true;
  }
  bool on_double(double approximate, json::string_view part, boost::system::error_code&) {
    text_.append(part.data(), part.size());
    addNumber(approximate);
    text_.clear();
    return true;
  }
  bool on_bool(bool value, boost::system::error_code&) {
    values_.emplace_back(value, storage_);
    return true;
  }
  bool on_null(boost::system::error_code&) {
    values_.emplace_back(nullptr, storage_);
    return true;
  }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

 private:
  struct Pending {
    std::size_t position;  // in `values_`
    NumberText text;
  };

  // Reads the number in `text_` exactly. `approximate` is Boost.JSON's
  // reading, which tells an overflow from an underflow.
  void addNumber(double approximate) {
    // Without a fraction or an exponent, Boost.JSON gives a Double only for
    // an integer beyond both 64-bit types.
    const bool integerText = text_.find_first_of(".eE") == std::string::npos;
    double number = 0;
    auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), number);
    std::optional<NumberText::Kind> kind;
    if (error == std::errc::result_out_of_range) {
      if (std::fabs(approximate) >= 1) {
        kind = NumberText::Kind::beyondDouble;
      } else {
        number = text_.front() == '-' ? -0.0 : 0.0;
      }
    } else if (error != std::errc() || end != text_.data() + text_.size()) {
      number = approximate;
    }
    if (!kind && integerText) kind = NumberText::Kind::integerBeyondRange;
    if (!kind && coding_text::isFloatMidpoint(number)) kind = NumberText::Kind::floatMidpoint;
    values_.emplace_back(number, storage_);
    if (kind) pending_.push_back({values_.size() - 1, {*kind, text_}});
  }

  // Notes the numbers waiting at `base` and above, now in a finished
  // container, at the places that `placeOf` gives (none: dropped).
  template <class PlaceOf>
  void placePending(std::size_t base, PlaceOf placeOf) {
    std::size_t first = pending_.size();
    while (first > 0 && pending_[first - 1].position >= base) --first;
    for (std::size_t i = first; i < pending_.size(); ++i) {
      if (const json::value* place = placeOf(pending_[i].position))
        placed_.emplace_back(place, std::move(pending_[i].text));
    }
    pending_.resize(first);
  }

  json::storage_ptr storage_;
  std::vector<json::value> values_;
  std::vector<std::string> keys_;
  std::size_t keyCount_ = 0;
  std::string text_;
  std::vector<Pending> pending_;
  std::vector<std::pair<const json::value*, NumberText>> placed_;
};

}  // namespace

void JSONDecoder::decodeJSONValueRef(const boost::json::value& value, const DecodableRef& result) const {
  auto userInfo = userInfo_;
  DecodingContext context{*this, *userInfo};
  decodeNested(context, value, CodingPathNode(), result);
}

void JSONDecoder::decodeRef(std::string_view text, const DecodableRef& result) const {
  if (text.empty()) throwInvalidJSON("Unable to parse empty data.");
  // The parsed tree lives only while the value is read, so it takes its
  // memory from one arena, starting on the stack.
  unsigned char buffer[4096];
  json::monotonic_resource arena(buffer, sizeof buffer);
  json::parse_options options;
  options.max_depth = kMaximumDepth;
  json::basic_parser<TreeBuilder> parser(options, json::storage_ptr(&arena));
  boost::system::error_code error;
  std::size_t consumed = parser.write_some(false, text.data(), text.size(), error);
  if (!error && consumed < text.size()) error = json::error::extra_data;
  if (error) {
    if (error == json::error::too_deep) {
      throwInvalidJSON("Too many nested arrays or dictionaries around character " + std::to_string(consumed) + ".");
    }
    throwInvalidJSON(error.message() + " around character " + std::to_string(consumed) + ".");
  }
  json::storage_ptr treeStorage(&arena);
  json::value tree(treeStorage);
  NumberTexts numberTexts;
  parser.handler().finish(tree, numberTexts);
  auto userInfo = userInfo_;
  DecodingContext context{*this, *userInfo, &numberTexts};
  decodeNested(context, tree, CodingPathNode(), result);
}

}  // namespace tolvane
