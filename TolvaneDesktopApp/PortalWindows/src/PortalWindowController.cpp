/*
 * Turns a web page's requests for new windows into native panels, sheets and popovers, and lets
 * the pages inside them steer those windows through script messages. makePortalWindow reads the
 * kind from the request's URL and hands over to a builder, which returns the web view to load.
 * Messages then reach userContentController, which finds the target by the window that holds the
 * sending view. Popovers stay transparent, and dialogs unattached, until their page has sent a
 * size. portalWindows_ and dialogs_ hold portal and dialog windows until the will-close
 * notification removes them. Controllers come from make, because registration needs an existing
 * shared owner.
 */
#include "TolvaneDesktopApp/PortalWindows/PortalWindowController.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <boost/url/parse.hpp>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSShadow.hpp"
#include "AppKit/NSTrackingArea.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "PortalWindow+Chrome.hpp"
#include "PortalWindow+Script.hpp"
#include "PortalWindows+Log.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalQueryItems.hpp"
#include "TolvaneFoundation/NSObject+KVO.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSColor+Dynamic.hpp"
#include "TolvaneMacOSUI/NSWindow+SharesParentFirstResponder.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"
#include "WebKit/WKUserScript.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"

namespace tolvane::PortalWindows {

namespace {

using Name = PortalWindowController::ScriptMessageName;

// Can join all spaces (1), transient (8), ignores cycle (64).
constexpr AppKit::NSWindowCollectionBehavior kHUDCollectionBehavior{73};
// The HUD's, with full-screen auxiliary (256) and can join all
// applications (262144).
constexpr AppKit::NSWindowCollectionBehavior kFocusPanelCollectionBehavior{262473};
// Mouse entered and exited (1), active always (128), in the visible rect (512).
constexpr AppKit::NSTrackingAreaOptions kFocusPanelTrackingOptions{641};

// Forwards every message to its delegate while it lives, so the user
// content controller never holds the portal controller.
class WeakScriptMessageHandler final : public WebKit::WKScriptMessageHandler {
 public:
  explicit WeakScriptMessageHandler(std::weak_ptr<WebKit::WKScriptMessageHandler> delegate)
      : delegate_(std::move(delegate)) {}
  void userContentController(WebKit::WKUserContentController& controller,
                             const WebKit::WKScriptMessage& message) override {
    // The lock keeps the delegate alive for the length of the call. A message that arrives after
    // the delegate is gone is dropped without an error.
    if (auto delegate = delegate_.lock()) delegate->userContentController(controller, message);
  }

 private:
  std::weak_ptr<WebKit::WKScriptMessageHandler> delegate_;
};

// The URL's query items as the URL components give them: percent-decoded,
// a "+" kept as it is; none when the URL does not parse.
std::optional<std::vector<Foundation::URLQueryItem>> portalQueryItems(const Foundation::URL& url) {
  // For "?id=a%20b&flag&note=" the result is id with "a b", flag with no value and note with an
  // empty text. Order and duplicates are kept, so the reader of the list decides which duplicate
  // counts.
  auto parsed = boost::urls::parse_uri_reference(url.absoluteString());
  if (!parsed || !parsed->has_query()) return std::nullopt;
  std::vector<Foundation::URLQueryItem> items;
  for (auto param : parsed->params(boost::urls::encoding_opts(false, false, false))) {
    Foundation::URLQueryItem item{param.key, std::nullopt};
    if (param.has_value) item.value = param.value;
    items.push_back(std::move(item));
  }
  return items;
}

// A body value as a real number: a number that is finite; a text, a
// Boolean or anything else is none.
std::optional<double> portalRealNumber(const WebKit::ScriptValue& value) {
  const auto* number = value.get<CoreFoundation::Number>();
  if (!number) return std::nullopt;
  double real = std::visit([](auto held) { return static_cast<double>(held); }, number->value);
  // The check follows the conversion to double, so NaN and infinity are caught here and cannot get
  // into a window's size or a drag's start point.
  if (!std::isfinite(real)) return std::nullopt;
  return real;
}

// The two named real numbers of a dictionary body.
std::optional<std::pair<double, double>> portalNumberPair(const WebKit::ScriptValue& body, const char* first,
                                                          const char* second) {
  const auto* dictionary = body.get<WebKit::ScriptValue::Dictionary>();
  if (!dictionary) return std::nullopt;
  auto a = dictionary->find(first);
  auto b = dictionary->find(second);
  // Both numbers or none: {width: 320} alone gives nothing, and so does {width: 320, height:
  // "200"}, because a text is not parsed as a number. Further keys in the body are ignored.
  if (a == dictionary->end() || b == dictionary->end()) return std::nullopt;
  auto x = portalRealNumber(a->second);
  auto y = portalRealNumber(b->second);
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

// Closing the window itself makes AppKit post the will-close notification, through which
// portalWindowWillClose lets go of it. A view that is in no window is left alone.
void closeWindowOf(WebKit::WKWebView& webView) {
  if (auto window = webView.window()) window->close();
}

// The popover's window and positioning view through its private keys;
// none when a key cannot be read.
std::shared_ptr<AppKit::NSWindow> popoverWindowFor(const Popover& popover) {
  // The read can throw, so any exception becomes null and callers must test for it. Without the
  // window a popover is not made transparent first; it still works, but shows before its page has
  // drawn.
  try {
    return safeValue<std::shared_ptr<AppKit::NSWindow>>(popover, "_popoverWindow");
  } catch (...) {
    return nullptr;
  }
}

// Tells which view the popover is attached to, so that notifyFocusPanelOfOutsideClick can find the
// focus panel without relying on the view that asked for the popover.
std::shared_ptr<AppKit::NSView> popoverPositioningView(const Popover& popover) {
  try {
    return safeValue<std::shared_ptr<AppKit::NSView>>(popover, "_positioningView");
  } catch (...) {
    return nullptr;
  }
}

// The popover whose page is in `window`, while it lives.
std::shared_ptr<Popover> popoverShownIn(const std::shared_ptr<AppKit::NSWindow>& window) {
  // AppKit creates a popover's window itself, so its content view controller, not its class, marks
  // it. No window, another kind of controller and a released popover all give null.
  auto controller = window ? std::dynamic_pointer_cast<Popover::Controller>(window->contentViewController()) : nullptr;
  return controller ? controller->popover() : nullptr;
}

}  // namespace

// These texts tie three places together: registerScripts registers handlers under them,
// userScriptSource builds the posting code from them, and scriptMessageName maps them back. A new
// message needs its text here and an entry in kScriptMessageNames, or no handler is registered for
// it.
std::string_view PortalWindowController::rawValue(ScriptMessageName name) {
  switch (name) {
    case Name::resizeWindow:
      return "resizeWindow";
    case Name::animateOut:
      return "animateOut";
    case Name::cancelAnimateOut:
      return "cancelAnimateOut";
    case Name::makeKey:
      return "makeKey";
    case Name::bounce:
      return "bounce";
    case Name::startDrag:
      return "startDrag";
    case Name::resetPosition:
      return "resetPosition";
  }
  return {};
}

std::optional<PortalWindowController::ScriptMessageName> PortalWindowController::scriptMessageName(
    std::string_view text) {
  // Walks the same list that registerScripts uses and compares with rawValue, so there is no
  // second table to keep in step. The match is exact: "makeKey" is found, "makekey" is not.
  for (auto name : kScriptMessageNames) {
    if (rawValue(name) == text) return name;
  }
  return std::nullopt;
}

std::string PortalWindowController::userScriptSource(ScriptMessageName name) {
  const std::string handler(rawValue(name));
  const std::string post = "window.webkit.messageHandlers." + handler;
  switch (name) {
    case Name::resizeWindow:
      // The one function not named after its handler: it replaces the browser's own
      // window.resizeTo. A call of window.resizeTo(320, 200) posts {width: 320, height: 200} to
      // resizeWindow, and the receiving side reads exactly those two keys through
      // portalNumberPair.
      return "window.resizeTo = function(width, height) {\n  " + post +
             ".postMessage({\n    width: width,\n    height: height\n  });\n};";
    case Name::startDrag:
      // The keys x and y must stay the ones that the startDrag case reads. The point is taken
      // there as a point in the web view's own coordinates.
      return "window.startDrag = function(x, y) {\n  " + post + ".postMessage({\n    x: x,\n    y: y\n  });\n};";
    default:
      // The other functions are named after their handlers and post an
      // empty object.
      return "window." + handler + " = function() {\n  " + post + ".postMessage({});\n};";
  }
}

std::shared_ptr<PortalWindowController> PortalWindowController::make(
    const std::shared_ptr<WebKit::WKWebView>& parentWebView, Environment environment) {
  Dispatch::preconditionMainThread("PortalWindowController");
  auto controller = std::make_shared<PortalWindowController>(parentWebView, std::move(environment));
  // Has to wait until the shared pointer exists: shared_from_this has no owner to share while the
  // constructor runs and would throw.
  controller->registerScripts();
  std::weak_ptr<PortalWindowController> weak = controller;
  // No sender is named, so this hears of every closing window in the application, and
  // portalWindowWillClose picks out its own. The callback holds a weak pointer because the
  // controller stores the observer; a strong one would let the controller keep itself alive.
  controller->windowWillCloseObserver_ =
      unsafeSubscribe(Foundation::NotificationCenter::defaultCenter(),
                      {Foundation::Notification::Name(AppKit::NSWindowWillCloseNotification)}, nullptr,
                      [weak](const Foundation::Notification& notification) {
                        if (auto live = weak.lock()) live->portalWindowWillClose(notification.object());
                      });
  return controller;
}

PortalWindowController::PortalWindowController(const std::shared_ptr<WebKit::WKWebView>& parentWebView,
                                               Environment environment)
    : parentWebView_(parentWebView), environment_(std::move(environment)) {}

PortalWindowController::~PortalWindowController() = default;

void PortalWindowController::registerScripts() {
  auto parent = parentWebView_.lock();
  if (!parent) return;
  const auto& content = parent->configuration()->userContentController();
  std::weak_ptr<WebKit::WKScriptMessageHandler> self = shared_from_this();
  // A later controller of the same configuration takes the names over.
  for (auto name : kScriptMessageNames) {
    // WebKit raises an exception when a handler name is added twice to one content controller, so
    // the name is freed first. Removing a name that is not registered does no harm.
    content->removeScriptMessageHandler(std::string(rawValue(name)));
    content->addScriptMessageHandler(std::make_shared<WeakScriptMessageHandler>(self), std::string(rawValue(name)));
  }
  for (auto name : kScriptMessageNames) {
    // Document start puts the functions in place before the page's own scripts can call them. The
    // last argument limits them to the main frame, so embedded frames do not get them.
    content->addUserScript(std::make_shared<WebKit::WKUserScript>(
        userScriptSource(name), WebKit::WKUserScriptInjectionTime::atDocumentStart, true));
  }
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makePortalWindow(
    WebKit::WKWebView& opener, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
    const WebKit::WKNavigationAction& action) {
  Dispatch::preconditionMainThread("PortalWindowController");
  // Null tells WebKit that no new web view is made. A request needs a URL with both feature and
  // id, as in "feature=tooltip&id=t1"; what else a kind requires is checked by its builder, which
  // may also answer null.
  if (!action.request.url) return nullptr;
  auto items = portalQueryItems(*action.request.url);
  if (!items || items->empty()) return nullptr;
  auto feature = portalQueryValue(*items, "feature");
  auto id = portalQueryValue(*items, "id");
  if (!feature || !id) return nullptr;
  auto requester = std::static_pointer_cast<WebKit::WKWebView>(opener.sharedView());
  // The opener is the parent unless parentId names an open page. An unknown parentId does not fail
  // the request; the opener simply stays. Portal windows are asked first, then dialogs, then
  // popovers, so when two kinds share an id the portal window wins.
  auto parent = requester;
  if (auto parentId = portalQueryValue(*items, "parentId"); parentId && !parentId->empty()) {
    if (auto found = portalWebView(*parentId)) {
      parent = std::move(found);
    } else if (auto dialog = dialogWebView(*parentId)) {
      parent = std::move(dialog);
    } else if (auto popover = popoverWebView(*parentId)) {
      parent = std::move(popover);
    }
  }
  // WebKit requires the returned view to be created with the very configuration it passed in, so
  // each builder receives it and must use it. It is moved, which is fine because each branch
  // returns.
  if (*feature == "alert") return makeAlertWindow(std::move(configuration), *id, parent);
  if (*feature == "hud") return makeHUDWindow(*items, std::move(configuration), *id, parent);
  if (*feature == "dictation-hud") return makeDictationHUDWindow(std::move(configuration), *id, parent);
  if (*feature == "tooltip" || *feature == "info-card") {
    return makeAnchoredWindow(*feature == "info-card", *items, std::move(configuration), *id, parent);
  }
  if (*feature == "dialog") return makeDialogWindow(std::move(configuration), *id, parent);
  if (*feature == "popover") return makePopoverWindow(*id, parent, std::move(configuration), *items);
  if (*feature == "focus-panel") return makeFocusSessionPanelWindow(std::move(configuration), *id, parent);
  if (*feature == "performance-hud") return makePerformanceHUDWindow(std::move(configuration), *id, parent);
  if (*feature == "action-panel") return makeActionPanelWindow(*items, std::move(configuration), *id, parent);
  // Any other value names no kind.
  return nullptr;
}

// Several windows can share an id, for instance while an old one is still open. A visible window
// beats a hidden one, and between equals the higher window number wins. With hidden 40, visible
// 12, hidden 50 and visible 20, the choice goes from 40 to 12, stays at 12 and ends at 20. Null
// when no window has the id.
std::shared_ptr<WebKit::WKWebView> PortalWindowController::portalWebView(const std::string& parentId) const {
  std::shared_ptr<PortalWindow> best;
  for (const auto& window : portalWindows_) {
    if (window->id() != parentId) continue;
    if (!best) {
      best = window;
      continue;
    }
    bool visible = window->isVisible();
    bool bestVisible = best->isVisible();
    if (visible != bestVisible) {
      if (visible) best = window;
      continue;
    }
    if (window->windowNumber() > best->windowNumber()) best = window;
  }
  return best ? best->webView() : nullptr;
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::dialogWebView(const std::string& parentId) {
  std::shared_ptr<DialogWindow> best;
  for (const auto& window : AppKit::NSApplication::shared()->windows()) {
    auto dialog = std::dynamic_pointer_cast<DialogWindow>(window);
    if (!dialog || dialog->id() != parentId) continue;
    // The same ranking as in portalWebView: visibility decides first, the window number only
    // between equals. The candidates come from the application's window list, not from dialogs_.
    if (!best || (dialog->isVisible() != best->isVisible() ? dialog->isVisible()
                                                           : dialog->windowNumber() > best->windowNumber())) {
      best = dialog;
    }
  }
  // makeDialogWindow installs the web view as the content view itself, which is why the cast finds
  // it.
  return best ? std::dynamic_pointer_cast<WebKit::WKWebView>(best->contentView()) : nullptr;
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::popoverWebView(const std::string& parentId) {
  std::shared_ptr<Popover::Controller> first;
  for (const auto& window : AppKit::NSApplication::shared()->windows()) {
    auto controller = std::dynamic_pointer_cast<Popover::Controller>(window->contentViewController());
    if (!controller || controller->id() != parentId) continue;
    // Remembered as a fallback. A popover that is really on screen ends the search at once; if
    // none is, the first one with the id is used, shown or not.
    if (!first) first = controller;
    auto popover = controller->popover();
    auto shownIn = controller->webView()->window();
    if (popover && popover->isShown() && shownIn && shownIn->isVisible()) return controller->webView();
  }
  return first ? first->webView() : nullptr;
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makePopoverWindow(
    const std::string& id, const std::shared_ptr<WebKit::WKWebView>& sender,
    std::shared_ptr<WebKit::WKWebViewConfiguration> configuration, const std::vector<Foundation::URLQueryItem>& items) {
  // Checked before anything is built, so a query that does not parse or a missing sender leaves no
  // half-made popover behind.
  auto parsed = Popover::Configuration::fromQueryItems(items);
  if (!parsed || !sender) return nullptr;
  auto popover = std::make_shared<Popover>(*parsed);
  auto senderWindow = sender->window();
  // A focus panel as opener changes two things: its page is told of clicks outside the popover,
  // and the popover's window is made key after it is shown.
  bool fromFocusPanel = std::dynamic_pointer_cast<FocusSessionPanelWindow>(senderWindow) != nullptr;
  if (fromFocusPanel) {
    // The callback is stored in the popover, so a strong pointer to the popover inside it would
    // form a cycle and neither would be freed.
    std::weak_ptr<Popover> weakPopover = popover;
    std::weak_ptr<WebKit::WKWebView> weakSender = sender;
    popover->setOnPointerDownOutside([weakPopover, weakSender] {
      // Ends once the page answered; nothing else stops it.
      MainActor::startDetachedTask(
          [weakPopover, weakSender] { return notifyFocusPanelOfOutsideClick(weakPopover, weakSender); });
    });
  }
  auto view = std::make_shared<Popover::WebView>(Foundation::CGRect{}, std::move(configuration));
  auto self = shared_from_this();
  view->setUIDelegate(std::weak_ptr<WebKit::WKUIDelegate>(self));
  view->setNavigationDelegate(std::weak_ptr<WebKit::WKNavigationDelegate>(self));
  // With this behavior AppKit does not dismiss the popover by itself when the user clicks
  // elsewhere; closing is up to the application, for example through webViewDidClose.
  popover->setBehavior(AppKit::NSPopoverBehavior::applicationDefined);
  popover->setAnimates(false);
  popover->setContentViewController(std::make_shared<Popover::Controller>(id, view, popover));
  // The opener's view is flipped: its maximum y is its visual bottom.
  popover->show(
      parsed->referenceRect, sender,
      parsed->edge == Popover::Configuration::Edge::bottom ? AppKit::NSRectEdge::maxY : AppKit::NSRectEdge::minY);
  // Must come after show, since the window is there only once the popover is presented.
  // revealPopover sets the alpha to 1 after the page's first valid resize message; until then the
  // popover is open but cannot be seen.
  if (auto window = popoverWindowFor(*popover)) {
    // Shown once its page has drawn (the reveal).
    window->setAlphaValue(0);
    if (fromFocusPanel) window->makeKeyWindow();
  }
  return view;
}

Async<void> PortalWindowController::notifyFocusPanelOfOutsideClick(std::weak_ptr<Popover> popover,
                                                                   std::weak_ptr<WebKit::WKWebView> sender) {
  // The panel the popover is attached to comes first. The sender is the fallback for a popover
  // that is gone or whose positioning view cannot be read. If neither leads to a focus panel,
  // there is no page to tell.
  std::shared_ptr<WebKit::WKWebView> target;
  if (auto live = popover.lock()) {
    auto positioning = popoverPositioningView(*live);
    if (auto panel =
            std::dynamic_pointer_cast<FocusSessionPanelWindow>(positioning ? positioning->window() : nullptr)) {
      target = panel->webView();
    }
  }
  if (!target) {
    auto view = sender.lock();
    if (view && std::dynamic_pointer_cast<FocusSessionPanelWindow>(view->window())) target = std::move(view);
  }
  if (!target) co_return;
  auto evaluating = evaluatePortalScript(target, kFocusPanelOutsideClickScript);
  // The script's error comes back as a value, so a failing page costs one log entry and does not
  // end the detached task with an exception.
  auto failure = co_await std::move(evaluating);
  if (failure) portalWindowsLog::error("Failed to notify focus panel of popover outside click", std::move(*failure));
}

void PortalWindowController::popoverDidReceiveMessage(Popover& popover, const WebKit::WKScriptMessage& message) {
  // Of the registered messages only a resize acts on a popover. Others, such as animateOut or
  // makeKey, are dropped here.
  if (message.name != rawValue(Name::resizeWindow)) return;
  auto size = portalNumberPair(message.body, "width", "height");
  if (!size) return;
  // The new size goes in first, so that the repositioning works with it and not with the old one.
  popover.setContentSize({size->first, size->second});
  popover.reposition();
  std::weak_ptr<Popover> weak = std::static_pointer_cast<Popover>(popover.shared_from_this());
  // Ends after one presentation update at most 0.15 s away; a later resize
  // starts its own.
  MainActor::startDetachedTask([webView = message.webView, weak] { return revealPopover(webView, weak); });
}

Async<void> PortalWindowController::revealPopover(std::weak_ptr<WebKit::WKWebView> webView,
                                                  std::weak_ptr<Popover> popover) {
  // Gives the page up to 150 ms to draw at its new size, so the popover does not appear blank.
  // With the web view already gone there is nothing to wait for.
  if (!webView.expired()) {
    auto presenting = WKWebView::nextPresentationUpdate(webView, 1, std::chrono::milliseconds(150), std::nullopt);
    co_await std::move(presenting);
  }
  // Locked only after the wait: the popover may have been closed meanwhile, and a strong pointer
  // held across the suspension would have kept it alive.
  auto live = popover.lock();
  if (!live) co_return;
  if (auto window = popoverWindowFor(*live)) window->setAlphaValue(1);
  const auto& edge = live->cachedAnchorEdge();
  // Only a popover above or below its reference rectangle has a side to report. The opener's view
  // is flipped, so maxY is the lower edge and means below.
  if (edge != AppKit::NSRectEdge::minY && edge != AppKit::NSRectEdge::maxY) co_return;
  bool below = edge == AppKit::NSRectEdge::maxY;
  // The page hears the side on the main actor's next turn.
  MainActor::startDetachedTask([popover, below] { return Popover::notifyResolvedSide(popover, below); });
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makeDialogWindow(
    std::shared_ptr<WebKit::WKWebViewConfiguration> configuration, const std::string& id,
    const std::shared_ptr<WebKit::WKWebView>& parent) {
  // The dialog is to become a sheet of the parent's window, so a parent that is in no window is
  // refused before anything is created.
  if (!parent || !parent->window()) return nullptr;
  auto view = std::make_shared<DialogWindow::WebView>(Foundation::CGRect{}, std::move(configuration));
  auto self = shared_from_this();
  view->setUIDelegate(std::weak_ptr<WebKit::WKUIDelegate>(self));
  view->setNavigationDelegate(std::weak_ptr<WebKit::WKNavigationDelegate>(self));
  auto dialog = std::make_shared<DialogWindow>(id, parent);
  dialog->setContentView(view);
  dialog->orderFrontRegardless();
  // Kept until it closes (its sheet's end closes it).
  dialogs_.insert(dialog);
  return view;
}

void PortalWindowController::dialogDidReceiveMessage(DialogWindow& dialog, const WebKit::WKScriptMessage& message) {
  // The message's name is not consulted: a body with a finite width and height counts as a resize.
  // The x and y of startDrag or an empty object give no pair and end here.
  auto size = portalNumberPair(message.body, "width", "height");
  if (!size) return;
  // When the view that opened the dialog is gone, the controller's main web view stands in and its
  // window receives the sheet.
  auto reference = dialog.parentWebView();
  if (!reference) reference = parentWebView_.lock();
  if (!reference) return;
  auto parent = reference->window();
  if (!parent) return;
  dialog.setContentSize({size->first, size->second});
  // A dialog already attached is only resized: a second sheet would wait
  // behind it for ever.
  if (parent->attachedSheet().get() == &dialog) return;
  std::weak_ptr<DialogWindow> weakDialog = std::static_pointer_cast<DialogWindow>(dialog.shared_from_this());
  // Ends with the sheet, or after the last check; nothing else stops it.
  MainActor::startDetachedTask([parent = std::weak_ptr<AppKit::NSWindow>(parent), weakDialog,
                                clock = environment_.clock] { return presentDialog(parent, weakDialog, clock); });
}

Async<void> PortalWindowController::presentDialog(std::weak_ptr<AppKit::NSWindow> parent,
                                                  std::weak_ptr<DialogWindow> dialog,
                                                  std::shared_ptr<const Clock> clock) {
  // Ten checks, each after a 50 ms pause, give the parent about half a second to become visible.
  // If it appears after 120 ms, the checks at 50 and 100 ms fail and the one at 150 ms succeeds.
  // Even a visible parent costs one pause. Without a clock the loop is skipped and the dialog is
  // closed below.
  constexpr int kChecks = 10;
  bool visible = false;
  for (int check = 0; check < kChecks && clock; ++check) {
    auto pausing = clock->sleep(std::chrono::milliseconds(50));
    try {
      co_await std::move(pausing);
    } catch (const Foundation::CancellationError&) {
      co_return;
    }
    // Locked anew in each round and released before the next pause, so that waiting does not
    // prolong the parent's life. A parent that is gone ends the checks early.
    auto window = parent.lock();
    if (!window) break;
    if (window->isVisible()) {
      visible = true;
      break;
    }
  }
  auto window = parent.lock();
  auto panel = dialog.lock();
  if (!panel) co_return;
  if (!visible || !window) {
    // The close triggers portalWindowWillClose, which removes the dialog from dialogs_. Otherwise
    // a dialog that never found a visible parent would be kept there.
    panel->close();
    co_return;
  }
  // An earlier resize's presentation got there first: it owns the sheet.
  for (const auto& sheet : window->sheets()) {
    if (sheet == panel) co_return;
  }
  panel->setAlphaValue(1);
  // The sheet's end answers once; its response is not used.
  auto body = [window, panel](Continuation<void> continuation) {
    window->beginSheet(panel, [continuation](std::int64_t) { continuation.resume(); });
  };
  // Locals of a suspended coroutine live on, and this wait lasts as long as the sheet does. The
  // pointers are therefore dropped here, and the dialog is looked up again through its weak
  // pointer afterwards.
  window.reset();
  panel.reset();
  auto presenting = withCheckedContinuation<void>("beginSheet", std::move(body));
  co_await std::move(presenting);
  // An ended dialog is done with.
  if (auto ended = dialog.lock()) ended->close();
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makeWebView(
    std::shared_ptr<WebKit::WKWebViewConfiguration> configuration) {
  // The simulated views take every first click and the keys already, so a
  // plain web view serves.
  auto view = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, std::move(configuration));
  setUpPortalWebView(*view);
  auto self = shared_from_this();
  // Being the delegate brings the new page's link clicks, failed loads and close requests back to
  // this controller. The pointers are weak, so open pages do not keep it alive.
  view->setUIDelegate(std::weak_ptr<WebKit::WKUIDelegate>(self));
  view->setNavigationDelegate(std::weak_ptr<WebKit::WKNavigationDelegate>(self));
  return view;
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makeActionPanelWindow(
    const std::vector<Foundation::URLQueryItem>& items, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
    const std::string& id, const std::shared_ptr<WebKit::WKWebView>& parent) {
  // Read before the web view is made, so a query without a valid placement creates nothing.
  auto placement = ActionPanelWindow::Configuration::fromQueryItems(items);
  if (!placement) return nullptr;
  auto view = makeWebView(std::move(configuration));
  attachToParent(PortalWindow::make<ActionPanelWindow>(view, id, *placement, parent, environment_.clock), parent);
  return view;
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makeAlertWindow(
    std::shared_ptr<WebKit::WKWebViewConfiguration> configuration, const std::string& id,
    const std::shared_ptr<WebKit::WKWebView>& parent) {
  auto view = makeWebView(std::move(configuration));
  // Counts the alerts still held, before the new one is added: the first alert gets 0, and a third
  // one opened over two others gets 2. Closed alerts no longer count, because closing removes them
  // from portalWindows_.
  auto open =
      std::count_if(portalWindows_.begin(), portalWindows_.end(), [](const std::shared_ptr<PortalWindow>& window) {
        return dynamic_cast<const AlertWindow*>(window.get()) != nullptr;
      });
  // Only kept: its first size shows it.
  portalWindows_.insert(PortalWindow::make<AlertWindow>(view, id, parent, static_cast<std::int64_t>(open)));
  return view;
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makeAnchoredWindow(
    bool infoCard, const std::vector<Foundation::URLQueryItem>& items,
    std::shared_ptr<WebKit::WKWebViewConfiguration> configuration, const std::string& id,
    const std::shared_ptr<WebKit::WKWebView>& parent) {
  auto anchored = AnchoredPortalWindow::AnchoredWindowConfiguration::make(items);
  if (!anchored) return nullptr;
  auto view = makeWebView(std::move(configuration));
  std::shared_ptr<PortalWindow> window;
  if (infoCard) {
    window = PortalWindow::make<InfoCardWindow>(view, id, parent, *anchored);
    MacOSUI::NSWindow::forceMainAppearance(*window);
    // The window's own shadow is switched off because the card draws a different one, set on the
    // content view below; both together would show two shadows.
    window->setHasShadow(false);
    view->setWantsLayer(true);
    if (const auto& layer = view->layer()) {
      layer->setCornerRadius(infoCardCornerRadius(EmulatedOS::current()));
      // Without the mask the page would paint over the rounded corners.
      layer->setMasksToBounds(true);
    }
    if (auto content = window->contentView()) {
      AppKit::NSShadow shadow;
      shadow.shadowColor = MacOSUI::NSColor::viewShadowTint();
      shadow.shadowOffset = {0, 5};
      shadow.shadowBlurRadius = 5;
      content->setShadow(shadow);
    }
  } else {
    window = PortalWindow::make<TooltipWindow>(view, id, parent, *anchored);
  }
  window->setLevel(AppKit::NSModalPanelWindowLevel);
  // Clicks and pointer moves go through to the windows beneath, so neither a tooltip nor an info
  // card gets in the way of what it describes.
  window->setIgnoresMouseEvents(true);
  attachToParent(window, parent);
  return view;
}

void PortalWindowController::attachToParent(const std::shared_ptr<PortalWindow>& window,
                                            const std::shared_ptr<WebKit::WKWebView>& parent) {
  // A child window moves with its parent and stays above it. Without a parent window the portal is
  // still shown and kept, just not tied to anything.
  if (auto parentWindow = parent ? parent->window() : nullptr) parentWindow->addChildWindow(window);
  window->orderFrontRegardless();
  portalWindows_.insert(window);
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makeHUDWindow(
    const std::vector<Foundation::URLQueryItem>& items, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
    const std::string& id, const std::shared_ptr<WebKit::WKWebView>& parent) {
  bool interactive = false;
  for (const auto& item : items) {
    // Only the first item of this name counts: "interactive=false&interactive=true" gives false.
    // The value must be exactly "true"; a bare "interactive" has no value and also gives false.
    if (item.name != "interactive") continue;
    interactive = item.value == "true";
    break;
  }
  auto view = makeWebView(std::move(configuration));
  showHUD(PortalWindow::make<HUDWindow>(view, id, parent, interactive, environment_.launcherScreen), interactive);
  return view;
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makeDictationHUDWindow(
    std::shared_ptr<WebKit::WKWebViewConfiguration> configuration, const std::string& id,
    const std::shared_ptr<WebKit::WKWebView>& parent) {
  auto view = makeWebView(std::move(configuration));
  // This kind takes the mouse in every case, whereas for makeHUDWindow the query decides.
  showHUD(PortalWindow::make<DictationHUDWindow>(view, id, parent, environment_.launcherScreen), true);
  return view;
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makeFocusSessionPanelWindow(
    std::shared_ptr<WebKit::WKWebViewConfiguration> configuration, const std::string& id,
    const std::shared_ptr<WebKit::WKWebView>& parent) {
  auto view = makeWebView(std::move(configuration));
  auto window = PortalWindow::make<FocusSessionPanelWindow>(view, id, parent);
  window->setLevel(AppKit::NSPopUpMenuWindowLevel);
  window->setCollectionBehavior(kFocusPanelCollectionBehavior);
  window->setMovable(true);
  window->setFrameAutosaveName(FocusSessionPanelWindow::kFrameAutosaveName);
  auto content = window->contentView();
  // The window is the area's owner and so receives the entered and exited events. With the
  // visible-rect option AppKit follows the view's visible part itself, so the bounds given here
  // need no update when the page resizes the panel.
  auto area = std::make_shared<AppKit::NSTrackingArea>(content->bounds(), kFocusPanelTrackingOptions, window);
  window->setTrackingArea(area);
  content->addTrackingArea(area);
  window->orderFrontRegardless();
  portalWindows_.insert(window);
  return view;
}

std::shared_ptr<WebKit::WKWebView> PortalWindowController::makePerformanceHUDWindow(
    std::shared_ptr<WebKit::WKWebViewConfiguration> configuration, const std::string& id,
    const std::shared_ptr<WebKit::WKWebView>& parent) {
  auto view = makeWebView(std::move(configuration));
  auto window = PortalWindow::make<PerformanceHUDWindow>(view, id, parent);
  window->setLevel(AppKit::NSPopUpMenuWindowLevel);
  // Takes over the parent's collection behavior so that both appear in the same spaces. It is
  // ordered front only above a visible parent, yet it is kept either way, and a later message from
  // its page can still find it.
  if (auto above = parent ? parent->window() : nullptr) {
    window->setCollectionBehavior(above->collectionBehavior());
    above->addChildWindow(window);
    if (above->isVisible()) window->orderFrontRegardless();
  }
  portalWindows_.insert(window);
  return view;
}

void PortalWindowController::showHUD(const std::shared_ptr<PortalWindow>& window, bool takesMouse) {
  window->setLevel(AppKit::NSPopUpMenuWindowLevel);
  window->setCollectionBehavior(kHUDCollectionBehavior);
  // A HUD either asks for pointer moves, which AppKit does not deliver by default, or lets all
  // mouse events pass to the windows below.
  if (takesMouse) {
    window->setAcceptsMouseMovedEvents(true);
  } else {
    window->setIgnoresMouseEvents(true);
  }
  window->setBackgroundColor(MacOSUI::NSColor::windowTint().colorWithAlphaComponent(0.01));
  window->orderFrontRegardless();
  portalWindows_.insert(window);
}

void PortalWindowController::userContentController(WebKit::WKUserContentController& /*controller*/,
                                                   const WebKit::WKScriptMessage& message) {
  Dispatch::preconditionMainThread("PortalWindowController");
  auto view = message.webView.lock();
  if (!view) return;
  // The page's own window and a web view in no window are ignored.
  auto window = view->window();
  // One handler serves all pages, so the sender's window decides the route: dialogs first, then
  // portal windows, and popovers by their content view controller. Dialogs and popovers read the
  // raw message; portal windows get the name already turned into an enumerator.
  if (auto dialog = std::dynamic_pointer_cast<DialogWindow>(window)) {
    dialogDidReceiveMessage(*dialog, message);
    return;
  }
  auto portal = std::dynamic_pointer_cast<PortalWindow>(window);
  if (!portal) {
    if (auto popover = popoverShownIn(window)) popoverDidReceiveMessage(*popover, message);
    return;
  }
  auto name = scriptMessageName(message.name);
  if (!name) return;
  portalWindowDidReceiveMessage(*portal, *name, message);
}

void PortalWindowController::portalWindowDidReceiveMessage(PortalWindow& window, ScriptMessageName name,
                                                           const WebKit::WKScriptMessage& message) {
  switch (name) {
    case Name::resizeWindow: {
      auto size = portalNumberPair(message.body, "width", "height");
      if (!size) return;
      // The window's own parent view is preferred, then the controller's main view, and at last
      // the portal's own view, so that a size still has a reference when its opener has gone.
      auto reference = window.parentWebView();
      if (!reference) reference = parentWebView_.lock();
      if (!reference) reference = window.webView();
      window.resize({size->first, size->second}, reference);
      window.animateIn();
      // These two kinds take the keyboard as soon as they have a size. Other portal windows become
      // key only when their page sends makeKey.
      if (dynamic_cast<AlertWindow*>(&window) != nullptr || dynamic_cast<DictationHUDWindow*>(&window) != nullptr) {
        window.makeKeyAndOrderFront();
      }
      return;
    }
    case Name::animateOut:
      window.animateOut();
      return;
    case Name::cancelAnimateOut:
      window.cancelAnimateOut();
      return;
    case Name::makeKey:
      window.makeKeyAndOrderFront();
      return;
    case Name::startDrag: {
      auto point = portalNumberPair(message.body, "x", "y");
      if (!point) return;
      auto view = window.webView();
      if (!view) return;
      // Passing no target view converts to the window's coordinates, which a mouse event's
      // location has to be in.
      auto location = view->convertPointToView({point->first, point->second}, nullptr);
      if (!std::isfinite(location.x) || !std::isfinite(location.y) || window.windowNumber() < 0) {
        portalWindowsLog::info("Could not create NSEvent, cancelling drag operation");
        return;
      }
      // The page can only report a press through a script message, so a left mouse-down event is
      // built at that point and handed to AppKit, which then runs the window drag itself.
      window.performWindowDrag(
          AppKit::NSEvent::mouseEvent(AppKit::NSEvent::EventType::leftMouseDown, location, window.windowNumber(), 1));
      return;
    }
    case Name::resetPosition:
      // Only the focus panel resets; the other kinds ignore it.
      if (auto* panel = dynamic_cast<FocusSessionPanelWindow*>(&window)) panel->resetPosition(true);
      return;
    case Name::bounce:
      // Only the action panel bounces; the other kinds ignore it.
      if (auto* panel = dynamic_cast<ActionPanelWindow*>(&window)) panel->bounce();
      return;
  }
}

void PortalWindowController::decidePolicyForNavigationAction(
    WebKit::WKWebView& webView, const WebKit::WKNavigationAction& action,
    std::function<void(WebKit::WKNavigationActionPolicy)> decisionHandler) {
  // The decision is made on a later turn, when the page may be closed already. The weak pointer
  // lets the task run without keeping the view, and the action is copied along with it.
  std::weak_ptr<WebKit::WKWebView> weak = std::static_pointer_cast<WebKit::WKWebView>(webView.sharedView());
  // Decided on the main actor's next turn; nothing else stops it, and the
  // handler is called in every case.
  MainActor::startDetachedTask([weak, action, decisionHandler = std::move(decisionHandler)]() -> Async<void> {
    if (!action.request.url) {
      decisionHandler(WebKit::WKNavigationActionPolicy::cancel);
      co_return;
    }
    // A clicked link never loads inside the portal: its window is closed, the URL goes to the
    // user's default application, and the navigation is cancelled. Other navigations, such as the
    // portal's first load, go ahead.
    if (action.navigationType == WebKit::WKNavigationType::linkActivated) {
      if (auto view = weak.lock()) closeWindowOf(*view);
      AppKit::NSWorkspace::shared().open(
          *action.request.url, AppKit::NSWorkspace::OpenConfiguration{},
          [](const std::optional<AppKit::NSRunningApplication>&, const Foundation::AnyError&) {});
      decisionHandler(WebKit::WKNavigationActionPolicy::cancel);
      co_return;
    }
    decisionHandler(WebKit::WKNavigationActionPolicy::allow);
  });
}

void PortalWindowController::didFailNavigation(WebKit::WKWebView& webView, const WebKit::WKNavigation* /*navigation*/,
                                               const Foundation::NSError& error) {
  portalWindowsLog::error("WebView portal window failed navigation", error.clone());
  closeWindowOf(webView);
}

void PortalWindowController::webViewWebContentProcessDidTerminate(WebKit::WKWebView& webView) {
  // Without its content process the page can neither draw nor send messages, so it could no longer
  // close its window itself.
  closeWindowOf(webView);
}

void PortalWindowController::webViewDidClose(WebKit::WKWebView& webView) {
  auto window = webView.window();
  if (!window) return;
  // A popover closes through itself (which ends its watch first); a
  // dialog shown as a sheet ends it.
  if (auto popover = popoverShownIn(window)) {
    popover->close();
    return;
  }
  if (auto dialog = std::dynamic_pointer_cast<DialogWindow>(window)) {
    // Ending the sheet runs the completion given to beginSheet, which resumes presentDialog, and
    // that closes the dialog. Hence the return: closing here as well would do it twice. A dialog
    // not yet attached falls through to the plain close below.
    if (auto parentView = dialog->parentWebView()) {
      if (auto parent = parentView->window(); parent && parent->attachedSheet() == window) {
        parent->endSheet(window);
        return;
      }
    }
  }
  window->orderOut();
  window->close();
}

void PortalWindowController::portalWindowWillClose(const std::shared_ptr<void>& object) {
  // Addresses are compared after a cast to the NSWindow base, because the notification carries the
  // window as an untyped pointer and a base part may lie at another address than the full object.
  // Windows this controller does not hold match nothing.
  std::erase_if(dialogs_, [&object](const std::shared_ptr<DialogWindow>& dialog) {
    return static_cast<const void*>(static_cast<AppKit::NSWindow*>(dialog.get())) == object.get();
  });
  for (auto it = portalWindows_.begin(); it != portalWindows_.end(); ++it) {
    if (static_cast<const void*>(static_cast<AppKit::NSWindow*>(it->get())) != object.get()) continue;
    // The copy keeps the window alive after it leaves the set, as it is still needed to detach it
    // from its parent. Returning right after that also avoids using the iterator, which the erase
    // has made invalid.
    auto window = *it;
    portalWindows_.erase(it);
    if (auto parent = window->parentWindow()) parent->removeChildWindow(window);
    return;
  }
}

}  // namespace tolvane::PortalWindows
