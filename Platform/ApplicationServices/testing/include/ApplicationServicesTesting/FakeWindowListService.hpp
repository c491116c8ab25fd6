#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "ApplicationServices/CGWindowList.hpp"

namespace ApplicationServices::testing {

// A window list a test fills by hand: every window front to back, each
// marked on screen or not. Desktop elements are not modelled, so the
// exclusion option changes nothing. Safe to change while others read.
class FakeWindowListService final : public WindowListService {
 public:
  // Adds a window behind the ones added before.
  void addWindow(CGWindowInfo window, bool onScreen) {
    std::lock_guard lock(mutex_);
    windows_.push_back({std::move(window), onScreen});
  }
  // Makes the list unavailable (no window server) or available again.
  void setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
  }

  std::optional<std::vector<CGWindowInfo>> copyWindowInfo(CGWindowListOption option) const override {
    std::lock_guard lock(mutex_);
    if (!available_) return std::nullopt;
    std::vector<CGWindowInfo> list;
    bool onScreenOnly = option.contains(CGWindowListOption::optionOnScreenOnly());
    for (const auto& entry : windows_) {
      if (!onScreenOnly || entry.onScreen) list.push_back(entry.window);
    }
    return list;
  }

 private:
  struct Entry {
    CGWindowInfo window;
    bool onScreen = false;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> windows_;
  bool available_ = true;
};

}  // namespace ApplicationServices::testing
