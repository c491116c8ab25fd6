#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"

namespace tolvane::SnippetActor::Injection {

// The text an expansion inserts: the plain text without its cursor marker,
// its optional HTML form, and where the marker stood. A plain value.
struct Content {
  std::string plain;
  std::optional<std::string> html;
  bool replaceEntireField = false;
  // A byte offset into `plain`, at a character boundary; nothing without a
  // marker.
  std::optional<std::size_t> cursorIndex;
  bool hasArguments = false;
  bool operator==(const Content&) const = default;

  // Applies the cursor marker rules: the first "{cursor}" of the plain text
  // is removed and gives `cursorIndex` (a second stays); in the HTML, the
  // spaces before or after a marker become one "&nbsp;" on that side and
  // every marker is removed.
  static Content make(std::string plain, std::optional<std::string> html, bool replaceEntireField, bool hasArguments);

  // Appends `piece` to the plain text and, escaped, before the HTML's last
  // "</p>" (or as a new paragraph). With `placesCursor` and no cursor yet,
  // the cursor goes just before the piece. Nothing for an empty piece.
  void append(std::string_view piece, bool placesCursor);

  // The number of characters from the cursor to the end of the plain text;
  // 0 without a cursor.
  std::int64_t cursorOffset() const;
};

// Escapes "&", "<", ">", the double quote and the apostrophe, in that order.
std::string escapeHTML(std::string_view text);

// What the user typed after the match: the part of `buffer` after the last
// occurrence of `match` (empty when it ends the buffer); nothing when the
// buffer does not hold it.
std::optional<std::string> textTypedAfter(std::string_view match, std::string_view buffer);

// The payload parts of an expansion, worked out from what was matched.
struct ExpansionPlan {
  // The content with the kept delimiter and the typed text appended.
  Content final;
  std::int64_t cursorOffset = 0;
  std::string replacementText;
  // The snippet's plain text followed by the kept delimiter.
  std::string outcomeContent;
};
ExpansionPlan planExpansion(std::string_view match, const std::optional<std::string>& keptDelimiter,
                            const Content& content, std::string_view buffer);

// The payload parts of an undo.
struct UndoPlan {
  std::string plainText;
  std::int64_t prefixLength = 0;
  std::int64_t suffixLength = 0;
};
UndoPlan planUndo(std::string_view match, const std::optional<std::string>& keptDelimiter, const Content& content,
                  std::string_view buffer, std::int64_t cursorOffset, bool cursorDidMove, bool inputCancelled);

// Expansion is switched off in the target application.
class Abort final : public Foundation::ErrorBase<Abort> {
 public:
  explicit Abort(std::string bundleIdentifier) : bundleIdentifier_(std::move(bundleIdentifier)) {}
  const std::string& bundleIdentifier() const { return bundleIdentifier_; }
  std::string typeName() const override { return "TolvaneDesktopApp.SnippetActor.Injector.Request.Abort"; }
  // "Snippet expansion is disabled for <identifier>."
  std::optional<std::string> errorDescription() const override;

 private:
  std::string bundleIdentifier_;
};

// The helper reported a failure.
class InjectionFailure final : public Foundation::ErrorBase<InjectionFailure> {
 public:
  InjectionFailure(std::string reason, std::optional<std::string> failureMessage)
      : reason_(std::move(reason)), failureMessage_(std::move(failureMessage)) {}
  const std::string& reason() const { return reason_; }
  std::string typeName() const override { return "TolvaneDesktopApp.SnippetActor.Injector.Request.InjectionFailure"; }
  // The failure message, else "Snippet injection failed: <reason>".
  std::optional<std::string> errorDescription() const override;

 private:
  std::string reason_;
  std::optional<std::string> failureMessage_;
};

// Throws what a reply that did not succeed means: a cancellation, `Abort`
// (the reply's bundle identifier or "unknown") for a disabled application,
// `InjectionFailure` otherwise. Returns for a success.
void checkReply(const XPC::Accessibility::Response::InjectSnippet& reply);

}  // namespace tolvane::SnippetActor::Injection
