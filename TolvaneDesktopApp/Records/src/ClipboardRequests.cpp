#include "TolvaneDesktopApp/Records/ClipboardRequests.hpp"

#include "Foundation/Bundle.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using Entry = ClipboardAddRequestInput::Entry;
using ContentType = Entry::ContentType;

constexpr RawTextTable<ContentType, 3> kContentTypes{{{
    {ContentType::text, "text"},
    {ContentType::blob, "blob"},
    {ContentType::url, "url"},
}}};

// The first usable name among the display name and the bundle name, each
// from the localised information first: a text that is not empty once
// trimmed of white space; the trimmed text.
std::optional<std::string> bundleDisplayName(const Foundation::Bundle& bundle) {
  for (std::string_view key : {"CFBundleDisplayName", "CFBundleName"}) {
    for (const auto& value :
         {bundle.localizedStringForInfoDictionaryKey(key), bundle.stringForInfoDictionaryKey(key)}) {
      if (!value) continue;
      std::string_view trimmed = trimmingWhitespaces(*value);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  return std::nullopt;
}

// A bundle location's path, not percent-encoded, without a trailing "/".
std::string bundlePath(const Foundation::URL& location) { return std::string(trimmingTrailingSlash(location.path())); }

std::string fileNameWithoutExtension(const Foundation::URL& location) {
  return location.deletingPathExtension().lastPathComponent();
}

// The running application that made the copy: by its process id, else by
// the typing focus, else the frontmost one.
std::optional<AppKit::NSRunningApplication> copyingApplication(std::optional<pid_t> sourceProcessId,
                                                               const AppKit::NSWorkspace& workspace) {
  if (sourceProcessId && *sourceProcessId > 0) {
    if (auto application = workspace.runningApplication(*sourceProcessId)) return application;
  }
  if (auto typingFocus = workspace.typingFocusProcessIdentifier(); typingFocus && *typingFocus > 0) {
    if (auto application = workspace.runningApplication(*typingFocus)) return application;
  }
  return workspace.frontmostApplication();
}

}  // namespace

std::optional<Entry::Source> ClipboardAddRequestInput::sourceApplication(
    std::optional<pid_t> sourceProcessId, const std::optional<std::string>& declaredBundleId,
    const AppKit::NSWorkspace& workspace) {
  auto application = copyingApplication(sourceProcessId, workspace);

  if (declaredBundleId) {
    std::string identifier(trimmingWhitespacesAndNewlines(*declaredBundleId));
    auto location = identifier.empty() ? std::nullopt : workspace.urlForApplication(identifier);
    if (location) {
      std::string path = bundlePath(*location);
      auto bundle = Foundation::Bundle::at(path);
      std::optional<std::string> name = bundle ? bundleDisplayName(*bundle) : std::nullopt;
      if (!name && application) name = application->localizedName;
      std::optional<std::string> bundleId = bundle ? bundle->bundleIdentifier() : std::nullopt;
      return Entry::Source{std::move(path), name ? *name : fileNameWithoutExtension(*location),
                           bundleId ? bundleId : identifier};
    }
  }

  if (!application) return std::nullopt;
  auto location = application->bundleURL;
  if (!location && application->bundleIdentifier)
    location = workspace.urlForApplication(*application->bundleIdentifier);
  if (!location) return std::nullopt;
  std::string path = bundlePath(*location);
  auto bundle = Foundation::Bundle::at(path);
  std::optional<std::string> name = application->localizedName;
  if (!name && bundle) name = bundleDisplayName(*bundle);
  std::optional<std::string> bundleId = application->bundleIdentifier;
  if (!bundleId && bundle) bundleId = bundle->bundleIdentifier();
  return Entry::Source{std::move(path), name ? *name : fileNameWithoutExtension(*location), std::move(bundleId)};
}

ContentType ClipboardAddRequestInput::contentType(std::string_view rawText) {
  auto type = kContentTypes.find(rawText);
  if (!type) Foundation::fatalError("A captured representation has an unknown content type");
  return *type;
}

std::string_view rawValue(ContentType value) { return kContentTypes.text(value); }
std::optional<ContentType> fromRawValue(Tag<ContentType>, std::string_view text) { return kContentTypes.find(text); }

ClipboardAddRequestInput ClipboardAddRequestInput::make(const XPC::Pasteboard::Entry& pasteboardEntry,
                                                        std::optional<std::string> observationId,
                                                        const AppKit::NSWorkspace& workspace) {
  ClipboardAddRequestInput input;
  input.entry.items.reserve(pasteboardEntry.items.size());
  for (const auto& item : pasteboardEntry.items) {
    Entry::Item& copy = input.entry.items.emplace_back();
    copy.representations.reserve(item.representations.size());
    for (const auto& representation : item.representations) {
      copy.representations.push_back(
          {representation.content, contentType(rawValue(representation.contentType)), representation.mimeType});
    }
  }
  input.entry.observationId = std::move(observationId);
  if (pasteboardEntry.source) {
    input.entry.source =
        Entry::Source{pasteboardEntry.source->url, pasteboardEntry.source->name, pasteboardEntry.source->bundleId};
  } else {
    std::optional<pid_t> processId;
    if (pasteboardEntry.sourceProcessId) processId = *pasteboardEntry.sourceProcessId;
    input.entry.source = sourceApplication(processId, pasteboardEntry.explicitSourceBundleId, workspace);
  }
  return input;
}

}  // namespace tolvane
