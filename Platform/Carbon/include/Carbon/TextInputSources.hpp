#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Carbon/InputSourceService.hpp"
#include "Carbon/MacTypes.hpp"
#include "Carbon/TISConstants.hpp"
#include "CoreFoundation/PropertyList.hpp"

namespace Carbon {

// One input source: its identifier. Its properties are read from the
// service at each call, so a reference sees the source as it is now.
struct OpaqueTISInputSource {
  std::string identifier;
};
using TISInputSourceRef = std::shared_ptr<const OpaqueTISInputSource>;

// Lists the sources that have every given property (nothing: all);
// `includeAllInstalled` adds the installed sources that are not enabled.
std::vector<TISInputSourceRef> TISCreateInputSourceList(const CoreFoundation::PropertyList::Dictionary* properties,
                                                        bool includeAllInstalled);
std::vector<TISInputSourceRef> TISCreateASCIICapableInputSourceList();

// The current sources; nothing when the service has none.
TISInputSourceRef TISCopyCurrentKeyboardInputSource();
TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource();
TISInputSourceRef TISCopyCurrentASCIICapableKeyboardInputSource();
TISInputSourceRef TISCopyCurrentASCIICapableKeyboardLayoutInputSource();
TISInputSourceRef TISCopyInputSourceForLanguage(const std::string& language);

// A property of the source (a key of `TISConstants.hpp`); nothing when it
// has none.
std::optional<CoreFoundation::PropertyList> TISGetInputSourceProperty(const TISInputSourceRef& source,
                                                                      std::string_view key);

OSStatus TISSelectInputSource(const TISInputSourceRef& source);
OSStatus TISDeselectInputSource(const TISInputSourceRef& source);
OSStatus TISEnableInputSource(const TISInputSourceRef& source);
OSStatus TISDisableInputSource(const TISInputSourceRef& source);

// The distributed notification centre as far as the two `kTISNotify…`
// names go: `callback` runs on the main actor once per notification.
// Returns the registration's number; removing it stops the calls.
std::uint64_t addInputSourceNotificationObserver(std::string_view name, std::function<void()> callback);
void removeInputSourceNotificationObserver(std::uint64_t observer);

// The physical keyboard type of the keyboard in use (8 bits).
std::uint8_t LMGetKbdType();

}  // namespace Carbon
