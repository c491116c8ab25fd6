/*
 * Holds the settings a web view is made from and offers part of them a second time through
 * key-value coding. The plain setters and the coding table write the same fields, so a process
 * pool set one way is read back the other. Keys that name private settings pass through
 * requirePrivateKey on each access, which ties them to the entries declared by privateApi().
 * Copies share the objects a configuration points to but keep their own table of scheme handlers.
 */
#include "WebKit/WKWebViewConfiguration.hpp"

#include <array>
#include <string>
#include <utility>

#include "Foundation/NSException.hpp"
#include "Foundation/NoDestructor.hpp"
#include "WebKitPrivateApi.hpp"

namespace WebKit {

namespace {

// Schemes the engine serves itself; a handler cannot take them.
constexpr std::array<std::string_view, 9> kEngineSchemes = {"http", "https",      "file", "about", "data",
                                                            "blob", "javascript", "ws",   "wss"};

// Turns a loosely typed value into V or raises NSInvalidArgumentException naming the key. The
// raise has to leave the function, because the return dereferences the result without another
// check. Callers assign what comes back, so a value of the wrong type leaves the field as it was.
template <class V>
V requireValue(const std::any& value, std::string_view key) {
  auto converted = Foundation::castValue<V>(value);
  if (!converted) {
    Foundation::NSException::raise("NSInvalidArgumentException", "Invalid value for the key " + std::string(key));
  }
  // The explicit move is needed because *converted is not a plain local name; without it a string
  // would be copied on the way out.
  return std::move(*converted);
}

}  // namespace

// A new configuration gets its own preferences and content controller but takes the default data
// store. The process pool starts without a value from here. Calling privateApi() for its side
// effect declares the engine classes and entries before this object is used.
WKWebViewConfiguration::WKWebViewConfiguration()
    : preferences_(std::make_shared<WKPreferences>()),
      userContentController_(std::make_shared<WKUserContentController>()),
      websiteDataStore_(WKWebsiteDataStore::defaultDataStore()) {
  privateApi();
}

// Null is ignored rather than stored, so this setter cannot leave the configuration without
// preferences. The next two setters keep the same rule for their objects.
void WKWebViewConfiguration::setPreferences(std::shared_ptr<WKPreferences> preferences) {
  if (preferences) preferences_ = std::move(preferences);
}

void WKWebViewConfiguration::setUserContentController(std::shared_ptr<WKUserContentController> controller) {
  if (controller) userContentController_ = std::move(controller);
}

void WKWebViewConfiguration::setWebsiteDataStore(std::shared_ptr<WKWebsiteDataStore> store) {
  if (store) websiteDataStore_ = std::move(store);
}

// Unlike the setters above, null is accepted here and clears the pool; the processPool key then
// reads as an empty value.
void WKWebViewConfiguration::setProcessPool(std::shared_ptr<WKProcessPool> pool) { processPool_ = std::move(pool); }

// Registers one handler for one scheme and raises instead of replacing. Schemes are compared
// exactly as given: "https" is refused by the first loop, "app" is accepted once, and a second
// "app" is refused by the lookup below.
void WKWebViewConfiguration::setURLSchemeHandler(std::shared_ptr<WKURLSchemeHandler> handler, std::string scheme) {
  for (auto engine : kEngineSchemes) {
    if (scheme == engine) {
      Foundation::NSException::raise("NSInvalidArgumentException",
                                     "'" + scheme + "' is a URL scheme that WKWebView handles natively");
    }
  }
  if (schemeHandlers_.contains(scheme)) {
    Foundation::NSException::raise("NSInvalidArgumentException",
                                   "URL scheme '" + scheme + "' already has a registered URL scheme handler");
  }
  // The scheme is moved only after both checks, since their messages still read it.
  schemeHandlers_.emplace(std::move(scheme), std::move(handler));
}

// Answers null for a scheme that was not registered, and the lookup takes the view directly
// without building a string.
std::shared_ptr<WKURLSchemeHandler> WKWebViewConfiguration::urlSchemeHandlerForURLScheme(
    std::string_view scheme) const {
  auto found = schemeHandlers_.find(scheme);
  return found == schemeHandlers_.end() ? nullptr : found->second;
}

std::shared_ptr<WKWebViewConfiguration> WKWebViewConfiguration::makeEmpty() const {
  return std::make_shared<WKWebViewConfiguration>();
}

// Fills a fresh configuration field by field, replacing the defaults its constructor made. A new
// field has to be added here too, or copies silently fall back to its default.
std::shared_ptr<WKWebViewConfiguration> WKWebViewConfiguration::copyWithZone() const {
  auto made = makeEmpty();
  // Only the pointer is copied, so a later change to these preferences shows in both
  // configurations, while setPreferences on one leaves the other alone.
  made->preferences_ = preferences_;
  made->userContentController_ = userContentController_;
  made->websiteDataStore_ = websiteDataStore_;
  made->processPool_ = processPool_;
  // The table is copied by value: a scheme registered on the copy later stays unknown to the
  // original, though handlers already present are shared.
  made->schemeHandlers_ = schemeHandlers_;
  made->processDisplayName_ = processDisplayName_;
  made->allowUniversalAccessFromFileURLs_ = allowUniversalAccessFromFileURLs_;
  made->openedPageToken_ = openedPageToken_;
  return made;
}

// Maps key names to getter and setter pairs. The functions capture nothing and receive the object
// as an argument, so one table serves all instances; the casts to Self rely on that object being a
// WKWebViewConfiguration. The two underscored keys have no setter and answer with the plain key's
// name, not its value.
const Foundation::KeyValueCodingTable& WKWebViewConfiguration::keyValueCodingTable() const {
  using Property = Foundation::KeyValueCodingTable::Property;
  using Self = WKWebViewConfiguration;
  // Built once, never destroyed, so that no exit-time destructor races a
  // late reader.
  static const Foundation::NoDestructor<Foundation::KeyValueCodingTable> table({
      {"processDisplayName", Property{[](const Foundation::NSObject& object) {
                                        requirePrivateKey("WKWebViewConfiguration", "processDisplayName");
                                        const auto& name = static_cast<const Self&>(object).processDisplayName_;
                                        // A name that was never set reads as an empty value, which
                                        // a caller can tell apart from an empty string.
                                        return name ? std::any(*name) : std::any();
                                      },
                                      [](Foundation::NSObject& object, const std::any& value) {
                                        // Checked before the change is announced, so a refused key
                                        // sends observers nothing.
                                        requirePrivateKey("WKWebViewConfiguration", "processDisplayName");
                                        auto& self = static_cast<Self&>(object);
                                        self.willChangeValueForKey("processDisplayName");
                                        self.processDisplayName_ =
                                            requireValue<std::string>(value, "processDisplayName");
                                        self.didChangeValueForKey("processDisplayName");
                                      }}},
      {"processPool", Property{[](const Foundation::NSObject& object) {
                                 requirePrivateKey("WKWebViewConfiguration", "processPool");
                                 const auto& pool = static_cast<const Self&>(object).processPool_;
                                 return pool ? std::any(pool) : std::any();
                               },
                               [](Foundation::NSObject& object, const std::any& value) {
                                 requirePrivateKey("WKWebViewConfiguration", "processPool");
                                 auto& self = static_cast<Self&>(object);
                                 // The two calls bracket the assignment so that observers can see
                                 // the value before and after it.
                                 self.willChangeValueForKey("processPool");
                                 self.processPool_ = requireValue<std::shared_ptr<WKProcessPool>>(value, "processPool");
                                 self.didChangeValueForKey("processPool");
                               }}},
      {"allowUniversalAccessFromFileURLs",
       Property{[](const Foundation::NSObject& object) {
                  requirePrivateKey("WKWebViewConfiguration", "allowUniversalAccessFromFileURLs");
                  // A plain bool has no unset state, so this getter has no empty case.
                  return std::any(static_cast<const Self&>(object).allowUniversalAccessFromFileURLs_);
                },
                [](Foundation::NSObject& object, const std::any& value) {
                  requirePrivateKey("WKWebViewConfiguration", "allowUniversalAccessFromFileURLs");
                  auto& self = static_cast<Self&>(object);
                  self.willChangeValueForKey("allowUniversalAccessFromFileURLs");
                  self.allowUniversalAccessFromFileURLs_ =
                      requireValue<bool>(value, "allowUniversalAccessFromFileURLs");
                  self.didChangeValueForKey("allowUniversalAccessFromFileURLs");
                }}},
      {"_processDisplayName",
       Property{[](const Foundation::NSObject&) { return std::any(std::string("processDisplayName")); }, nullptr}},
      {"_allowUniversalAccessFromFileURLs",
       Property{[](const Foundation::NSObject&) { return std::any(std::string("allowUniversalAccessFromFileURLs")); },
                nullptr}},
  });
  return *table;
}

}  // namespace WebKit
