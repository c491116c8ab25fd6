#include "TolvaneKit/Coding/JSONEncoder.hpp"

#include <algorithm>
#include <array>
#include <boost/json/monotonic_resource.hpp>
#include <charconv>
#include <cmath>

#include "CodingText.hpp"
#include "JSONCodingPath.hpp"
#include "TolvaneKit/Coding/InvalidEncodingContainer.hpp"

namespace tolvane {

namespace {

namespace json = boost::json;

// What every level and container of one encode shares.
struct EncodingContext {
  const JSONEncoder& encoder;
  const CodingUserInfo& userInfo;
  json::storage_ptr storage;
};

using json_coding::ErrorPath;
using json_coding::kSuperKey;

template <class T>
json::value floatingValue(const EncodingContext& context, T value, const ErrorPath& path) {
  if (!std::isfinite(value)) {
    const auto& strategy = context.encoder.nonConformingFloatEncodingStrategy;
    if (strategy.convertToString) {
      const std::string& text = std::isnan(value) ? strategy.nan
                                : value < 0       ? strategy.negativeInfinity
                                                  : strategy.positiveInfinity;
      return json::value(json::string_view(text), context.storage);
    }
    std::string text = coding_text::nonFiniteText(static_cast<double>(value));
    throw EncodingError::invalidValue(
        value, text,
        {path.build(), "Unable to encode " + tolvane::typeName<T>() + "." + text + " directly in JSON.", nullptr});
  }
  if constexpr (std::is_same_v<T, float>) {
    // Keep the float's own shortest text: 0.1 stays 0.1, not 0.10000000149011612.
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    double widened = 0;
    std::from_chars(buffer, end, widened);
    return json::value(widened, context.storage);
  } else {
    return json::value(value, context.storage);
  }
}

template <class T>
json::value scalarValue(const EncodingContext& context, T value, const ErrorPath& path) {
  if constexpr (std::is_floating_point_v<T>) {
    return floatingValue(context, value, path);
  } else if constexpr (std::is_same_v<T, bool>) {
    return json::value(value, context.storage);
  } else if constexpr (std::is_signed_v<T>) {
    return json::value(static_cast<std::int64_t>(value), context.storage);
  } else {
    return json::value(static_cast<std::uint64_t>(value), context.storage);
  }
}

class Level;
json::value encodeNested(EncodingContext& context, const EncodableRef& value, const CodingPathNode& node);
bool encodeSpecial(EncodingContext& context, const EncodableRef& value, const CodingPathNode& node, json::value& out);

// Where a nested container or a super encoder puts its value when it ends:
// under a key of a parent object, or at a position of a parent array. The
// value is built apart and put in place at the end, since the parent may move
// its elements meanwhile. The slot keeps the key's text, which the nested
// path node refers to, so it is neither copied nor moved.
class ParentSlot {
 public:
  // No parent: the value is a level's own.
  ParentSlot() = default;
  // Under `key` of `parent`.
  ParentSlot(json::object& parent, CodingKeyRef key) : object_(&parent), key_(key.stringValue) {}
  // At the next position of `parent`.
  explicit ParentSlot(json::array& parent) : array_(&parent), index_(parent.size()) {}
  ParentSlot(const ParentSlot&) = delete;
  ParentSlot& operator=(const ParentSlot&) = delete;

  // Returns the path node of a slot under `key` (the key it was made with).
  CodingPathNode keyNode(const CodingPathNode* parentNode, CodingKeyRef key) const {
    return CodingPathNode(parentNode, CodingKeyRef(key_, key.optionalIntValue(), key.typeName));
  }
  // Returns the path node of a slot at a position.
  CodingPathNode indexNode(const CodingPathNode* parentNode) const {
    return CodingPathNode::index(parentNode, static_cast<std::int64_t>(index_), CodingIndexStyle::json);
  }
  // Holds the slot's place in the parent with null until the value comes, so
  // that the value keeps its position among the parent's members.
  void hold() {
    if (object_) {
      object_->insert_or_assign(key_, nullptr);
    } else if (array_) {
      array_->emplace_back(nullptr);
    }
  }
  // Puts `value` in the place `hold()` kept.
  void replace(json::value value) {
    if (object_) {
      (*object_)[key_] = std::move(value);
    } else if (array_) {
      (*array_)[index_] = std::move(value);
    }
  }
  // Puts `value` in a slot whose place was not held: under the key, or
  // inserted at the position (or at the end, when the array has become
  // shorter since).
  void insert(json::value value) {
    if (object_) {
      (*object_)[key_] = std::move(value);
    } else if (array_) {
      auto index = std::min(index_, array_->size());
      array_->insert(array_->begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    }
  }

 private:
  json::object* object_ = nullptr;
  std::string key_;
  json::array* array_ = nullptr;
  std::size_t index_ = 0;
};

// The JSON object or array a container writes: a level's own, or, for a
// nested container, one it fills apart and puts in its parent slot when it
// ends.
template <class Storage>
class ContainerTarget {
 public:
  // Over a level's object or array.
  ContainerTarget(EncodingContext& context, Storage& storage, const CodingPathNode& node)
      : context_(&context), target_(&storage), node_(node) {}
  // Nested under `key` of a parent object.
  ContainerTarget(EncodingContext& context, json::object& parent, CodingKeyRef key, const CodingPathNode* parentNode)
      : context_(&context),
        target_(&own_),
        own_(context.storage),
        slot_(parent, key),
        node_(slot_.keyNode(parentNode, key)) {
    slot_.hold();
  }
  // Nested at the next position of a parent array.
  ContainerTarget(EncodingContext& context, json::array& parent, const CodingPathNode* parentNode)
      : context_(&context), target_(&own_), own_(context.storage), slot_(parent), node_(slot_.indexNode(parentNode)) {
    slot_.hold();
  }

 protected:
  ~ContainerTarget() { slot_.replace(std::move(own_)); }

  EncodingContext* context_;
  Storage* target_;
  Storage own_;
  ParentSlot slot_;
  CodingPathNode node_;
};

// A keyed container over one JSON object.
class KeyedContainer final : public KeyedEncodingContainerProtocol, private ContainerTarget<json::object> {
 public:
  using ContainerTarget::ContainerTarget;

  std::vector<CodingKey> codingPath() const override { return node_.path(); }
  void reserve(std::size_t count) override { target_->reserve(target_->size() + count); }
  void encodeNil(CodingKeyRef key) override { target_->insert_or_assign(key.stringValue, nullptr); }
  void encode(bool v, CodingKeyRef key) override { put(v, key); }
  void encode(std::string_view v, CodingKeyRef key) override {
    target_->insert_or_assign(key.stringValue, json::string_view(v));
  }
  void encode(signed char v, CodingKeyRef key) override { put(v, key); }
  void encode(short v, CodingKeyRef key) override { put(v, key); }
  void encode(int v, CodingKeyRef key) override { put(v, key); }
  void encode(long v, CodingKeyRef key) override { put(v, key); }
  void encode(long long v, CodingKeyRef key) override { put(v, key); }
  void encode(unsigned char v, CodingKeyRef key) override { put(v, key); }
  void encode(unsigned short v, CodingKeyRef key) override { put(v, key); }
  void encode(unsigned int v, CodingKeyRef key) override { put(v, key); }
  void encode(unsigned long v, CodingKeyRef key) override { put(v, key); }
  void encode(unsigned long long v, CodingKeyRef key) override { put(v, key); }
  void encode(float v, CodingKeyRef key) override { put(v, key); }
  void encode(double v, CodingKeyRef key) override { put(v, key); }
  void encodeValue(const EncodableRef& value, CodingKeyRef key) override {
    CodingPathNode node(&node_, key);
    auto result = encodeNested(*context_, value, node);
    target_->insert_or_assign(key.stringValue, std::move(result));
  }
  KeyedEncodingContainer nestedContainer(CodingKeyRef key) override {
    return KeyedEncodingContainer(std::in_place_type<KeyedContainer>, *context_, *target_, key, &node_);
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer(CodingKeyRef key) override;
  SuperEncoder superEncoder() override { return superEncoder(kSuperKey); }
  SuperEncoder superEncoder(CodingKeyRef key) override;

 private:
  template <class T>
  void put(T value, CodingKeyRef key) {
    target_->insert_or_assign(key.stringValue,
                              scalarValue(*context_, value, ErrorPath{&node_, ErrorPath::Mode::key, key}));
  }
};

// An unkeyed container over one JSON array.
class UnkeyedContainer final : public UnkeyedEncodingContainerProtocol, private ContainerTarget<json::array> {
 public:
  using ContainerTarget::ContainerTarget;

  std::vector<CodingKey> codingPath() const override { return node_.path(); }
  std::int64_t count() const override { return static_cast<std::int64_t>(target_->size()); }
  void reserve(std::size_t count) override { target_->reserve(target_->size() + count); }
  void encodeNil() override { target_->emplace_back(nullptr); }
  void encode(bool v) override { put(v); }
  void encode(std::string_view v) override { target_->emplace_back(json::string_view(v)); }
  void encode(signed char v) override { put(v); }
  void encode(short v) override { put(v); }
  void encode(int v) override { put(v); }
  void encode(long v) override { put(v); }
  void encode(long long v) override { put(v); }
  void encode(unsigned char v) override { put(v); }
  void encode(unsigned short v) override { put(v); }
  void encode(unsigned int v) override { put(v); }
  void encode(unsigned long v) override { put(v); }
  void encode(unsigned long long v) override { put(v); }
  void encode(float v) override { put(v); }
  void encode(double v) override { put(v); }
  void encodeValue(const EncodableRef& value) override {
    auto node = CodingPathNode::index(&node_, count(), CodingIndexStyle::json);
    auto result = encodeNested(*context_, value, node);
    target_->push_back(std::move(result));
  }
  KeyedEncodingContainer nestedContainer() override {
    return KeyedEncodingContainer(std::in_place_type<KeyedContainer>, *context_, *target_, &node_);
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer() override {
    return UnkeyedEncodingContainer(std::in_place_type<UnkeyedContainer>, *context_, *target_, &node_);
  }
  SuperEncoder superEncoder() override;

 private:
  template <class T>
  void put(T value) {
    target_->push_back(
        scalarValue(*context_, value, ErrorPath{&node_, ErrorPath::Mode::index, std::string_view(), count()}));
  }
};

UnkeyedEncodingContainer KeyedContainer::nestedUnkeyedContainer(CodingKeyRef key) {
  return UnkeyedEncodingContainer(std::in_place_type<UnkeyedContainer>, *context_, *target_, key, &node_);
}

// One level of the value being encoded: its encoder and single-value
// container. It holds at most one value.
class Level : public Encoder, public SingleValueEncodingContainer {
 public:
  Level(EncodingContext& context, const CodingPathNode& node)
      : context_(&context), node_(node), value_(context.storage) {}

  bool produced() const { return produced_; }
  json::value takeValue() { return std::move(value_); }

  std::vector<CodingKey> codingPath() const override { return node_.path(); }
  const CodingUserInfo& userInfo() const override { return context_->userInfo; }

  KeyedEncodingContainer container() override {
    if (!produced_) {
      value_.emplace_object();
      produced_ = true;
    }
    if (value_.is_object()) {
      return KeyedEncodingContainer(std::in_place_type<KeyedContainer>, *context_, value_.get_object(), node_);
    }
    return KeyedEncodingContainer(std::in_place_type<InvalidEncodingContainer>, std::any(), "[:]", node_.path(),
                                  "Attempt to push new keyed encoding container when already previously encoded at "
                                  "this path.",
                                  context_->userInfo);
  }
  UnkeyedEncodingContainer unkeyedContainer() override {
    if (!produced_) {
      value_.emplace_array();
      produced_ = true;
    }
    if (value_.is_array()) {
      return UnkeyedEncodingContainer(std::in_place_type<UnkeyedContainer>, *context_, value_.get_array(), node_);
    }
    return UnkeyedEncodingContainer(std::in_place_type<InvalidEncodingContainer>, std::any(), "[]", node_.path(),
                                    "Attempt to push new unkeyed encoding container when already previously encoded "
                                    "at this path.",
                                    context_->userInfo);
  }
  SingleValueEncodingContainer& singleValueContainer() override { return *this; }

  void encodeNil() override { set(json::value(nullptr, context_->storage), "nil"); }
  void encode(bool v) override { put(v); }
  void encode(std::string_view v) override { set(json::value(json::string_view(v), context_->storage), v); }
  void encode(signed char v) override { put(v); }
  void encode(short v) override { put(v); }
  void encode(int v) override { put(v); }
  void encode(long v) override { put(v); }
  void encode(long long v) override { put(v); }
  void encode(unsigned char v) override { put(v); }
  void encode(unsigned short v) override { put(v); }
  void encode(unsigned int v) override { put(v); }
  void encode(unsigned long v) override { put(v); }
  void encode(unsigned long long v) override { put(v); }
  void encode(float v) override { put(v); }
  void encode(double v) override { put(v); }
  void encodeValue(const EncodableRef& value) override {
    json::value special(context_->storage);
    if (encodeSpecial(*context_, value, node_, special)) {
      set(std::move(special), "value");
    } else {
      value.encode(*this);
    }
  }

 protected:
  template <class T>
  void put(T value) {
    if (produced_) failSameLevel(std::to_string(value));
    set(scalarValue(*context_, value, ErrorPath{&node_}), {});
  }
  void checkEmpty(std::string_view description) const {
    if (produced_) failSameLevel(description);
  }
  [[noreturn]] void failSameLevel(std::string_view description) const {
    throw EncodingError::invalidValue(
        std::any(), std::string(description),
        {node_.path(), "Attempt to encode value through single value container when previously value already encoded.",
         nullptr});
  }
  void set(json::value value, std::string_view description) {
    checkEmpty(description);
    value_ = std::move(value);
    produced_ = true;
  }

  EncodingContext* context_;
  CodingPathNode node_;
  json::value value_;
  bool produced_ = false;
};

// A super encoder: a level whose value, if it wrote one, lands in its parent
// slot when it ends.
class SuperLevel final : public Level {
 public:
  SuperLevel(EncodingContext& context, json::object& parent, CodingKeyRef key, const CodingPathNode* parentNode)
      : Level(context, CodingPathNode()), slot_(parent, key) {
    node_ = slot_.keyNode(parentNode, key);
  }
  SuperLevel(EncodingContext& context, json::array& parent, const CodingPathNode* parentNode)
      : Level(context, CodingPathNode()), slot_(parent) {
    node_ = slot_.indexNode(parentNode);
  }
  ~SuperLevel() override {
    if (produced_) slot_.insert(std::move(value_));
  }

 private:
  ParentSlot slot_;
};

SuperEncoder KeyedContainer::superEncoder(CodingKeyRef key) {
  return SuperEncoder(std::in_place_type<SuperLevel>, *context_, *target_, key, &node_);
}

SuperEncoder UnkeyedContainer::superEncoder() {
  return SuperEncoder(std::in_place_type<SuperLevel>, *context_, *target_, &node_);
}

// Runs a custom strategy on a level of its own; a strategy that writes
// nothing gives an empty object.
template <class F>
json::value encodeCustom(EncodingContext& context, const CodingPathNode& node, F&& write) {
  Level level(context, node);
  write(static_cast<Encoder&>(level));
  if (!level.produced()) return json::value(json::object(context.storage));
  return level.takeValue();
}

bool encodeSpecial(EncodingContext& context, const EncodableRef& value, const CodingPathNode& node, json::value& out) {
  const JSONEncoder& encoder = context.encoder;
  switch (value.special) {
    case SpecialCodingType::date: {
      const auto& date = value.as<Foundation::Date>();
      using Kind = JSONEncoder::DateEncodingStrategy::Kind;
      switch (encoder.dateEncodingStrategy.kind) {
        case Kind::deferredToDate:
          return false;
        case Kind::secondsSince1970:
          out = floatingValue(context, date.timeIntervalSince1970(), ErrorPath{&node});
          return true;
        case Kind::millisecondsSince1970:
          out = floatingValue(context, date.timeIntervalSince1970() * 1000.0, ErrorPath{&node});
          return true;
        case Kind::iso8601:
          out = json::value(json::string_view(coding_text::formatISO8601(date)), context.storage);
          return true;
        case Kind::custom:
          out = encodeCustom(context, node, [&](Encoder& e) { encoder.dateEncodingStrategy.custom(date, e); });
          return true;
      }
      return false;
    }
    case SpecialCodingType::data: {
      const auto& data = value.as<Foundation::Data>();
      using Kind = JSONEncoder::DataEncodingStrategy::Kind;
      switch (encoder.dataEncodingStrategy.kind) {
        case Kind::deferredToData:
          return false;
        case Kind::base64:
          out = json::value(json::string_view(data.base64EncodedString()), context.storage);
          return true;
        case Kind::custom:
          out = encodeCustom(context, node, [&](Encoder& e) { encoder.dataEncodingStrategy.custom(data, e); });
          return true;
      }
      return false;
    }
    case SpecialCodingType::url:
      out = json::value(json::string_view(value.as<Foundation::URL>().absoluteString()), context.storage);
      return true;
    case SpecialCodingType::null:
    case SpecialCodingType::none:
      break;
  }
  return false;
}

json::value encodeNested(EncodingContext& context, const EncodableRef& value, const CodingPathNode& node) {
  json::value special(context.storage);
  if (encodeSpecial(context, value, node, special)) return special;
  Level level(context, node);
  value.encode(level);
  // A value that wrote nothing stands as an empty object, as on the platform.
  if (!level.produced()) return json::value(json::object(context.storage));
  return level.takeValue();
}

json::value encodeTopLevel(EncodingContext& context, const EncodableRef& value) {
  CodingPathNode root;
  Level level(context, root);
  level.encodeValue(value);
  if (!level.produced()) {
    throw EncodingError::invalidValue(
        std::any(), value.typeName().name,
        {{}, "Top-level " + value.typeName().name + " did not encode any values.", nullptr});
  }
  return level.takeValue();
}

// Writing JSON text.

// Which bytes a JSON string writes escaped: 1 for control characters, quotes
// and backslashes, 2 for "/" (escaped unless asked not to).
constexpr std::array<std::uint8_t, 256> makeEscapeTable() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  table['/'] = 2;
  return table;
}
constexpr auto kEscapeTable = makeEscapeTable();

void writeString(std::string_view text, bool escapeSlashes, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint8_t slashMark = escapeSlashes ? 2 : 0;
  out.push_back('"');
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    std::uint8_t mark = kEscapeTable[c];
    if (mark == 0 || (mark == 2 && slashMark == 0)) continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"':
        out.append("\\\"", 2);
        break;
      case '\\':
        out.append("\\\\", 2);
        break;
      case '/':
        out.append("\\/", 2);
        break;
      case '\b':
        out.append("\\b", 2);
        break;
      case '\f':
        out.append("\\f", 2);
        break;
      case '\n':
        out.append("\\n", 2);
        break;
      case '\r':
        out.append("\\r", 2);
        break;
      case '\t':
        out.append("\\t", 2);
        break;
      default: {
        const char unicode[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(unicode, 6);
      }
    }
  }
  out.append(run, end);
  out.push_back('"');
}

void writeNumber(double value, std::string& out) {
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void writeIndent(int depth, std::string& out) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void writeValue(const json::value& value, const JSONEncoder::OutputFormatting& formatting, int depth,
                std::string& out) {
  const bool escapeSlashes = !formatting.withoutEscapingSlashes;
  switch (value.kind()) {
    case json::kind::null:
      out.append("null");
      return;
    case json::kind::bool_:
      out.append(value.get_bool() ? "true" : "false");
      return;
    case json::kind::int64: {
      char buffer[24];
      out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value.get_int64()).ptr);
      return;
    }
    case json::kind::uint64: {
      char buffer[24];
      out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value.get_uint64()).ptr);
      return;
    }
    case json::kind::double_:
      writeNumber(value.get_double(), out);
      return;
    case json::kind::string:
      writeString(value.get_string(), escapeSlashes, out);
      return;
    case json::kind::array: {
      const auto& array = value.get_array();
      if (array.empty()) {
        out.append("[]");
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& element : array) {
        if (!first) out.push_back(',');
        first = false;
        if (formatting.prettyPrinted) {
          out.push_back('\n');
          writeIndent(depth + 1, out);
        }
        writeValue(element, formatting, depth + 1, out);
      }
      if (formatting.prettyPrinted) {
        out.push_back('\n');
        writeIndent(depth, out);
      }
      out.push_back(']');
      return;
    }
    case json::kind::object: {
      const auto& object = value.get_object();
      if (object.empty()) {
        out.append("{}");
        return;
      }
      out.push_back('{');
      bool first = true;
      auto writeEntry = [&](const json::key_value_pair& entry) {
        if (!first) out.push_back(',');
        first = false;
        if (formatting.prettyPrinted) {
          out.push_back('\n');
          writeIndent(depth + 1, out);
        }
        writeString(entry.key(), escapeSlashes, out);
        out.append(formatting.prettyPrinted ? " : " : ":");
        writeValue(entry.value(), formatting, depth + 1, out);
      };
      if (formatting.sortedKeys) {
        std::vector<const json::key_value_pair*> entries;
        entries.reserve(object.size());
        for (const auto& entry : object) entries.push_back(&entry);
        std::sort(entries.begin(), entries.end(),
                  [](const json::key_value_pair* a, const json::key_value_pair* b) { return a->key() < b->key(); });
        for (const auto* entry : entries) writeEntry(*entry);
      } else {
        for (const auto& entry : object) writeEntry(entry);
      }
      if (formatting.prettyPrinted) {
        out.push_back('\n');
        writeIndent(depth, out);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void JSONEncoder::write(const boost::json::value& value, const OutputFormatting& formatting, std::string& out) {
  writeValue(value, formatting, 0, out);
}

std::string JSONEncoder::encodeRef(const EncodableRef& value) const {
  // The tree lives only until it is written, so it takes its memory from one
  // arena, starting on the stack.
  unsigned char buffer[4096];
  json::monotonic_resource arena(buffer, sizeof buffer);
  auto userInfo = userInfo_;
  EncodingContext context{*this, *userInfo, json::storage_ptr(&arena)};
  json::value tree = encodeTopLevel(context, value);
  std::string out;
  out.reserve(512);
  writeValue(tree, outputFormatting, 0, out);
  return out;
}

boost::json::value JSONEncoder::encodeToJSONValueRef(const EncodableRef& value) const {
  auto userInfo = userInfo_;
  EncodingContext context{*this, *userInfo, json::storage_ptr()};
  return encodeTopLevel(context, value);
}

}  // namespace tolvane
