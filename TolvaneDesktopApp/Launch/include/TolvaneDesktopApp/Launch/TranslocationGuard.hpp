#pragma once

#include <functional>
#include <optional>

#include "Foundation/URL.hpp"

namespace tolvane {

// Refuses to run the application from a translocated copy (a randomised
// read-only location the system runs a quarantined application from) or
// from a read-only volume: it tells the user to move or copy the
// application and ends the process with status 0. Runs once, first among
// the launch guards, on the main thread.
class TranslocationGuard {
 public:
  // Where the application's bundle is, as the guard reads it.
  struct BundleLocation {
    Foundation::URL bundleURL;
    bool isAppTranslocated = false;
    // Nothing when the volume's read-only state cannot be read.
    std::optional<bool> isOnReadOnlyVolume;
  };
  // Ends the process with the status; it does not return.
  using ExitProcess = std::function<void(int status)>;

  // The main bundle's location (the running executable's when the program
  // has no bundle), with the two facts read now.
  static BundleLocation mainBundleLocation();

  explicit TranslocationGuard(BundleLocation location, ExitProcess exitProcess = defaultExit());

  // Returns when the location is supported; otherwise logs, shows the alert
  // and ends the process. An undeterminable read-only state counts as
  // read-only.
  void terminateIfRunningFromUnsupportedLocation() const;
  // Shows the alert for a read-only volume (else for a translocated copy),
  // then ends the process with status 0 whatever the answer.
  [[noreturn]] void showUnsupportedLocationAlert(bool isReadOnlyVolume) const;

  // The process's `std::exit`.
  static ExitProcess defaultExit();

 private:
  BundleLocation location_;
  ExitProcess exitProcess_;
};

}  // namespace tolvane
