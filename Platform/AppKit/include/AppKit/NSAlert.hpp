#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace AppKit {

// The answer of a modal session: which button ended it.
using NSModalResponse = std::int64_t;
inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

class AlertPresenter;

// A modal alert: its texts, style, icon and buttons, shown by `runModal`
// through the installed `AlertPresenter`. A plain value; run it on the main
// thread, as the platform requires.
class NSAlert {
 public:
  enum class Style : std::uint8_t { warning, informational, critical };

  std::string messageText;
  std::string informativeText;
  Style alertStyle = Style::warning;
  // The name of the image resource shown as the icon; nothing for the
  // application's icon.
  std::optional<std::string> icon;
  // The button titles, first (the default button) first.
  std::vector<std::string> buttons;

  // The platform's `addButton(withTitle:)`.
  void addButton(std::string title) { buttons.push_back(std::move(title)); }

  // Shows the alert and waits for its answer: `NSAlertFirstButtonReturn`
  // plus the button's index. Presenting brings the application to the front
  // first. Stops the process when no presenter is installed.
  NSModalResponse runModal() const;

  // Installs the presenter behind `runModal`; a later call replaces it.
  static void installPresenter(std::shared_ptr<AlertPresenter> presenter);

  bool operator==(const NSAlert&) const = default;
};

}  // namespace AppKit
