#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"

#include <array>

namespace tolvane::XPC {

namespace {
constexpr std::array<std::string_view, 5> kResponseTimes = {"instant", "quick", "default", "delayed", "extended"};
constexpr std::array<std::string_view, 3> kStatuses = {"succeeded", "cancelled", "failed"};
constexpr std::array<std::string_view, 4> kMethods = {"none", "accessibility", "pasteboard", "keyboard"};
constexpr std::array<std::string_view, 4> kMethodCodeNames = {"None", "Alpha", "Pi", "Kappa"};
constexpr std::array<std::string_view, 4> kMethodDisplayNames = {"None", "Alpha (Accessibility)", "Pi (Pasteboard)",
                                                                 "Kappa (Keyboard)"};
constexpr std::array<std::string_view, 3> kSteps = {"delete", "inject", "moveCursor"};
constexpr std::array<std::string_view, 9> kSources = {
    "skipped",
    "accessibilityNotification",
    "accessibilityAbsoluteSelection",
    "accessibilityPrefixSelection",
    "accessibilitySuffixSelection",
    "accessibilityVerification",
    "pasteboardDataProvider",
    "hidEventTap",
    "failed",
};
// Per source, in the order above; empty for `skipped`.
constexpr std::array<std::string_view, 9> kSourceCodeNames = {"",      "Alpha", "Alpha", "Alpha", "Alpha",
                                                              "Alpha", "Pi",    "Kappa", "Failed"};
constexpr std::array<std::string_view, 9> kSourceCursorDescriptions = {
    "", "Alpha", "Alpha", "Alpha Prefix", "Alpha Suffix", "Alpha", "Pi", "Kappa", "Failed"};
constexpr std::array<std::string_view, 3> kCancelStates = {"none", "cancelledBeforeMutation",
                                                           "cancelRequestedAfterMutation"};
constexpr std::array<std::string_view, 7> kFailureReasons = {
    "accessibilityPermissionRevoked",
    "disabledApplication",
    "missingTarget",
    "pasteboardWriteFailed",
    "mutationFailed",
    "cancelled",
    "unknown",
};

std::optional<std::string_view> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return text;
}
}  // namespace

std::string_view rawValue(SnippetResponseTime value) { return caseName(kResponseTimes, value); }
std::optional<SnippetResponseTime> fromRawValue(Tag<SnippetResponseTime>, std::string_view text) {
  return caseNamed<SnippetResponseTime>(kResponseTimes, text);
}
std::string_view rawValue(InjectSnippet::Status value) { return caseName(kStatuses, value); }
std::optional<InjectSnippet::Status> fromRawValue(Tag<InjectSnippet::Status>, std::string_view text) {
  return caseNamed<InjectSnippet::Status>(kStatuses, text);
}
std::string_view rawValue(InjectSnippet::Method value) { return caseName(kMethods, value); }
std::optional<InjectSnippet::Method> fromRawValue(Tag<InjectSnippet::Method>, std::string_view text) {
  return caseNamed<InjectSnippet::Method>(kMethods, text);
}
std::string_view codeName(InjectSnippet::Method value) { return caseName(kMethodCodeNames, value); }
std::string_view displayName(InjectSnippet::Method value) { return caseName(kMethodDisplayNames, value); }
std::string_view rawValue(InjectSnippet::Step value) { return caseName(kSteps, value); }
std::optional<InjectSnippet::Step> fromRawValue(Tag<InjectSnippet::Step>, std::string_view text) {
  return caseNamed<InjectSnippet::Step>(kSteps, text);
}
std::string_view rawValue(InjectSnippet::CompletionSource value) { return caseName(kSources, value); }
std::optional<InjectSnippet::CompletionSource> fromRawValue(Tag<InjectSnippet::CompletionSource>,
                                                            std::string_view text) {
  return caseNamed<InjectSnippet::CompletionSource>(kSources, text);
}
std::optional<std::string_view> methodCodeName(InjectSnippet::CompletionSource value) {
  return nonEmpty(caseName(kSourceCodeNames, value));
}
std::optional<std::string_view> cursorMethodDescription(InjectSnippet::CompletionSource value) {
  return nonEmpty(caseName(kSourceCursorDescriptions, value));
}
std::string_view rawValue(InjectSnippet::CancelState value) { return caseName(kCancelStates, value); }
std::optional<InjectSnippet::CancelState> fromRawValue(Tag<InjectSnippet::CancelState>, std::string_view text) {
  return caseNamed<InjectSnippet::CancelState>(kCancelStates, text);
}
std::string_view rawValue(InjectSnippet::FailureReason value) { return caseName(kFailureReasons, value); }
std::optional<InjectSnippet::FailureReason> fromRawValue(Tag<InjectSnippet::FailureReason>, std::string_view text) {
  return caseNamed<InjectSnippet::FailureReason>(kFailureReasons, text);
}

std::string InjectSnippet::methodSequenceDescription() const {
  std::string joined;
  for (Step step : {Step::deleteText, Step::inject, Step::moveCursor}) {
    auto found = stepCompletionSources.find(step);
    if (found == stepCompletionSources.end()) continue;
    auto name = methodCodeName(found->second);
    if (!name) continue;
    if (!joined.empty()) joined += ' ';
    joined += *name;
  }
  return joined.empty() ? std::string(codeName(method)) : joined;
}

std::optional<std::string> InjectSnippet::cursorMethodDescription() const {
  auto found = stepCompletionSources.find(Step::moveCursor);
  if (found == stepCompletionSources.end()) return std::nullopt;
  auto description = XPC::cursorMethodDescription(found->second);
  if (!description) return std::nullopt;
  return std::string(*description);
}

}  // namespace tolvane::XPC
