#pragma once

#include <string>

namespace tolvane::Log {

// Whether text that leaves the process (log sinks, crash reports, error
// reports) is redacted: masked fragments show their masks and user and host
// names become markers. Made once on its first read: true unless this is a
// development build. Any thread may read it; writing it is for start-up code
// and tests.
bool shouldRedactData();
void setShouldRedactData(bool redact);

// The running program's reverse-DNS identifier (its bundle identifier): the
// subsystem of every domain's system logger and the first component of every
// error domain: `ReverseDNS::current()`'s text.
const std::string& currentBundleIdentifier();

}  // namespace tolvane::Log
