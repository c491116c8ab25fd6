#include "TolvaneKit/Coding/JSONEncoder.hpp"

#include <cxxabi.h>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "CallArena.hpp"
#include "CodingText.hpp"
#include "JSONCodingPath.hpp"
#include "TolvaneKit/Coding/InvalidEncodingContainer.hpp"
#include "TolvaneKit/Text/ISO8601.hpp"
#include "TolvaneKit/Text/UTF8.hpp"

namespace tolvane {

namespace {

namespace json = boost::json;

using coding_detail::CallArena;
using coding_detail::CallArenaAllocator;

class Object;
class Array;

// A value of the tree an encode builds before it writes it. Texts and
// elements live in the encode's arena, so values are plain data: copied
// freely and never destroyed one by one.
struct Value {
  enum class Kind : std::uint8_t { null, boolean, int64, uint64, double_, string, object, array };
  Kind kind = Kind::null;
  bool boolean = false;
  union {
    std::int64_t int64;
    std::uint64_t uint64;
    double double_;
    Object* object;
    Array* array;
  };
  std::string_view text;

  Value() : int64(0) {}
  static Value makeBool(bool value) {
    Value result;
    result.kind = Kind::boolean;
    result.boolean = value;
    return result;
  }
  static Value makeInt64(std::int64_t value) {
    Value result;
    result.kind = Kind::int64;
    result.int64 = value;
    return result;
  }
  static Value makeUInt64(std::uint64_t value) {
    Value result;
    result.kind = Kind::uint64;
    result.uint64 = value;
    return result;
  }
  static Value makeDouble(double value) {
    Value result;
    result.kind = Kind::double_;
    result.double_ = value;
    return result;
  }
  static Value makeString(CallArena& arena, std::string_view text);
  static Value makeObject(CallArena& arena);
  static Value makeArray(CallArena& arena);

  Object* ifObject() const { return kind == Kind::object ? object : nullptr; }
  Array* ifArray() const { return kind == Kind::array ? array : nullptr; }
};

std::string_view copyText(CallArena& arena, std::string_view text) {
  if (text.empty()) return {};
  char* copy = static_cast<char*>(arena.allocate(text.size(), 1));
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

// One bit of 64 for a key, from its length and its first and last bytes.
std::uint64_t encoderKeySketch(std::string_view key) {
  if (key.empty()) return 1;
  auto mix = key.size() * 7 + std::size_t{static_cast<unsigned char>(key.front())} * 3 +
             static_cast<unsigned char>(key.back());
  return std::uint64_t{1} << (mix & 63U);
}

struct Member {
  std::string_view key;
  Value value;
};

// An object's members in the order their keys were first written; writing
// a key again replaces its value in place. Most keys are new, which a
// sketch of the keys so far shows without a search; a large object finds
// its keys by an index.
class Object {
 public:
  explicit Object(CallArena& arena) : arena_(&arena), members_(CallArenaAllocator<Member>(arena)) {}

  std::size_t size() const { return members_.size(); }
  const Member* begin() const { return members_.data(); }
  const Member* end() const { return members_.data() + members_.size(); }
  void reserve(std::size_t count) { members_.reserve(count); }

  void insertOrAssign(std::string_view key, const Value& value) {
    const std::uint64_t sketch = encoderKeySketch(key);
    if ((sketches_ & sketch) != 0) {
      if (Value* earlier = find(key)) {
        *earlier = value;
        return;
      }
    }
    sketches_ |= sketch;
    members_.push_back({copyText(*arena_, key), value});
    if (index_) {
      index_->emplace(members_.back().key, members_.size() - 1);
    } else if (members_.size() > kIndexedCount) {
      index_ = ::new (arena_->allocate(sizeof(Index), alignof(Index))) Index(CallArenaAllocator<IndexEntry>(*arena_));
      for (std::size_t i = 0; i < members_.size(); ++i) index_->emplace(members_[i].key, i);
    }
  }

 private:
  using IndexEntry = std::pair<const std::string_view, std::size_t>;
  // Lives in the arena and is never destroyed: its memory is the arena's.
  using Index = std::unordered_map<std::string_view, std::size_t, std::hash<std::string_view>,
                                   std::equal_to<std::string_view>, CallArenaAllocator<IndexEntry>>;
  static constexpr std::size_t kIndexedCount = 16;

  Value* find(std::string_view key) {
    if (index_) {
      auto place = index_->find(key);
      return place == index_->end() ? nullptr : &members_[place->second].value;
    }
    for (auto& member : members_) {
      if (member.key == key) return &member.value;
    }
    return nullptr;
  }

  CallArena* arena_;
  std::vector<Member, CallArenaAllocator<Member>> members_;
  std::uint64_t sketches_ = 0;
  Index* index_ = nullptr;
};

class Array {
 public:
  explicit Array(CallArena& arena) : elements_(CallArenaAllocator<Value>(arena)) {}

  std::size_t size() const { return elements_.size(); }
  const Value* begin() const { return elements_.data(); }
  const Value* end() const { return elements_.data() + elements_.size(); }
  Value& operator[](std::size_t index) { return elements_[index]; }
  void reserve(std::size_t count) { elements_.reserve(count); }
  void pushBack(const Value& value) { elements_.push_back(value); }
  void insert(std::size_t index, const Value& value) {
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(index), value);
  }

 private:
  std::vector<Value, CallArenaAllocator<Value>> elements_;
};

Value Value::makeString(CallArena& arena, std::string_view text) {
  Value result;
  result.kind = Kind::string;
  result.text = copyText(arena, text);
  return result;
}
Value Value::makeObject(CallArena& arena) {
  Value result;
  result.kind = Kind::object;
  result.object = ::new (arena.allocate(sizeof(Object), alignof(Object))) Object(arena);
  return result;
}
Value Value::makeArray(CallArena& arena) {
  Value result;
  result.kind = Kind::array;
  result.array = ::new (arena.allocate(sizeof(Array), alignof(Array))) Array(arena);
  return result;
}

// What every level and container of one encode shares.
struct EncodingContext {
  const JSONEncoder& encoder;
  const CodingUserInfo& userInfo;
  CallArena& arena;
};

using json_coding::ErrorPath;
using json_coding::kSuperKey;

using json_coding::PathStep;

// The value of a non-finite number: its text under the non-conforming
// strategy, else an encoding error.
template <class T>
Value nonFiniteValue(const EncodingContext& context, T value, const ErrorPath& path) {
  const auto& strategy = context.encoder.nonConformingFloatEncodingStrategy;
  if (strategy.convertToString) {
    const std::string& text = std::isnan(value) ? strategy.nan
                              : value < 0       ? strategy.negativeInfinity
                                                : strategy.positiveInfinity;
    return Value::makeString(context.arena, text);
  }
  std::string text = coding_text::nonFiniteText(static_cast<double>(value));
  throw EncodingError::invalidValue(
      value, text,
      {path.build(), "Unable to encode " + tolvane::typeName<T>() + "." + text + " directly in JSON.", nullptr});
}

Value scalarValue(const EncodingContext& context, double value, const ErrorPath& path) {
  if (!std::isfinite(value)) return nonFiniteValue(context, value, path);
  return Value::makeDouble(value);
}

Value scalarValue(const EncodingContext& context, float value, const ErrorPath& path) {
  if (!std::isfinite(value)) return nonFiniteValue(context, value, path);
  // Keep the float's own shortest text: 0.1 stays 0.1, not 0.10000000149011612.
  char buffer[32];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  double widened = 0;
  std::from_chars(buffer, end, widened);
  // A text that reads as a double halfway between two floats would narrow
  // by the tie rule, perhaps away from this float: step towards it instead.
  if (coding_text::isFloatMidpoint(widened)) widened = std::nextafter(widened, static_cast<double>(value));
  return Value::makeDouble(widened);
}

Value scalarValue(const EncodingContext&, bool value, const ErrorPath&) { return Value::makeBool(value); }

template <std::signed_integral T>
Value scalarValue(const EncodingContext&, T value, const ErrorPath&) {
  return Value::makeInt64(static_cast<std::int64_t>(value));
}

template <std::unsigned_integral T>
Value scalarValue(const EncodingContext&, T value, const ErrorPath&) {
  return Value::makeUInt64(static_cast<std::uint64_t>(value));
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

  Frame(std::shared_ptr<Frame> parent, const PathStep& step, Landing landing)
      : parent_(std::move(parent)), key_(step.key.stringValue), landing_(landing) {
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

  Value value;
  // How many objects and arrays enclose the value's contents, counting its
  // own once it is one (0 until then).
  int depth = 0;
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
      if (auto* object = parent_->value.ifObject()) object->insertOrAssign(key_, Value());
    } else if (auto* array = parent_->value.ifArray()) {
      index_ = array->size();
      array->pushBack(Value());
    }
  }
  // Puts the value in its parent: in the held place, or under the key, or
  // inserted at the position (at the end, when the array has become shorter
  // since). A parent whose value was already taken gets nothing.
  void land() {
    if (landing_ == Landing::none || !parent_ || !produced) return;
    if (keyed_) {
      if (auto* object = parent_->value.ifObject()) object->insertOrAssign(key_, value);
    } else if (auto* array = parent_->value.ifArray()) {
      if (landing_ == Landing::held) {
        if (index_ < array->size()) (*array)[index_] = value;
      } else {
        array->insert(std::min(index_, array->size()), value);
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

// Frames take their memory from the encode's arena too; the last of their
// owners still ends them, all within the encode.
std::shared_ptr<Frame> makeFrame(EncodingContext& context, std::shared_ptr<Frame> parent, const PathStep& step,
                                 Frame::Landing landing) {
  return std::allocate_shared<Frame>(CallArenaAllocator<Frame>(context.arena), std::move(parent), step, landing);
}

class EncodingLevel;
Value encodeNested(EncodingContext& context, const EncodableRef& value, const std::shared_ptr<Frame>& parent,
                   const PathStep& step);

// Output nested deeper than this many objects and arrays is refused, as the
// decoder refuses such input: the writer and the value's own rules recurse
// once per level.
constexpr int kMaximumDepth = 256;

// Returns the depth of a new object or array whose enclosing container is
// `parent` (none at the top), or fails with an encoding error at `path`
// when it would be too deep. `description` is the new container's text.
int nestedDepth(const Frame* parent, std::string_view description, const ErrorPath& path) {
  const int depth = (parent ? parent->depth : 0) + 1;
  if (depth > kMaximumDepth) {
    throw EncodingError::invalidValue(std::any(), std::string(description),
                                      {path.build(), "Too many nested arrays or dictionaries.", nullptr});
  }
  return depth;
}

// A frame for an object or an array nested in the one of `parent`.
std::shared_ptr<Frame> makeNestedFrame(EncodingContext& context, const std::shared_ptr<Frame>& parent,
                                       const PathStep& step, Value::Kind kind) {
  const bool object = kind == Value::Kind::object;
  const int depth =
      nestedDepth(parent.get(), object ? "[:]" : "[]",
                  step.kind == PathStep::Kind::key
                      ? ErrorPath{&parent->node(), ErrorPath::Mode::key, step.key}
                      : ErrorPath{&parent->node(), ErrorPath::Mode::index, std::string_view(), step.index});
  auto frame = makeFrame(context, parent, step, Frame::Landing::held);
  frame->value = object ? Value::makeObject(context.arena) : Value::makeArray(context.arena);
  frame->depth = depth;
  return frame;
}

// The scalar entry points of each kind of container, passed on to the
// container's own `putScalar`, which every scalar type shares.
template <class Derived>
class ScalarKeyedEncoding : public KeyedEncodingContainerProtocol {
 public:
  using KeyedEncodingContainerProtocol::encode;
  void encode(bool v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(signed char v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(short v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(int v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(long v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(long long v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(unsigned char v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(unsigned short v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(unsigned int v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(unsigned long v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(unsigned long long v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(float v, CodingKeyRef key) final { self().putScalar(v, key); }
  void encode(double v, CodingKeyRef key) final { self().putScalar(v, key); }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

// The same for an unkeyed or a single-value container (`Base`).
template <class Derived, class Base>
class ScalarValueEncoding : public Base {
 public:
  using Base::encode;
  void encode(bool v) final { self().putScalar(v); }
  void encode(signed char v) final { self().putScalar(v); }
  void encode(short v) final { self().putScalar(v); }
  void encode(int v) final { self().putScalar(v); }
  void encode(long v) final { self().putScalar(v); }
  void encode(long long v) final { self().putScalar(v); }
  void encode(unsigned char v) final { self().putScalar(v); }
  void encode(unsigned short v) final { self().putScalar(v); }
  void encode(unsigned int v) final { self().putScalar(v); }
  void encode(unsigned long v) final { self().putScalar(v); }
  void encode(unsigned long long v) final { self().putScalar(v); }
  void encode(float v) final { self().putScalar(v); }
  void encode(double v) final { self().putScalar(v); }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

// A keyed container over the JSON object of its frame.
class EncodingKeyedContainer final : public ScalarKeyedEncoding<EncodingKeyedContainer> {
 public:
  using ScalarKeyedEncoding::encode;
  friend ScalarKeyedEncoding<EncodingKeyedContainer>;
  EncodingKeyedContainer(EncodingContext& context, std::shared_ptr<Frame> frame)
      : context_(&context), frame_(std::move(frame)) {}

  std::vector<CodingKey> codingPath() const override { return frame_->node().path(); }
  void reserve(std::size_t count) override {
    if (auto* target = object()) target->reserve(target->size() + count);
  }
  void encodeNil(CodingKeyRef key) override { put(key, Value()); }
  void encode(std::string_view v, CodingKeyRef key) override { put(key, Value::makeString(context_->arena, v)); }
  void encodeValue(const EncodableRef& value, CodingKeyRef key) override {
    put(key, encodeNested(*context_, value, frame_, PathStep::under(key)));
  }
  KeyedEncodingContainer nestedContainer(CodingKeyRef key) override {
    auto frame = makeNestedFrame(*context_, frame_, PathStep::under(key), Value::Kind::object);
    return KeyedEncodingContainer(std::in_place_type<EncodingKeyedContainer>, *context_, std::move(frame));
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer(CodingKeyRef key) override;
  SuperEncoder superEncoder() override { return superEncoder(kSuperKey); }
  SuperEncoder superEncoder(CodingKeyRef key) override;

 private:
  Object* object() const { return frame_->value.ifObject(); }
  void put(CodingKeyRef key, const Value& value) {
    if (auto* target = object()) target->insertOrAssign(key.stringValue, value);
  }
  template <class T>
  void putScalar(T value, CodingKeyRef key) {
    put(key, scalarValue(*context_, value, ErrorPath{&frame_->node(), ErrorPath::Mode::key, key}));
  }

  EncodingContext* context_;
  std::shared_ptr<Frame> frame_;
};

// An unkeyed container over the JSON array of its frame.
class EncodingUnkeyedContainer final
    : public ScalarValueEncoding<EncodingUnkeyedContainer, UnkeyedEncodingContainerProtocol> {
 public:
  using ScalarValueEncoding<EncodingUnkeyedContainer, UnkeyedEncodingContainerProtocol>::encode;
  friend ScalarValueEncoding<EncodingUnkeyedContainer, UnkeyedEncodingContainerProtocol>;
  EncodingUnkeyedContainer(EncodingContext& context, std::shared_ptr<Frame> frame)
      : context_(&context), frame_(std::move(frame)) {}

  std::vector<CodingKey> codingPath() const override { return frame_->node().path(); }
  std::int64_t count() const override {
    auto* target = array();
    return target ? static_cast<std::int64_t>(target->size()) : 0;
  }
  void reserve(std::size_t count) override {
    if (auto* target = array()) target->reserve(target->size() + count);
  }
  void encodeNil() override { put(Value()); }
  void encode(std::string_view v) override { put(Value::makeString(context_->arena, v)); }
  void encodeValue(const EncodableRef& value) override {
    put(encodeNested(*context_, value, frame_, PathStep::at(count())));
  }
  KeyedEncodingContainer nestedContainer() override {
    auto frame = makeNestedFrame(*context_, frame_, PathStep::at(count()), Value::Kind::object);
    return KeyedEncodingContainer(std::in_place_type<EncodingKeyedContainer>, *context_, std::move(frame));
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer() override {
    auto frame = makeNestedFrame(*context_, frame_, PathStep::at(count()), Value::Kind::array);
    return UnkeyedEncodingContainer(std::in_place_type<EncodingUnkeyedContainer>, *context_, std::move(frame));
  }
  SuperEncoder superEncoder() override;

 private:
  Array* array() const { return frame_->value.ifArray(); }
  void put(const Value& value) {
    if (auto* target = array()) target->pushBack(value);
  }
  template <class T>
  void putScalar(T value) {
    put(scalarValue(*context_, value, ErrorPath{&frame_->node(), ErrorPath::Mode::index, std::string_view(), count()}));
  }

  EncodingContext* context_;
  std::shared_ptr<Frame> frame_;
};

UnkeyedEncodingContainer EncodingKeyedContainer::nestedUnkeyedContainer(CodingKeyRef key) {
  auto frame = makeNestedFrame(*context_, frame_, PathStep::under(key), Value::Kind::array);
  return UnkeyedEncodingContainer(std::in_place_type<EncodingUnkeyedContainer>, *context_, std::move(frame));
}

// One level of the value being encoded: its encoder and single-value
// container. It holds at most one value: a single value of its own, or the
// frame its containers write into (made when the first is asked for).
class EncodingLevel : public Encoder, public ScalarValueEncoding<EncodingLevel, SingleValueEncodingContainer> {
 public:
  using ScalarValueEncoding<EncodingLevel, SingleValueEncodingContainer>::encode;
  friend ScalarValueEncoding<EncodingLevel, SingleValueEncodingContainer>;
  EncodingLevel(EncodingContext& context, std::shared_ptr<Frame> parent, const PathStep& step)
      : context_(&context),
        parent_(std::move(parent)),
        step_(step),
        node_(step.node(parent_ ? &parent_->node() : nullptr)) {}

  bool produced() const { return produced_; }
  Value takeValue() { return target(); }
  const std::shared_ptr<Frame>& parentFrame() const { return parent_; }
  const PathStep& step() const { return step_; }
  const CodingPathNode& node() const { return frame_ ? frame_->node() : node_; }

  std::vector<CodingKey> codingPath() const override { return node().path(); }
  const CodingUserInfo& userInfo() const override { return context_->userInfo; }

  KeyedEncodingContainer container() override {
    if (!produced_) {
      const int depth = nestedDepth(parent_.get(), "[:]", ErrorPath{&node()});
      ensureFrame();
      frame_->value = Value::makeObject(context_->arena);
      frame_->depth = depth;
      produced_ = true;
    }
    if (frame_ && frame_->value.kind == Value::Kind::object) {
      return KeyedEncodingContainer(std::in_place_type<EncodingKeyedContainer>, *context_, frame_);
    }
    return KeyedEncodingContainer(std::in_place_type<InvalidEncodingContainer>, std::any(), "[:]", node().path(),
                                  "Attempt to push new keyed encoding container when already previously encoded at "
                                  "this path.",
                                  context_->userInfo);
  }
  UnkeyedEncodingContainer unkeyedContainer() override {
    if (!produced_) {
      const int depth = nestedDepth(parent_.get(), "[]", ErrorPath{&node()});
      ensureFrame();
      frame_->value = Value::makeArray(context_->arena);
      frame_->depth = depth;
      produced_ = true;
    }
    if (frame_ && frame_->value.kind == Value::Kind::array) {
      return UnkeyedEncodingContainer(std::in_place_type<EncodingUnkeyedContainer>, *context_, frame_);
    }
    return UnkeyedEncodingContainer(std::in_place_type<InvalidEncodingContainer>, std::any(), "[]", node().path(),
                                    "Attempt to push new unkeyed encoding container when already previously encoded "
                                    "at this path.",
                                    context_->userInfo);
  }
  SingleValueEncodingContainer& singleValueContainer() override { return *this; }

  void encodeNil() override { set(Value(), "nil"); }
  void encode(std::string_view v) override { set(Value::makeString(context_->arena, v), v); }
  void encodeValue(const EncodableRef& value) override;

 protected:
  void ensureFrame(Frame::Landing landing = Frame::Landing::none) {
    if (!frame_) frame_ = makeFrame(*context_, parent_, step_, landing);
  }
  Value& target() { return frame_ ? frame_->value : value_; }

  template <class T>
  void putScalar(T value) {
    if (produced_) failSameLevel(std::to_string(value));
    set(scalarValue(*context_, value, ErrorPath{&node()}), {});
  }
  void checkEmpty(std::string_view description) const {
    if (produced_) failSameLevel(description);
  }
  [[noreturn]] void failSameLevel(std::string_view description) const {
    throw EncodingError::invalidValue(
        std::any(), std::string(description),
        {node().errorPath(),
         "Attempt to encode value through single value container when previously value already encoded.", nullptr});
  }
  void set(const Value& value, std::string_view description) {
    checkEmpty(description);
    target() = value;
    produced_ = true;
  }

  EncodingContext* context_;
  std::shared_ptr<Frame> parent_;
  PathStep step_;
  CodingPathNode node_;
  Value value_;
  std::shared_ptr<Frame> frame_;
  bool produced_ = false;
};

// A super encoder: a level whose value, if it wrote one, lands in its parent
// when the level and every container it gave have ended.
class EncodingSuperLevel final : public EncodingLevel {
 public:
  EncodingSuperLevel(EncodingContext& context, std::shared_ptr<Frame> parent, const PathStep& step)
      : EncodingLevel(context, std::move(parent), step) {
    ensureFrame(Frame::Landing::inserted);
  }
  ~EncodingSuperLevel() override { frame_->produced = produced_; }
};

SuperEncoder EncodingKeyedContainer::superEncoder(CodingKeyRef key) {
  return SuperEncoder(std::in_place_type<EncodingSuperLevel>, *context_, frame_, PathStep::under(key));
}

SuperEncoder EncodingUnkeyedContainer::superEncoder() {
  return SuperEncoder(std::in_place_type<EncodingSuperLevel>, *context_, frame_, PathStep::at(count()));
}

// Runs a custom strategy on a level of its own at the place of `level`; a
// strategy that writes nothing gives an empty object.
template <class F>
Value encodeCustom(EncodingContext& context, const EncodingLevel& level, F&& write) {
  EncodingLevel custom(context, level.parentFrame(), level.step());
  write(static_cast<Encoder&>(custom));
  if (!custom.produced()) return Value::makeObject(context.arena);
  return custom.takeValue();
}

// The strategies for the values the encoder may represent itself. Each
// returns nothing when the type's own rule should run.
std::optional<Value> encodeDate(EncodingContext& context, const EncodingLevel& level, const Foundation::Date& date) {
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
            date, "Date",
            {level.node().errorPath(), "Date is outside the range that ISO 8601 text can express.", nullptr});
      }
      return Value::makeString(context.arena, *text);
    }
    case Kind::custom:
      return encodeCustom(context, level, [&](Encoder& e) { strategy.custom(date, e); });
  }
  return std::nullopt;
}

std::optional<Value> encodeData(EncodingContext& context, const EncodingLevel& level, const Foundation::Data& data) {
  using Kind = JSONEncoder::DataEncodingStrategy::Kind;
  const auto& strategy = context.encoder.dataEncodingStrategy;
  switch (strategy.kind) {
    case Kind::deferredToData:
      break;
    case Kind::base64:
      return Value::makeString(context.arena, data.base64EncodedString());
    case Kind::custom:
      return encodeCustom(context, level, [&](Encoder& e) { strategy.custom(data, e); });
  }
  return std::nullopt;
}

Value encodeURL(EncodingContext& context, const Foundation::URL& url) {
  return Value::makeString(context.arena, url.absoluteString());
}

std::optional<Value> encodeSpecial(EncodingContext& context, const EncodingLevel& level, const EncodableRef& value) {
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

void EncodingLevel::encodeValue(const EncodableRef& value) {
  if (auto special = encodeSpecial(*context_, *this, value)) {
    set(*special, "value");
  } else {
    value.encode(*this);
  }
}

Value encodeNested(EncodingContext& context, const EncodableRef& value, const std::shared_ptr<Frame>& parent,
                   const PathStep& step) {
  EncodingLevel level(context, parent, step);
  level.encodeValue(value);
  // A value that wrote nothing stands as an empty object, as on the platform.
  if (!level.produced()) return Value::makeObject(context.arena);
  return level.takeValue();
}

Value encodeTopLevel(EncodingContext& context, const EncodableRef& value) {
  EncodingLevel level(context, nullptr, PathStep::top());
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

// The bytes a string cannot copy as they are, for each setting of the
// slash: those it escapes and those that begin a multi-byte sequence.
constexpr std::array<bool, 256> makeSpecialTable(bool escapeSlashes) {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = c >= 0x80 || kEscapeTable[c] == 1 || (kEscapeTable[c] == 2 && escapeSlashes);
  }
  return table;
}
constexpr auto kSpecialEscapingSlashes = makeSpecialTable(true);
constexpr auto kSpecialKeepingSlashes = makeSpecialTable(false);

// Text written straight into a string's own buffer, which grows ahead of
// the writing; the string gets its final length when the writing ends.
class TextOut {
 public:
  explicit TextOut(std::string& text) : text_(&text), used_(text.size()) {
    text.resize(std::max(text.capacity(), used_ + kInitialRoom));
  }
  ~TextOut() { text_->resize(used_); }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // The writing is made of many small pieces, so each is copied in place.
  [[gnu::always_inline]] void push_back(char c) {  // NOLINT(readability-identifier-naming): the string's own name
    makeRoom(1);
    (*text_)[used_++] = c;
  }
  [[gnu::always_inline]] void append(const char* data, std::size_t size) {
    if (size == 0) return;  // an empty text may have no address
    makeRoom(size);
    if (size <= kShort) {
      copyShort(text_->data() + used_, data, size);
    } else {
      std::memcpy(text_->data() + used_, data, size);
    }
    used_ += size;
  }
  [[gnu::always_inline]] void append(std::string_view text) { append(text.data(), text.size()); }
  // What has been written so far.
  std::size_t size() const { return used_; }
  std::string_view written(std::size_t from, std::size_t to) const { return {text_->data() + from, to - from}; }
  void append(std::size_t count, char c) {
    makeRoom(count);
    std::memset(text_->data() + used_, c, count);
    used_ += count;
  }

 private:
  static constexpr std::size_t kInitialRoom = 256;
  static constexpr std::size_t kShort = 16;

  // Copies `size` bytes (at least one word, at most two) as the first and
  // the last word, which overlap when the piece is shorter than two.
  template <class Word>
  [[gnu::always_inline]] static void copyByTwoWords(char* to, const char* from, std::size_t size) {
    Word head = 0;
    Word tail = 0;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
  }
  // Copies a short piece (most are: keys, names, the runs between escapes)
  // without a call, by two loads that may overlap, reading only the piece.
  [[gnu::always_inline]] static void copyShort(char* to, const char* from, std::size_t size) {
    if (size >= 8) {
      copyByTwoWords<std::uint64_t>(to, from, size);
    } else if (size >= 4) {
      copyByTwoWords<std::uint32_t>(to, from, size);
    } else {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  }

  [[gnu::always_inline]] void makeRoom(std::size_t size) {
    if (text_->size() - used_ < size) [[unlikely]] {
      grow(size);
    }
  }
  [[gnu::noinline]] void grow(std::size_t size) { text_->resize(std::max(text_->size() * 2, used_ + size)); }

  std::string* text_;
  std::size_t used_;
};

// A high bit for each of the eight bytes at `bytes` that a string cannot
// copy as it is (see the tables above), tested on all of them at once: most
// texts hold none, and are then passed over eight bytes at a time. Bits
// above a marked byte may be marked wrongly; the lowest marked is exact.
std::uint64_t specialBytes(const char* bytes, bool escapeSlashes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101U;
  constexpr std::uint64_t kHighBits = 0x8080808080808080U;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  // A high bit for each zero byte of `value`, exact in whether there is any.
  auto zeroBytes = [](std::uint64_t value) { return (value - kOnes) & ~value & kHighBits; };
  std::uint64_t found = word & kHighBits;              // bytes from 0x80 on
  found |= (word - kOnes * 0x20) & ~word & kHighBits;  // control characters
  found |= zeroBytes(word ^ (kOnes * '"'));
  found |= zeroBytes(word ^ (kOnes * '\\'));
  if (escapeSlashes) found |= zeroBytes(word ^ (kOnes * '/'));
  return found;
}

// The first special byte from `p` on, found a word of eight at a time
// (where the bytes' order lets the lowest mark name it), or where fewer
// than eight remain.
const char* skipPlainWords(const char* p, const char* end, bool escapeSlashes) {
  while (end - p >= 8) {
    if (const std::uint64_t found = specialBytes(p, escapeSlashes)) {
      if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(found) / 8;
      return p;
    }
    p += 8;
  }
  return p;
}

void writeString(std::string_view text, bool escapeSlashes, TextOut& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto& special = escapeSlashes ? kSpecialEscapingSlashes : kSpecialKeepingSlashes;
  out.push_back('"');
  const char* run = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = skipPlainWords(run, end, escapeSlashes); p != end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (!special[c]) continue;
    if (c >= 0x80) {
      // Text that is not UTF-8 would make the output invalid JSON: each
      // ill-formed piece is written as U+FFFD.
      auto sequence = utf8::measure(std::string_view(p, static_cast<std::size_t>(end - p)));
      if (!sequence.valid) {
        out.append(run, static_cast<std::size_t>(p - run));
        out.append(utf8::kReplacementCharacter);
        run = p + sequence.length;
      }
      p += sequence.length - 1;
      continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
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
    // Past an escape the text may run plain again, whole words at a time.
    p = skipPlainWords(p + 1, end, escapeSlashes) - 1;
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back('"');
}

// Writes an integral Double below 2^53 as `std::to_chars` would, but by the
// cheaper integer conversion: its digits, unless the exponent form ("1e+05")
// is shorter (a tie goes to the digits). Returns the end of the text, or
// null for any other value.
char* writeIntegralDouble(double value, char* buffer) {
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  if (!(std::fabs(value) < kExactIntegers) || value == 0 || std::trunc(value) != value) return nullptr;
  auto integer = static_cast<std::int64_t>(value);
  char* end = std::to_chars(buffer, buffer + 24, integer).ptr;
  const char* digits = buffer + (integer < 0 ? 1 : 0);
  auto length = static_cast<std::size_t>(end - digits);
  std::size_t significant = length;
  while (significant > 1 && digits[significant - 1] == '0') --significant;
  // Digits, a point after the first when there are more, "e+" and two digits.
  const std::size_t exponentForm = significant + (significant > 1 ? 1 : 0) + 4;
  return length <= exponentForm ? end : nullptr;
}

// Writes a Double with at most three decimals, of magnitude from 0.001 up
// to 10^12, as `std::to_chars` would ("120.5", "-0.25"), from its integer
// digits: the decimal text of the value times 10, 100 or 1000, where that
// is an integer whose quotient gives the value back. The text has no
// trailing zeros, and in that range no shorter text reads back as the
// value, nor is the exponent form shorter. Returns the end of the text, or
// null for any other value.
char* writeShortDecimal(double value, char* buffer) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-3 && magnitude < 1e12) || std::trunc(value) == value) return nullptr;
  constexpr std::array<double, 3> kScales{10.0, 100.0, 1000.0};
  for (std::size_t scaleIndex = 0; scaleIndex < kScales.size(); ++scaleIndex) {
    const double scaled = value * kScales[scaleIndex];
    if (std::trunc(scaled) != scaled) continue;
    auto integer = static_cast<std::int64_t>(scaled);
    if (static_cast<double>(integer) / kScales[scaleIndex] != value) return nullptr;
    auto units = static_cast<std::uint64_t>(integer < 0 ? -integer : integer);
    auto decimals = static_cast<std::ptrdiff_t>(scaleIndex + 1);
    while (units % 10 == 0) {
      units /= 10;
      --decimals;
    }
    char digits[24];
    char* digitsEnd = std::to_chars(digits, digits + sizeof digits, units).ptr;
    const std::ptrdiff_t count = digitsEnd - digits;
    char* out = buffer;
    if (integer < 0) *out++ = '-';
    if (count <= decimals) {
      *out++ = '0';
      *out++ = '.';
      out = std::fill_n(out, decimals - count, '0');
      out = std::copy(digits, digitsEnd, out);
    } else {
      out = std::copy(digits, digitsEnd - decimals, out);
      *out++ = '.';
      out = std::copy(digitsEnd - decimals, digitsEnd, out);
    }
    return out;
  }
  return nullptr;
}

void writeNumber(double value, TextOut& out) {
  char buffer[32];
  char* end = writeIntegralDouble(value, buffer);
  if (end == nullptr) end = writeShortDecimal(value, buffer);
  if (end == nullptr) end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void writeIndent(int depth, TextOut& out) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void writeValue(const Value& value, const JSONEncoder::OutputFormatting& formatting, int depth, TextOut& out) {
  const bool escapeSlashes = !formatting.withoutEscapingSlashes;
  switch (value.kind) {
    case Value::Kind::null:
      out.append("null");
      return;
    case Value::Kind::boolean:
      out.append(value.boolean ? "true" : "false");
      return;
    case Value::Kind::int64: {
      char buffer[24];
      char* end = std::to_chars(buffer, buffer + sizeof buffer, value.int64).ptr;
      out.append(buffer, static_cast<std::size_t>(end - buffer));
      return;
    }
    case Value::Kind::uint64: {
      char buffer[24];
      char* end = std::to_chars(buffer, buffer + sizeof buffer, value.uint64).ptr;
      out.append(buffer, static_cast<std::size_t>(end - buffer));
      return;
    }
    case Value::Kind::double_:
      writeNumber(value.double_, out);
      return;
    case Value::Kind::string:
      writeString(value.text, escapeSlashes, out);
      return;
    case Value::Kind::array: {
      const auto& array = *value.array;
      if (array.size() == 0) {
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
    case Value::Kind::object: {
      const auto& object = *value.object;
      if (object.size() == 0) {
        out.append("{}");
        return;
      }
      out.push_back('{');
      bool first = true;
      auto writeEntry = [&](const Member& entry) {
        if (!first) out.push_back(',');
        first = false;
        if (formatting.prettyPrinted) {
          out.push_back('\n');
          writeIndent(depth + 1, out);
        }
        writeString(entry.key, escapeSlashes, out);
        out.append(formatting.prettyPrinted ? " : " : ":");
        writeValue(entry.value, formatting, depth + 1, out);
      };
      if (formatting.sortedKeys) {
        std::vector<const Member*> entries;
        entries.reserve(object.size());
        for (const auto& entry : object) entries.push_back(&entry);
        std::sort(entries.begin(), entries.end(), [](const Member* a, const Member* b) { return a->key < b->key; });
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

// The direct path: a value written straight into the text as its rule
// encodes it, with no tree in between. It covers what text written in one
// pass can express: a nested container ends when its parent is written to
// again and is not written to after that, each key once, no super encoders,
// and no custom strategy. At
// anything else, or any error, the encode starts again on the tree, whose
// rules and errors are the reference; the direct path gives the same text
// where it finishes.

// Thrown inside the direct path where it cannot go on.
struct StreamFallback {};

// One open place of the text: a level's single value, or an object or an
// array that containers write into. Entries live in the call's arena, so
// containers and levels may point at them for the whole call.
struct StreamEntry {
  enum class Kind : std::uint8_t { slot, object, array };

  StreamEntry(CallArena& arena, Kind kind, int depth, const CodingPathNode& node)
      : kind(kind), depth(depth), node(node), keys(CallArenaAllocator<WrittenKey>(arena)) {}

  Kind kind;
  // Objects and arrays: the depth counting their own; a slot: its enclosing
  // container's.
  int depth;
  CodingPathNode node;
  // Members or elements written so far.
  std::int64_t count = 0;
  // A slot: whether its value was begun, and the object or array its
  // containers write into.
  bool produced = false;
  StreamEntry* frame = nullptr;
  // Whether it is still on the stack, to be written into.
  bool open = true;
  // The entry the call made before this one (the context destroys them).
  StreamEntry* madeBefore = nullptr;
  // An object's keys so far, as the places of their written texts (equal
  // keys write equal texts), with a sketch that shows most new keys at once.
  struct WrittenKey {
    std::uint32_t begin;
    std::uint32_t end;
  };
  std::vector<WrittenKey, CallArenaAllocator<WrittenKey>> keys;
  std::uint64_t sketches = 0;

  // Records the key just written at [begin, end) of `out`, or returns false
  // when an earlier key wrote the same text (the same key, or two ill-formed
  // ones that both read as U+FFFD: the tree sorts that out).
  bool addKey(const TextOut& out, std::size_t begin, std::size_t end) {
    const std::string_view text = out.written(begin, end);
    const std::uint64_t sketch = encoderKeySketch(text.substr(1, text.size() - 2));  // inside the quotes
    if ((sketches & sketch) != 0) {
      for (const auto& key : keys) {
        if (out.written(key.begin, key.end) == text) return false;
      }
    }
    sketches |= sketch;
    keys.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
    return true;
  }
};

struct StreamContext {
  EncodingContext coding;
  TextOut& out;
  bool escapeSlashes;
  std::vector<StreamEntry*, CallArenaAllocator<StreamEntry*>> stack;
  // Set once the direct path gave up; a rule that caught the signal does not
  // make it go on.
  bool failed = false;
  // Every entry made, newest first: the arena frees their memory, but their
  // path nodes may own the links an error built, so each is destroyed here.
  StreamEntry* newest = nullptr;

  // Built in place and never copied.
  ~StreamContext() {
    while (newest != nullptr) {
      StreamEntry* entry = newest;
      newest = entry->madeBefore;
      entry->~StreamEntry();
    }
  }

  [[noreturn]] void fallback() {
    failed = true;
    throw StreamFallback{};
  }
  StreamEntry* push(StreamEntry::Kind kind, int depth, const CodingPathNode& node) {
    auto* entry = ::new (coding.arena.allocate(sizeof(StreamEntry), alignof(StreamEntry)))
        StreamEntry(coding.arena, kind, depth, node);
    entry->madeBefore = newest;
    newest = entry;
    stack.push_back(entry);
    return entry;
  }
  void close() {
    out.push_back(stack.back()->kind == StreamEntry::Kind::object ? '}' : ']');
    stack.back()->open = false;
    stack.pop_back();
  }
  // Makes `entry` the place written next. Objects and arrays nested in it
  // that are still held close now: a rule that keeps a nested container
  // while it writes into the parent has mostly finished with it (the tree
  // takes over if it writes into it again). A level still running above
  // `entry`, or an `entry` closed already, is the tree's.
  void enter(StreamEntry* entry) {
    if (failed || !entry->open) fallback();
    while (stack.back() != entry) {
      if (stack.back()->kind == StreamEntry::Kind::slot) fallback();
      close();
    }
  }
  // An object or an array nested in a container at `depth`.
  StreamEntry* open(StreamEntry::Kind kind, int depth, const CodingPathNode& node) {
    if (depth + 1 > kMaximumDepth) fallback();  // the tree gives the error
    out.push_back(kind == StreamEntry::Kind::object ? '{' : '[');
    return push(kind, depth + 1, node);
  }
  template <class T>
  void writeScalar(T value, const StreamEntry* entry) {
    writeValue(scalarValue(coding, value, ErrorPath{&entry->node}), coding.encoder.outputFormatting, 0, out);
  }
  std::string_view keep(std::string_view text) { return copyText(coding.arena, text); }
};

void streamNested(StreamContext& context, const EncodableRef& value, StreamEntry* parent, const PathStep& step);

// What a container writes into.
class StreamHandle {
 public:
  StreamHandle(StreamContext& context, StreamEntry* entry) : context_(&context), entry_(entry) {}

 protected:
  StreamContext* context_;
  StreamEntry* entry_;
};

class StreamUnkeyedContainer;

class StreamKeyedContainer final : public ScalarKeyedEncoding<StreamKeyedContainer>, StreamHandle {
 public:
  using ScalarKeyedEncoding::encode;
  friend ScalarKeyedEncoding<StreamKeyedContainer>;
  using StreamHandle::StreamHandle;

  std::vector<CodingKey> codingPath() const override { return entry_->node.path(); }
  void reserve(std::size_t count) override { entry_->keys.reserve(entry_->keys.size() + count); }
  void encodeNil(CodingKeyRef key) override {
    member(key);
    context_->out.append("null");
  }
  void encode(std::string_view v, CodingKeyRef key) override {
    member(key);
    writeString(v, context_->escapeSlashes, context_->out);
  }
  void encodeValue(const EncodableRef& value, CodingKeyRef key) override {
    // The key outlives the nested level, which ends within this call.
    member(key);
    streamNested(*context_, value, entry_, PathStep::under(key));
  }
  KeyedEncodingContainer nestedContainer(CodingKeyRef key) override {
    CodingKeyRef kept = placedMember(key);
    auto* nested = context_->open(StreamEntry::Kind::object, entry_->depth, CodingPathNode(&entry_->node, kept));
    return KeyedEncodingContainer(std::in_place_type<StreamKeyedContainer>, *context_, nested);
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer(CodingKeyRef key) override;
  SuperEncoder superEncoder() override { context_->fallback(); }
  SuperEncoder superEncoder(CodingKeyRef) override { context_->fallback(); }

 private:
  // Begins the member `key`.
  void member(CodingKeyRef key) {
    context_->enter(entry_);
    auto& out = context_->out;
    if (entry_->count++ != 0) out.push_back(',');
    const std::size_t begin = out.size();
    writeString(key.stringValue, context_->escapeSlashes, out);
    // Keys are far below 4 GiB into the text; one beyond that is the tree's.
    if (out.size() > std::numeric_limits<std::uint32_t>::max()) context_->fallback();
    if (!entry_->addKey(out, begin, out.size())) context_->fallback();  // replaced in place
    out.push_back(':');
  }
  // The same, for a member whose value has a place in the coding path: the
  // key with its text kept for the call.
  CodingKeyRef placedMember(CodingKeyRef key) {
    member(key);
    CodingKeyRef kept = key;
    kept.stringValue = context_->keep(key.stringValue);
    return kept;
  }
  template <class T>
  void putScalar(T value, CodingKeyRef key) {
    member(key);
    context_->writeScalar(value, entry_);
  }
};

class StreamUnkeyedContainer final
    : public ScalarValueEncoding<StreamUnkeyedContainer, UnkeyedEncodingContainerProtocol>,
      StreamHandle {
 public:
  using ScalarValueEncoding<StreamUnkeyedContainer, UnkeyedEncodingContainerProtocol>::encode;
  friend ScalarValueEncoding<StreamUnkeyedContainer, UnkeyedEncodingContainerProtocol>;
  using StreamHandle::StreamHandle;

  std::vector<CodingKey> codingPath() const override { return entry_->node.path(); }
  std::int64_t count() const override { return entry_->count; }
  void encodeNil() override {
    element();
    context_->out.append("null");
  }
  void encode(std::string_view v) override {
    element();
    writeString(v, context_->escapeSlashes, context_->out);
  }
  void encodeValue(const EncodableRef& value) override {
    const std::int64_t index = element();
    streamNested(*context_, value, entry_, PathStep::at(index));
  }
  KeyedEncodingContainer nestedContainer() override {
    const std::int64_t index = element();
    auto* nested = context_->open(StreamEntry::Kind::object, entry_->depth,
                                  CodingPathNode::index(&entry_->node, index, CodingIndexStyle::json));
    return KeyedEncodingContainer(std::in_place_type<StreamKeyedContainer>, *context_, nested);
  }
  UnkeyedEncodingContainer nestedUnkeyedContainer() override {
    const std::int64_t index = element();
    auto* nested = context_->open(StreamEntry::Kind::array, entry_->depth,
                                  CodingPathNode::index(&entry_->node, index, CodingIndexStyle::json));
    return UnkeyedEncodingContainer(std::in_place_type<StreamUnkeyedContainer>, *context_, nested);
  }
  SuperEncoder superEncoder() override { context_->fallback(); }

 private:
  // Begins the next element; returns its index.
  std::int64_t element() {
    context_->enter(entry_);
    const std::int64_t index = entry_->count++;
    if (index != 0) context_->out.push_back(',');
    return index;
  }
  template <class T>
  void putScalar(T value) {
    element();
    context_->writeScalar(value, entry_);
  }
};

UnkeyedEncodingContainer StreamKeyedContainer::nestedUnkeyedContainer(CodingKeyRef key) {
  CodingKeyRef kept = placedMember(key);
  auto* nested = context_->open(StreamEntry::Kind::array, entry_->depth, CodingPathNode(&entry_->node, kept));
  return UnkeyedEncodingContainer(std::in_place_type<StreamUnkeyedContainer>, *context_, nested);
}

// One level of the direct path: its slot holds one value, written by the
// single-value container or by the containers of the object or array the
// level makes.
class StreamLevel final : public Encoder, public ScalarValueEncoding<StreamLevel, SingleValueEncodingContainer> {
 public:
  using ScalarValueEncoding<StreamLevel, SingleValueEncodingContainer>::encode;
  friend ScalarValueEncoding<StreamLevel, SingleValueEncodingContainer>;
  StreamLevel(StreamContext& context, StreamEntry* slot) : context_(&context), slot_(slot) {}
  StreamLevel(const StreamLevel&) = delete;
  StreamLevel& operator=(const StreamLevel&) = delete;

  std::vector<CodingKey> codingPath() const override { return slot_->node.path(); }
  const CodingUserInfo& userInfo() const override { return context_->coding.userInfo; }

  KeyedEncodingContainer container() override {
    return KeyedEncodingContainer(std::in_place_type<StreamKeyedContainer>, *context_,
                                  frame(StreamEntry::Kind::object));
  }
  UnkeyedEncodingContainer unkeyedContainer() override {
    return UnkeyedEncodingContainer(std::in_place_type<StreamUnkeyedContainer>, *context_,
                                    frame(StreamEntry::Kind::array));
  }
  SingleValueEncodingContainer& singleValueContainer() override { return *this; }

  void encodeNil() override {
    begin();
    context_->out.append("null");
  }
  void encode(std::string_view v) override { text(v); }
  void encodeValue(const EncodableRef& value) override {
    if (!encodeSpecial(value)) value.encode(*this);
  }

  // Ends the level: its object or array closes, and a level that wrote
  // nothing stands as an empty object (at the top the tree gives the error).
  void finish(bool top) {
    context_->enter(slot_);
    if (!slot_->produced) {
      if (top) context_->fallback();
      context_->out.append("{}");
    }
    context_->stack.pop_back();
  }

 private:
  // The object or array of this level, begun on the first request.
  StreamEntry* frame(StreamEntry::Kind kind) {
    if (!slot_->produced) {
      context_->enter(slot_);
      slot_->produced = true;
      slot_->frame = context_->open(kind, slot_->depth, slot_->node);
      return slot_->frame;
    }
    // Asked again: the same object or array while it is still open.
    if (context_->failed || !slot_->frame || slot_->frame->kind != kind || !slot_->frame->open) {
      context_->fallback();
    }
    return slot_->frame;
  }
  void begin() {
    context_->enter(slot_);
    if (slot_->produced) context_->fallback();  // the tree gives the error
    slot_->produced = true;
  }
  template <class T>
  void putScalar(T value) {
    begin();
    context_->writeScalar(value, slot_);
  }
  void text(std::string_view value) {
    begin();
    writeString(value, context_->escapeSlashes, context_->out);
  }
  // The values the encoder represents itself under its (non-custom)
  // strategies; false when the type's own rule runs.
  bool encodeSpecial(const EncodableRef& value) {
    switch (value.special) {
      case SpecialCodingType::date: {
        using Kind = JSONEncoder::DateEncodingStrategy::Kind;
        const auto& date = value.as<Foundation::Date>();
        switch (context_->coding.encoder.dateEncodingStrategy.kind) {
          case Kind::secondsSince1970:
            putScalar(date.timeIntervalSince1970());
            return true;
          case Kind::millisecondsSince1970:
            putScalar(date.timeIntervalSince1970() * 1000.0);
            return true;
          case Kind::iso8601: {
            auto formatted = iso8601::format(date);
            if (!formatted) context_->fallback();
            text(*formatted);
            return true;
          }
          case Kind::deferredToDate:
          case Kind::custom:
            return false;
        }
        return false;
      }
      case SpecialCodingType::data:
        if (context_->coding.encoder.dataEncodingStrategy.kind != JSONEncoder::DataEncodingStrategy::Kind::base64) {
          return false;
        }
        text(value.as<Foundation::Data>().base64EncodedString());
        return true;
      case SpecialCodingType::url:
        text(value.as<Foundation::URL>().absoluteString());
        return true;
      case SpecialCodingType::null:
      case SpecialCodingType::none:
        break;
    }
    return false;
  }

  StreamContext* context_;
  StreamEntry* slot_;
};

void streamNested(StreamContext& context, const EncodableRef& value, StreamEntry* parent, const PathStep& step) {
  StreamLevel level(context, context.push(StreamEntry::Kind::slot, parent->depth, step.node(&parent->node)));
  level.encodeValue(value);
  level.finish(false);
}

// Whether the direct path can give this encoder's text: compact output in
// the order written, and no custom strategy (which the tree runs once).
bool canStream(const JSONEncoder& encoder) {
  return !encoder.outputFormatting.prettyPrinted && !encoder.outputFormatting.sortedKeys &&
         encoder.dateEncodingStrategy.kind != JSONEncoder::DateEncodingStrategy::Kind::custom &&
         encoder.dataEncodingStrategy.kind != JSONEncoder::DataEncodingStrategy::Kind::custom;
}

// Writes `value` by the direct path into `out`; false where only the tree
// can encode it (then `out` holds nothing of use).
bool streamTopLevel(const JSONEncoder& encoder, const CodingUserInfo& userInfo, CallArena& arena,
                    const EncodableRef& value, std::string& out) {
  bool finished = false;
  try {
    TextOut text(out);
    StreamContext context{
        {encoder, userInfo, arena},
        text,
        !encoder.outputFormatting.withoutEscapingSlashes,
        std::vector<StreamEntry*, CallArenaAllocator<StreamEntry*>>(CallArenaAllocator<StreamEntry*>(arena)),
        false};
    {
      StreamLevel level(context, context.push(StreamEntry::Kind::slot, 0, CodingPathNode()));
      level.encodeValue(value);
      level.finish(true);
    }
    finished = !context.failed && context.stack.empty();
  } catch (abi::__forced_unwind&) {
    throw;  // a thread being cancelled is not an error to encode again
  } catch (...) {
    // Any error: the tree encodes again and reports it as its rules say.
    finished = false;
  }
  return finished;
}

// A parsed JSON value as a tree of the encoder's own.
Value fromJSON(CallArena& arena, const json::value& value) {
  switch (value.kind()) {
    case json::kind::null:
      return Value();
    case json::kind::bool_:
      return Value::makeBool(value.get_bool());
    case json::kind::int64:
      return Value::makeInt64(value.get_int64());
    case json::kind::uint64:
      return Value::makeUInt64(value.get_uint64());
    case json::kind::double_:
      return Value::makeDouble(value.get_double());
    case json::kind::string:
      return Value::makeString(arena, value.get_string());
    case json::kind::array: {
      Value result = Value::makeArray(arena);
      result.array->reserve(value.get_array().size());
      for (const auto& element : value.get_array()) result.array->pushBack(fromJSON(arena, element));
      return result;
    }
    case json::kind::object: {
      Value result = Value::makeObject(arena);
      result.object->reserve(value.get_object().size());
      for (const auto& member : value.get_object()) {
        result.object->insertOrAssign(member.key(), fromJSON(arena, member.value()));
      }
      return result;
    }
  }
  return Value();
}

// The tree as a JSON value of its own.
json::value toJSON(const Value& value) {
  switch (value.kind) {
    case Value::Kind::null:
      return json::value(nullptr);
    case Value::Kind::boolean:
      return json::value(value.boolean);
    case Value::Kind::int64:
      return json::value(value.int64);
    case Value::Kind::uint64:
      return json::value(value.uint64);
    case Value::Kind::double_:
      return json::value(value.double_);
    case Value::Kind::string:
      return json::value(json::string_view(value.text));
    case Value::Kind::array: {
      json::array array;
      array.reserve(value.array->size());
      for (const auto& element : *value.array) array.push_back(toJSON(element));
      return json::value(std::move(array));
    }
    case Value::Kind::object: {
      json::object object(value.object->size());
      for (const auto& member : *value.object) object.insert_or_assign(member.key, toJSON(member.value));
      return json::value(std::move(object));
    }
  }
  return json::value(nullptr);
}

}  // namespace

void JSONEncoder::write(const boost::json::value& value, const OutputFormatting& formatting, std::string& out) {
  alignas(std::max_align_t) unsigned char buffer[4096];
  CallArena arena(buffer, sizeof buffer);
  TextOut text(out);
  writeValue(fromJSON(arena, value), formatting, 0, text);
}

std::string JSONEncoder::encodeRef(const EncodableRef& value) const {
  // The tree lives only until it is written, so it takes its memory from one
  // arena, starting on the stack.
  alignas(std::max_align_t) unsigned char buffer[4096];
  CallArena arena(buffer, sizeof buffer);
  auto userInfo = userInfo_;
  std::string out;
  if (canStream(*this)) {
    if (streamTopLevel(*this, *userInfo, arena, value, out)) return out;
    out.clear();
  }
  EncodingContext context{*this, *userInfo, arena};
  Value tree = encodeTopLevel(context, value);
  {
    TextOut text(out);
    writeValue(tree, outputFormatting, 0, text);
  }
  return out;
}

boost::json::value JSONEncoder::encodeToJSONValueRef(const EncodableRef& value) const {
  alignas(std::max_align_t) unsigned char buffer[4096];
  CallArena arena(buffer, sizeof buffer);
  auto userInfo = userInfo_;
  EncodingContext context{*this, *userInfo, arena};
  return toJSON(encodeTopLevel(context, value));
}

}  // namespace tolvane
