#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/URL.hpp"

namespace Foundation {

// An application bundle on disk: a folder "X.app" whose "Contents/Info.plist"
// describes it. `Bundle::main()` is the bundle that holds the running
// executable. The information property list and its localised strings are
// kept whole, as read (Core Foundation's bundle functions give them as
// property-list values), and their text values ready for look-up. An
// immutable value, safe to share between threads.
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

  // The bytes of "Contents/Info.plist", as read when the bundle was opened.
  const Data& infoPlistData() const { return infoPlist_; }
  // The bytes of the localised "InfoPlist.strings" chosen as above, if any.
  const std::optional<Data>& localizedInfoPlistData() const { return localizedInfoPlist_; }

  // The path of the resource "<name>.<extension>" in "Contents/Resources",
  // when it is a regular file there (not localised resources).
  std::optional<std::string> pathForResource(std::string_view name, std::string_view extension) const;

  // Returns the localisations of `available` to use for the user's
  // `preferences` (language identifiers such as "en-GB", "zh-Hans-CN";
  // "-" and "_" are alike, case is ignored). For the first preference that
  // any localisation matches: the exact match, then the matches of the
  // preference with its last subtags removed one by one ("en_GB", then
  // "en"), then other localisations of the same language in `available`'s
  // order. When no preference matches, English is taken as the preference.
  // Empty when nothing matches either way.
  static std::vector<std::string> preferredLocalizations(const std::vector<std::string>& available,
                                                         const std::vector<std::string>& preferences);

 private:
  Bundle() = default;

  std::string bundlePath_;
  std::map<std::string, std::string, std::less<>> info_;
  std::map<std::string, std::string, std::less<>> localizedInfo_;
  Data infoPlist_;
  std::optional<Data> localizedInfoPlist_;
};

}  // namespace Foundation
