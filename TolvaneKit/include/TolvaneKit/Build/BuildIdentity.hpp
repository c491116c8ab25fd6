#pragma once

// The five build texts of a program. Every program defines them (CMake
// generates them per executable); TolvaneKit only calls them. Each returns
// a NUL-terminated UTF-8 text that lives as long as the process, or a null
// pointer where the build has no such text. Each is read by exactly one
// static: `ReverseDNS::current()`, `currentBuildFlavor()`,
// `Version::current()`, `BuildNumber::current()` and `BuildURLScheme::tolvane()`.
extern "C" {
const char* _build_identifier(void);
const char* _build_flavor(void);
const char* _build_version(void);
const char* _build_number(void);
const char* _build_urlScheme(void);
}
