#pragma once

#include <memory>
#include <string>

#include "WebKit/WKWebViewConfiguration.hpp"

namespace tolvane {

// The configuration of one page's web view: the engine's configuration
// and two options of the page's window, both false at creation and copied
// from the controller when the configuration is built. Copies keep them, so
// the web view reads them back from its own copy (the file-drag handling).
// Made shared; main actor only (checked at each entry).
class WebViewConfiguration : public WebKit::WKWebViewConfiguration {
 public:
  WebViewConfiguration();
  std::string className() const override { return "WebViewConfiguration"; }

  // Native file drag and drop into the page.
  bool enableDragAndDrop() const { return enableDragAndDrop_; }
  void setEnableDragAndDrop(bool value) { enableDragAndDrop_ = value; }
  // The engine's own file drop stays on.
  bool allowBrowserFileDrop() const { return allowBrowserFileDrop_; }
  void setAllowBrowserFileDrop(bool value) { allowBrowserFileDrop_ = value; }

 protected:
  std::shared_ptr<WebKit::WKWebViewConfiguration> makeEmpty() const override;
  std::shared_ptr<WebKit::WKWebViewConfiguration> copyWithZone() const override;

 private:
  bool enableDragAndDrop_ = false;
  bool allowBrowserFileDrop_ = false;
};

}  // namespace tolvane
