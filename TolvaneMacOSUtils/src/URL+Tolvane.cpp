#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"

namespace tolvane::URL {

namespace {

constexpr std::array<std::pair<File, std::string_view>, 3> kFiles{{
    {File::systemApps, "/Applications"},
    {File::userApps, "~/Applications"},
    {File::hidutil, "/usr/bin/hdiutil"},
}};

// The maker's hosts: the user manual's own ("manual.tolvane.com") and the
// product website's ("www.tolvane.com") for the rest of its pages.
constexpr std::array<std::pair<Web, std::string_view>, 7> kPages{{
    {Web::tolvaneManual, "https://manual.tolvane.com"},
    {Web::tolvaneTroubleshooting, "https://www.tolvane.com/troubleshooting"},
    {Web::tolvaneNewsletter, "https://www.tolvane.com/newsletter"},
    {Web::tolvaneX, "https://x.com/tolvane"},
    {Web::tolvaneYoutube, "https://www.youtube.com/@tolvaneapp"},
    {Web::tolvaneSlackCommunity, "https://www.tolvane.com/community"},
    {Web::tolvaneFeaturebase, "https://www.tolvane.com/sso/featurebase"},
}};

template <class E, std::size_t N>
std::string_view textOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [entry, text] : table) {
    if (entry == value) return text;
  }
  Foundation::fatalError("Unknown case");
}

template <class E, std::size_t N>
std::optional<E> caseOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
  for (const auto& [entry, raw] : table) {
    if (raw == text) return entry;
  }
  return std::nullopt;
}

}  // namespace

Foundation::URL tolvaneCachesDirectory() {
  return Foundation::cachesDirectory().appendingPathComponent(ReverseDNS::current().rawValue(), true);
}

std::string_view rawValue(File file) { return textOf(kFiles, file); }
std::optional<File> fromRawValue(Tag<File>, std::string_view text) { return caseOf(kFiles, text); }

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

std::string_view rawValue(Web page) { return textOf(kPages, page); }
std::optional<Web> fromRawValue(Tag<Web>, std::string_view text) { return caseOf(kPages, text); }

Foundation::URL url(Web page) {
  // Every raw value is a valid absolute URL.
  return *Foundation::URL::fromString(rawValue(page));
}

}  // namespace tolvane::URL
