#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/URL.hpp"

namespace Foundation {

// An application bundle on disk: a folder "X.app" whose "Contents/Info.plist"
// describes it. `Bundle::main()` is the bundle that holds the running
// executable. Only the text values of the information property list are kept
// (the logging header and identity lookups read nothing else). An immutable
// value, safe to share between threads.
class Bundle {
 public:
  // Returns the bundle of the running program (found from /proc/self/exe),
  // looked up once; nothing when the executable does not lie inside a bundle.
  static const std::optional<Bundle>& main();

  // Returns the bundle that holds the executable at `executablePath`: the
  // parent of its nearest ancestor folder "Contents" that holds an
  // "Info.plist" which reads as a dictionary; nothing otherwise.
  static std::optional<Bundle> containingExecutable(std::string_view executablePath);

  // Returns the bundle at `bundlePath` ("…/X.app"), or nothing when its
  // "Contents/Info.plist" is missing or is no dictionary.
  static std::optional<Bundle> at(std::string_view bundlePath);

  // The bundle folder's path, without a trailing "/".
  const std::string& bundlePath() const { return bundlePath_; }
  URL bundleURL() const { return URL::fileURL(bundlePath_, true); }

  // The Info.plist value "CFBundleIdentifier", when it is text.
  std::optional<std::string> bundleIdentifier() const { return stringForInfoDictionaryKey("CFBundleIdentifier"); }

  // The Info.plist value under `key`, when it is text.
  std::optional<std::string> stringForInfoDictionaryKey(std::string_view key) const;

  // The localised value under `key` from "Contents/Resources/<language>.lproj/
  // InfoPlist.strings" (a property list of texts), for the first language
  // that has one: the user's language (from LC_ALL, LC_MESSAGES or LANG),
  // then "en", then "Base".
  std::optional<std::string> localizedStringForInfoDictionaryKey(std::string_view key) const;

 private:
  Bundle() = default;

  std::string bundlePath_;
  std::map<std::string, std::string, std::less<>> info_;
  std::map<std::string, std::string, std::less<>> localizedInfo_;
};

}  // namespace Foundation
