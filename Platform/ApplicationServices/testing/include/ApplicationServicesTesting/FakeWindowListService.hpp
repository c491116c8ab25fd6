#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/CGWindowList.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Geometry.hpp"

namespace ApplicationServices::testing {

// The keys of one window that tests usually set; `entry()` turns them into
// the platform's dictionary (absent fields left out).
struct WindowEntry {
  CGWindowID number = 0;
  std::optional<std::int32_t> ownerPID;
  std::optional<std::int32_t> layer;
  std::optional<Foundation::CGRect> bounds;
  std::optional<std::string> name;

  CoreFoundation::PropertyList entry() const;
};

// A window list a test fills by hand: every entry front to back, each
// marked on screen or not. Entries are the platform's untyped values, so a
// test can add what the window server should never give. Desktop elements
// are not modelled, so the exclusion option changes nothing. Safe to change
// while others read.
class FakeWindowListService final : public WindowListService {
 public:
  // Adds an entry behind the ones added before.
  void addEntry(CoreFoundation::PropertyList entry, bool onScreen);
  void addWindow(const WindowEntry& window, bool onScreen) { addEntry(window.entry(), onScreen); }
  // Makes the list unavailable (no window server) or available again.
  void setAvailable(bool available);

  std::optional<CoreFoundation::PropertyList::Array> copyWindowInfo(CGWindowListOption option,
                                                                    CGWindowID relativeToWindow) const override;

 private:
  struct Entry {
    CoreFoundation::PropertyList value;
    bool onScreen = false;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  bool available_ = true;
};

}  // namespace ApplicationServices::testing
