/*
 * Drives the library's Sentry client through a host handle. The constructor creates the client
 * with makeClient and can throw NativeSentryClientError; the other methods clone the handle, lower
 * any arguments into host buffers and make one synchronous call. Among those methods only
 * testPanic passes a lifter for that declared error, while the rest use hostCallInfallible.
 */
#include "TolvaneHostShared/NativeSentryClient.hpp"

namespace tolvane {

namespace {

std::uint64_t makeClient(const std::string& dsn, const std::string& releaseName, const std::string& environment,
                         bool debugLogging, bool embeddedNode, double samplingRate, double tracesSamplingRate,
                         const std::map<std::string, std::string>& redactions) {
  // Runs before the HostObject base gets its handle, because this may be the first use of the
  // library in the process.
  ensureBindingContract();
  // The redactions are coded before any buffer is taken from the library, so a map that cannot be
  // coded throws with nothing allocated there.
  HostWriter redactionCoding;
  hostWrite(redactionCoding, redactions);
  auto dsnBuffer = lowerText(dsn);
  auto releaseBuffer = lowerText(releaseName);
  auto environmentBuffer = lowerText(environment);
  auto redactionBuffer = lowerBytes(redactionCoding.bytes());
  // A failure throws out of the constructor's initialiser list, so no half-built client exists.
  // The two flags travel as 1 or 0.
  return hostCall(
      [&](HostCallStatus* status) {
        return hostFunctions().sentryClientNew(dsnBuffer, releaseBuffer, environmentBuffer, debugLogging ? 1 : 0,
                                               embeddedNode ? 1 : 0, samplingRate, tracesSamplingRate, redactionBuffer,
                                               status);
      },
      &liftAndThrow<NativeSentryClientError>);
}

}  // namespace

NativeSentryClient::NativeSentryClient(const std::string& dsn, const std::string& releaseName,
                                       const std::string& environment, bool debugLogging, bool embeddedNode,
                                       double samplingRate, double tracesSamplingRate,
                                       const std::map<std::string, std::string>& redactions)
    : HostObject(makeClient(dsn, releaseName, environment, debugLogging, embeddedNode, samplingRate, tracesSamplingRate,
                            redactions)) {}

// The time is coded ahead of cloneHandle and the buffers. A NaN, or a time 2^63 seconds or more
// away from 1970, makes writeTimestamp throw, which ends in infallibleCallFailed and not in an
// exception for the caller.
void NativeSentryClient::addBreadcrumb(const std::string& message, LogLevel level, Foundation::Date time,
                                       const std::string& category) {
  HostWriter timestamp;
  try {
    timestamp.writeTimestamp(time);
  } catch (const Foundation::Error& error) {
    infallibleCallFailed(error);
  }
  auto handle = cloneHandle();
  auto messageBuffer = lowerText(message);
  auto levelBuffer = lower(level);
  auto timestampBuffer = lowerBytes(timestamp.bytes());
  auto categoryBuffer = lowerText(category);
  hostCallInfallible([&](HostCallStatus* status) {
    hostFunctions().sentryClientAddBreadcrumb(handle, messageBuffer, levelBuffer, timestampBuffer, categoryBuffer,
                                              status);
  });
}

void NativeSentryClient::setUserId(const std::string& userId) {
  auto handle = cloneHandle();
  auto userBuffer = lowerText(userId);
  hostCallInfallible(
      [&](HostCallStatus* status) { hostFunctions().sentryClientSetUserId(handle, userBuffer, status); });
}

void NativeSentryClient::testCrash() {
  auto handle = cloneHandle();
  hostCallInfallible([&](HostCallStatus* status) { hostFunctions().sentryClientTestCrash(handle, status); });
}

void NativeSentryClient::testError() {
  auto handle = cloneHandle();
  hostCallInfallible([&](HostCallStatus* status) { hostFunctions().sentryClientTestError(handle, status); });
}

// Goes through hostCall with a lifter, unlike testCrash and testError, so a declared error is
// thrown to the caller, who must be ready to catch it.
void NativeSentryClient::testPanic() {
  auto handle = cloneHandle();
  hostCall([&](HostCallStatus* status) { hostFunctions().sentryClientTestPanic(handle, status); },
           &liftAndThrow<NativeSentryClientError>);
}

}  // namespace tolvane
