#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSObject.hpp"
#include "WebKit/WKPreferences.hpp"
#include "WebKit/WKProcessPool.hpp"
#include "WebKit/WKScriptMessageHandler.hpp"
#include "WebKit/WKURLSchemeHandler.hpp"

namespace WebKit {

// The settings a web view is made with: preferences, the user content
// controller, the process pool, the website data store, the custom URL
// scheme handlers, and the private keys ("processDisplayName",
// "processPool", "allowUniversalAccessFromFileURLs", each an entry
// "WKWebViewConfiguration.<key>" of the private-interface registry; a key
// switched off raises "NSUnknownKeyException" when written).
//
// A copy (`copy`, through the overridable `copyWithZone`) shares the
// preferences, the user content controller, the pool, the data store and
// the scheme handlers, and copies the plain settings, as the platform's
// copy does; a subclass makes its own kind in `makeEmpty` and copies its
// fields in `copyWithZone`. Made shared; main thread only.
class WKWebViewConfiguration : public Foundation::NSObject {
 public:
  WKWebViewConfiguration();
  std::string className() const override { return "WKWebViewConfiguration"; }

  std::shared_ptr<WKWebViewConfiguration> copy() const { return copyWithZone(); }

  const std::shared_ptr<WKPreferences>& preferences() const { return preferences_; }
  void setPreferences(std::shared_ptr<WKPreferences> preferences);
  const std::shared_ptr<WKUserContentController>& userContentController() const { return userContentController_; }
  void setUserContentController(std::shared_ptr<WKUserContentController> controller);
  const std::shared_ptr<WKWebsiteDataStore>& websiteDataStore() const { return websiteDataStore_; }
  void setWebsiteDataStore(std::shared_ptr<WKWebsiteDataStore> store);
  // The public pool slot (also what the private key "processPool" writes).
  const std::shared_ptr<WKProcessPool>& processPool() const { return processPool_; }
  void setProcessPool(std::shared_ptr<WKProcessPool> pool);

  // Registers the handler of a custom scheme. A scheme the engine handles
  // itself ("http", "https", "file", "about", "data", "blob", "javascript",
  // "ws", "wss") or one taken already raises "NSInvalidArgumentException".
  void setURLSchemeHandler(std::shared_ptr<WKURLSchemeHandler> handler, std::string scheme);
  std::shared_ptr<WKURLSchemeHandler> urlSchemeHandlerForURLScheme(std::string_view scheme) const;
  const std::map<std::string, std::shared_ptr<WKURLSchemeHandler>, std::less<>>& urlSchemeHandlers() const {
    return schemeHandlers_;
  }

  // --- Private keys ----------------------------------------------------------
  static constexpr Foundation::KeyPath<WKWebViewConfiguration, std::string> _processDisplayName{"_processDisplayName"};
  static constexpr Foundation::KeyPath<WKWebViewConfiguration, std::string> _allowUniversalAccessFromFileURLs{
      "_allowUniversalAccessFromFileURLs"};
  const std::optional<std::string>& processDisplayName() const { return processDisplayName_; }
  bool allowUniversalAccessFromFileURLs() const { return allowUniversalAccessFromFileURLs_; }

  // The engine's own mark of a configuration offered for a window that a
  // page opened; the web view made with it becomes that window.
  const std::optional<std::uint64_t>& openedPageToken() const { return openedPageToken_; }
  void setOpenedPageToken(std::optional<std::uint64_t> token) { openedPageToken_ = token; }

 protected:
  // A new, empty configuration of the receiver's own kind.
  virtual std::shared_ptr<WKWebViewConfiguration> makeEmpty() const;
  // The copy: `makeEmpty`, then the shared objects and plain settings.
  virtual std::shared_ptr<WKWebViewConfiguration> copyWithZone() const;
  const Foundation::KeyValueCodingTable& keyValueCodingTable() const override;

 private:
  std::shared_ptr<WKPreferences> preferences_;
  std::shared_ptr<WKUserContentController> userContentController_;
  std::shared_ptr<WKWebsiteDataStore> websiteDataStore_;
  std::shared_ptr<WKProcessPool> processPool_;
  std::map<std::string, std::shared_ptr<WKURLSchemeHandler>, std::less<>> schemeHandlers_;
  std::optional<std::string> processDisplayName_;
  bool allowUniversalAccessFromFileURLs_ = false;
  std::optional<std::uint64_t> openedPageToken_;
};

}  // namespace WebKit
