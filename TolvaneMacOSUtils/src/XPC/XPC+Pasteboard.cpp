#include "TolvaneMacOSUtils/XPC/XPC+Pasteboard.hpp"

#include "TolvaneMacOSUtils/XPC/XPC+Accessibility.hpp"

namespace tolvane::XPC {

namespace {
constexpr std::array<std::string_view, 3> kContentTypes = {"text", "blob", "url"};
}  // namespace

std::string_view rawValue(PasteboardContentType value) { return caseName(kContentTypes, value); }

std::optional<PasteboardContentType> fromRawValue(Tag<PasteboardContentType>, std::string_view text) {
  return caseNamed<PasteboardContentType>(kContentTypes, text);
}

std::shared_ptr<XPCSession::Stream> Pasteboard::makeStream(std::optional<Dispatch::DispatchQueue> targetQueue) const {
  // The name first: a refused one throws before any session exists.
  auto name = serviceName(kPasteboardService).rawValue();
  return XPCSession::Stream::make(XPCSession::Target::xpc(std::move(name)), false, std::move(targetQueue));
}

const Pasteboard& pasteboard() {
  // A function-local static: its one-time initialisation is thread-safe.
  static const Pasteboard shared;
  return shared;
}

}  // namespace tolvane::XPC
