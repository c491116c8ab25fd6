#pragma once

namespace tolvane {

// The shared Quick Look preview panel as the launcher asks of it: whether
// it exists and is visible (asking never makes it). The simulated desktop
// has no preview panel yet, so none exists and `isActive` answers false.
// Main actor only; the shared object holds no state, so it needs no
// destruction order.
class QuickLook {
 public:
  static QuickLook& shared() {
    static QuickLook instance;
    return instance;
  }

  QuickLook(const QuickLook&) = delete;
  QuickLook& operator=(const QuickLook&) = delete;

  // Whether the shared preview panel exists and is visible.
  bool isActive() const { return false; }

 private:
  QuickLook() = default;
};

}  // namespace tolvane
