#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace AppKit {

// How drawn pixels combine with those already there (the platform's
// `NSCompositingOperation`, with its raw values).
enum class NSCompositingOperation : std::uint32_t {
  clear = 0,
  copy = 1,
  sourceOver = 2,
  sourceIn = 3,
  sourceOut = 4,
  sourceAtop = 5,
  destinationOver = 6,
  destinationIn = 7,
  destinationOut = 8,
  destinationAtop = 9,
  xor_ = 10,
};

// One drawing call made against a recording context: the call's name
// ("fillRect", "drawImage", …) and its arguments in the order the call
// takes them, as the drawing code passed them (rectangles, colours,
// operations, numbers). A plain value.
struct NSDrawingRecord {
  std::string operation;
  std::vector<std::any> arguments;

  // Returns argument `index` as T; stops the process when it is missing or
  // of another type (a test reads what it knows was recorded).
  template <class T>
  const T& argument(std::size_t index) const;
};

// The current drawing destination. Nothing is painted here: a context
// records the drawing calls made while it is current, in order, together
// with the state they depend on (the compositing operation). Contexts are
// made current by `NSGraphicsContext::Recording` (one per image drawing,
// nested drawings push their own); without one, `current()` is nothing, as
// on the platform outside a drawing pass. Main thread only.
class NSGraphicsContext {
 public:
  // The context drawing goes to now, or nothing.
  static NSGraphicsContext* current();

  NSCompositingOperation compositingOperation() const { return compositingOperation_; }
  void setCompositingOperation(NSCompositingOperation operation) { compositingOperation_ = operation; }

  // Appends one drawing call to the record.
  void record(std::string operation, std::vector<std::any> arguments = {});
  const std::vector<NSDrawingRecord>& records() const { return records_; }

  // Makes a fresh recording context current for its lifetime (below).
  class Recording;

 private:
  NSCompositingOperation compositingOperation_ = NSCompositingOperation::sourceOver;
  std::vector<NSDrawingRecord> records_;
};

// Makes a fresh recording context current for its lifetime; the one that
// was current before comes back at its end. Scoped, never moved.
class NSGraphicsContext::Recording {
 public:
  Recording();
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  NSGraphicsContext& context() { return context_; }
  // The calls recorded so far.
  const std::vector<NSDrawingRecord>& records() const { return context_.records(); }

 private:
  NSGraphicsContext context_;
  NSGraphicsContext* previous_;
};

namespace graphics_detail {
[[noreturn]] void missingArgument(const std::string& operation, std::size_t index);
}

template <class T>
const T& NSDrawingRecord::argument(std::size_t index) const {
  if (index >= arguments.size()) graphics_detail::missingArgument(operation, index);
  const auto* value = std::any_cast<T>(&arguments[index]);
  if (value == nullptr) graphics_detail::missingArgument(operation, index);
  return *value;
}

}  // namespace AppKit
