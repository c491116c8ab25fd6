#include "TolvaneKit/Coding/JSONDecoder.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <cmath>
#include <exception>
#include <limits>

#include "CodingText.hpp"
#include "JSONCodingPath.hpp"

namespace tolvane {

namespace {

namespace json = boost::json;

struct DecodingContext {
  const JSONDecoder& decoder;
  const CodingUserInfo& userInfo;
};

using json_coding::ErrorPath;
using json_coding::kSuperKey;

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

std::string numberText(const json::value& value) {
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
[[noreturn]] void throwDoesNotFit(const json::value& value, const ErrorPath& path) {
  throw DecodingError::dataCorrupted(
      {path.build(), "Parsed JSON number <" + numberText(value) + "> does not fit in " + tolvane::typeName<T>() + ".",
       nullptr});
}

template <class T>
T unwrapInteger(const json::value& value, const ErrorPath& path) {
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
      throwDoesNotFit<T>(value, path);
    }
    case json::kind::uint64: {
      std::uint64_t number = value.get_uint64();
      if (number <= static_cast<std::uint64_t>(Limits::max())) return static_cast<T>(number);
      throwDoesNotFit<T>(value, path);
    }
    case json::kind::double_: {
      // A number with a fraction or an exponent counts when it is exactly an
      // integer of the type.
      double number = value.get_double();
      const double upper = std::ldexp(1.0, Limits::digits);  // 2^bits (unsigned) or 2^(bits-1)
      const double lower = std::is_signed_v<T> ? -upper : 0.0;
      if (std::isfinite(number) && std::trunc(number) == number && number >= lower && number < upper) {
        return static_cast<T>(number);
      }
      throwDoesNotFit<T>(value, path);
    }
    default:
      throwTypeMismatch(typeNameInfo<T>(), value, path);
  }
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
    if (std::isfinite(number) && std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
      throwDoesNotFit<float>(value, path);
    }
    return static_cast<float>(number);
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
    return unwrapInteger<T>(value, path);
  }
}

class Level;
void decodeNested(const DecodingContext& context, const json::value& value, const CodingPathNode& node,
                  const DecodableRef& result);
KeyedDecodingContainer makeKeyed(const DecodingContext& context, const json::value& value, const CodingPathNode& node);
UnkeyedDecodingContainer makeUnkeyed(const DecodingContext& context, const json::value& value,
                                     const CodingPathNode& node);
SuperDecoder makeSuper(const DecodingContext& context, const json::value& value, const CodingPathNode& node);

class KeyedContainer final : public KeyedDecodingContainerProtocol {
 public:
  KeyedContainer(const DecodingContext& context, const json::object& object, const CodingPathNode& node)
      : context_(&context), object_(&object), node_(node) {}

  std::vector<CodingKey> codingPath() const override { return node_.path(); }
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
    decodeNested(*context_, found, CodingPathNode(&node_, key), result);
  }
  KeyedDecodingContainer nestedContainer(CodingKeyRef key) override {
    return makeKeyed(*context_, value(key), CodingPathNode(&node_, key));
  }
  UnkeyedDecodingContainer nestedUnkeyedContainer(CodingKeyRef key) override {
    return makeUnkeyed(*context_, value(key), CodingPathNode(&node_, key));
  }
  SuperDecoder superDecoder() override { return superDecoder(kSuperKey); }
  SuperDecoder superDecoder(CodingKeyRef key) override {
    // A missing super value reads as null, as on the platform.
    const auto* found = object_->if_contains(key.stringValue);
    return makeSuper(*context_, found ? *found : nullValue(), CodingPathNode(&node_, key));
  }

 private:
  const json::value& value(CodingKeyRef key) const {
    const auto* found = object_->if_contains(key.stringValue);
    if (!found) {
      std::string message =
          "No value associated with key " + key.debugDescription() + " (\"" + std::string(key.stringValue) + "\").";
      throw DecodingError::keyNotFound(key.toCodingKey(), {node_.path(), std::move(message), nullptr});
    }
    return *found;
  }
  template <class T>
  T read(CodingKeyRef key) {
    return unwrap<T>(*context_, value(key), ErrorPath{&node_, ErrorPath::Mode::key, key});
  }

  const DecodingContext* context_;
  const json::object* object_;
  CodingPathNode node_;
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
  UnkeyedContainer(const DecodingContext& context, const json::array& array, const CodingPathNode& node)
      : context_(&context), array_(&array), node_(node) {}

  std::vector<CodingKey> codingPath() const override { return node_.path(); }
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
    decodeNested(*context_, found, indexNode(), result);
    ++index_;
  }
  KeyedDecodingContainer nestedContainer() override {
    const auto& found = peek({"KeyedDecodingContainer<CodingKeys>", "Swift.KeyedDecodingContainer<CodingKeys>"},
                             "Cannot get nested keyed container -- unkeyed container is at end.");
    AdvanceOnSuccess advance{index_};
    return makeKeyed(*context_, found, indexNode());
  }
  UnkeyedDecodingContainer nestedUnkeyedContainer() override {
    const auto& found = peek({"UnkeyedDecodingContainer", "Swift.UnkeyedDecodingContainer"},
                             "Cannot get nested unkeyed container -- unkeyed container is at end.");
    AdvanceOnSuccess advance{index_};
    return makeUnkeyed(*context_, found, indexNode());
  }
  SuperDecoder superDecoder() override {
    const auto& found = peek({"Decoder", "Swift.Decoder"}, "Cannot get superDecoder() -- unkeyed container is at end.");
    AdvanceOnSuccess advance{index_};
    return makeSuper(*context_, found, indexNode());
  }

 private:
  CodingPathNode indexNode() const {
    return CodingPathNode::index(&node_, static_cast<std::int64_t>(index_), CodingIndexStyle::json);
  }
  const json::value& peek(TypeNameInfo type, const char* message) const {
    if (isAtEnd()) {
      throw DecodingError::valueNotFound(
          std::move(type),
          {node_.pathAppendingIndex(static_cast<std::int64_t>(index_), CodingIndexStyle::json), message, nullptr});
    }
    return (*array_)[index_];
  }
  template <class T>
  T read() {
    if (isAtEnd()) peek(typeNameInfo<T>(), "Unkeyed container is at end.");
    T result =
        unwrap<T>(*context_, (*array_)[index_],
                  ErrorPath{&node_, ErrorPath::Mode::index, std::string_view(), static_cast<std::int64_t>(index_)});
    ++index_;
    return result;
  }

  const DecodingContext* context_;
  const json::array* array_;
  std::size_t index_ = 0;
  CodingPathNode node_;
};

// One level of the value being decoded: its decoder and single-value
// container. Reads never change it.
class Level final : public Decoder, public SingleValueDecodingContainer {
 public:
  Level(const DecodingContext& context, const json::value& value, const CodingPathNode& node)
      : context_(&context), value_(&value), node_(node) {}

  std::vector<CodingKey> codingPath() const override { return node_.path(); }
  const CodingUserInfo& userInfo() const override { return context_->userInfo; }
  KeyedDecodingContainer container() override { return makeKeyed(*context_, *value_, node_); }
  UnkeyedDecodingContainer unkeyedContainer() override { return makeUnkeyed(*context_, *value_, node_); }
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
  void decodeValue(const DecodableRef& result) override { decodeNested(*context_, *value_, node_, result); }

 private:
  template <class T>
  T read() {
    return unwrap<T>(*context_, *value_, ErrorPath{&node_});
  }

  const DecodingContext* context_;
  const json::value* value_;
  CodingPathNode node_;
};

class SuperLevel final : public Decoder {
 public:
  SuperLevel(const DecodingContext& context, const json::value& value, const CodingPathNode& node)
      : level_(context, value, node) {}
  std::vector<CodingKey> codingPath() const override { return level_.codingPath(); }
  const CodingUserInfo& userInfo() const override { return level_.userInfo(); }
  KeyedDecodingContainer container() override { return level_.container(); }
  UnkeyedDecodingContainer unkeyedContainer() override { return level_.unkeyedContainer(); }
  SingleValueDecodingContainer& singleValueContainer() override { return level_; }

 private:
  Level level_;
};

KeyedDecodingContainer makeKeyed(const DecodingContext& context, const json::value& value, const CodingPathNode& node) {
  if (value.is_object()) {
    return KeyedDecodingContainer(std::in_place_type<KeyedContainer>, context, value.get_object(), node);
  }
  if (value.is_null()) {
    throw DecodingError::valueNotFound(
        keyedContainerTypeName(),
        {node.path(), "Cannot get keyed decoding container -- found null value instead", nullptr});
  }
  throwTypeMismatch(keyedContainerTypeName(), value, ErrorPath{&node});
}

UnkeyedDecodingContainer makeUnkeyed(const DecodingContext& context, const json::value& value,
                                     const CodingPathNode& node) {
  if (value.is_array()) {
    return UnkeyedDecodingContainer(std::in_place_type<UnkeyedContainer>, context, value.get_array(), node);
  }
  if (value.is_null()) {
    throw DecodingError::valueNotFound(
        unkeyedContainerTypeName(),
        {node.path(), "Cannot get unkeyed decoding container -- found null value instead", nullptr});
  }
  throwTypeMismatch(unkeyedContainerTypeName(), value, ErrorPath{&node});
}

SuperDecoder makeSuper(const DecodingContext& context, const json::value& value, const CodingPathNode& node) {
  return SuperDecoder(std::in_place_type<SuperLevel>, context, value, node);
}

// Reads the dates, data and URLs that the decoder represents itself; false
// when the type's own rule should run.
bool decodeSpecial(const DecodingContext& context, const json::value& value, const CodingPathNode& node,
                   const DecodableRef& result) {
  const JSONDecoder& decoder = context.decoder;
  ErrorPath path{&node};
  switch (result.special) {
    case SpecialCodingType::date: {
      using Kind = JSONDecoder::DateDecodingStrategy::Kind;
      switch (decoder.dateDecodingStrategy.kind) {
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
          auto date = coding_text::parseISO8601(unwrapString(value, path));
          if (!date) {
            throw DecodingError::dataCorrupted({node.path(), "Expected date string to be ISO8601-formatted.", nullptr});
          }
          result.set(*date);
          return true;
        }
        case Kind::custom: {
          Level level(context, value, node);
          result.set(decoder.dateDecodingStrategy.custom(level));
          return true;
        }
      }
      return false;
    }
    case SpecialCodingType::data: {
      using Kind = JSONDecoder::DataDecodingStrategy::Kind;
      switch (decoder.dataDecodingStrategy.kind) {
        case Kind::deferredToData:
          return false;
        case Kind::base64: {
          auto data = Foundation::Data::fromBase64(unwrapString(value, path));
          if (!data)
            throw DecodingError::dataCorrupted({node.path(), "Encountered Data is not valid Base64.", nullptr});
          result.set(std::move(*data));
          return true;
        }
        case Kind::custom: {
          Level level(context, value, node);
          result.set(decoder.dataDecodingStrategy.custom(level));
          return true;
        }
      }
      return false;
    }
    case SpecialCodingType::url: {
      auto url = Foundation::URL::fromString(unwrapString(value, path));
      if (!url) throw DecodingError::dataCorrupted({node.path(), "Invalid URL string.", nullptr});
      result.set(std::move(*url));
      return true;
    }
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

}  // namespace

void JSONDecoder::decodeJSONValueRef(const boost::json::value& value, const DecodableRef& result) const {
  auto userInfo = userInfo_;
  DecodingContext context{*this, *userInfo};
  CodingPathNode root;
  decodeNested(context, value, root, result);
}

void JSONDecoder::decodeRef(std::string_view text, const DecodableRef& result) const {
  if (text.empty()) throwInvalidJSON("Unable to parse empty data.");
  // The parsed tree lives only while the value is read, so it takes its
  // memory from one arena, starting on the stack.
  unsigned char buffer[4096];
  json::monotonic_resource arena(buffer, sizeof buffer);
  json::parse_options options;
  options.max_depth = kMaximumDepth;
  unsigned char scratch[2048];
  json::parser parser(json::storage_ptr(&arena), options, scratch, sizeof scratch);
  boost::system::error_code error;
  std::size_t consumed = parser.write(text.data(), text.size(), error);
  if (error) {
    if (error == json::error::too_deep) {
      throwInvalidJSON("Too many nested arrays or dictionaries around character " + std::to_string(consumed) + ".");
    }
    throwInvalidJSON(error.message() + " around character " + std::to_string(consumed) + ".");
  }
  json::value tree = parser.release();
  decodeJSONValueRef(tree, result);
}

}  // namespace tolvane
