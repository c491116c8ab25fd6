/*
 * Tracks which context drawing code records into on the main thread. A Recording makes its own
 * context current and puts the previous one back when destroyed, so recordings can nest but must
 * end in the reverse order of their start.
 */
#include "AppKit/NSGraphicsContext.hpp"

#include <string>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"

namespace AppKit {

namespace {

// The innermost recording context; main thread only.
NSGraphicsContext*& currentContext() {
  static NSGraphicsContext* context = nullptr;
  return context;
}

}  // namespace

NSGraphicsContext* NSGraphicsContext::current() {
  Dispatch::preconditionMainThread("NSGraphicsContext");
  return currentContext();
}

void NSGraphicsContext::record(std::string operation, std::vector<std::any> arguments) {
  records_.push_back(NSDrawingRecord{std::move(operation), std::move(arguments)});
}

NSGraphicsContext::Recording::Recording() : previous_(currentContext()) {
  Dispatch::preconditionMainThread("NSGraphicsContext");
  // Points into this Recording, so the object must stay where it is until its destructor runs.
  currentContext() = &context_;
}

NSGraphicsContext::Recording::~Recording() { currentContext() = previous_; }

namespace graphics_detail {

void missingArgument(const std::string& operation, std::size_t index) {
  Foundation::fatalError("The recorded " + operation + " has no argument " + std::to_string(index) +
                         " of the type asked for");
}

}  // namespace graphics_detail

}  // namespace AppKit
