#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "Foundation/URLQueryItem.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneLog/Trace.hpp"

namespace tolvane {

// The floating panel that hosts one page for the window kinds that behave
// as panels (the launcher's main window and the notes window derive from
// it). It sets the panel's behaviour once, builds its content (a window
// container around the page's view controller) for every page but main,
// whose window builds its own, and can refuse to become key once.
//
// Made shared (`make`, or a subclass's own maker); its owner keeps it (it
// is never released when closed). Main actor only (checked at each entry).
class WebViewPanel : public AppKit::NSPanel, public NSWindow::WebHost {
 public:
  // The collection behaviour of every panel: transient, ignores cycle, can
  // join all applications (0x40048).
  static constexpr AppKit::NSWindowCollectionBehavior kCollectionBehavior =
      AppKit::NSWindowCollectionBehavior::transient() | AppKit::NSWindowCollectionBehavior::ignoresCycle() |
      AppKit::NSWindowCollectionBehavior::canJoinAllApplications();

  static std::shared_ptr<WebViewPanel> make(FrontendIdentifier id, std::vector<Foundation::URLQueryItem> queryItems,
                                            AppKit::NSWindowStyleMask styleMask,
                                            std::optional<Trace::DistributedMetadata> distributedMetadata,
                                            std::optional<std::string> notesBootJSON);

  FrontendIdentifier id() const override { return id_; }
  // The container's content view controller: readable once that content is
  // in place (right after creation for every page but main).
  std::shared_ptr<WebViewController> webViewController() const override;

  // When set, the next question whether the panel can become key is
  // answered no, and a main-actor task clears it.
  bool preventNextBecomeKey() const { return preventNextBecomeKey_; }
  void setPreventNextBecomeKey(bool value) { preventNextBecomeKey_ = value; }
  bool canBecomeKeyWindow() const override;

 protected:
  WebViewPanel(FrontendIdentifier id, std::vector<Foundation::URLQueryItem> queryItems,
               AppKit::NSWindowStyleMask styleMask, std::optional<Trace::DistributedMetadata> distributedMetadata,
               std::optional<std::string> notesBootJSON);
  // Builds the content for every page but main (called by `make` once the
  // panel is shared).
  void buildContent();

 private:
  const FrontendIdentifier id_;
  // Set from a const question by the panel's own clearing task.
  mutable bool preventNextBecomeKey_ = false;
  std::vector<Foundation::URLQueryItem> queryItems_;
  std::optional<Trace::DistributedMetadata> distributedMetadata_;
  std::optional<std::string> notesBootJSON_;
};

}  // namespace tolvane
