#pragma once

#include <filesystem>

#include "TolvaneHostShared/HostRecords.hpp"

namespace tolvane::testing {

// A coordinator configuration that runs the stand-in backend script with
// `node`: PATH as its only environment variable, its PID file in `folder`,
// fresh random secrets, time limits generous enough for a loaded machine
// under sanitizers, and up to three restarts within ten seconds.
Config sampleConfig(const std::filesystem::path& folder);

// Fresh random secrets in the backend's form: a key of 32 hexadecimal digits
// and a signature secret of 64. No test or benchmark holds fixed ones.
Secrets randomSecrets();

}  // namespace tolvane::testing
