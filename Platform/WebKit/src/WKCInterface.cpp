/*
 * Implements string handles as heap objects, counting those not yet released in one process-wide
 * atomic; null handles are ignored and not counted.
 */
#include "WebKit/WKCInterface.hpp"

#include <atomic>
#include <string>

#include "WebKit/WKPreferences.hpp"

namespace WebKit {

struct OpaqueWKString {
  std::string text;
};

namespace {

std::atomic<int>& liveStrings() {
  static std::atomic<int> count{0};
  return count;
}

}  // namespace

int liveInterfaceStrings() { return liveStrings().load(); }

namespace detail {

// Copies the text, so the caller may free its buffer at once; each non-null handle must go to
// interfaceRelease once.
WKStringRef interfaceStringCreate(const char* text) {
  if (text == nullptr) return nullptr;
  liveStrings().fetch_add(1);
  return new OpaqueWKString{text};  // NOLINT(cppcoreguidelines-owning-memory): released through WKRelease
}

// The cast is unchecked: a handle passed here must come from interfaceStringCreate.
void interfaceRelease(WKTypeRef object) {
  if (object == nullptr) return;
  liveStrings().fetch_sub(1);
  delete static_cast<const OpaqueWKString*>(object);  // NOLINT(cppcoreguidelines-owning-memory): made above
}

void interfaceSetExperimentalFeature(WKPreferencesRef preferences, bool enabled, WKStringRef key) {
  if (preferences == nullptr || key == nullptr) return;
  static_cast<WKPreferences*>(preferences)->setExperimentalFeatureForKey(enabled, key->text);
}

}  // namespace detail

}  // namespace WebKit
