#include "ApplicationServices/CGEvent.hpp"

#include <bit>
#include <cstring>
#include <utility>

#include "ApplicationServices/CGEventTap.hpp"
#include "ApplicationServices/EventService.hpp"

namespace ApplicationServices {

std::int64_t CGEvent::getIntegerValueField(CGEventField field) const {
  auto found = fields_.find(field);
  return found == fields_.end() ? 0 : found->second;
}

void CGEvent::setIntegerValueField(CGEventField field, std::int64_t value) {
  // The platform keeps the key code in a 16-bit field.
  if (field == kCGKeyboardEventKeycode) value = static_cast<std::int64_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  fields_[field] = value;
}

double CGEvent::getDoubleValueField(CGEventField field) const {
  auto found = doubleFields_.find(field);
  return found == doubleFields_.end() ? 0 : found->second;
}

void CGEvent::setDoubleValueField(CGEventField field, double value) { doubleFields_[field] = value; }

std::optional<std::uint32_t> CGEventSource::localEventsFilter(std::uint32_t suppressionState) const {
  auto found = filters_.find(suppressionState);
  if (found == filters_.end()) return std::nullopt;
  return found->second;
}

void CGEventSource::setLocalEventsFilter(std::uint32_t suppressionState, std::uint32_t filter) {
  filters_[suppressionState] = filter;
}

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID state) { return std::make_shared<CGEventSource>(state); }

void CGEventSourceSetLocalEventsFilterDuringSuppressionState(const CGEventSourceRef& source, std::uint32_t filter,
                                                             std::uint32_t state) {
  if (source) source->setLocalEventsFilter(state, filter);
}

bool CGEventSourceKeyState(CGEventSourceStateID state, CGKeyCode key) {
  auto service = installedEventService();
  return service && service->keyState(state, key);
}

CGEventRef CGEventCreateKeyboardEvent(const CGEventSourceRef& source, CGKeyCode key, bool keyDown) {
  auto event = std::make_shared<CGEvent>();
  event->setType(keyDown ? kCGEventKeyDown : kCGEventKeyUp);
  event->setIntegerValueField(kCGKeyboardEventKeycode, key);
  event->setSourceStateID(source ? source->stateID() : kCGEventSourceStateHIDSystemState);
  return event;
}

CGEventRef CGEventCreateSystemDefined(CGSystemDefinedData data, CGEventFlags flags) {
  auto event = std::make_shared<CGEvent>();
  event->setType(kCGEventSystemDefined);
  event->setFlags(flags);
  event->setSystemDefinedData(data);
  return event;
}

CGEventRef CGEventCreateCopy(const CGEventRef& event) { return event ? std::make_shared<CGEvent>(*event) : nullptr; }

CGEventRef CGEventCreate(const CGEventSourceRef& source) {
  auto event = std::make_shared<CGEvent>();
  event->setSourceStateID(source ? source->stateID() : kCGEventSourceStateHIDSystemState);
  if (auto service = installedEventService()) event->setLocation(service->cursorLocation());
  return event;
}

CGEventRef CGEventCreateMouseEvent(const CGEventSourceRef& source, CGEventType mouseType,
                                   Foundation::CGPoint mouseCursorPosition, CGMouseButton mouseButton) {
  if (mouseType != kCGEventLeftMouseDown && mouseType != kCGEventLeftMouseUp) return nullptr;
  auto event = std::make_shared<CGEvent>();
  event->setType(mouseType);
  event->setLocation(mouseCursorPosition);
  event->setIntegerValueField(kCGMouseEventButtonNumber, static_cast<std::int64_t>(mouseButton));
  event->setSourceStateID(source ? source->stateID() : kCGEventSourceStateHIDSystemState);
  return event;
}

double CGEventGetDoubleValueField(const CGEventRef& event, CGEventField field) {
  return event ? event->getDoubleValueField(field) : 0;
}

void CGEventSetDoubleValueField(const CGEventRef& event, CGEventField field, double value) {
  if (event) event->setDoubleValueField(field, value);
}

// --- Serialisation -------------------------------------------------------------

namespace {

constexpr std::uint8_t kDataVersion = 1;
constexpr std::size_t kHeaderSize = 4 + 1 + 4;

class Writer {
 public:
  void u8(std::uint8_t value) { bytes.push_back(value); }
  void u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value >> 8));
    u8(static_cast<std::uint8_t>(value));
  }
  void u32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(value >> shift));
  }
  void u64(std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(value >> shift));
  }
  void f64(double value) { u64(std::bit_cast<std::uint64_t>(value)); }
  std::vector<std::uint8_t> bytes;
};

// Reads big-endian values; every read checks what is left first, so a
// short input fails instead of reading past its end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
  std::size_t left() const { return data_.size() - offset_; }
  bool u8(std::uint8_t& value) {
    if (left() < 1) return false;
    value = data_[offset_++];
    return true;
  }
  bool u16(std::uint16_t& value) {
    std::uint64_t wide = 0;
    if (!read(2, wide)) return false;
    value = static_cast<std::uint16_t>(wide);
    return true;
  }
  bool u32(std::uint32_t& value) {
    std::uint64_t wide = 0;
    if (!read(4, wide)) return false;
    value = static_cast<std::uint32_t>(wide);
    return true;
  }
  bool u64(std::uint64_t& value) { return read(8, value); }
  bool bytes(std::size_t count, std::vector<std::uint8_t>& out) {
    if (left() < count) return false;
    out.assign(data_.begin() + static_cast<std::ptrdiff_t>(offset_),
               data_.begin() + static_cast<std::ptrdiff_t>(offset_ + count));
    offset_ += count;
    return true;
  }

 private:
  bool read(std::size_t width, std::uint64_t& value) {
    if (left() < width) return false;
    value = 0;
    for (std::size_t index = 0; index < width; ++index) value = (value << 8) | data_[offset_++];
    return true;
  }
  std::span<const std::uint8_t> data_;
  std::size_t offset_ = 0;
};

std::vector<std::uint8_t> body(const CGEvent& event) {
  Writer writer;
  writer.u32(event.type());
  writer.u64(event.flags().rawValue);
  writer.f64(event.location().x);
  writer.f64(event.location().y);
  writer.u32(static_cast<std::uint32_t>(event.sourceStateID()));
  writer.u32(static_cast<std::uint32_t>(event.integerFields().size()));
  for (const auto& [field, value] : event.integerFields()) {
    writer.u32(field);
    writer.u64(static_cast<std::uint64_t>(value));
  }
  writer.u32(static_cast<std::uint32_t>(event.doubleFields().size()));
  for (const auto& [field, value] : event.doubleFields()) {
    writer.u32(field);
    writer.f64(value);
  }
  if (const auto& data = event.systemDefinedData()) {
    writer.u8(1);
    writer.u16(static_cast<std::uint16_t>(data->subtype));
    writer.u64(static_cast<std::uint64_t>(data->data1));
    writer.u64(static_cast<std::uint64_t>(data->data2));
  } else {
    writer.u8(0);
  }
  return std::move(writer.bytes);
}

bool readBody(Reader& reader, CGEvent& event) {
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint32_t state = 0;
  if (!reader.u32(type) || !reader.u64(flags) || !reader.u64(x) || !reader.u64(y) || !reader.u32(state)) return false;
  event.setType(static_cast<CGEventType>(type));
  event.setFlags(CGEventFlags{flags});
  event.setLocation({std::bit_cast<double>(x), std::bit_cast<double>(y)});
  event.setSourceStateID(static_cast<CGEventSourceStateID>(static_cast<std::int32_t>(state)));
  std::uint32_t count = 0;
  if (!reader.u32(count)) return false;
  for (std::uint32_t index = 0; index < count; ++index) {
    std::uint32_t field = 0;
    std::uint64_t value = 0;
    if (!reader.u32(field) || !reader.u64(value)) return false;
    // Set as stored: the key-code field was masked when it was first set.
    event.setIntegerValueField(static_cast<CGEventField>(field), static_cast<std::int64_t>(value));
  }
  if (!reader.u32(count)) return false;
  for (std::uint32_t index = 0; index < count; ++index) {
    std::uint32_t field = 0;
    std::uint64_t value = 0;
    if (!reader.u32(field) || !reader.u64(value)) return false;
    event.setDoubleValueField(static_cast<CGEventField>(field), std::bit_cast<double>(value));
  }
  std::uint8_t hasData = 0;
  if (!reader.u8(hasData) || hasData > 1) return false;
  if (hasData == 1) {
    std::uint16_t subtype = 0;
    std::uint64_t data1 = 0;
    std::uint64_t data2 = 0;
    if (!reader.u16(subtype) || !reader.u64(data1) || !reader.u64(data2)) return false;
    event.setSystemDefinedData(CGSystemDefinedData{static_cast<std::int16_t>(subtype), static_cast<std::int64_t>(data1),
                                                   static_cast<std::int64_t>(data2)});
  }
  return reader.left() == 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> CGEventCreateData(const CGEventRef& event) {
  if (!event) return std::nullopt;
  auto content = body(*event);
  Writer writer;
  for (char letter : {'T', 'C', 'G', 'E'}) writer.u8(static_cast<std::uint8_t>(letter));
  writer.u8(kDataVersion);
  writer.u32(static_cast<std::uint32_t>(content.size()));
  writer.bytes.insert(writer.bytes.end(), content.begin(), content.end());
  for (const auto& record : event->extensionRecords()) {
    // A record whose payload does not fit 16 bits was never read from bytes
    // and cannot be written as one.
    if (record.payload.size() > 0xFFFF) return std::nullopt;
    writer.u16(static_cast<std::uint16_t>(record.payload.size()));
    writer.u16(static_cast<std::uint16_t>(record.key & 0x3FFF));
    writer.bytes.insert(writer.bytes.end(), record.payload.begin(), record.payload.end());
  }
  return std::move(writer.bytes);
}

CGEventRef CGEventCreateFromData(std::span<const std::uint8_t> data) {
  if (data.size() < kHeaderSize || std::memcmp(data.data(), "TCGE", 4) != 0 || data[4] != kDataVersion) return nullptr;
  Reader header(data.subspan(5, 4));
  std::uint32_t length = 0;
  header.u32(length);
  if (length > data.size() - kHeaderSize) return nullptr;
  auto event = std::make_shared<CGEvent>();
  Reader content(data.subspan(kHeaderSize, length));
  if (!readBody(content, *event)) return nullptr;
  Reader rest(data.subspan(kHeaderSize + length));
  std::vector<CGEventExtensionRecord> records;
  while (rest.left() > 0) {
    std::uint16_t size = 0;
    std::uint16_t key = 0;
    CGEventExtensionRecord record;
    if (!rest.u16(size) || !rest.u16(key) || !rest.bytes(size, record.payload)) return nullptr;
    record.key = static_cast<std::uint16_t>(key & 0x3FFF);
    records.push_back(std::move(record));
  }
  event->setExtensionRecords(std::move(records));
  return event;
}

CGEventType CGEventGetType(const CGEventRef& event) { return event ? event->type() : kCGEventNull; }

void CGEventSetType(const CGEventRef& event, CGEventType type) {
  if (event) event->setType(type);
}

CGEventFlags CGEventGetFlags(const CGEventRef& event) { return event ? event->flags() : CGEventFlags{}; }

void CGEventSetFlags(const CGEventRef& event, CGEventFlags flags) {
  if (event) event->setFlags(flags);
}

std::int64_t CGEventGetIntegerValueField(const CGEventRef& event, CGEventField field) {
  return event ? event->getIntegerValueField(field) : 0;
}

void CGEventSetIntegerValueField(const CGEventRef& event, CGEventField field, std::int64_t value) {
  if (event) event->setIntegerValueField(field, value);
}

Foundation::CGPoint CGEventGetLocation(const CGEventRef& event) {
  return event ? event->location() : Foundation::CGPoint{};
}

void CGEventSetLocation(const CGEventRef& event, Foundation::CGPoint location) {
  if (event) event->setLocation(location);
}

void CGEventPost(CGEventTapLocation location, const CGEventRef& event) {
  auto service = installedEventService();
  if (service && event) service->post(location, *event);
}

void CGEventPostToPid(pid_t pid, const CGEventRef& event) {
  auto service = installedEventService();
  if (service && event) service->postToPid(pid, *event);
}

CGError CGWarpMouseCursorPosition(Foundation::CGPoint newCursorPosition) {
  auto service = installedEventService();
  return service && service->warpCursor(newCursorPosition) ? kCGErrorSuccess : kCGErrorFailure;
}

// --- Event taps ----------------------------------------------------------------

CGEventTap::CGEventTap(std::shared_ptr<const EventService> service, CGEventTapCallBack callback,
                       std::shared_ptr<void> userInfo)
    : service_(std::move(service)), callback_(std::move(callback)), userInfo_(std::move(userInfo)) {}

CGEventTap::~CGEventTap() {
  if (auto id = this->id(); id != 0 && isValid()) service_->releaseTap(id);
}

void CGEventTap::attach(EventTapID id) {
  std::lock_guard lock(mutex_);
  id_ = id;
}

EventTapID CGEventTap::id() const {
  std::lock_guard lock(mutex_);
  return id_;
}

void CGEventTap::invalidate() {
  if (!isValid()) return;
  CFMachPort::invalidate();
  if (auto id = this->id(); id != 0) service_->releaseTap(id);
}

CoreFoundation::CFRunLoopSourceContext CGEventTap::runLoopSourceContext() {
  std::weak_ptr<CGEventTap> weak = weak_from_this();
  return {[weak](const CoreFoundation::CFRunLoopRef& runLoop, std::string_view) {
            if (auto tap = weak.lock()) {
              std::lock_guard lock(tap->mutex_);
              tap->runLoop_ = runLoop;
            }
          },
          [weak](const CoreFoundation::CFRunLoopRef& runLoop, std::string_view) {
            if (auto tap = weak.lock()) {
              std::lock_guard lock(tap->mutex_);
              if (tap->runLoop_ == runLoop) tap->runLoop_ = nullptr;
            }
          }};
}

void CGEventTap::deliver(EventTapDelivery delivery) {
  CoreFoundation::CFRunLoopRef runLoop;
  {
    std::lock_guard lock(mutex_);
    runLoop = runLoop_;
  }
  if (!runLoop || !isValid()) return;
  runLoop->perform([weak = weak_from_this(), delivery = std::move(delivery)] {
    if (auto tap = weak.lock()) tap->dispatch(delivery);
  });
}

void CGEventTap::dispatch(const EventTapDelivery& delivery) {
  if (!isValid()) return;
  auto event = std::make_shared<CGEvent>(delivery.event);
  auto result = callback_ ? callback_(CGEventTapProxy{id()}, event->type(), event, userInfo_) : event;
  if (delivery.sequence == 0) return;
  service_->answerTap(id(), delivery.sequence, result ? std::optional<CGEvent>(*result) : std::nullopt);
}

CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement placement, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback,
                               std::shared_ptr<void> userInfo) {
  auto service = installedEventService();
  if (!service) return nullptr;
  auto tap = std::make_shared<CGEventTap>(service, std::move(callback), std::move(userInfo));
  std::weak_ptr<CGEventTap> weak = tap;
  auto id = service->createTap(location, placement, options, eventsOfInterest, [weak](EventTapDelivery delivery) {
    if (auto tap = weak.lock()) tap->deliver(std::move(delivery));
  });
  if (!id) return nullptr;
  tap->attach(*id);
  return tap;
}

void CGEventTapEnable(const CFMachPortRef& tap, bool enable) {
  if (tap && tap->isValid()) tap->service()->enableTap(tap->id(), enable);
}

bool CGEventTapIsEnabled(const CFMachPortRef& tap) {
  return tap && tap->isValid() && tap->service()->isTapEnabled(tap->id());
}

}  // namespace ApplicationServices
