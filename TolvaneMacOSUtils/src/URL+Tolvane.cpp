#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "Foundation/SystemFacts.hpp"
#include "TolvaneFoundation/FileManager+Volume.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane::URL {

namespace {

constexpr RawTextTable<File, 3> kFiles{{{
    {File::systemApps, "/Applications"},
    {File::userApps, "~/Applications"},
    {File::hidutil, "/usr/bin/hdiutil"},
}}};

// The maker's hosts: the user manual's own ("manual.tolvane.com") and the
// product website's ("www.tolvane.com") for the rest of its pages.
constexpr RawTextTable<Web, 7> kPages{{{
    {Web::tolvaneManual, "https://manual.tolvane.com"},
    {Web::tolvaneTroubleshooting, "https://www.tolvane.com/troubleshooting"},
    {Web::tolvaneNewsletter, "https://www.tolvane.com/newsletter"},
    {Web::tolvaneX, "https://x.com/tolvane"},
    {Web::tolvaneYoutube, "https://www.youtube.com/@tolvaneapp"},
    {Web::tolvaneSlackCommunity, "https://www.tolvane.com/community"},
    {Web::tolvaneFeaturebase, "https://www.tolvane.com/sso/featurebase"},
}}};

}  // namespace

Foundation::URL tolvaneCachesDirectory() {
  return Foundation::cachesDirectory().appendingPathComponent(ReverseDNS::current().rawValue(), true);
}

bool isAppTranslocated(const Foundation::URL& url) { return FileManager::isTranslocatedPath(url.path()); }

std::optional<bool> isOnReadOnlyVolume(const Foundation::URL& url) { return FileManager::volumeIsReadOnly(url.path()); }

std::string_view rawValue(File file) { return kFiles.text(file); }
std::optional<File> fromRawValue(Tag<File>, std::string_view text) { return kFiles.find(text); }

Foundation::URL url(File file) {
  std::string path(rawValue(file));
  std::error_code error;
  if (path.front() != '/') {
    auto current = std::filesystem::current_path(error);
    if (!error) path = (current / path).string();
  }
  bool isDirectory = std::filesystem::is_directory(path, error);
  return Foundation::URL::fileURL(path, isDirectory);
}

std::string_view rawValue(Web page) { return kPages.text(page); }
std::optional<Web> fromRawValue(Tag<Web>, std::string_view text) { return kPages.find(text); }

Foundation::URL url(Web page) {
  // Every raw value is a valid absolute URL.
  return *Foundation::URL::fromString(rawValue(page));
}

}  // namespace tolvane::URL
