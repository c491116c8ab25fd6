#pragma once

#include <optional>
#include <string>

#include "TolvaneKit/Coding/Codable.hpp"

// The records of the outgoing "snippets" requests. All are coded in both
// directions; the native side writes the inputs and reads the outputs.
namespace tolvane {

// One keyword snippet, an element of the reply of
// "snippets.getAllKeywordSnippets" (a JSON array of them).
struct KeywordSnippetOutput {
  std::string id;
  // The text whose typing triggers the expansion.
  std::string keyword;
  bool operator==(const KeywordSnippetOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(KeywordSnippetOutput, (), (id, keyword))

// "snippets.expandSnippet": asks the main page to resolve a snippet.
struct SnippetExpandInput {
  std::string snippetId;
  bool operator==(const SnippetExpandInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SnippetExpandInput, (), (snippetId))

// The main page's resolution of a snippet.
struct SnippetExpandOutput {
  // The page cancelled the expansion; nothing is typed.
  bool cancelled = false;
  std::optional<std::string> resolvedText;
  std::optional<std::string> resolvedHtml;
  bool hasArguments = false;
  // The expansion replaces the whole focused text field.
  bool replaceEntireField = false;
  bool operator==(const SnippetExpandOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SnippetExpandOutput, (),
                      (cancelled, resolvedText, resolvedHtml, hasArguments, replaceEntireField))

// "snippets.updateAccessedAt": a snippet was used.
struct SnippetsUpdateAccessedAtRequestInput {
  std::string id;
  bool operator==(const SnippetsUpdateAccessedAtRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SnippetsUpdateAccessedAtRequestInput, (), (id))

// "snippets.updateCopyCount": a snippet's use succeeded.
struct SnippetsUpdateCopyCountRequestInput {
  std::string id;
  bool operator==(const SnippetsUpdateCopyCountRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SnippetsUpdateCopyCountRequestInput, (), (id))

constexpr TypeNameDeclaration codingTypeName(Tag<KeywordSnippetOutput>) {
  return {"TolvaneDesktopApp", "KeywordSnippetOutput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SnippetExpandOutput>) {
  return {"TolvaneDesktopApp", "SnippetExpandOutput"};
}

}  // namespace tolvane
