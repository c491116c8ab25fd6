#pragma once

// Test executables only: replace a build text before its first read. The
// texts must live as long as the process (string literals). Every test
// executable defines these beside its five build functions.
extern "C" {
void tolvaneTestingSetBuildIdentifier(const char* text);
void tolvaneTestingSetBuildFlavor(const char* text);
void tolvaneTestingSetBuildVersion(const char* text);
void tolvaneTestingSetBuildNumber(const char* text);
void tolvaneTestingSetBuildURLScheme(const char* text);
}
