/*
 * Connects a web view to the page that a backend runs for it. Loads and scripts go out through
 * pagePort(), which creates the port on first need; answers and events come back through the
 * PageClient methods, which update the view's state and turn to the delegates. Navigations are
 * matched by number in navigations_, scheme tasks by number in schemeTasks_. url_ holds the
 * address being loaded, while committedURL_ keeps the last one that committed, for a failed load
 * to fall back on. Loading, script and page calls must be made on the main thread.
 */
#include "WebKit/WKWebView.hpp"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NSException.hpp"
#include "Foundation/NoDestructor.hpp"
#include "NullPagePort.hpp"
#include "WebKit/WKError.hpp"
#include "WebKit/_WKInspector.hpp"
#include "WebKitPrivateApi.hpp"

namespace WebKit {

namespace {

// The engine's own user agent, used until a custom one is set.
constexpr std::string_view kDefaultUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

// Load time-outs beyond a year are taken as a year; a time-out that is not
// a positive finite number is the platform's default of 60 seconds.
std::chrono::milliseconds loadTimeout(double seconds) {
  constexpr double kDefault = 60.0;
  constexpr double kLongest = 365.0 * 24 * 3600;
  // The default test comes first, so infinity gives 60 seconds rather than a year. 0 and NaN also
  // give 60000 ms, 2.5 gives 2500 ms and 1e12 is cut to 31536000000 ms; the cap also keeps the
  // product within the integer's range.
  if (!std::isfinite(seconds) || seconds <= 0) seconds = kDefault;
  if (seconds > kLongest) seconds = kLongest;
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
}

constexpr std::array<std::string_view, 50> kReservedWords = {
    "break", "case",      "catch",  "class",      "const",     "continue", "debugger", "default",   "delete",
    "do",    "else",      "enum",   "export",     "extends",   "false",    "finally",  "for",       "function",
    "if",    "import",    "in",     "instanceof", "new",       "null",     "return",   "super",     "switch",
    "this",  "throw",     "true",   "try",        "typeof",    "var",      "void",     "while",     "with",
    "yield", "let",       "static", "implements", "interface", "package",  "private",  "protected", "public",
    "await", "arguments", "eval",   "async",      "undefined",
};

// Answers one message of a handler with reply exactly once; dropped
// unanswered, it rejects the page's promise so that no page waits forever.
class ReplyOnce {
 public:
  ReplyOnce(std::weak_ptr<PagePort> port, ReplyId reply) : port_(std::move(port)), reply_(reply) {}
  // Not copyable: a copy's destructor would send a rejection of its own. The reply callback
  // therefore shares one object through a shared_ptr.
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() {
    // Runs when the last shared_ptr to this object goes, that is, once the handler has let go of
    // every copy of its callback.
    if (!answered_) answer(std::nullopt, std::string("The message handler did not reply"));
  }
  void answer(std::optional<ScriptValue> value, std::optional<std::string> error) {
    if (answered_) return;
    answered_ = true;
    if (auto port = port_.lock()) port->replyToMessage(reply_, std::move(value), std::move(error));
  }

 private:
  std::weak_ptr<PagePort> port_;
  ReplyId reply_;
  bool answered_ = false;
};

}  // namespace

// The view keeps its own copy of the configuration, or a default one for null, so the other
// methods use configuration_ without a test. No port is made yet; pagePort() does that on first
// need.
WKWebView::WKWebView(Foundation::CGRect frame, std::shared_ptr<WKWebViewConfiguration> configuration)
    : AppKit::NSView(frame),
      configuration_(configuration ? configuration->copy() : std::make_shared<WKWebViewConfiguration>()) {
  Dispatch::preconditionMainThread("WKWebView");
  privateApi();
}

WKWebView::~WKWebView() {
  stopObservingWindow();
  // Others may still hold the port, as pageCreateWebView hands it out, so releasing it would not
  // be enough; it is closed explicitly.
  if (port_) port_->close();
}

std::shared_ptr<WKWebView> WKWebView::sharedWebView() { return std::dynamic_pointer_cast<WKWebView>(sharedView()); }

std::shared_ptr<PagePort> WKWebView::pagePort() {
  Dispatch::preconditionMainThread("WKWebView::pagePort");
  if (port_) return port_;
  auto self = sharedWebView();
  // Weak, because the page must not keep the view alive: the view owns the port, and a strong
  // reference back could form a cycle.
  std::weak_ptr<PageClient> client;
  if (self) client = std::static_pointer_cast<PageClient>(self);
  PageConfiguration page;
  if (const auto& pool = configuration_->processPool()) {
    page.processPool = pool->identifier();
    page.usesSingleWebProcess = pool->usesSingleWebProcess();
  }
  page.processDisplayName = configuration_->processDisplayName().value_or("");
  for (const auto& [scheme, handler] : configuration_->urlSchemeHandlers()) page.urlSchemes.push_back(scheme);
  for (const auto& registration : configuration_->userContentController()->registrations()) {
    page.messageHandlers.push_back({registration.name, registration.world.id(), registration.withReply()});
  }
  page.userAgent = customUserAgent_.value_or(std::string(kDefaultUserAgent));
  page.allowFileAccessFromFileURLs =
      configuration_->preferences()->privateSetting("allowFileAccessFromFileURLs").value_or(false);
  page.allowUniversalAccessFromFileURLs = configuration_->allowUniversalAccessFromFileURLs();
  page.openedPageToken = configuration_->openedPageToken();
  auto backend = WebContentBackend::current();
  // A backend may also return null; both cases fall to the null port, so from here on port_ is set
  // and callers of pagePort() use the result unchecked.
  port_ = backend ? backend->createPage(std::move(page), client) : nullptr;
  if (!port_) port_ = makeNullPagePort(client);
  // A window a page opened loads its first document without a load call
  // of ours: it gets the scripts and handlers now.
  if (configuration_->openedPageToken()) pushContentState();
  tellPageWindowVisibility();
  // Handlers added or removed later reach the page at once.
  std::weak_ptr<WKWebView> weak = self;
  // Returning false removes the observer, so a controller that outlives this view drops it at the
  // next change. The capture is weak because a strong one would keep the view alive as long as the
  // controller holds the observer.
  configuration_->userContentController()->addChangeObserver([weak] {
    auto view = weak.lock();
    if (!view) return false;
    view->pushContentState();
    return true;
  });
  return port_;
}

void WKWebView::pushContentState() {
  if (!port_) return;
  const auto& controller = *configuration_->userContentController();
  std::vector<UserScriptSource> scripts;
  for (const auto& script : controller.userScripts()) {
    scripts.push_back(
        {script->source(), script->injectionTime(), script->isForMainFrameOnly(), script->contentWorld().id()});
  }
  port_->setUserScripts(std::move(scripts));
  std::vector<MessageHandlerName> handlers;
  for (const auto& registration : controller.registrations()) {
    handlers.push_back({registration.name, registration.world.id(), registration.withReply()});
  }
  port_->setMessageHandlers(std::move(handlers));
}

// --- Loading -----------------------------------------------------------------

std::shared_ptr<WKNavigation> WKWebView::startNavigation(const Foundation::URL& url, double timeoutSeconds) {
  auto port = pagePort();
  // Scripts go out before the load, since additions to the script list notify no one and this
  // document needs the current ones.
  pushContentState();
  auto identifier = nextNavigation_++;
  auto navigation = std::make_shared<WKNavigation>(identifier);
  // Registered before load() is called, so that events for this number find the object the caller
  // gets.
  navigations_.emplace(identifier, navigation);
  // The address shows as soon as the load starts. If load 7 fails while provisional,
  // pageNavigation() restores committedURL_; if load 8 has meanwhile replaced 7 in
  // pendingNavigation_, the failure of 7 leaves url_ alone.
  url_ = url;
  pendingNavigation_ = identifier;
  port->load(identifier, url, loadTimeout(timeoutSeconds));
  return navigation;
}

std::shared_ptr<WKNavigation> WKWebView::loadRequest(const Foundation::URLRequest& request) {
  Dispatch::preconditionMainThread("WKWebView::loadRequest");
  if (!request.url) return nullptr;
  return startNavigation(*request.url, request.timeoutInterval);
}

std::shared_ptr<WKNavigation> WKWebView::loadFileURL(const Foundation::URL& url,
                                                     const Foundation::URL& /*readAccessURL*/) {
  Dispatch::preconditionMainThread("WKWebView::loadFileURL");
  return startNavigation(url, 60.0);
}

std::shared_ptr<WKNavigation> WKWebView::reload() {
  Dispatch::preconditionMainThread("WKWebView::reload");
  if (!url_) return nullptr;
  // Before a first commit there is no document to reload: the pending
  // load's address is loaded again.
  if (!committedURL_) return startNavigation(*url_, 60.0);
  auto port = pagePort();
  pushContentState();
  // A reload keeps url_ and pendingNavigation_ as they are, since the address does not change; a
  // provisional failure of it therefore restores nothing.
  auto identifier = nextNavigation_++;
  auto navigation = std::make_shared<WKNavigation>(identifier);
  navigations_.emplace(identifier, navigation);
  port->reload(identifier);
  return navigation;
}

void WKWebView::stopLoading() {
  Dispatch::preconditionMainThread("WKWebView::stopLoading");
  // Without a port no page exists, so none is created just to be stopped. loading_ changes only
  // when the page reports back.
  if (port_) port_->stopLoading();
}

// Gives the delegate the same object for the events of one navigation: the first look-up of an
// unknown number stores a new object, and pageNavigation() erases it on finish or failure.
std::shared_ptr<WKNavigation> WKWebView::navigationFor(NavigationId identifier) {
  auto found = navigations_.find(identifier);
  if (found != navigations_.end()) return found->second;
  // A navigation the page started itself (a link, a script, a reload).
  auto navigation = std::make_shared<WKNavigation>(identifier);
  navigations_.emplace(identifier, navigation);
  return navigation;
}

// --- Scripts -----------------------------------------------------------------

void WKWebView::evaluateJavaScript(std::string source, ScriptCompletion completion) {
  evaluateJavaScript(std::move(source), std::nullopt, WKContentWorld::page(), std::move(completion));
}

void WKWebView::evaluateJavaScript(std::string source, std::optional<WKFrameInfo> /*frame*/,
                                   const WKContentWorld& world, ScriptCompletion completion) {
  Dispatch::preconditionMainThread("WKWebView::evaluateJavaScript");
  // Calling an empty std::function throws, and the null port calls the completion without a test,
  // so a do-nothing one takes its place.
  if (!completion) completion = [](std::optional<ScriptValue>, std::optional<Foundation::NSError>) {};
  pagePort()->evaluateJavaScript(std::move(source), world.id(), std::move(completion));
}

void WKWebView::callAsyncJavaScript(std::string body, std::vector<std::pair<std::string, ScriptValue>> arguments,
                                    std::optional<WKFrameInfo> /*frame*/, const WKContentWorld& world,
                                    ScriptCompletion completion) {
  Dispatch::preconditionMainThread("WKWebView::callAsyncJavaScript");
  if (!completion) completion = [](std::optional<ScriptValue>, std::optional<Foundation::NSError>) {};
  // Arguments become parameters of the compiled function, never text of
  // it: a name that is not an identifier is refused before anything runs.
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const auto& name = arguments[index].first;
    bool duplicate = false;
    // Looks at earlier names only, so the second of two equal names is the one refused: for a, b,
    // a the loop stops at index 2.
    for (std::size_t other = 0; other < index; ++other) duplicate = duplicate || arguments[other].first == name;
    if (!isJavaScriptIdentifier(name) || duplicate) {
      auto error = makeWebKitError(WKErrorCode::unknown,
                                   "The argument name \"" + name + "\" is not a usable JavaScript identifier");
      // Posted rather than called, so the completion does not run before this method has returned.
      Dispatch::DispatchQueue::main().async(
          [completion = std::move(completion), error = std::move(error)] { completion(std::nullopt, error); });
      return;
    }
  }
  pagePort()->callAsyncJavaScript(std::move(body), std::move(arguments), world.id(), std::move(completion));
}

// Accepts ASCII letters, digits, _ and $ with no leading digit: "$x1" passes, "1x" and "class" do
// not. Names with other letters, which the language allows, are refused as well.
bool WKWebView::isJavaScriptIdentifier(std::string_view name) {
  if (name.empty()) return false;
  auto isStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
  if (!isStart(name.front())) return false;
  for (char c : name) {
    if (!isStart(c) && !(c >= '0' && c <= '9')) return false;
  }
  for (auto word : kReservedWords) {
    if (name == word) return false;
  }
  return true;
}

// --- Settings ------------------------------------------------------------------

void WKWebView::setCustomUserAgent(std::optional<std::string> userAgent) {
  Dispatch::preconditionMainThread("WKWebView::setCustomUserAgent");
  customUserAgent_ = std::move(userAgent);
  // Without a port the value just waits in customUserAgent_, which pagePort() reads when it
  // creates the page. An empty optional goes back to the default agent.
  if (port_) port_->setUserAgent(customUserAgent_.value_or(std::string(kDefaultUserAgent)));
}

const Foundation::KeyValueCodingTable& WKWebView::keyValueCodingTable() const {
  using Property = Foundation::KeyValueCodingTable::Property;
  // Built once, never destroyed, so that no exit-time destructor races a
  // late reader.
  static const Foundation::NoDestructor<Foundation::KeyValueCodingTable> table({
      {"drawsBackground", Property{[](const Foundation::NSObject& object) {
                                     requirePrivateKey("WKWebView", "drawsBackground");
                                     return std::any(static_cast<const WKWebView&>(object).drawsBackground_);
                                   },
                                   [](Foundation::NSObject& object, const std::any& value) {
                                     requirePrivateKey("WKWebView", "drawsBackground");
                                     // Must hold a bool exactly: an int such as 1 yields null and
                                     // raises, before any change notification goes out.
                                     const auto* flag = std::any_cast<bool>(&value);
                                     if (flag == nullptr) {
                                       Foundation::NSException::raise("NSInvalidArgumentException",
                                                                      "Invalid value for the key drawsBackground");
                                     }
                                     auto& self = static_cast<WKWebView&>(object);
                                     self.willChangeValueForKey("drawsBackground");
                                     self.drawsBackground_ = *flag;
                                     self.didChangeValueForKey("drawsBackground");
                                   }}},
      {"_drawsBackground",
       Property{[](const Foundation::NSObject&) { return std::any(std::string("drawsBackground")); }, nullptr}},
      // The private inspector object, made on its first read.
      {"inspector", Property{[](const Foundation::NSObject& object) {
                               requirePrivateKey("WKWebView", "inspector");
                               return std::any(
                                   const_cast<WKWebView&>(static_cast<const WKWebView&>(object)).inspector());
                             },
                             nullptr}},
  });
  return *table;
}

// --- Private calls ---------------------------------------------------------------

std::shared_ptr<_WKInspector> WKWebView::inspector() {
  Dispatch::preconditionMainThread("WKWebView::inspector");
  // Created on first use and then kept, so repeated reads, through the key-value table too, give
  // the same object.
  if (!inspector_) inspector_ = std::make_shared<_WKInspector>(sharedWebView());
  return inspector_;
}

void WKWebView::_killWebContentProcessAndResetState() {
  Dispatch::preconditionMainThread("WKWebView::_killWebContentProcessAndResetState");
  requirePrivateEntry("WKWebView", kKillWebContentProcess);
  if (port_) port_->terminateContentProcess();
}

std::shared_ptr<AppKit::NSImage> WKWebView::_windowSnapshotInRect(Foundation::CGRect rect, std::uint32_t /*options*/) {
  Dispatch::preconditionMainThread("WKWebView::_windowSnapshotInRect");
  requirePrivateEntry("WKWebView", kWindowSnapshotInRect);
  if (!window()) return nullptr;
  const auto& size = rect.size;
  // Pixel counts come from the rectangle only after it is checked: finite,
  // positive and at most a screen's worth of pixels per side.
  constexpr double kLargestSide = 1 << 16;
  auto usable = [](double side) { return std::isfinite(side) && side >= 1 && side <= kLargestSide; };
  if (!usable(size.width) || !usable(size.height)) return nullptr;
  AppKit::NSImageRep bitmap;
  bitmap.size = size;
  bitmap.pixelsWide = static_cast<std::int64_t>(size.width);
  bitmap.pixelsHigh = static_cast<std::int64_t>(size.height);
  bitmap.cachedViewClassName = className();
  bitmap.cachedRect = rect;
  auto image = std::make_shared<AppKit::NSImage>(size);
  image->addRepresentation(std::move(bitmap));
  return image;
}

void WKWebView::_doAfterNextPresentationUpdate(std::function<void()> callback) {
  Dispatch::preconditionMainThread("WKWebView::_doAfterNextPresentationUpdate");
  requirePrivateEntry("WKWebView", kDoAfterNextPresentationUpdate);
  // Uses pagePort(), not port_, so the callback is passed on even before the first load, if need
  // be to the null port.
  pagePort()->nextPresentationUpdate(std::move(callback));
}

// --- Dragging ------------------------------------------------------------------------

// The engine takes file drops itself and hands them to the page's own drop
// handling; the stand-in accepts them with a copy and tells the page nothing.
AppKit::NSDragOperation WKWebView::draggingEntered(AppKit::NSDraggingInfo& /*info*/) {
  return AppKit::NSDragOperation::copy();
}
AppKit::NSDragOperation WKWebView::draggingUpdated(AppKit::NSDraggingInfo& /*info*/) {
  return AppKit::NSDragOperation::copy();
}
void WKWebView::draggingExited(AppKit::NSDraggingInfo* /*info*/) {}
bool WKWebView::performDragOperation(AppKit::NSDraggingInfo& /*info*/) { return true; }

// Runs for moves into, out of and between windows: the old window is let go first, and without a
// new one the page is told it is hidden.
void WKWebView::viewDidMoveToWindow() {
  stopObservingWindow();
  if (auto window = this->window()) {
    if (!visibilityObserver_) visibilityObserver_ = std::make_shared<WKWindowVisibilityObserver>(sharedWebView());
    visibilityObserver_->startObserving(window);
  }
  tellPageWindowVisibility();
}

void WKWebView::stopObservingWindow() {
  if (visibilityObserver_) visibilityObserver_->stopObserving();
}

void WKWebView::tellPageWindowVisibility() {
  if (!port_) return;
  auto window = this->window();
  // All three must hold: a window that is visible but on another space counts as hidden, as does a
  // view without a window.
  bool shows = window && window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()) &&
               window->isOnActiveSpace();
  port_->setVisibility(shows ? PageVisibility::visible : PageVisibility::hidden);
}

void WKWebView::tellPageHidden() {
  if (port_) port_->setVisibility(PageVisibility::hidden);
}

// --- PageClient ------------------------------------------------------------------------

void WKWebView::pageDidReceiveMessage(std::string handler, ScriptValue body, WKFrameInfo frame, ContentWorldId world,
                                      std::optional<ReplyId> reply) {
  Dispatch::preconditionMainThread("WKWebView::pageDidReceiveMessage");
  auto controller = configuration_->userContentController();
  const WKUserContentController::Registration* found = nullptr;
  for (const auto& registration : controller->registrations()) {
    // Matches both name and world, so a message from one world does not reach a handler of the
    // same name in another. addRegistration() refuses duplicates, so there is at most one match.
    if (registration.name == handler && registration.world.id() == world) found = &registration;
  }
  // Null when the page expects no reply. Made before the early returns, so that each path below
  // answers or, failing that, the destructor does.
  auto once = reply ? std::make_shared<ReplyOnce>(port_, *reply) : nullptr;
  if (found == nullptr) {
    // Removed after the page saw it: the message is dropped.
    if (once) once->answer(std::nullopt, std::nullopt);
    return;
  }
  // `found` points into the controller's list, which the handler may change while it runs. The
  // world goes into the message and the handler pointer is copied out first, so `found` is not
  // read after the call.
  WKScriptMessage message{handler, std::move(body), std::move(frame), found->world, sharedWebView()};
  if (found->replying) {
    auto replying = found->replying;
    // The page wants no reply, but the handler still expects a callback to call: this one has an
    // empty port, so its answer goes nowhere.
    if (!once) once = std::make_shared<ReplyOnce>(std::weak_ptr<PagePort>(), 0);
    replying->userContentController(*controller, message,
                                    [once](std::optional<ScriptValue> value, std::optional<std::string> error) {
                                      once->answer(std::move(value), std::move(error));
                                    });
    return;
  }
  auto plain = found->handler;
  plain->userContentController(*controller, message);
  // A plain handler has no value to give, so a page that did ask for a reply is answered with
  // neither value nor error.
  if (once) once->answer(std::nullopt, std::nullopt);
}

void WKWebView::pageDecidePolicy(WKNavigationAction action, std::function<void(WKNavigationActionPolicy)> decision) {
  Dispatch::preconditionMainThread("WKWebView::pageDecidePolicy");
  auto delegate = navigationDelegate();
  if (!delegate) {
    decision(WKNavigationActionPolicy::allow);
    return;
  }
  // Shared through a pointer because a std::function may be copied, and a flag held by value would
  // then count per copy. The first answer counts; later ones are dropped.
  auto called = std::make_shared<bool>(false);
  delegate->decidePolicyForNavigationAction(*this, action,
                                            [called, decision = std::move(decision)](WKNavigationActionPolicy policy) {
                                              if (*called) return;
                                              *called = true;
                                              decision(policy);
                                            });
}

void WKWebView::pageNavigation(NavigationEvent event) {
  Dispatch::preconditionMainThread("WKWebView::pageNavigation");
  auto delegate = navigationDelegate();
  std::visit(
      [&](auto& happened) {
        using Event = std::decay_t<decltype(happened)>;
        // Holds a reference for the whole visit: the delegate gets a raw pointer, and the finish
        // and failure branches erase the map's own reference before calling it.
        auto navigation = navigationFor(happened.navigation);
        if constexpr (std::is_same_v<Event, NavigationStarted>) {
          loading_ = true;
          if (delegate) delegate->didStartProvisionalNavigation(*this, navigation.get());
        } else if constexpr (std::is_same_v<Event, NavigationCommitted>) {
          // The event's address replaces the requested one, since a redirect may have changed it,
          // and the pending number is cleared because this load can no longer be rolled back.
          url_ = happened.url;
          committedURL_ = happened.url;
          pendingNavigation_.reset();
          if (delegate) delegate->didCommitNavigation(*this, navigation.get());
        } else if constexpr (std::is_same_v<Event, NavigationFinished>) {
          // State changes come before the delegate call, so a delegate that reads the view or
          // starts another load from there sees this navigation as over.
          loading_ = false;
          navigations_.erase(happened.navigation);
          if (delegate) delegate->didFinishNavigation(*this, navigation.get());
        } else {
          loading_ = false;
          navigations_.erase(happened.navigation);
          // Only the newest load may roll the address back. Reloads and page-started navigations
          // carry other numbers than pendingNavigation_, so their failure leaves url_ as it was.
          // With no earlier commit, url_ becomes empty.
          if (happened.provisional && pendingNavigation_ == happened.navigation) {
            url_ = committedURL_;
            pendingNavigation_.reset();
          }
          if (!delegate) return;
          if (happened.provisional) {
            delegate->didFailProvisionalNavigation(*this, navigation.get(), happened.error);
          } else {
            delegate->didFailNavigation(*this, navigation.get(), happened.error);
          }
        }
      },
      event);
}

std::shared_ptr<PagePort> WKWebView::pageCreateWebView(WKNavigationAction action, WindowFeatures features) {
  Dispatch::preconditionMainThread("WKWebView::pageCreateWebView");
  auto delegate = uiDelegate();
  if (!delegate) return nullptr;
  auto offered = configuration_->copy();
  // The token ties the new view to the window the page is opening, so the delegate must build its
  // view from `offered`. If the token is 5 and the view was made with a default configuration, the
  // comparison below fails and no port is returned.
  offered->setOpenedPageToken(action.openedPageToken);
  auto made = delegate->createWebViewWithConfiguration(*this, offered, action, features);
  // A web view made with another configuration cannot become the opened
  // window; the window stays closed.
  if (!made || made->configuration()->openedPageToken() != action.openedPageToken) return nullptr;
  // Creates the port now if the new view has none yet; when the token is set, pagePort() also
  // pushes scripts and handlers at once.
  return made->pagePort();
}

void WKWebView::pageDidClose() {
  Dispatch::preconditionMainThread("WKWebView::pageDidClose");
  if (auto delegate = uiDelegate()) delegate->webViewDidClose(*this);
}

void WKWebView::pageStartSchemeTask(SchemeTaskId task, Foundation::URLRequest request) {
  Dispatch::preconditionMainThread("WKWebView::pageStartSchemeTask");
  // The map holds weak pointers and does not keep tasks alive; entries whose task is gone are
  // swept at each new start.
  std::erase_if(schemeTasks_, [](const auto& entry) { return entry.second.expired(); });
  auto scheme = request.url ? request.url->scheme() : std::string();
  auto handler = configuration_->urlSchemeHandlerForURLScheme(scheme);
  if (!handler) {
    Foundation::UserInfo info;
    info.emplace(Foundation::NSLocalizedDescriptionKey, "unsupported URL");
    if (port_) port_->schemeTaskEvent(task, SchemeTaskFailure{Foundation::NSError("NSURLErrorDomain", -1002, info)});
    return;
  }
  auto made = std::make_shared<WKURLSchemeTask>(task, std::move(request), port_);
  // Entered before the handler is called, so that a stop arriving while the handler runs finds the
  // task.
  schemeTasks_.insert_or_assign(task, made);
  handler->startURLSchemeTask(*this, made);
}

void WKWebView::pageStopSchemeTask(SchemeTaskId task) {
  Dispatch::preconditionMainThread("WKWebView::pageStopSchemeTask");
  auto found = schemeTasks_.find(task);
  if (found == schemeTasks_.end()) return;
  auto live = found->second.lock();
  schemeTasks_.erase(found);
  if (!live || live->isStopped()) return;
  live->markStopped();
  auto scheme = live->request().url ? live->request().url->scheme() : std::string();
  if (auto handler = configuration_->urlSchemeHandlerForURLScheme(scheme)) handler->stopURLSchemeTask(*this, live);
}

void WKWebView::pageContentProcessDidTerminate() {
  Dispatch::preconditionMainThread("WKWebView::pageContentProcessDidTerminate");
  loading_ = false;
  // The engine stops every task of the dead page.
  std::vector<SchemeTaskId> tasks;
  // Numbers are copied first because pageStopSchemeTask() erases from schemeTasks_, which would
  // break a running iteration.
  for (const auto& [identifier, task] : schemeTasks_) tasks.push_back(identifier);
  for (auto identifier : tasks) pageStopSchemeTask(identifier);
  // Open navigations are forgotten without a finish or failure call; the delegate hears just of
  // the process. url_ stays, so reload() still has an address.
  navigations_.clear();
  if (auto delegate = navigationDelegate()) delegate->webViewWebContentProcessDidTerminate(*this);
}

void WKWebView::pageBecameUnresponsive() {
  Dispatch::preconditionMainThread("WKWebView::pageBecameUnresponsive");
  if (auto delegate = navigationDelegate()) delegate->_webViewWebProcessDidBecomeUnresponsive(*this);
}

void WKWebView::pageRunOpenPanel(OpenPanelParameters parameters,
                                 std::function<void(std::optional<std::vector<Foundation::URL>>)> completion) {
  Dispatch::preconditionMainThread("WKWebView::pageRunOpenPanel");
  auto delegate = uiDelegate();
  if (!delegate) {
    // The completion must be answered even without a delegate, or the page would wait; an empty
    // optional matches the default of WKUIDelegate.
    completion(std::nullopt);
    return;
  }
  delegate->runOpenPanelWithParameters(*this, parameters.parameters, parameters.frame, std::move(completion));
}

void WKWebView::pageRequestMediaCapture(MediaCaptureRequest request, std::function<void(bool)> decision) {
  Dispatch::preconditionMainThread("WKWebView::pageRequestMediaCapture");
  auto delegate = uiDelegate();
  // Only an explicit grant gives true: a missing delegate is answered with false right here.
  if (!delegate) {
    decision(false);
    return;
  }
  // No engine prompt here: "prompt" is taken as a refusal.
  delegate->requestMediaCapturePermissionForOrigin(*this, request.origin, request.frame, request.type,
                                                   [decision = std::move(decision)](WKPermissionDecision answer) {
                                                     decision(answer == WKPermissionDecision::grant);
                                                   });
}

}  // namespace WebKit
