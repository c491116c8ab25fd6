#pragma once

// The engine's C interface that the system resolves by name at run time
// (never linked against directly): a UTF-8 string object, its release and
// the experimental-feature switch of a preferences object. The stand-in
// registers the three with the process's loaded-image functions
// (`Foundation::registerLoadedImageFunction`) when the engine is first
// used; each is found only while its registry entry (its own name) is
// present.
namespace WebKit {

// NOLINTBEGIN(readability-identifier-naming): the engine's C names
struct OpaqueWKString;
using WKStringRef = const OpaqueWKString*;
using WKTypeRef = const void*;
using WKPreferencesRef = void*;

// `WKStringRef WKStringCreateWithUTF8CString(const char*)`: null for a null text.
using WKStringCreateWithUTF8CStringFunction = WKStringRef (*)(const char*);
// `void WKRelease(WKTypeRef)`: releases an object the interface made.
using WKReleaseFunction = void (*)(WKTypeRef);
// `void WKPreferencesSetExperimentalFeatureForKey(WKPreferencesRef, bool, WKStringRef)`:
// the preferences reference is the `WKPreferences` object itself.
using WKPreferencesSetExperimentalFeatureForKeyFunction = void (*)(WKPreferencesRef, bool, WKStringRef);
// NOLINTEND(readability-identifier-naming)

// The names, as the system looks them up.
inline constexpr const char* kWKStringCreateWithUTF8CString = "WKStringCreateWithUTF8CString";
inline constexpr const char* kWKRelease = "WKRelease";
inline constexpr const char* kWKPreferencesSetExperimentalFeatureForKey = "WKPreferencesSetExperimentalFeatureForKey";

// The strings the interface made and has not released yet (tests check
// that every one is released).
int liveInterfaceStrings();

}  // namespace WebKit
