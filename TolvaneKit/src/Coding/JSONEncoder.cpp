#include "TolvaneKit/Coding/JSONEncoder.hpp"

#include <algorithm>
#include <array>
#include <boost/json/monotonic_resource.hpp>
#include <charconv>
#include <cmath>
#include <concepts>
#include <limits>
#include <memory>
#include <optional>

#include "CodingText.hpp"
#include "JSONCodingPath.hpp"
#include "TolvaneKit/Coding/InvalidEncodingContainer.hpp"
#include "TolvaneKit/Text/ISO8601.hpp"
#include "TolvaneKit/Text/UTF8.hpp"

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

using json_coding::PathStep;

// The value of a non-finite number: its text under the non-conforming
// strategy, else an encoding error.
template <class T>
json::value nonFiniteValue(const EncodingContext& context, T value, const ErrorPath& path) {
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

json::value scalarValue(const EncodingContext& context, double value, const ErrorPath& path) {
  if (!std::isfinite(value)) return nonFiniteValue(context, value, path);
  return json::value(value, context.storage);
}

json::value scalarValue(const EncodingContext& context, float value, const ErrorPath& path) {
  if (!std::isfinite(value)) return nonFiniteValue(context, value, path);
  // Keep the float's own shortest text: 0.1 stays 0.1, not 0.10000000149011612.
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  double widened = 0;
  std::from_chars(buffer, end, widened);
  // A text that reads as a double halfway between two floats would narrow
  // by the tie rule, perhaps away from this float: step towards it instead.
  if (coding_text::isFloatMidpoint(widened)) widened = std::nextafter(widened, static_cast<double>(value));
  return json::value(widened, context.storage);
}

json::value scalarValue(const EncodingContext& context, bool value, const ErrorPath&) {
  return json::value(value, context.storage);
}

template <std::signed_integral T>
json::value scalarValue(const EncodingContext& context, T value, const ErrorPath&) {
  return json::value(static_cast<std::int64_t>(value), context.storage);
}

template <std::unsigned_integral T>
json::value scalarValue(const EncodingContext& context, T value, const ErrorPath&) {
  return json::value(static_cast<std::uint64_t>(value), context.storage);
}

// A JSON value under construction with its place in the coding path. The
// containers, super encoders and levels that write into it share it, and it
// keeps the frame above it alive: when the last of them ends, whatever the
// order in which they end, a nested frame puts its value in its parent's.
class Frame {
 public:
  // How the value reaches the parent: not at all (a level's own value, taken
  // by the level), into a place held from the start (a nested container),
  // or put in at the end when a value was written (a super encoder).
  enum class Landing : std::uint8_t { none, held, inserted };

  Frame(const EncodingContext& context, std::shared_ptr<Frame> parent, const PathStep& step, Landing landing)
      : value(context.storage), parent_(std::move(parent)), key_(step.key.stringValue), landing_(landing) {
    PathStep owned = step;
    owned.key.stringValue = key_;
    keyed_ = step.kind == PathStep::Kind::key;
    index_ = static_cast<std::size_t>(step.index);
    node_ = owned.node(parent_ ? &parent_->node_ : nullptr);
    if (landing_ == Landing::held) hold();
  }
  ~Frame() { land(); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  const CodingPathNode& node() const { return node_; }

  json::value value;
  // Whether the value is to land (a super encoder that wrote nothing leaves
  // no trace).
  bool produced = false;

 private:
  // Holds the place in the parent with null until the value comes, so that
  // the value keeps its position among the parent's members.
  void hold() {
    produced = true;
    if (!parent_) return;
    if (keyed_) {
      if (auto* object = parent_->value.if_object()) object->insert_or_assign(key_, nullptr);
    } else if (auto* array = parent_->value.if_array()) {
      index_ = array->size();
      array->emplace_back(nullptr);
    }
  }
  // Puts the value in its parent: in the held place, or under the key, or
  // inserted at the position (at the end, when the array has become shorter
  // since). A parent whose value was already taken gets nothing.
  void land() {
    if (landing_ == Landing::none || !parent_ || !produced) return;
    if (keyed_) {
      if (auto* object = parent_->value.if_object()) (*object)[key_] = std::move(value);
    } else if (auto* array = parent_->value.if_array()) {
      if (landing_ == Landing::held) {
        if (index_ < array->size()) (*array)[index_] = std::move(value);
      } else {
        auto index = std::min(index_, array->size());
        array->insert(array->begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
      }
    }
  }

  std::shared_ptr<Frame> parent_;
  std::string key_;
  bool keyed_ = false;
  std::size_t index_ = 0;
  Landing landing_;
  CodingPathNode node_;
};

class Level;
json::value encodeNested(EncodingContext& context, const EncodableRef& value, const std::shared_ptr<Frame>& parent,
                         const PathStep& step);

// A keyed container over the JSON object of its frame.
class KeyedContainer final : public KeyedEncodingContainerProtocol {
 public:
  KeyedContainer(EncodingContext& context, std::shared_ptr<Frame> frame)
      : context_(&context), frame_(std::move(frame)) {}

  std::vector<CodingKey> codingPath() const override { return frame_->node().path(); }
  void reserve(std::size_t count) override {
    if (auto* target = object()) target->reserve(target->size() + count);
  }
  void encodeNil(CodingKeyRef key) override { put(key, json::value(nullptr, context_->storage)); }
  void encode(bool v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(std::string_view v, CodingKeyRef key) override {
    put(key, json::value(json::string_view(v), context_->storage));
  }
  void encode(signed char v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(short v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(int v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(long v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(long long v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(unsigned char v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(unsigned short v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(unsigned int v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(unsigned long v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(unsigned long long v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(float v, CodingKeyRef key) override { putScalar(v, key); }
  void encode(double v, CodingKeyRef key) override { putScalar(v, key); }
  void encodeValue(const EncodableRef& value, CodingKeyRef key) override {
    put(key, encodeNested(*context_, value, frame_, PathStep::under(key)));
  }
  KeyedEncodingContainer nestedContainer(CodingKeyRef key) override {
    auto frame = std::make_shared<Frame>(*context_, frame_, PathStep::under(key), Frame::Landing::held);
    frame->value.emplace_object();
    return KeyedEncodingContainer(std::in_place_type<KeyedContainer>, *context_, std::move(frame));
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer(CodingKeyRef key) override;
  SuperEncoder superEncoder() override { return superEncoder(kSuperKey); }
  SuperEncoder superEncoder(CodingKeyRef key) override;

 private:
  json::object* object() const { return frame_->value.if_object(); }
  void put(CodingKeyRef key, json::value value) {
    if (auto* target = object()) target->insert_or_assign(key.stringValue, std::move(value));
  }
  template <class T>
  void putScalar(T value, CodingKeyRef key) {
    put(key, scalarValue(*context_, value, ErrorPath{&frame_->node(), ErrorPath::Mode::key, key}));
  }

  EncodingContext* context_;
  std::shared_ptr<Frame> frame_;
};

// An unkeyed container over the JSON array of its frame.
class UnkeyedContainer final : public UnkeyedEncodingContainerProtocol {
 public:
  UnkeyedContainer(EncodingContext& context, std::shared_ptr<Frame> frame)
      : context_(&context), frame_(std::move(frame)) {}

  std::vector<CodingKey> codingPath() const override { return frame_->node().path(); }
  std::int64_t count() const override {
    auto* target = array();
    return target ? static_cast<std::int64_t>(target->size()) : 0;
  }
  void reserve(std::size_t count) override {
    if (auto* target = array()) target->reserve(target->size() + count);
  }
  void encodeNil() override { put(json::value(nullptr, context_->storage)); }
  void encode(bool v) override { putScalar(v); }
  void encode(std::string_view v) override { put(json::value(json::string_view(v), context_->storage)); }
  void encode(signed char v) override { putScalar(v); }
  void encode(short v) override { putScalar(v); }
  void encode(int v) override { putScalar(v); }
  void encode(long v) override { putScalar(v); }
  void encode(long long v) override { putScalar(v); }
  void encode(unsigned char v) override { putScalar(v); }
  void encode(unsigned short v) override { putScalar(v); }
  void encode(unsigned int v) override { putScalar(v); }
  void encode(unsigned long v) override { putScalar(v); }
  void encode(unsigned long long v) override { putScalar(v); }
  void encode(float v) override { putScalar(v); }
  void encode(double v) override { putScalar(v); }
  void encodeValue(const EncodableRef& value) override {
    put(encodeNested(*context_, value, frame_, PathStep::at(count())));
  }
  KeyedEncodingContainer nestedContainer() override {
    auto frame = std::make_shared<Frame>(*context_, frame_, PathStep::at(count()), Frame::Landing::held);
    frame->value.emplace_object();
    return KeyedEncodingContainer(std::in_place_type<KeyedContainer>, *context_, std::move(frame));
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer() override {
    auto frame = std::make_shared<Frame>(*context_, frame_, PathStep::at(count()), Frame::Landing::held);
    frame->value.emplace_array();
    return UnkeyedEncodingContainer(std::in_place_type<UnkeyedContainer>, *context_, std::move(frame));
  }
  SuperEncoder superEncoder() override;

 private:
  json::array* array() const { return frame_->value.if_array(); }
  void put(json::value value) {
    if (auto* target = array()) target->push_back(std::move(value));
  }
  template <class T>
  void putScalar(T value) {
    put(scalarValue(*context_, value, ErrorPath{&frame_->node(), ErrorPath::Mode::index, std::string_view(), count()}));
  }

  EncodingContext* context_;
  std::shared_ptr<Frame> frame_;
};

UnkeyedEncodingContainer KeyedContainer::nestedUnkeyedContainer(CodingKeyRef key) {
  auto frame = std::make_shared<Frame>(*context_, frame_, PathStep::under(key), Frame::Landing::held);
  frame->value.emplace_array();
  return UnkeyedEncodingContainer(std::in_place_type<UnkeyedContainer>, *context_, std::move(frame));
}

// One level of the value being encoded: its encoder and single-value
// container. It holds at most one value: a single value of its own, or the
// frame its containers write into (made when the first is asked for).
class Level : public Encoder, public SingleValueEncodingContainer {
 public:
  Level(EncodingContext& context, std::shared_ptr<Frame> parent, const PathStep& step)
      : context_(&context),
        parent_(std::move(parent)),
        step_(step),
        node_(step.node(parent_ ? &parent_->node() : nullptr)),
        value_(context.storage) {}

  bool produced() const { return produced_; }
  json::value takeValue() { return std::move(target()); }
  const std::shared_ptr<Frame>& parentFrame() const { return parent_; }
  const PathStep& step() const { return step_; }
  const CodingPathNode& node() const { return frame_ ? frame_->node() : node_; }

  std::vector<CodingKey> codingPath() const override { return node().path(); }
  const CodingUserInfo& userInfo() const override { return context_->userInfo; }

  KeyedEncodingContainer container() override {
    if (!produced_) {
      ensureFrame();
      frame_->value.emplace_object();
      produced_ = true;
    }
    if (frame_ && frame_->value.is_object()) {
      return KeyedEncodingContainer(std::in_place_type<KeyedContainer>, *context_, frame_);
    }
    return KeyedEncodingContainer(std::in_place_type<InvalidEncodingContainer>, std::any(), "[:]", node().path(),
                                  "Attempt to push new keyed encoding container when already previously encoded at "
                                  "this path.",
                                  context_->userInfo);
  }
  UnkeyedEncodingContainer unkeyedContainer() override {
    if (!produced_) {
      ensureFrame();
      frame_->value.emplace_array();
      produced_ = true;
    }
    if (frame_ && frame_->value.is_array()) {
      return UnkeyedEncodingContainer(std::in_place_type<UnkeyedContainer>, *context_, frame_);
    }
    return UnkeyedEncodingContainer(std::in_place_type<InvalidEncodingContainer>, std::any(), "[]", node().path(),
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
  void encodeValue(const EncodableRef& value) override;

 protected:
  void ensureFrame(Frame::Landing landing = Frame::Landing::none) {
    if (!frame_) frame_ = std::make_shared<Frame>(*context_, parent_, step_, landing);
  }
  json::value& target() { return frame_ ? frame_->value : value_; }

  template <class T>
  void put(T value) {
    if (produced_) failSameLevel(std::to_string(value));
    set(scalarValue(*context_, value, ErrorPath{&node()}), {});
  }
  void checkEmpty(std::string_view description) const {
    if (produced_) failSameLevel(description);
  }
  [[noreturn]] void failSameLevel(std::string_view description) const {
    throw EncodingError::invalidValue(
        std::any(), std::string(description),
        {node().path(), "Attempt to encode value through single value container when previously value already encoded.",
         nullptr});
  }
  void set(json::value value, std::string_view description) {
    checkEmpty(description);
    target() = std::move(value);
    produced_ = true;
  }

  EncodingContext* context_;
  std::shared_ptr<Frame> parent_;
  PathStep step_;
  CodingPathNode node_;
  json::value value_;
  std::shared_ptr<Frame> frame_;
  bool produced_ = false;
};

// A super encoder: a level whose value, if it wrote one, lands in its parent
// when the level and every container it gave have ended.
class SuperLevel final : public Level {
 public:
  SuperLevel(EncodingContext& context, std::shared_ptr<Frame> parent, const PathStep& step)
      : Level(context, std::move(parent), step) {
    ensureFrame(Frame::Landing::inserted);
  }
  ~SuperLevel() override { frame_->produced = produced_; }
};

SuperEncoder KeyedContainer::superEncoder(CodingKeyRef key) {
  return SuperEncoder(std::in_place_type<SuperLevel>, *context_, frame_, PathStep::under(key));
}

SuperEncoder UnkeyedContainer::superEncoder() {
  return SuperEncoder(std::in_place_type<SuperLevel>, *context_, frame_, PathStep::at(count()));
}

// Runs a custom strategy on a level of its own at the place of `level`; a
// strategy that writes nothing gives an empty object.
template <class F>
json::value encodeCustom(EncodingContext& context, const Level& level, F&& write) {
  Level custom(context, level.parentFrame(), level.step());
  write(static_cast<Encoder&>(custom));
  if (!custom.produced()) return json::value(json::object(context.storage));
  return custom.takeValue();
}

// The strategies for the values the encoder may represent itself. Each
// returns nothing when the type's own rule should run.
std::optional<json::value> encodeDate(EncodingContext& context, const Level& level, const Foundation::Date& date) {
  using Kind = JSONEncoder::DateEncodingStrategy::Kind;
  const auto& strategy = context.encoder.dateEncodingStrategy;
  switch (strategy.kind) {
    case Kind::deferredToDate:
      break;
    case Kind::secondsSince1970:
      return scalarValue(context, date.timeIntervalSince1970(), ErrorPath{&level.node()});
    case Kind::millisecondsSince1970:
      return scalarValue(context, date.timeIntervalSince1970() * 1000.0, ErrorPath{&level.node()});
    case Kind::iso8601: {
      auto text = iso8601::format(date);
      if (!text) {
        throw EncodingError::invalidValue(
            date, "Date", {level.node().path(), "Date is outside the range that ISO 8601 text can express.", nullptr});
      }
      return json::value(json::string_view(*text), context.storage);
    }
    case Kind::custom:
      return encodeCustom(context, level, [&](Encoder& e) { strategy.custom(date, e); });
  }
  return std::nullopt;
}

std::optional<json::value> encodeData(EncodingContext& context, const Level& level, const Foundation::Data& data) {
  using Kind = JSONEncoder::DataEncodingStrategy::Kind;
  const auto& strategy = context.encoder.dataEncodingStrategy;
  switch (strategy.kind) {
    case Kind::deferredToData:
      break;
    case Kind::base64:
      return json::value(json::string_view(data.base64EncodedString()), context.storage);
    case Kind::custom:
      return encodeCustom(context, level, [&](Encoder& e) { strategy.custom(data, e); });
  }
  return std::nullopt;
}

json::value encodeURL(EncodingContext& context, const Foundation::URL& url) {
  return json::value(json::string_view(url.absoluteString()), context.storage);
}

std::optional<json::value> encodeSpecial(EncodingContext& context, const Level& level, const EncodableRef& value) {
  switch (value.special) {
    case SpecialCodingType::date:
      return encodeDate(context, level, value.as<Foundation::Date>());
    case SpecialCodingType::data:
      return encodeData(context, level, value.as<Foundation::Data>());
    case SpecialCodingType::url:
      return encodeURL(context, value.as<Foundation::URL>());
    case SpecialCodingType::null:
    case SpecialCodingType::none:
      break;
  }
  return std::nullopt;
}

void Level::encodeValue(const EncodableRef& value) {
  if (auto special = encodeSpecial(*context_, *this, value)) {
    set(std::move(*special), "value");
  } else {
    value.encode(*this);
  }
}

json::value encodeNested(EncodingContext& context, const EncodableRef& value, const std::shared_ptr<Frame>& parent,
                         const PathStep& step) {
  Level level(context, parent, step);
  level.encodeValue(value);
  // A value that wrote nothing stands as an empty object, as on the platform.
  if (!level.produced()) return json::value(json::object(context.storage));
  return level.takeValue();
}

json::value encodeTopLevel(EncodingContext& context, const EncodableRef& value) {
  Level level(context, nullptr, PathStep::top());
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
    if (c >= 0x80) {
      // Text that is not UTF-8 would make the output invalid JSON: each
      // ill-formed piece is written as U+FFFD.
      auto sequence = utf8::measure(std::string_view(p, static_cast<std::size_t>(end - p)));
      if (!sequence.valid) {
        out.append(run, p);
        out.append(utf8::kReplacementCharacter);
        run = p + sequence.length;
      }
      p += sequence.length - 1;
      continue;
    }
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
