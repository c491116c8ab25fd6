#pragma once

#include <map>
#include <string>

#include "Foundation/Date.hpp"
#include "TolvaneHostShared/HostErrors.hpp"
#include "TolvaneHostShared/HostObject.hpp"
#include "TolvaneHostShared/HostRecords.hpp"

namespace tolvane {

struct NativeSentryClientEntries {
  static auto clone(const HostFunctions& f) { return f.sentryClientClone; }
  static auto free(const HostFunctions& f) { return f.sentryClientFree; }
};

// The application's wrapper of the core library's crash-report client. Its
// calls are synchronous and may come from any thread. Owned by the backend host.
class NativeSentryClient : public HostObject<NativeSentryClientEntries> {
 public:
  using HostObject::HostObject;

  // Throws NativeSentryClientError when the library rejects the address.
  NativeSentryClient(const std::string& dsn, const std::string& releaseName, const std::string& environment,
                     bool debugLogging, bool embeddedNode, double samplingRate, double tracesSamplingRate,
                     const std::map<std::string, std::string>& redactions);

  // Infallible: a failure stops the program.
  void addBreadcrumb(const std::string& message, LogLevel level, Foundation::Date time, const std::string& category);
  void setUserId(const std::string& userId);
  void testCrash();
  void testError();
  // Throws the panic it provokes as hostPanic.
  void testPanic();
};

}  // namespace tolvane
