#include "CoreFoundation/CFRunLoop.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"

namespace CoreFoundation {

void CFRunLoop::perform(std::function<void()> work) const { Dispatch::DispatchQueue::main().async(std::move(work)); }

bool CFRunLoop::add(const CFRunLoopSourceRef& source, std::string_view mode) {
  {
    std::lock_guard lock(mutex_);
    if (std::any_of(sources_.begin(), sources_.end(),
                    [&](const auto& entry) { return entry.first == source && entry.second == mode; })) {
      return false;
    }
    sources_.emplace_back(source, std::string(mode));
  }
  if (source->context().schedule) source->context().schedule(shared_from_this(), mode);
  return true;
}

bool CFRunLoop::remove(const CFRunLoopSourceRef& source, std::string_view mode) {
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(sources_.begin(), sources_.end(),
                              [&](const auto& entry) { return entry.first == source && entry.second == mode; });
    if (found == sources_.end()) return false;
    sources_.erase(found);
  }
  if (source->context().cancel) source->context().cancel(shared_from_this(), mode);
  return true;
}

bool CFRunLoop::contains(const CFRunLoopSourceRef& source, std::string_view mode) const {
  std::lock_guard lock(mutex_);
  return std::any_of(sources_.begin(), sources_.end(),
                     [&](const auto& entry) { return entry.first == source && entry.second == mode; });
}

CFRunLoopRef CFRunLoopGetMain() {
  // Never destroyed: sources may be removed while the process exits.
  static auto* main = new CFRunLoopRef(std::make_shared<CFRunLoop>());
  return *main;
}

CFRunLoopSourceRef CFRunLoopSourceCreate(CFRunLoopSourceContext context) {
  return std::make_shared<CFRunLoopSource>(std::move(context));
}

void CFRunLoopAddSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode) {
  if (runLoop && source) runLoop->add(source, mode);
}

void CFRunLoopRemoveSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode) {
  if (runLoop && source) runLoop->remove(source, mode);
}

bool CFRunLoopContainsSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source, std::string_view mode) {
  return runLoop && source && runLoop->contains(source, mode);
}

}  // namespace CoreFoundation
