#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AppKit {

// The appearance names the system uses (the platform's texts).
inline constexpr std::string_view NSAppearanceNameAqua = "NSAppearanceNameAqua";
inline constexpr std::string_view NSAppearanceNameDarkAqua = "NSAppearanceNameDarkAqua";
inline constexpr std::string_view NSAppearanceNameVibrantLight = "NSAppearanceNameVibrantLight";
inline constexpr std::string_view NSAppearanceNameVibrantDark = "NSAppearanceNameVibrantDark";
inline constexpr std::string_view NSAppearanceNameAccessibilityHighContrastAqua =
    "NSAppearanceNameAccessibilityHighContrastAqua";
inline constexpr std::string_view NSAppearanceNameAccessibilityHighContrastDarkAqua =
    "NSAppearanceNameAccessibilityHighContrastDarkAqua";

// A named appearance (light or dark, vibrant or high-contrast). Immutable;
// shared as `std::shared_ptr<const NSAppearance>`. The current drawing
// appearance is main-thread state.
class NSAppearance {
 public:
  explicit NSAppearance(std::string name) : name_(std::move(name)) {}

  // Returns the appearance of one of the six names above; nothing for any
  // other name, as the platform's `appearanceNamed:` gives for an unknown one.
  static std::shared_ptr<const NSAppearance> named(std::string_view name);

  const std::string& name() const { return name_; }

  // Returns the name in `names` that suits this appearance best: its own
  // name; else the base appearance of its family (Aqua for the light ones,
  // DarkAqua for the dark ones); else its family's other members; else
  // nothing (an appearance that matches none of them).
  std::optional<std::string> bestMatchFromAppearancesWithNames(const std::vector<std::string>& names) const;

  // The appearance that colours resolve against now: the one made current
  // by `performAsCurrentDrawingAppearance` (the display pass does this for
  // each view), else the application's effective appearance.
  static std::shared_ptr<const NSAppearance> currentDrawingAppearance();
  // Runs `body` with this appearance as the current drawing appearance.
  void performAsCurrentDrawingAppearance(const std::function<void()>& body) const;

  // The shared application's effective appearance (its own, else the
  // system's); Aqua when it names an unknown appearance.
  static std::shared_ptr<const NSAppearance> applicationEffectiveAppearance();

  bool operator==(const NSAppearance& other) const { return name_ == other.name_; }

 private:
  std::string name_;
};

}  // namespace AppKit
