#include "TolvaneDesktopApp/Snippets/SystemSnippet.hpp"

#include <cstdint>
#include <variant>

#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane {
namespace {

using CoreFoundation::PropertyList;

constexpr const char* kReplacementItemsKey = "NSUserDictionaryReplacementItems";

// A stored Boolean, or an integer 0 or 1 (as older writers stored it).
std::optional<bool> booleanOf(const PropertyList& value) {
  if (const auto* flag = value.get<bool>()) return *flag;
  const auto* number = value.get<CoreFoundation::Number>();
  if (number == nullptr) return std::nullopt;
  if (const auto* signedValue = std::get_if<std::int64_t>(&number->value)) {
    if (*signedValue == 0 || *signedValue == 1) return *signedValue == 1;
    return std::nullopt;
  }
  if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value)) {
    if (*unsignedValue == 0 || *unsignedValue == 1) return *unsignedValue == 1;
  }
  return std::nullopt;
}

}  // namespace

std::vector<SystemSnippet> SystemSnippet::readAll() {
  // The global domain's own entries, as stored: Booleans and numbers apart.
  auto global = Foundation::NSUserDefaults::suite(Foundation::NSUserDefaults::kGlobalDomain,
                                                  Foundation::NSUserDefaults::kGlobalDomain);
  if (!global) return read(std::nullopt);
  return read(global->dictionaryRepresentation());
}

std::vector<SystemSnippet> SystemSnippet::read(const std::optional<PropertyList::Dictionary>& domain) {
  const PropertyList* items = nullptr;
  if (domain && !domain->empty()) {
    auto found = domain->find(kReplacementItemsKey);
    if (found != domain->end()) items = &found->second;
  }
  if (items == nullptr)
    throw CommonError(Log::Domains::App{}, "Nothing was received from the global persistent domain");
  const auto* array = items->get<PropertyList::Array>();
  bool allDictionaries = array != nullptr;
  if (array != nullptr) {
    for (const auto& element : *array) allDictionaries = allDictionaries && element.get<PropertyList::Dictionary>();
  }
  if (!allDictionaries) {
    throw CommonError(Log::Domains::App{},
                      "The global persistent domain object couldn't be transformed into a array of snippets");
  }
  std::vector<SystemSnippet> snippets;
  for (const auto& element : *array) {
    const auto& entry = *element.get<PropertyList::Dictionary>();
    auto on = entry.find("on");
    auto replace = entry.find("replace");
    if (on == entry.end() || replace == entry.end()) continue;
    auto enabled = booleanOf(on->second);
    const auto* keyword = replace->second.get<std::string>();
    if (!enabled || keyword == nullptr || keyword->empty()) continue;
    snippets.push_back({*keyword, *enabled});
  }
  return snippets;
}

std::set<std::string> keywordsOf(const std::vector<SystemSnippet>& snippets) {
  std::set<std::string> keywords;
  for (const auto& snippet : snippets) keywords.insert(snippet.keyword);
  return keywords;
}

std::set<std::string> parserKeywords(const std::vector<KeywordSnippet>& snippets,
                                     const std::set<std::string>& systemKeywords,
                                     const SnippetActor::Configuration& configuration) {
  const auto& expansion = configuration.expansion;
  bool supersede =
      expansion.kind == SnippetActor::Configuration::Expansion::Kind::immediately && expansion.supersedesSystemSnippets;
  std::set<std::string> keywords;
  for (const auto& snippet : snippets) {
    if (snippet.keyword.empty()) continue;
    if (!supersede && systemKeywords.contains(snippet.keyword)) continue;
    keywords.insert(snippet.keyword);
  }
  return keywords;
}

}  // namespace tolvane
