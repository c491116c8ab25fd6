/*
 * Hands a configured alert to whichever presenter is installed and returns that presenter's
 * response; the standard-error presenter here prints the alert as text and answers at once instead
 * of waiting for a user.
 */
#include "AppKit/NSAlert.hpp"

#include <atomic>
#include <cstdio>
#include <utility>

#include "AppKit/AlertPresenter.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// The installed presenter; swapped whole. Never destroyed: a modal session
// may still hold it while the process exits.
std::atomic<std::shared_ptr<AlertPresenter>>& installedPresenter() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<AlertPresenter>>> presenter;
  return *presenter;
}

std::string_view styleText(NSAlert::Style style) {
  switch (style) {
    case NSAlert::Style::warning:
      return "warning";
    case NSAlert::Style::informational:
      return "informational";
    case NSAlert::Style::critical:
      return "critical";
  }
  // Reached only by a value outside the three enumerators, which is then printed as a warning.
  return "warning";
}

}  // namespace

NSModalResponse NSAlert::runModal() const {
  // The loaded copy holds its own reference, so a presenter that is replaced during the modal
  // session stays alive until this call returns.
  auto presenter = installedPresenter().load();
  if (!presenter) Foundation::fatalError("No alert presenter is installed");
  return presenter->runModal(*this);
}

void NSAlert::installPresenter(std::shared_ptr<AlertPresenter> presenter) {
  installedPresenter().store(std::move(presenter));
}

NSModalResponse StandardErrorAlertPresenter::runModal(const NSAlert& alert) {
  std::string text = "[alert, " + std::string(styleText(alert.alertStyle)) + "] " + alert.messageText + "\n";
  if (!alert.informativeText.empty()) text += "  " + alert.informativeText + "\n";
  for (const auto& button : alert.buttons) text += "  [" + button + "]\n";
  text += "  (answered with the first button)\n";
  std::fputs(text.c_str(), stderr);
  return NSAlertFirstButtonReturn;
}

}  // namespace AppKit
