#include "TolvaneDesktopApp/Snippets/SnippetActor+Injector+Content.hpp"

#include <algorithm>

#include "TolvaneKit/Text/String.hpp"

namespace tolvane::SnippetActor::Injection {
namespace {

constexpr std::string_view kMarker = "{cursor}";

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t position = 0;
  while (true) {
    auto found = text.find(from, position);
    if (found == std::string_view::npos) break;
    result.append(text.substr(position, found - position));
    result.append(to);
    position = found + from.size();
  }
  result.append(text.substr(position));
  return result;
}

// The HTML rules: spaces before a marker become "&nbsp;" before it, spaces
// after one "&nbsp;" after it, then every marker goes.
std::string cleanHTML(std::string_view html) {
  std::string before;
  std::size_t position = 0;
  while (true) {
    auto found = html.find(kMarker, position);
    if (found == std::string_view::npos) break;
    auto spaces = found;
    while (spaces > position && html[spaces - 1] == ' ') --spaces;
    before.append(html.substr(position, spaces - position));
    if (spaces < found) before.append("&nbsp;");
    before.append(kMarker);
    position = found + kMarker.size();
  }
  before.append(html.substr(position));
  std::string after;
  position = 0;
  while (true) {
    auto found = before.find(kMarker, position);
    if (found == std::string::npos) break;
    after.append(before, position, found + kMarker.size() - position);
    auto end = found + kMarker.size();
    auto spaces = end;
    while (spaces < before.size() && before[spaces] == ' ') ++spaces;
    if (spaces > end) after.append("&nbsp;");
    position = spaces;
  }
  after.append(before, position);
  return replaceAll(after, kMarker, "");
}

}  // namespace

Content Content::make(std::string plain, std::optional<std::string> html, bool replaceEntireField, bool hasArguments) {
  Content content;
  auto found = plain.find(kMarker);
  if (found != std::string::npos) {
    plain.erase(found, kMarker.size());
    content.cursorIndex = found;
  }
  content.plain = std::move(plain);
  if (html) content.html = cleanHTML(*html);
  content.replaceEntireField = replaceEntireField;
  content.hasArguments = hasArguments;
  return content;
}

std::string escapeHTML(std::string_view text) {
  std::string escaped(text);
  escaped = replaceAll(escaped, "&", "&amp;");
  escaped = replaceAll(escaped, "<", "&lt;");
  escaped = replaceAll(escaped, ">", "&gt;");
  escaped = replaceAll(escaped, "\"", "&quot;");
  return replaceAll(escaped, "'", "&#39;");
}

void Content::append(std::string_view piece, bool placesCursor) {
  if (piece.empty()) return;
  auto end = plain.size();
  plain.append(piece);
  if (html) {
    auto escaped = escapeHTML(piece);
    auto close = html->rfind("</p>");
    if (close == std::string::npos) {
      html->append("<p>").append(escaped).append("</p>");
    } else {
      html->insert(close, escaped);
    }
  }
  if (placesCursor && !cursorIndex) cursorIndex = end;
}

std::int64_t Content::cursorOffset() const {
  if (!cursorIndex || *cursorIndex >= plain.size()) return 0;
  return static_cast<std::int64_t>(characterCount(std::string_view(plain).substr(*cursorIndex)));
}

std::optional<std::string> textTypedAfter(std::string_view match, std::string_view buffer) {
  if (match.empty() || match.size() > buffer.size()) return std::nullopt;
  auto found = buffer.rfind(match);
  if (found == std::string_view::npos) return std::nullopt;
  return std::string(buffer.substr(found + match.size()));
}

ExpansionPlan planExpansion(std::string_view match, const std::optional<std::string>& keptDelimiter,
                            const Content& content, std::string_view buffer) {
  ExpansionPlan plan;
  plan.final = content;
  if (keptDelimiter) plan.final.append(*keptDelimiter, false);
  plan.cursorOffset = plan.final.cursorOffset();
  plan.outcomeContent = plan.final.plain;
  auto typed = textTypedAfter(match, buffer);
  if (typed) {
    plan.final.append(*typed, true);
    plan.cursorOffset += static_cast<std::int64_t>(characterCount(*typed));
  }
  if (!content.replaceEntireField) plan.replacementText = std::string(match) + typed.value_or("");
  return plan;
}

UndoPlan planUndo(std::string_view match, const std::optional<std::string>& keptDelimiter, const Content& content,
                  std::string_view buffer, std::int64_t cursorOffset, bool cursorDidMove, bool inputCancelled) {
  auto typed = textTypedAfter(match, buffer).value_or("");
  auto inserted = content.plain + keptDelimiter.value_or("") + typed;
  auto count = static_cast<std::int64_t>(characterCount(inserted));
  std::int64_t after = cursorDidMove ? cursorOffset : 0;
  std::int64_t deleted = inputCancelled ? 1 : 0;
  return {std::string(match) + typed, std::max<std::int64_t>(count - after - deleted, 0), after};
}

std::optional<std::string> Abort::errorDescription() const {
  return "Snippet expansion is disabled for " + bundleIdentifier_ + ".";
}

std::optional<std::string> InjectionFailure::errorDescription() const {
  if (failureMessage_) return *failureMessage_;
  return "Snippet injection failed: " + reason_;
}

void checkReply(const XPC::Accessibility::Response::InjectSnippet& reply) {
  using Reply = XPC::Accessibility::Response::InjectSnippet;
  switch (reply.status) {
    case Reply::Status::succeeded:
      return;
    case Reply::Status::cancelled:
      throw Foundation::CancellationError();
    case Reply::Status::failed:
      break;
  }
  if (reply.failureReason == Reply::FailureReason::disabledApplication) {
    throw Abort(reply.targetBundleId.value_or("unknown"));
  }
  std::string reason = "unknown";
  if (reply.failureReason) reason = std::string(XPC::rawValue(*reply.failureReason));
  throw InjectionFailure(std::move(reason), reply.failureMessage);
}

}  // namespace tolvane::SnippetActor::Injection
