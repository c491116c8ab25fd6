#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSViewController.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/NSWindow+CustomizableCornerRadius.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane::PortalWindows {

// The panel every portal kind derives from: a non-activating floating
// panel that hosts one portal web view in a glass container, starts at
// alpha 0 and is shown and hidden by the animations its page drives. After
// every animate-out that ends it calls "window.onAnimateOutComplete();" in
// its page. Made by `make` (the content is set up once the object exists,
// through the kind's override); its controller keeps it alive while it is
// open. Main actor only.
class PortalWindow : public AppKit::NSPanel, public MacOSUI::NSWindow::CustomizableCornerRadius {
 public:
  // The view controller of the portal's web view: its view is the web view.
  class Controller final : public AppKit::NSViewController {
   public:
    explicit Controller(std::shared_ptr<WebKit::WKWebView> webView) : webView_(std::move(webView)) {}
    std::string className() const override { return "PortalWindow.Controller"; }
    const std::shared_ptr<WebKit::WKWebView>& webView() const { return webView_; }
    void loadView() override { setView(webView_); }

   private:
    std::shared_ptr<WebKit::WKWebView> webView_;
  };

  // The page callback after an animate-out.
  static constexpr const char* kAnimateOutCompleteScript = "window.onAnimateOutComplete();";

  // Makes a window of `Kind` (constructed with `arguments`) and sets up its
  // content with `webView`: alpha 0, not ordered in.
  template <class Kind, class... Arguments>
  static std::shared_ptr<Kind> make(std::shared_ptr<WebKit::WKWebView> webView, Arguments&&... arguments) {
    auto window = std::make_shared<Kind>(std::forward<Arguments>(arguments)...);
    window->setUpContent(std::move(webView));
    return window;
  }

  // The panel settings every portal shares; `parentWebView` is kept weakly
  // and lends its window's appearance.
  PortalWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView);
  ~PortalWindow() override;

  const std::string& id() const { return id_; }
  std::shared_ptr<WebKit::WKWebView> parentWebView() const { return parentWebView_.lock(); }
  // The container made by `setUpContent`; reading it before is fatal.
  const std::shared_ptr<MacOSUI::WindowContainerViewController>& containerViewController() const;
  // The portal's own web view (inside the container's controller).
  std::shared_ptr<WebKit::WKWebView> webView() const;
  bool didOrderOutAfterAnimateOut() const { return didOrderOutAfterAnimateOut_; }

  // --- What the kinds override ------------------------------------------
  // Nothing keeps the system's frame radius and gives the container 0.
  std::optional<Foundation::CGFloat> cornerRadius() const override { return std::nullopt; }
  virtual double animateInDuration() const { return 0; }
  virtual double animateOutDuration() const { return 0; }
  // The glass container with the web view's controller inside; called
  // once, by `make`.
  virtual void setUpContent(std::shared_ptr<WebKit::WKWebView> webView);
  // Sets the content size; the reference view is not used here.
  virtual void resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo);
  virtual void animateIn();
  virtual void animateOut();
  // Cancels a running animate-out (its fade ends at alpha 1).
  virtual void cancelAnimateOut();

  // Never key, unless a kind says otherwise.
  bool canBecomeKeyWindow() const override { return false; }
  // Cancels both animations, then orders out and closes.
  void close() override;

 protected:
  // Stores the container (once; a second time is fatal).
  void setContainerViewController(std::shared_ptr<MacOSUI::WindowContainerViewController> container);
  std::weak_ptr<PortalWindow> weakPortal();

 private:
  static Async<void> fadeIn(std::weak_ptr<PortalWindow> weak, double duration);
  static Async<void> fadeOut(std::weak_ptr<PortalWindow> weak, double duration);
  static Async<void> fadeOutOperation(std::weak_ptr<PortalWindow> weak, double duration);

  std::string id_;
  std::weak_ptr<WebKit::WKWebView> parentWebView_;
  std::shared_ptr<MacOSUI::WindowContainerViewController> containerViewController_;
  std::optional<Task<void>> inAnimationTask_;
  std::optional<Task<void>> outAnimationTask_;
  bool didOrderOutAfterAnimateOut_ = false;
};

}  // namespace tolvane::PortalWindows
