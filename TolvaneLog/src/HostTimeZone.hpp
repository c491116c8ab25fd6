#pragma once

#include <unicode/timezone.h>

#include <memory>

namespace tolvane::Log {

// Returns the host's current time zone. ICU's look-up runs the C library's
// tzset, whose shared state is only safe when every look-up of this module
// goes through one lock: this one.
std::unique_ptr<icu::TimeZone> detectHostTimeZone();

}  // namespace tolvane::Log
