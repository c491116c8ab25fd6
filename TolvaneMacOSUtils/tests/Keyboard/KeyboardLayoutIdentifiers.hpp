// The input sources of the simulated desktop that keyboard tests select.
#pragma once

inline constexpr const char* kUS = "com.apple.keylayout.US";
inline constexpr const char* kRussian = "com.apple.keylayout.Russian";
inline constexpr const char* kInternational = "com.apple.keylayout.USInternational-PC";
