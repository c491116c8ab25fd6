#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Foundation/URL.hpp"
#include "WebKit/WKFrameInfo.hpp"
#include "WebKit/WKNavigationDelegate.hpp"

namespace WebKit {

class WKWebView;
class WKWebViewConfiguration;

// What a page asked of a window it opens (`window.open` features); absent
// values were not given. A plain value.
struct WKWindowFeatures {
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<bool> menuBarVisibility;
  std::optional<bool> statusBarVisibility;
  std::optional<bool> toolbarsVisibility;
  std::optional<bool> allowsResizing;

  bool operator==(const WKWindowFeatures&) const = default;
};

// What a page's file chooser allows.
struct WKOpenPanelParameters {
  bool allowsDirectories = false;
  bool allowsMultipleSelection = false;

  bool operator==(const WKOpenPanelParameters&) const = default;
};

// The media a page asks to capture (the platform's values). Other values
// may arrive from a newer engine; they are kept as they are.
enum class WKMediaCaptureType : std::int64_t { camera = 0, microphone = 1, cameraAndMicrophone = 2 };

// The answer to a capture request (the platform's values).
enum class WKPermissionDecision : std::int64_t { prompt = 0, grant = 1, deny = 2 };

// Answers a page's requests for windows, files and devices. Every callback
// runs on the main thread and calls its handler exactly once; the defaults
// open no window, choose no file and deny capture. The web view holds its
// delegate weakly.
class WKUIDelegate {
 public:
  virtual ~WKUIDelegate();

  // A page opens a window: return a web view made with `configuration`
  // (which carries the opened page), or nothing to refuse it.
  virtual std::shared_ptr<WKWebView> createWebViewWithConfiguration(
      WKWebView& webView, std::shared_ptr<WKWebViewConfiguration> configuration, const WKNavigationAction& action,
      const WKWindowFeatures& features);
  // The page called `window.close()`.
  virtual void webViewDidClose(WKWebView& /*webView*/) {}
  // A page's file input asks for files: nothing means cancelled.
  virtual void runOpenPanelWithParameters(
      WKWebView& webView, const WKOpenPanelParameters& parameters, const WKFrameInfo& frame,
      std::function<void(std::optional<std::vector<Foundation::URL>>)> completionHandler);
  virtual void requestMediaCapturePermissionForOrigin(WKWebView& webView, const WKSecurityOrigin& origin,
                                                      const WKFrameInfo& frame, WKMediaCaptureType type,
                                                      std::function<void(WKPermissionDecision)> decisionHandler);
};

}  // namespace WebKit
