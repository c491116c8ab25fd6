/*
 * Forwards the symbolic hot key calls to one process-wide service held in an atomic shared
 * pointer. A call first loads its own reference, so a swap on another thread cannot destroy the
 * service while that call still uses it. Until a service is installed, reading a value or setting
 * the enabled state answers kCGErrorFailure, and the enabled query answers false.
 */
#include "ApplicationServices/CGSSymbolicHotKey.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace ApplicationServices {

namespace {

// Swapped whole; never destroyed, as a pool thread may still ask while the
// process exits.
std::atomic<std::shared_ptr<const SymbolicHotKeyService>>& symbolicHotKeyService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const SymbolicHotKeyService>>> service;
  return *service;
}

}  // namespace

void installSymbolicHotKeyService(std::shared_ptr<const SymbolicHotKeyService> service) {
  symbolicHotKeyService().store(std::move(service));
}

CGError CGSGetSymbolicHotKeyValue(CGSSymbolicHotKey hotKey, std::uint16_t* keyEquivalent, std::uint16_t* virtualKeyCode,
                                  std::uint32_t* modifierFlags) {
  auto service = symbolicHotKeyService().load();
  if (!service) return kCGErrorFailure;
  CGSSymbolicHotKeyValue value;
  CGError error = service->value(hotKey, value);
  // Returns before any out argument is written, so the caller's variables keep their old contents
  // on failure.
  if (error != kCGErrorSuccess) return error;
  // Each out argument is optional, as on the platform.
  if (keyEquivalent) *keyEquivalent = value.keyEquivalent;
  if (virtualKeyCode) *virtualKeyCode = value.virtualKeyCode;
  if (modifierFlags) *modifierFlags = value.modifierFlags;
  return kCGErrorSuccess;
}

bool CGSIsSymbolicHotKeyEnabled(CGSSymbolicHotKey hotKey) {
  auto service = symbolicHotKeyService().load();
  return service && service->isEnabled(hotKey);
}

CGError CGSSetSymbolicHotKeyEnabled(CGSSymbolicHotKey hotKey, bool enabled) {
  auto service = symbolicHotKeyService().load();
  if (!service) return kCGErrorFailure;
  return service->setEnabled(hotKey, enabled);
}

}  // namespace ApplicationServices
