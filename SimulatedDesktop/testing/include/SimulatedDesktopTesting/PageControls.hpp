#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSDraggingInfo.hpp"
#include "SimulatedDesktop/SimulatedPage.hpp"
#include "SimulatedDesktop/SimulatedWebContent.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "WebKit/WKWebView.hpp"

namespace SimulatedDesktop::testing {

// What a stand-in page's `window.ipcRequest` answers for one method: JSON
// text, a thrown error (`Error(message)`), either after a delay on the
// page's clock, or never.
struct PageAnswer {
  std::optional<std::string> json;
  std::optional<std::string> error;
  tolvane::Duration delay{};
  bool never = false;

  static PageAnswer text(std::string json, tolvane::Duration delay = {}) { return {std::move(json), {}, delay, false}; }
  static PageAnswer thrown(std::string message, tolvane::Duration delay = {}) {
    return {{}, std::move(message), delay, false};
  }
  static PageAnswer none() { return {{}, {}, {}, true}; }
};

// When a stand-in page reports initialized and ready (each after the
// previous step, on the page's clock); `never` keeps it starting.
struct PageReadiness {
  tolvane::Duration initializedAfter{};
  tolvane::Duration readyAfter = std::chrono::milliseconds(100);
  bool never = false;
};

// The controls of one page (test thread = main thread). Calls that wait for
// the page run the desktop until the answer came, letting at most `limit`
// of virtual time pass; an answer that did not come is the error "no
// answer".
class PageControls {
 public:
  using Runner = std::function<bool(const std::function<bool()>&, tolvane::Duration)>;
  PageControls(std::shared_ptr<WebKit::WKWebView> view, std::shared_ptr<SimulatedPage> page,
               std::shared_ptr<SimulatedWebContent> content, Runner run);

  // --- The page kit ---------------------------------------------------------------
  // Before or after load; kept for later loads of the page.
  void setAnswer(const std::string& method, const PageAnswer& answer);
  void setReadiness(const PageReadiness& readiness);
  // What `window.ipcNotification` received: {method, data} dictionaries.
  std::vector<WebKit::ScriptValue> receivedNotifications();

  // --- Messages and windows ----------------------------------------------------------
  // The page's own main frame, a subframe of it, a main frame of another
  // origin.
  WebKit::WKFrameInfo mainFrame() const;
  WebKit::WKFrameInfo subframe() const;
  static WebKit::WKFrameInfo foreignOrigin(std::string host = "example.com");
  // Posts `json` to `handler` from `frame`; a handler with reply gives the
  // reply (or the rejection's message).
  PageOutcome postMessage(const std::string& handler, const std::string& json, const WebKit::WKFrameInfo& frame,
                          tolvane::Duration limit = {});
  void openWindow(const std::string& url, const std::string& features = {});
  void clickLink(const std::string& url);
  // The page fetches `url`: {status, body} or the failure's text.
  PageOutcome fetch(const std::string& url, tolvane::Duration limit = {});
  void closeWindow();
  void crash();
  // Drops the page's visibility latch (`SimulatedPage::dropVisibilityLatch`):
  // its document follows its window's showing from now on, as though the
  // engine lost the latch while the window was hidden.
  void dropVisibilityLatch();
  void hang();
  // The page asks for files (`<input type=file>`): the chosen paths, or
  // nothing when the chooser was cancelled or refused.
  std::optional<std::vector<std::string>> chooseFiles(bool allowsMultipleSelection, bool allowsDirectories,
                                                      tolvane::Duration limit = {});
  // The page asks to capture media from `frame`: whether it was granted.
  std::optional<bool> requestMediaCapture(WebKit::WKMediaCaptureType type, const WebKit::WKFrameInfo& frame,
                                          tolvane::Duration limit = {});

  // --- File drags onto the web view ----------------------------------------------------------
  // Drags files (plain paths) over the view: entered then updated; the
  // operation the view answered last.
  AppKit::NSDragOperation dragFilesIn(const std::vector<std::string>& paths);
  // Drops what was dragged in; whether the view took it.
  bool dropFiles();
  // Drags the files out again without dropping.
  void dragFilesOut();

  // --- Scripts ------------------------------------------------------------------------------
  PageOutcome evaluateForTesting(const std::string& js, tolvane::Duration limit = {});
  // This page's script errors so far.
  std::vector<PageScriptError> scriptErrors() const;
  SimulatedPage& page() { return *page_; }

 private:
  PageOutcome await(const std::function<void(SimulatedPage::OutcomeHandler)>& start, tolvane::Duration limit);
  void applyPresets();

  std::shared_ptr<WebKit::WKWebView> view_;
  std::shared_ptr<SimulatedPage> page_;
  std::shared_ptr<SimulatedWebContent> content_;
  Runner run_;
  std::unique_ptr<AppKit::NSDraggingInfo> drag_;
};

}  // namespace SimulatedDesktop::testing
