/*
 * Ends the app, after a log record and an alert, when its bundle is translocated or sits on a
 * read-only volume. mainBundleLocation() gathers the facts and
 * terminateIfRunningFromUnsupportedLocation() judges them, returning only when the location is
 * acceptable. The location and the exit action are passed in, so the decision can be exercised
 * without a real bundle or a real exit.
 */
#include "TolvaneDesktopApp/Launch/TranslocationGuard.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "AppKit/NSAlert.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

namespace tolvane {

// With no main bundle, the path of the running executable stands in for it. If that cannot be read
// either, the root folder set at the start is the one judged.
TranslocationGuard::BundleLocation TranslocationGuard::mainBundleLocation() {
  Foundation::URL bundleURL = Foundation::URL::fileURL("/");
  if (const auto& bundle = Foundation::Bundle::main()) {
    bundleURL = bundle->bundleURL();
  } else {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) bundleURL = Foundation::URL::fileURL(executable.string());
  }
  return BundleLocation{bundleURL, URL::isAppTranslocated(bundleURL), URL::isOnReadOnlyVolume(bundleURL)};
}

TranslocationGuard::TranslocationGuard(BundleLocation location, ExitProcess exitProcess)
    : location_(std::move(location)), exitProcess_(std::move(exitProcess)) {}

// std::exit runs exit handlers and static destructors, but not the destructors of objects still on
// the stack.
TranslocationGuard::ExitProcess TranslocationGuard::defaultExit() {
  return [](int status) { std::exit(status); };
}

void TranslocationGuard::terminateIfRunningFromUnsupportedLocation() const {
  // Written as the platform writes a bundle path: no trailing "/".
  std::string bundlePath = location_.bundleURL.path();
  // The length check keeps the root path "/" from becoming empty.
  if (bundlePath.size() > 1 && bundlePath.back() == '/') bundlePath.pop_back();
  bool translocated = location_.isAppTranslocated;
  // The state has three values, and an unknown one counts as read-only: the app refuses to run
  // rather than assume that the volume is writable.
  bool readOnly = location_.isOnReadOnlyVolume.value_or(true);
  if (!location_.isOnReadOnlyVolume) {
    Log::logger::warning(Log::Domains::App{},
                         "Couldn't determine the bundle volume's read-only state; treating as read-only", nullptr,
                         false, [&](Log::MessageEvent& event) { event.metadata().set("BundlePath", bundlePath); });
  }
  if (!translocated && !readOnly) return;
  Log::logger::error(Log::Domains::App{}, "Running from an unsupported location; terminating", nullptr, std::nullopt,
                     [&](Log::MessageEvent& event) {
                       event.metadata().set("Translocated", translocated);
                       event.metadata().set("ReadOnlyVolume", readOnly);
                       event.metadata().set("BundlePath", bundlePath);
                     });
  // A translocated copy gets the location texts even when it is read-only
  // too: moving it is what helps.
  showUnsupportedLocationAlert(!translocated);
}

// The flag chooses the advice, copying off the disk or moving the app. The caller passes false for
// a translocated copy, so true here means the volume is the only problem.
void TranslocationGuard::showUnsupportedLocationAlert(bool isReadOnlyVolume) const {
  AppKit::NSAlert alert;
  alert.icon = "icons/logo-small";
  alert.alertStyle = AppKit::NSAlert::Style::warning;
  if (isReadOnlyVolume) {
    alert.messageText = "Tolvane can't run from a read-only volume";
    alert.informativeText =
        "Tolvane is on a read-only disk, such as a disk image or a locked external or network drive. Copy it to the "
        "Applications folder on your Mac, then open it from there.";
  } else {
    alert.messageText = "Tolvane can't run from this location";
    alert.informativeText = "Move Tolvane to your Applications folder, then open it again.";
  }
  alert.addButton("Quit Tolvane");
  alert.runModal();
  // exitProcess_ must not return. The fatal error behind it keeps the launch from continuing in a
  // location already judged unsupported.
  exitProcess_(0);
  Foundation::fatalError("The process did not end after the unsupported-location alert");
}

}  // namespace tolvane
