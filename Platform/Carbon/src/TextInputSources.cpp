/*
 * Implements the TIS calls on top of one process-wide InputSourceService kept in an atomic slot.
 * Results travel back as plain identifiers, which the helpers below wrap in opaque references, and
 * a reference passed in is unwrapped to its identifier before the service sees it. Each call loads
 * the slot afresh, so a reference is resolved by whichever service is installed when it is used,
 * not by the one that produced it. A call that reaches an empty slot ends in a fatal error, so
 * installation has to come first.
 */
#include "Carbon/TextInputSources.hpp"

#include <atomic>
#include <utility>

#include "Carbon/IconRef.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace Carbon {

namespace {

// The slot is built on first use and never destroyed, so late callers during process exit still
// find it.
std::atomic<std::shared_ptr<InputSourceService>>& serviceSlot() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<InputSourceService>>> slot;
  return *slot;
}

// Returns an owning pointer, which keeps the service alive until the caller's expression ends even
// if another thread installs a different one meanwhile.
std::shared_ptr<InputSourceService> service() {
  auto installed = serviceSlot().load();
  if (!installed) Foundation::fatalError("No input-source service installed");
  return installed;
}

// No identifier becomes a null reference. Each call allocates a new object, so two references to
// the same source differ as pointers and have to be compared by identifier.
TISInputSourceRef reference(std::optional<std::string> identifier) {
  if (!identifier) return nullptr;
  return std::make_shared<const OpaqueTISInputSource>(OpaqueTISInputSource{std::move(*identifier)});
}

// Keeps the service's order. Each string arrives in reference() as a filled optional, so the list
// holds no null entries.
std::vector<TISInputSourceRef> references(std::vector<std::string> identifiers) {
  std::vector<TISInputSourceRef> sources;
  sources.reserve(identifiers.size());
  for (auto& identifier : identifiers) sources.push_back(reference(std::move(identifier)));
  return sources;
}

// The null check comes before service(), so a null source gives paramErr even when the slot is
// empty.
OSStatus perform(InputSourceAction action, const TISInputSourceRef& source) {
  if (!source) return paramErr;
  return service()->perform(action, source->identifier);
}

}  // namespace

// Storing null empties the slot again.
void installInputSourceService(std::shared_ptr<InputSourceService> installed) {
  serviceSlot().store(std::move(installed));
}

std::vector<TISInputSourceRef> TISCreateInputSourceList(const CoreFoundation::PropertyList::Dictionary* properties,
                                                        bool includeAllInstalled) {
  // Stands in for null properties, so the service always receives a dictionary.
  static const CoreFoundation::PropertyList::Dictionary kNone;
  return references(service()->list(properties ? *properties : kNone, includeAllInstalled));
}

std::vector<TISInputSourceRef> TISCreateASCIICapableInputSourceList() {
  return references(service()->asciiCapableList());
}

TISInputSourceRef TISCopyCurrentKeyboardInputSource() {
  return reference(service()->current(CurrentInputSource::keyboard));
}

TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource() {
  return reference(service()->current(CurrentInputSource::keyboardLayout));
}

TISInputSourceRef TISCopyCurrentASCIICapableKeyboardInputSource() {
  return reference(service()->current(CurrentInputSource::asciiCapableKeyboard));
}

TISInputSourceRef TISCopyCurrentASCIICapableKeyboardLayoutInputSource() {
  return reference(service()->current(CurrentInputSource::asciiCapableKeyboardLayout));
}

TISInputSourceRef TISCopyInputSourceForLanguage(const std::string& language) {
  return reference(service()->forLanguage(language));
}

std::optional<CoreFoundation::PropertyList> TISGetInputSourceProperty(const TISInputSourceRef& source,
                                                                      std::string_view key) {
  if (!source) return std::nullopt;
  return service()->property(source->identifier, key);
}

OSStatus TISSelectInputSource(const TISInputSourceRef& source) { return perform(InputSourceAction::select, source); }

OSStatus TISDeselectInputSource(const TISInputSourceRef& source) {
  return perform(InputSourceAction::deselect, source);
}

OSStatus TISEnableInputSource(const TISInputSourceRef& source) { return perform(InputSourceAction::enable, source); }

OSStatus TISDisableInputSource(const TISInputSourceRef& source) { return perform(InputSourceAction::disable, source); }

// The name is copied into a string of its own because the view may not outlive this call.
std::uint64_t addInputSourceNotificationObserver(std::string_view name, std::function<void()> callback) {
  return service()->addObserver(std::string(name), std::move(callback));
}

// The number goes to the service installed now, so it has meaning only while the service that gave
// it out is still in the slot.
void removeInputSourceNotificationObserver(std::uint64_t observer) { service()->removeObserver(observer); }

std::uint8_t LMGetKbdType() { return service()->keyboardType(); }

}  // namespace Carbon

namespace Carbon {

// Narrows the icon property down to a file path. A null source, a missing property, a value that
// is not a URL and a URL that is not a file URL all give null.
IconRef TISGetInputSourceIconRef(const TISInputSourceRef& source) {
  auto property = TISGetInputSourceProperty(source, kTISPropertyIconRef);
  if (!property) return nullptr;
  const auto* url = property->get<Foundation::URL>();
  if (!url || !url->isFileURL()) return nullptr;
  return std::make_shared<const OpaqueIconRef>(OpaqueIconRef{url->path()});
}

}  // namespace Carbon
