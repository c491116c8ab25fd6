/*
 * Looks up appearances by name, picks the closest of several names for one, and tracks which
 * appearance drawing code sees. The drawing appearance is a main-thread stack: a scoped call
 * pushes a copy, runs its body and pops it. With the stack empty, the application's effective
 * appearance is used, and Aqua when that name is unknown.
 */
#include "AppKit/NSAppearance.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

constexpr std::array<std::string_view, 6> kNames{
    NSAppearanceNameAqua,
    NSAppearanceNameDarkAqua,
    NSAppearanceNameVibrantLight,
    NSAppearanceNameVibrantDark,
    NSAppearanceNameAccessibilityHighContrastAqua,
    NSAppearanceNameAccessibilityHighContrastDarkAqua,
};

bool isDarkName(std::string_view name) {
  return name == NSAppearanceNameDarkAqua || name == NSAppearanceNameVibrantDark ||
         name == NSAppearanceNameAccessibilityHighContrastDarkAqua;
}

bool isKnown(std::string_view name) { return std::find(kNames.begin(), kNames.end(), name) != kNames.end(); }

std::vector<std::shared_ptr<const NSAppearance>>& drawingStack() {
  static Foundation::NoDestructor<std::vector<std::shared_ptr<const NSAppearance>>> stack;  // main thread only
  return *stack;
}

}  // namespace

std::shared_ptr<const NSAppearance> NSAppearance::named(std::string_view name) {
  if (!isKnown(name)) return nullptr;
  return std::make_shared<const NSAppearance>(std::string(name));
}

std::optional<std::string> NSAppearance::bestMatchFromAppearancesWithNames(
    const std::vector<std::string>& names) const {
  auto has = [&names](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  // An exact match wins, even for a name outside the known list. After that comes the plain base
  // of the same darkness, then the first listed known name of that darkness: VibrantDark against
  // {Aqua, AccessibilityHighContrastDarkAqua} finds no DarkAqua and gives the high-contrast one. A
  // light name is never answered with a dark one.
  if (has(name_)) return name_;
  if (!isKnown(name_)) return std::nullopt;
  bool dark = isDarkName(name_);
  std::string_view base = dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua;
  if (has(base)) return std::string(base);
  for (const auto& name : names) {
    if (isKnown(name) && isDarkName(name) == dark) return name;
  }
  return std::nullopt;
}

std::shared_ptr<const NSAppearance> NSAppearance::currentDrawingAppearance() {
  Dispatch::preconditionMainThread("NSAppearance");
  const auto& stack = drawingStack();
  if (!stack.empty()) return stack.back();
  return applicationEffectiveAppearance();
}

void NSAppearance::performAsCurrentDrawingAppearance(const std::function<void()>& body) const {
  Dispatch::preconditionMainThread("NSAppearance");
  auto& stack = drawingStack();
  stack.push_back(std::make_shared<const NSAppearance>(*this));
  // Popping in a destructor keeps pushes and pops paired when the body throws.
  struct Pop {
    ~Pop() { drawingStack().pop_back(); }
  } pop;
  if (body) body();
}

std::shared_ptr<const NSAppearance> NSAppearance::applicationEffectiveAppearance() {
  auto appearance = named(NSApplication::shared()->effectiveAppearance());
  return appearance ? appearance : std::make_shared<const NSAppearance>(std::string(NSAppearanceNameAqua));
}

}  // namespace AppKit
