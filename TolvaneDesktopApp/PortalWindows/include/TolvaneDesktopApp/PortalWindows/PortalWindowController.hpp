#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URLQueryItem.hpp"
#include "TolvaneDesktopApp/PortalWindows/ActionPanelWindow.hpp"
#include "TolvaneDesktopApp/PortalWindows/AlertWindow.hpp"
#include "TolvaneDesktopApp/PortalWindows/AnchoredPortalWindow.hpp"
#include "TolvaneDesktopApp/PortalWindows/DialogWindow.hpp"
#include "TolvaneDesktopApp/PortalWindows/FocusSessionPanelWindow.hpp"
#include "TolvaneDesktopApp/PortalWindows/HUDWindow.hpp"
#include "TolvaneDesktopApp/PortalWindows/PerformanceHUDWindow.hpp"
#include "TolvaneDesktopApp/PortalWindows/Popover.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalWindow.hpp"
#include "TolvaneDesktopApp/WebViewHost/PortalWindowController.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Disposable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "WebKit/WKNavigationDelegate.hpp"
#include "WebKit/WKScriptMessageHandler.hpp"
#include "WebKit/WKUIDelegate.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane::PortalWindows {

// The portal windows of one page web view: it makes the window a page asks
// for with an "about:blank" window-opening call, resolves the portal's
// parent, keeps the window alive while it is open, defines the page-side
// window functions in every main-frame document of the page's
// configuration, routes their messages to the window whose page sent them,
// and is the navigation and UI delegate of every portal web view. Made by
// `make` (the page's web view controller keeps it); the configuration's
// handlers hold it weakly. Main actor only.
class PortalWindowController final : public tolvane::PortalWindowController,
                                     public WebKit::WKUIDelegate,
                                     public WebKit::WKNavigationDelegate,
                                     public WebKit::WKScriptMessageHandler,
                                     public std::enable_shared_from_this<PortalWindowController> {
 public:
  // The page's window functions, in the order of their registration and
  // of their scripts; the text of each is its handler's name.
  enum class ScriptMessageName {
    resizeWindow,
    animateOut,
    cancelAnimateOut,
    makeKey,
    bounce,
    startDrag,
    resetPosition
  };
  static constexpr std::array<ScriptMessageName, 7> kScriptMessageNames{
      ScriptMessageName::resizeWindow, ScriptMessageName::animateOut, ScriptMessageName::cancelAnimateOut,
      ScriptMessageName::makeKey,      ScriptMessageName::bounce,     ScriptMessageName::startDrag,
      ScriptMessageName::resetPosition};
  static std::string_view rawValue(ScriptMessageName name);
  static std::optional<ScriptMessageName> scriptMessageName(std::string_view text);
  // The user script that defines the page function posting to `name`.
  static std::string userScriptSource(ScriptMessageName name);

  // What the windows need from the rest of the application.
  struct Environment {
    // The launcher's screen, for the heads-up displays.
    LauncherScreen launcherScreen;
    // The clock of a dialog's wait for its parent window and of the action
    // panel's waits for its page (continuous).
    std::shared_ptr<const Clock> clock;
  };

  // Registers the handlers and scripts on `parentWebView`'s configuration
  // and follows the closing windows.
  static std::shared_ptr<PortalWindowController> make(const std::shared_ptr<WebKit::WKWebView>& parentWebView,
                                                      Environment environment = {});
  PortalWindowController(const std::shared_ptr<WebKit::WKWebView>& parentWebView, Environment environment);
  ~PortalWindowController() override;

  std::shared_ptr<WebKit::WKWebView> makePortalWindow(WebKit::WKWebView& opener,
                                                      std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                                                      const WebKit::WKNavigationAction& action) override;

  // The open portal windows the controller made.
  const std::set<std::shared_ptr<PortalWindow>>& portalWindows() const { return portalWindows_; }
  // The web view of the portal with `id`: a visible one first, then the
  // highest window number; none when no open portal has it.
  std::shared_ptr<WebKit::WKWebView> portalWebView(const std::string& parentId) const;
  // The web view of the open dialog with `id`, by the same rule.
  static std::shared_ptr<WebKit::WKWebView> dialogWebView(const std::string& parentId);
  // The web view of the popover with `id` (in window-list order): the
  // first shown one whose page's window is visible, else the first.
  static std::shared_ptr<WebKit::WKWebView> popoverWebView(const std::string& parentId);

  // The focus panel's callback when a click outside its popover happened.
  static constexpr const char* kFocusPanelOutsideClickScript = "window.onFocusPanelPopoverPointerDownOutside?.();";

  // --- Script messages ---------------------------------------------------
  void userContentController(WebKit::WKUserContentController& controller,
                             const WebKit::WKScriptMessage& message) override;

  // --- Delegates of the portal web views ----------------------------------
  void decidePolicyForNavigationAction(WebKit::WKWebView& webView, const WebKit::WKNavigationAction& action,
                                       std::function<void(WebKit::WKNavigationActionPolicy)> decisionHandler) override;
  void didFailNavigation(WebKit::WKWebView& webView, const WebKit::WKNavigation* navigation,
                         const Foundation::NSError& error) override;
  void webViewWebContentProcessDidTerminate(WebKit::WKWebView& webView) override;
  void webViewDidClose(WebKit::WKWebView& webView) override;

 private:
  void registerScripts();
  std::shared_ptr<WebKit::WKWebView> makeWebView(std::shared_ptr<WebKit::WKWebViewConfiguration> configuration);
  // Counts the alerts open for the new one's index; kept, not shown.
  std::shared_ptr<WebKit::WKWebView> makeAlertWindow(std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                                                     const std::string& id,
                                                     const std::shared_ptr<WebKit::WKWebView>& parent);
  // A tooltip, or with `infoCard` an info card; none without a configuration.
  std::shared_ptr<WebKit::WKWebView> makeAnchoredWindow(bool infoCard,
                                                        const std::vector<Foundation::URLQueryItem>& items,
                                                        std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                                                        const std::string& id,
                                                        const std::shared_ptr<WebKit::WKWebView>& parent);
  // A child above the parent's window (when it has one), ordered front, kept.
  void attachToParent(const std::shared_ptr<PortalWindow>& window, const std::shared_ptr<WebKit::WKWebView>& parent);
  std::shared_ptr<WebKit::WKWebView> makeHUDWindow(const std::vector<Foundation::URLQueryItem>& items,
                                                   std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                                                   const std::string& id,
                                                   const std::shared_ptr<WebKit::WKWebView>& parent);
  // An action panel; none without a configuration.
  std::shared_ptr<WebKit::WKWebView> makeActionPanelWindow(
      const std::vector<Foundation::URLQueryItem>& items, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
      const std::string& id, const std::shared_ptr<WebKit::WKWebView>& parent);
  std::shared_ptr<WebKit::WKWebView> makeDictationHUDWindow(
      std::shared_ptr<WebKit::WKWebViewConfiguration> configuration, const std::string& id,
      const std::shared_ptr<WebKit::WKWebView>& parent);
  std::shared_ptr<WebKit::WKWebView> makeDialogWindow(std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                                                      const std::string& id,
                                                      const std::shared_ptr<WebKit::WKWebView>& parent);
  std::shared_ptr<WebKit::WKWebView> makeFocusSessionPanelWindow(
      std::shared_ptr<WebKit::WKWebViewConfiguration> configuration, const std::string& id,
      const std::shared_ptr<WebKit::WKWebView>& parent);
  std::shared_ptr<WebKit::WKWebView> makePerformanceHUDWindow(
      std::shared_ptr<WebKit::WKWebViewConfiguration> configuration, const std::string& id,
      const std::shared_ptr<WebKit::WKWebView>& parent);
  // A popover against the opener's rectangle (`sender` is the parent web
  // view), transparent until its page has drawn.
  std::shared_ptr<WebKit::WKWebView> makePopoverWindow(const std::string& id,
                                                       const std::shared_ptr<WebKit::WKWebView>& sender,
                                                       std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                                                       const std::vector<Foundation::URLQueryItem>& items);
  // Tells the focus panel that the popover's positioning view, else the
  // sender, lies in that a click outside the popover happened.
  static Async<void> notifyFocusPanelOfOutsideClick(std::weak_ptr<Popover> popover,
                                                    std::weak_ptr<WebKit::WKWebView> sender);
  void popoverDidReceiveMessage(Popover& popover, const WebKit::WKScriptMessage& message);
  // Shows the popover once its page presented an update (at most 0.15 s
  // later), then tells the page its side.
  static Async<void> revealPopover(std::weak_ptr<WebKit::WKWebView> webView, std::weak_ptr<Popover> popover);
  void dialogDidReceiveMessage(DialogWindow& dialog, const WebKit::WKScriptMessage& message);
  // Waits up to 500 ms for the parent window to show, then presents the
  // dialog as its sheet until the sheet ends; else closes the dialog.
  static Async<void> presentDialog(std::weak_ptr<AppKit::NSWindow> parent, std::weak_ptr<DialogWindow> dialog,
                                   std::shared_ptr<const Clock> clock);
  // The heads-up displays' settings; ordered front and kept.
  void showHUD(const std::shared_ptr<PortalWindow>& window, bool takesMouse);
  void portalWindowDidReceiveMessage(PortalWindow& window, ScriptMessageName name,
                                     const WebKit::WKScriptMessage& message);
  void portalWindowWillClose(const std::shared_ptr<void>& object);

  std::set<std::shared_ptr<PortalWindow>> portalWindows_;
  // The open dialogs: the window list does not keep its windows.
  std::set<std::shared_ptr<DialogWindow>> dialogs_;
  std::weak_ptr<WebKit::WKWebView> parentWebView_;
  Environment environment_;
  std::shared_ptr<Disposable> windowWillCloseObserver_;
};

}  // namespace tolvane::PortalWindows
