/*
 * Stands for one web page on the host's side and keeps it in step with its counterpart in the page
 * host. Commands become frames that leave through one sending method, which first has the host
 * process made ready; frames coming back are sorted by type and go to waiting completions, timers
 * or the page client. Script calls and test calls wait in two maps but draw their numbers from one
 * counter. What the page was configured with is remembered, so that it can be rebuilt in a new
 * host process. Closing is final, while a terminated page takes script calls again once a
 * navigation starts.
 */
#include "SimulatedDesktop/SimulatedPage.hpp"

#include <boost/json.hpp>

#include <cmath>
#include <string>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "ScriptValueCoding.hpp"
#include "SimulatedDesktop/SimulatedWebContent.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "WebKit/WKError.hpp"

namespace SimulatedDesktop {

namespace {

// Navigations the page starts itself are numbered apart from the web
// view's own loads.
constexpr WebKit::NavigationId kPageNavigationBase = WebKit::NavigationId{1} << 40;
// The counter is shared by all pages and starts at 2^40 (1099511627776), so two navigations
// numbered here never have the same number, even when they belong to different pages.
WebKit::NavigationId nextPageNavigation() {
  static WebKit::NavigationId next = kPageNavigationBase;  // main thread only
  return next++;
}

// A presentation update comes one frame (60 Hz) after it was asked for.
constexpr auto kFrameInterval = std::chrono::nanoseconds(16'666'667);

// A missing key and a value of another kind both read as the empty string, so a caller cannot tell
// them from an empty text.
std::string text(const boost::json::object& frame, std::string_view key) {
  const auto* value = frame.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

// The conversion must be exact: 3.0 reads as 3, while 3.5 or a number beyond 64 bits gives no
// value, just as a missing key does.
std::optional<std::int64_t> integer(const boost::json::object& frame, std::string_view key) {
  const auto* value = frame.if_contains(key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  boost::system::error_code error;
  auto number = value->to_number<std::int64_t>(error);
  if (error) return std::nullopt;
  return number;
}

bool flag(const boost::json::object& frame, std::string_view key) {
  const auto* value = frame.if_contains(key);
  return value != nullptr && value->is_bool() && value->get_bool();
}

Foundation::NSError urlError(std::int64_t code, std::string description) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::move(description));
  return Foundation::NSError("NSURLErrorDomain", code, std::move(info));
}

// Fields that are missing or malformed keep their defaults, so a frame without usable information
// still gives a `WKFrameInfo` that is not the main frame.
WebKit::WKFrameInfo frameInfo(const boost::json::value* value) {
  WebKit::WKFrameInfo info;
  if (value == nullptr || !value->is_object()) return info;
  const auto& frame = value->get_object();
  info.isMainFrame = flag(frame, "main");
  if (auto url = Foundation::URL::fromString(text(frame, "url"))) info.request = Foundation::URLRequest(*url);
  if (const auto* origin = frame.if_contains("origin"); origin != nullptr && origin->is_object()) {
    info.securityOrigin.protocol = text(origin->get_object(), "protocol");
    info.securityOrigin.host = text(origin->get_object(), "host");
    info.securityOrigin.port = integer(origin->get_object(), "port").value_or(0);
  }
  return info;
}

WebKit::WKNavigationType navigationType(const std::string& name) {
  if (name == "linkActivated") return WebKit::WKNavigationType::linkActivated;
  if (name == "formSubmitted") return WebKit::WKNavigationType::formSubmitted;
  if (name == "backForward") return WebKit::WKNavigationType::backForward;
  if (name == "reload") return WebKit::WKNavigationType::reload;
  if (name == "formResubmitted") return WebKit::WKNavigationType::formResubmitted;
  return WebKit::WKNavigationType::other;
}

// A script's failure as the engine reports it.
Foundation::NSError scriptFailure(const boost::json::object& error) {
  // An error without a code is treated as 4, a JavaScript exception, which is the one kind that
  // also carries the line.
  auto code = integer(error, "code").value_or(4);
  if (code == 5) return WebKit::makeUnsupportedResultError();
  if (code == 4) return WebKit::makeJavaScriptExceptionError(text(error, "message"), integer(error, "line"));
  return WebKit::makeWebKitError(WebKit::WKErrorCode::unknown, text(error, "message"));
}

}  // namespace

SimulatedPage::SimulatedPage(std::uint64_t identifier, std::weak_ptr<SimulatedWebContent> content,
                             std::weak_ptr<WebKit::PageClient> client)
    : identifier_(identifier), content_(std::move(content)), client_(std::move(client)) {}

// The tasks hold the page weakly and would find nothing to do later; cancelling them ends their
// sleep on the clock now.
SimulatedPage::~SimulatedPage() {
  for (auto& [timer, task] : timers_) task.cancel();
  if (presentationTick_) presentationTick_->cancel();
  if (responsivenessWatch_) responsivenessWatch_->cancel();
}

// Every command of a living page goes through here, apart from the ones that rebuild it. Returns 0
// when nothing was sent: the content is gone, the page is closed, or the page host could not be
// made ready.
std::uint64_t SimulatedPage::send(std::string type, boost::json::object fields, std::size_t scriptLength,
                                  std::string name) {
  auto content = content_.lock();
  if (!content || closed_) return 0;
  // A frame after the page host died starts it again and makes the page
  // there first; closing a page of a dead host needs no host.
  if (type != "close" && !content->preparePageHost(*this)) return 0;
  // A hung page is noticed only when something is asked of it, so the first frame sent after the
  // hang starts the watch and later ones find it running.
  if (hung_) watchResponsiveness();
  return content->send(identifier_, std::move(type), std::move(fields), scriptLength, std::move(name));
}

// The creation fields are kept because `remakeInHost` sends them again. `setMessageHandlers` and
// `setUserAgent` edit them later, so they describe the page as it is configured now.
void SimulatedPage::madeInHost(boost::json::object creation, std::uint64_t hostGeneration) {
  creation_ = std::move(creation);
  hostGeneration_ = hostGeneration;
}

// Replays the remembered state to a new host process. The frames go directly to the content, since
// `send()` would ask for the host to be prepared again. "createPage" must be first, because the
// frames after it address the page it makes. Empty scripts and presets and a hidden page need no
// frame, being what a new page starts with.
void SimulatedPage::remakeInHost(std::uint64_t hostGeneration) {
  auto content = content_.lock();
  if (!content || closed_) return;
  hostGeneration_ = hostGeneration;
  // The opener's window is gone with the old host: the page is made as a
  // page of its own.
  auto creation = creation_;
  // Only the local copy loses the token; `creation_` is left as it was.
  creation.erase("token");
  content->send(identifier_, "createPage", std::move(creation));
  if (!userScriptFrames_.empty()) {
    content->send(identifier_, "setUserScripts", {{"scripts", userScriptFrames_}}, userScriptsLength_);
  }
  if (!presets_.empty()) content->send(identifier_, "setPresets", {{"presets", presets_}});
  // A page is made hidden; the document keeps what it reported.
  if (reportedVisible_) content->send(identifier_, "visibility", {{"visible", true}});
}

// --- Loading -------------------------------------------------------------------

void SimulatedPage::decide(WebKit::NavigationId navigation, const Foundation::URL& url, WebKit::WKNavigationType type,
                           std::optional<std::uint64_t> request) {
  // Asks the client's policy before any navigation goes ahead. Without `request` the navigation
  // was asked for on this side and is started by a "load" frame; with one, the page is waiting in
  // the host and is answered by a "policy" frame naming that request. Without a client there is
  // nobody to ask and nothing happens.
  auto page = client();
  if (!page) return;
  WebKit::WKNavigationAction action;
  action.request = Foundation::URLRequest(url);
  action.navigationType = type;
  WebKit::WKFrameInfo main;
  main.isMainFrame = true;
  // Source and target frames carry the address of the last committed document, not the one being
  // loaded; before the first commit they have no request set here.
  if (url_) main.request = Foundation::URLRequest(*url_);
  action.sourceFrame = main;
  action.targetFrame = main;
  std::weak_ptr<SimulatedPage> weak = weak_from_this();
  // The client may answer at any later time, so the callback holds the page weakly and checks
  // again that it was not closed in the meantime.
  page->pageDecidePolicy(action, [weak, navigation, url, request](WebKit::WKNavigationActionPolicy policy) {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    if (policy == WebKit::WKNavigationActionPolicy::allow) {
      boost::json::object fields{{"navigation", navigation}, {"url", url.absoluteString()}};
      if (request) {
        fields["request"] = *request;
        fields["allow"] = true;
        self->send("policy", std::move(fields));
      } else {
        self->send("load", std::move(fields));
      }
      return;
    }
    // A load the host asked for and the policy cancelled ends as the engine
    // reports it; a page's own navigation just does not happen.
    if (!request) {
      Foundation::UserInfo info;
      info.emplace(Foundation::NSLocalizedDescriptionKey, "Frame load interrupted");
      if (auto client = self->client()) {
        client->pageNavigation(
            WebKit::NavigationFailed{navigation, Foundation::NSError("WebKitErrorDomain", 102, info), true});
      }
    }
  });
}

void SimulatedPage::load(WebKit::NavigationId navigation, Foundation::URL url, std::chrono::milliseconds /*timeout*/) {
  decide(navigation, url, WebKit::WKNavigationType::other, std::nullopt);
}

void SimulatedPage::reload(WebKit::NavigationId navigation) {
  // `url_` is set by the first commit; before that there is no document to load again.
  if (!url_) return;
  decide(navigation, *url_, WebKit::WKNavigationType::reload, std::nullopt);
}

void SimulatedPage::stopLoading() { send("stop", {}); }

// The total source length travels beside the frame as a separate argument. Two scripts of 100 and
// 50 bytes give 150, and the same sum is kept for the replay in `remakeInHost`.
void SimulatedPage::setUserScripts(std::vector<WebKit::UserScriptSource> scripts) {
  std::size_t length = 0;
  boost::json::array list;
  for (const auto& script : scripts) {
    length += script.source.size();
    list.push_back({{"source", script.source},
                    {"injectionTime", static_cast<std::int64_t>(script.injectionTime)},
                    {"mainFrameOnly", script.forMainFrameOnly},
                    {"world", script.world}});
  }
  // Stored before the frame is sent, because `send()` may lead to the page being made anew in a
  // fresh host, and `remakeInHost` reads these fields. The list is copied here and moved only in
  // the last line.
  userScripts_ = std::move(scripts);
  userScriptFrames_ = list;
  userScriptsLength_ = length;
  send("setUserScripts", {{"scripts", std::move(list)}}, length);
}

void SimulatedPage::setMessageHandlers(std::vector<WebKit::MessageHandlerName> handlers) {
  boost::json::array list;
  for (const auto& handler : handlers) {
    list.push_back({{"name", handler.name}, {"world", handler.world}, {"withReply", handler.withReply}});
  }
  // Handlers have no replay frame of their own. Writing them into the remembered creation config
  // is what brings them back when the page is remade.
  if (auto* config = creation_.if_contains("config"); config != nullptr && config->is_object()) {
    config->get_object()["handlers"] = list;
  }
  send("setHandlers", {{"handlers", std::move(list)}});
}

void SimulatedPage::setUserAgent(std::string userAgent) {
  // Kept in the creation config for the same reason as the handlers; the string is copied here
  // because the send below moves it away.
  if (auto* config = creation_.if_contains("config"); config != nullptr && config->is_object()) {
    config->get_object()["userAgent"] = userAgent;
  }
  send("setUserAgent", {{"userAgent", std::move(userAgent)}});
}

// --- Scripts ---------------------------------------------------------------------

void SimulatedPage::evaluateJavaScript(std::string source, WebKit::ContentWorldId world,
                                       WebKit::ScriptCompletion completion) {
  // The completion is stored before the state is checked, so a call to a dead or closed page ends
  // through `failPending` like every other waiting call: with an error, and on a later turn of the
  // main queue instead of inside this method.
  auto call = nextCall_++;
  calls_.emplace(call, std::move(completion));
  // Measured now, since `source` is moved into the frame below.
  auto length = source.size();
  if (terminated_ || closed_) {
    failPending(WebKit::WKErrorCode::webContentProcessTerminated, "The web content process was terminated");
    return;
  }
  send("evaluate", {{"call", call}, {"source", std::move(source)}, {"world", std::move(world)}}, length);
}

void SimulatedPage::callAsyncJavaScript(std::string body,
                                        std::vector<std::pair<std::string, WebKit::ScriptValue>> arguments,
                                        WebKit::ContentWorldId world, WebKit::ScriptCompletion completion) {
  // Names and values are parallel arrays: the value at index i belongs to the name at index i.
  boost::json::array names;
  boost::json::array values;
  try {
    for (const auto& [name, value] : arguments) {
      names.emplace_back(name);
      values.push_back(encodeScriptValue(value));
    }
  } catch (const ScriptValueCodingError& error) {
    // An argument that cannot be encoded fails this call alone. No number has been taken and no
    // frame sent, and the completion still runs later on the main queue, as it does on the other
    // failure path.
    Dispatch::DispatchQueue::main().async([completion = std::move(completion), message = std::string(error.what())] {
      completion(std::nullopt, WebKit::makeWebKitError(WebKit::WKErrorCode::unknown, message));
    });
    return;
  }
  auto call = nextCall_++;
  calls_.emplace(call, std::move(completion));
  if (terminated_ || closed_) {
    failPending(WebKit::WKErrorCode::webContentProcessTerminated, "The web content process was terminated");
    return;
  }
  auto length = body.size();
  send("callAsync",
       {{"call", call},
        {"body", std::move(body)},
        {"names", std::move(names)},
        {"values", std::move(values)},
        {"world", std::move(world)}},
       length);
}

// Test calls wait in `controls_` and report a `PageOutcome` instead of an `NSError`. They always
// run in the "page" world, and `terminated_` is not consulted here.
void SimulatedPage::evaluateForTesting(std::string source, OutcomeHandler done) {
  auto call = nextCall_++;
  controls_.emplace(call, std::move(done));
  auto length = source.size();
  send("testEvaluate", {{"call", call}, {"source", std::move(source)}, {"world", "page"}}, length);
}

// Unlike `callAsyncJavaScript`, an argument that cannot be encoded throws `ScriptValueCodingError`
// to the caller. Encoding comes before the handler is stored, so nothing is left waiting then.
void SimulatedPage::callForTesting(std::string body, std::vector<std::pair<std::string, WebKit::ScriptValue>> arguments,
                                   OutcomeHandler done) {
  boost::json::array names;
  boost::json::array values;
  for (const auto& [name, value] : arguments) {
    names.emplace_back(name);
    values.push_back(encodeScriptValue(value));
  }
  auto call = nextCall_++;
  controls_.emplace(call, std::move(done));
  auto length = body.size();
  send("testCall",
       {{"call", call},
        {"body", std::move(body)},
        {"names", std::move(names)},
        {"values", std::move(values)},
        {"world", "page"}},
       length);
}

void SimulatedPage::control(std::string action, boost::json::object fields, OutcomeHandler done) {
  auto call = nextCall_++;
  controls_.emplace(call, std::move(done));
  fields["call"] = call;
  // The action is copied into the frame first because it is also handed to `send()` as the name,
  // and that use moves it. "call" and "action" replace any fields of the same name given by the
  // caller.
  fields["action"] = action;
  send("control", std::move(fields), 0, std::move(action));
}

// --- Replies, schemes, presentation ---------------------------------------------------

void SimulatedPage::replyToMessage(WebKit::ReplyId reply, std::optional<WebKit::ScriptValue> value,
                                   std::optional<std::string> error) {
  // An error wins over a value when both are given. A value that cannot be encoded turns into an
  // error text, so the page gets an answer in that case as well. With neither, the frame holds
  // only the reply's number.
  boost::json::object fields{{"replyId", reply}};
  if (error) {
    fields["error"] = *error;
  } else if (value) {
    try {
      fields["value"] = encodeScriptValue(*value);
    } catch (const ScriptValueCodingError& failure) {
      fields["error"] = failure.what();
    }
  }
  send("reply", std::move(fields));
}

void SimulatedPage::schemeTaskEvent(WebKit::SchemeTaskId task, WebKit::SchemeTaskEvent event) {
  boost::json::object fields{{"task", task}};
  std::visit(
      [&fields](auto& happened) {
        using Event = std::decay_t<decltype(happened)>;
        if constexpr (std::is_same_v<Event, WebKit::SchemeTaskResponse>) {
          fields["event"] = "response";
          boost::json::object response;
          // A response that carries no status is passed on as 200.
          response["statusCode"] = happened.response.statusCode.value_or(200);
          if (happened.response.mimeType) response["mimeType"] = *happened.response.mimeType;
          boost::json::object headers;
          for (const auto& [name, value] : happened.response.allHeaderFields) headers[name] = value;
          response["headers"] = std::move(headers);
          fields["response"] = std::move(response);
        } else if constexpr (std::is_same_v<Event, WebKit::SchemeTaskData>) {
          fields["event"] = "data";
          // The coding gives {"$b": base64}; only the inner string is taken, so "data" is plain
          // base64 text without the tag.
          fields["data"] = encodeScriptValue(WebKit::ScriptValue(happened.data)).as_object().at("$b");
        } else if constexpr (std::is_same_v<Event, WebKit::SchemeTaskFinish>) {
          fields["event"] = "finish";
        } else {
          fields["event"] = "fail";
          fields["error"] = boost::json::object{{"description", happened.error.localizedDescription()}};
        }
      },
      event);
  send("schemeEvent", std::move(fields));
}

void SimulatedPage::setVisibility(WebKit::PageVisibility visibility) {
  // Once the window has been visible, the latch keeps the page visible to its document even when
  // the window is hidden. Showing and then hiding therefore sends a single frame, visible = true.
  windowVisible_ = visibility == WebKit::PageVisibility::visible;
  if (windowVisible_ && !latchDropped_) latched_ = true;
  reportVisibility();
}

void SimulatedPage::dropVisibilityLatch() {
  // Dropping is permanent: `setVisibility` no longer sets the latch, and from here on the document
  // follows the window. If the window is hidden at this moment, visible = false goes out at once.
  latchDropped_ = true;
  latched_ = false;
  reportVisibility();
}

void SimulatedPage::reportVisibility() {
  bool visible = latched_ || windowVisible_;
  // Only a change is sent. `remakeInHost` reads the remembered value too, so it is updated before
  // the send.
  if (visible == reportedVisible_) return;
  reportedVisible_ = visible;
  send("visibility", {{"visible", visible}});
}

void SimulatedPage::nextPresentationUpdate(std::function<void()> callback) {
  // Callbacks that arrive while a tick is running share it, so three requests within one frame
  // interval cost one sleep. On a hung page the callback is queued but no tick is started.
  presentationWaiters_.push_back(std::move(callback));
  if (presentationTick_ || hung_) return;
  auto content = content_.lock();
  if (!content) return;
  std::weak_ptr<SimulatedPage> weak = weak_from_this();
  auto tick = [weak, clock = content->options().clock]() -> tolvane::Async<void> {
    try {
      co_await clock->sleep(kFrameInterval);
    } catch (const Foundation::CancellationError&) {
      co_return;
    }
    auto self = weak.lock();
    if (!self) co_return;
    // Cleared before the callbacks run, so that one asking for a further update starts a new tick
    // instead of joining this finished one.
    self->presentationTick_.reset();
    if (self->hung_ || self->terminated_ || self->closed_) co_return;
    // The list is moved out first, because a callback may add to `presentationWaiters_` while the
    // loop is running. When the page hung or ended during the sleep, the callbacks stay in the
    // list and are not run by this tick.
    auto waiters = std::move(self->presentationWaiters_);
    self->presentationWaiters_.clear();
    for (auto& waiter : waiters) waiter();
  };
  presentationTick_ = tolvane::MainActor::startTask(std::move(tick), "SimulatedPage.presentation");
}

// --- Content process ---------------------------------------------------------------------

void SimulatedPage::keyDown(WebKit::PageKeyEvent event) {
  // The frame's type is all the page journal keeps of it: no key reaches
  // a log.
  send("keydown", {{"key", std::move(event.key)},
                   {"code", std::move(event.code)},
                   {"keyCode", event.keyCode},
                   {"altKey", event.altKey},
                   {"ctrlKey", event.ctrlKey},
                   {"metaKey", event.metaKey},
                   {"shiftKey", event.shiftKey},
                   {"repeat", event.repeat}});
}

// Only asks the host to end the content process. The state on this side changes when the host's
// "terminated" frame arrives and `receive` calls `contentProcessEnded`.
void SimulatedPage::terminateContentProcess() { send("terminate", {{"reason", "terminated"}}); }

void SimulatedPage::setPresets(boost::json::object presets) {
  // Kept whole, so the latest set replaces the earlier one and is sent again when the page is
  // remade.
  presets_ = std::move(presets);
  send("setPresets", {{"presets", presets_}});
}

void SimulatedPage::crash() { send("terminate", {{"reason", "crash"}}); }

void SimulatedPage::hang() {
  // Sent before `hung_` is set, since `send()` starts the responsiveness watch for a hung page and
  // the hang itself must not count as the first unanswered request.
  send("hang", {});
  hung_ = true;
}

void SimulatedPage::watchResponsiveness() {
  // One watch at a time: further frames sent to a hung page do not extend the wait that is
  // running.
  if (responsivenessWatch_) return;
  auto content = content_.lock();
  if (!content) return;
  std::weak_ptr<SimulatedPage> weak = weak_from_this();
  auto watch = [weak, clock = content->options().clock]() -> tolvane::Async<void> {
    try {
      co_await clock->sleep(std::chrono::duration_cast<tolvane::Duration>(kUnresponsiveAfter));
    } catch (const Foundation::CancellationError&) {
      co_return;
    }
    auto self = weak.lock();
    if (!self) co_return;
    // Released before the checks, so a later frame can start another watch if the page is still
    // hung, and the client is then told again.
    self->responsivenessWatch_.reset();
    // The hang may have ended during the sleep, for instance because the content process was
    // terminated; then there is nothing to report.
    if (!self->hung_ || self->closed_) co_return;
    if (auto page = self->client()) page->pageBecameUnresponsive();
  };
  responsivenessWatch_ = tolvane::MainActor::startTask(std::move(watch), "SimulatedPage.responsiveness");
}

void SimulatedPage::close() {
  if (closed_) return;
  // Must come before `closed_` is set, because `send()` drops everything for a closed page.
  // Setting the flag next makes a second `close()` return early and turns away frames that later
  // callbacks try to send.
  send("close", {});
  closed_ = true;
  for (auto& [timer, task] : timers_) task.cancel();
  timers_.clear();
  failPending(WebKit::WKErrorCode::webViewInvalidated, "The web view was invalidated");
  if (auto content = content_.lock()) content->forget(identifier_);
}

// Ends every waiting script call and test call with the same error. Both maps are emptied first
// and the completions run from the main queue, so one that starts a new call adds it to the fresh
// map and does not have it failed along with the old ones. The queued block owns the completions
// and does not need the page.
void SimulatedPage::failPending(WebKit::WKErrorCode code, std::string description) {
  auto calls = std::move(calls_);
  calls_.clear();
  auto controls = std::move(controls_);
  controls_.clear();
  if (calls.empty() && controls.empty()) return;
  Dispatch::DispatchQueue::main().async(
      [calls = std::move(calls), controls = std::move(controls), code, description = std::move(description)]() mutable {
        for (auto& [call, completion] : calls) completion(std::nullopt, WebKit::makeWebKitError(code, description));
        for (auto& [call, done] : controls) done(PageOutcome{std::nullopt, description});
      });
}

void SimulatedPage::contentProcessEnded() {
  // The timers belonged to the scripts of the ended process; left running, they would send
  // "timerFired" for timers that no longer exist.
  for (auto& [timer, task] : timers_) task.cancel();
  timers_.clear();
  hung_ = false;
  if (responsivenessWatch_) responsivenessWatch_->cancel();
  responsivenessWatch_.reset();
  failPending(WebKit::WKErrorCode::webContentProcessTerminated, "The web content process was terminated");
  // A closed page still cleans up, but its client hears nothing more.
  if (closed_) return;
  // Set before the client is told, so script calls it makes from the notice fail at once until a
  // navigation has started. The completions failed above are only queued, so the notice comes
  // before them.
  terminated_ = true;
  if (auto page = client()) page->pageContentProcessDidTerminate();
}

namespace {
constexpr const char* kLostFrameText = "The page host sent a frame that could not be read";
}  // namespace

// Settles whatever an unreadable frame was about, as far as its type and numbers are known, so
// that neither side waits forever. A message that wanted a reply gets an error reply; a result
// fails the call it names. Frames of other types, or without the number, are dropped.
void SimulatedPage::frameLost(const std::string& type, std::optional<std::uint64_t> call,
                              std::optional<std::uint64_t> replyId) {
  if (type == "message" && replyId) {
    send("reply", {{"replyId", *replyId}, {"error", kLostFrameText}});
    return;
  }
  if ((type != "result" && type != "controlResult") || !call) return;
  if (auto found = calls_.find(*call); found != calls_.end() && type == "result") {
    // Taken out of the map before it runs, since the completion may start new calls or close the
    // page, which changes the map.
    auto completion = std::move(found->second);
    calls_.erase(found);
    completion(std::nullopt, WebKit::makeWebKitError(WebKit::WKErrorCode::unknown, kLostFrameText));
    return;
  }
  // Call numbers come from one counter, so a number is in at most one of the two maps and this
  // second lookup cannot hit a call of the other kind.
  if (auto found = controls_.find(*call); found != controls_.end()) {
    auto done = std::move(found->second);
    controls_.erase(found);
    done(PageOutcome{std::nullopt, std::string(kLostFrameText)});
  }
}

// --- Timers -------------------------------------------------------------------------------

void SimulatedPage::startTimer(std::int64_t timer, double delayMs) {
  auto content = content_.lock();
  if (!content) return;
  // The page host bounds the delay (0 to 2^31 - 1 ms); a value outside is
  // taken as 0, as a browser does.
  if (!std::isfinite(delayMs) || delayMs < 0 || delayMs > 2147483647.0) delayMs = 0;
  auto delay = std::chrono::duration_cast<tolvane::Duration>(std::chrono::duration<double, std::milli>(delayMs));
  std::weak_ptr<SimulatedPage> weak = weak_from_this();
  auto wait = [weak, clock = content->options().clock, delay, timer]() -> tolvane::Async<void> {
    try {
      co_await clock->sleep(delay);
    } catch (const Foundation::CancellationError&) {
      co_return;
    }
    auto self = weak.lock();
    if (!self || self->closed_) co_return;
    // The entry goes before the frame does: the timer has fired, and its number is free if the
    // page sets it again.
    self->timers_.erase(timer);
    self->send("timerFired", {{"timer", timer}});
  };
  // `emplace` would keep an existing entry, so the old one is removed first. Its wait, cancelled
  // in its sleep, returns from the catch and never reaches the `erase` that would remove the new
  // timer.
  if (auto old = timers_.find(timer); old != timers_.end()) {
    old->second.cancel();
    timers_.erase(old);
  }
  timers_.emplace(timer, tolvane::MainActor::startTask(std::move(wait), "SimulatedPage.timer"));
}

// --- Frames from the page host --------------------------------------------------------------

void SimulatedPage::receive(const boost::json::object& frame) {
  // Handles one frame and returns as soon as its type matches; a type that matches nothing is
  // ignored. Frames about timers, script errors, console, results and termination come first
  // because they work without a client. Those after the client check are all reported to it.
  auto type = text(frame, "type");
  auto content = content_.lock();
  if (type == "setTimer") {
    auto timer = integer(frame, "timer");
    const auto* delay = frame.if_contains("delay");
    // A frame without a whole timer number or a numeric delay is dropped, leaving a running timer
    // of that number untouched.
    if (timer && delay != nullptr && delay->is_number()) startTimer(*timer, delay->to_number<double>());
    return;
  }
  if (type == "clearTimer") {
    if (auto timer = integer(frame, "timer")) {
      if (auto found = timers_.find(*timer); found != timers_.end()) {
        found->second.cancel();
        timers_.erase(found);
      }
    }
    return;
  }
  if (type == "scriptError") {
    if (!content) return;
    PageScriptError error;
    error.page = identifier_;
    error.kind = text(frame, "kind");
    if (auto index = integer(frame, "index")) error.index = static_cast<int>(*index);
    error.file = text(frame, "file");
    error.message = text(frame, "message");
    if (auto line = integer(frame, "line")) error.line = static_cast<int>(*line);
    content->recordScriptError(std::move(error));
    return;
  }
  if (type == "console") {
    console_.emplace_back(text(frame, "level"), text(frame, "text"));
    return;
  }
  if (type == "result" || type == "controlResult") {
    auto call = integer(frame, "call");
    if (!call) return;
    std::optional<WebKit::ScriptValue> value;
    auto key = static_cast<std::uint64_t>(*call);
    try {
      // Three cases are kept apart: no "value" leaves the optional empty, a JSON null becomes a
      // script null, and anything else is decoded.
      if (const auto* encoded = frame.if_contains("value"); encoded != nullptr && !encoded->is_null()) {
        value = decodeScriptValue(*encoded);
      } else if (encoded != nullptr) {
        value = WebKit::ScriptValue(CoreFoundation::Null{});
      }
    } catch (const ScriptValueCodingError&) {
      // A value that cannot be read leaves no call waiting.
      frameLost(type, key, std::nullopt);
      return;
    }
    const auto* error = frame.if_contains("error");
    // Only a "result" may complete a script call. A number not found there is looked up among the
    // test calls, whichever of the two types the frame has; an unknown number is ignored.
    if (auto found = calls_.find(key); found != calls_.end() && type == "result") {
      auto completion = std::move(found->second);
      calls_.erase(found);
      if (error != nullptr && error->is_object()) {
        completion(std::nullopt, scriptFailure(error->get_object()));
      } else {
        completion(std::move(value), std::nullopt);
      }
      return;
    }
    if (auto found = controls_.find(key); found != controls_.end()) {
      auto done = std::move(found->second);
      controls_.erase(found);
      PageOutcome outcome;
      // An error may be an object or a bare string. For an object its message is used, except that
      // code 5 gets a fixed text. A value counts only when there is no error of either form.
      if (error != nullptr && error->is_object()) {
        outcome.error = text(error->get_object(), "message");
        if (integer(error->get_object(), "code") == 5) outcome.error = "unsupported result";
      } else if (error != nullptr && error->is_string()) {
        outcome.error = std::string(error->get_string());
      } else {
        outcome.value = std::move(value);
      }
      done(std::move(outcome));
    }
    return;
  }
  if (type == "terminated") {
    contentProcessEnded();
    return;
  }
  auto page = client();
  if (!page) return;
  if (type == "navigation") {
    auto navigation = static_cast<WebKit::NavigationId>(integer(frame, "navigation").value_or(0));
    auto event = text(frame, "event");
    auto url = Foundation::URL::fromString(text(frame, "url"));
    if (event == "started" && url) {
      // A started navigation means there is a content process again, so script calls are accepted
      // from here on.
      terminated_ = false;
      page->pageNavigation(WebKit::NavigationStarted{navigation, *url});
    } else if (event == "committed" && url) {
      // Updated at the commit and not at the start, so a load that fails before it leaves the old
      // address for `reload`. It is set before the client is told, which may ask for a reload from
      // its handler.
      url_ = url;
      page->pageNavigation(WebKit::NavigationCommitted{navigation, *url});
    } else if (event == "finished") {
      page->pageNavigation(WebKit::NavigationFinished{navigation});
    } else if (event == "failed") {
      const auto* error = frame.if_contains("error");
      // Used as it stands when the frame brings no error object; an object without a code gets
      // -1009 too, but with its own description.
      Foundation::NSError failure = urlError(-1009, "The Internet connection appears to be offline.");
      if (error != nullptr && error->is_object()) {
        failure =
            urlError(integer(error->get_object(), "code").value_or(-1009), text(error->get_object(), "description"));
      }
      page->pageNavigation(WebKit::NavigationFailed{navigation, failure, flag(frame, "provisional")});
    }
    return;
  }
  if (type == "decidePolicy") {
    auto url = Foundation::URL::fromString(text(frame, "url"));
    auto request = integer(frame, "request");
    if (!url || !request) return;
    // The page's navigation gets a number from the separate range, while the request number is
    // what ties the answer to the page waiting in the host.
    decide(nextPageNavigation(), *url, navigationType(text(frame, "navigationType")),
           static_cast<std::uint64_t>(*request));
    return;
  }
  if (type == "message") {
    std::optional<WebKit::ReplyId> reply;
    // Present only when the page waits for an answer, which then goes back through
    // `replyToMessage` under this number.
    if (auto identifier = integer(frame, "replyId")) reply = static_cast<WebKit::ReplyId>(*identifier);
    WebKit::ScriptValue body;
    if (const auto* encoded = frame.if_contains("body")) {
      try {
        body = decodeScriptValue(*encoded);
      } catch (const ScriptValueCodingError&) {
        // A body that cannot be decoded, such as one nested too deeply, is delivered as null, so
        // the handler still hears of the message and can answer it.
        body = CoreFoundation::Null{};
      }
    }
    page->pageDidReceiveMessage(text(frame, "handler"), std::move(body), frameInfo(frame.if_contains("frame")),
                                text(frame, "world"), reply);
    return;
  }
  if (type == "schemeStart") {
    auto task = integer(frame, "task");
    auto url = Foundation::URL::fromString(text(frame, "url"));
    if (!task || !url) return;
    Foundation::URLRequest request(*url);
    request.httpMethod = text(frame, "method");
    if (const auto* headers = frame.if_contains("headers"); headers != nullptr && headers->is_object()) {
      for (const auto& header : headers->get_object()) {
        // A header whose value is no string is skipped; the others are still passed on.
        if (header.value().is_string()) {
          request.allHTTPHeaderFields.emplace(std::string(header.key()), std::string(header.value().get_string()));
        }
      }
    }
    page->pageStartSchemeTask(static_cast<WebKit::SchemeTaskId>(*task), std::move(request));
    return;
  }
  if (type == "schemeStop") {
    if (auto task = integer(frame, "task")) page->pageStopSchemeTask(static_cast<WebKit::SchemeTaskId>(*task));
    return;
  }
  if (type == "openWindow") {
    auto token = integer(frame, "token");
    auto url = Foundation::URL::fromString(text(frame, "url"));
    if (!token) return;
    WebKit::WKNavigationAction action;
    if (url) action.request = Foundation::URLRequest(*url);
    action.navigationType = WebKit::WKNavigationType::other;
    action.sourceFrame.isMainFrame = true;
    if (url_) action.sourceFrame.request = Foundation::URLRequest(*url_);
    // The token names the window that the page has already opened in the host, so the new page can
    // be tied to it.
    action.openedPageToken = static_cast<std::uint64_t>(*token);
    auto opened = page->pageCreateWebView(action, WebKit::WindowFeatures{});
    auto child = std::dynamic_pointer_cast<SimulatedPage>(opened);
    // The cast gives null both when the client made no page and when it returned another kind of
    // page. Either way the host is told, under the same token, that the window was refused.
    if (!child) {
      send("windowRefused", {{"token", *token}});
      return;
    }
    // The engine loads the opened window's address in its new web view.
    if (url) child->decide(nextPageNavigation(), *url, WebKit::WKNavigationType::other, std::nullopt);
    return;
  }
  if (type == "closeWindow") {
    page->pageDidClose();
    return;
  }
  if (type == "openPanel") {
    auto request = integer(frame, "request");
    if (!request) return;
    WebKit::OpenPanelParameters parameters;
    parameters.parameters.allowsDirectories = flag(frame, "allowsDirectories");
    parameters.parameters.allowsMultipleSelection = flag(frame, "allowsMultipleSelection");
    parameters.frame = frameInfo(frame.if_contains("frame"));
    std::weak_ptr<SimulatedPage> weak = weak_from_this();
    page->pageRunOpenPanel(parameters, [weak, request = *request](std::optional<std::vector<Foundation::URL>> urls) {
      auto self = weak.lock();
      if (!self) return;
      // Null means the panel gave no choice, while a choice is an array of paths; a present but
      // empty list is sent as an empty array and stays distinct from null.
      boost::json::value value = nullptr;
      if (urls) {
        boost::json::array paths;
        for (const auto& url : *urls) paths.emplace_back(url.path());
        value = std::move(paths);
      }
      self->send("panelResult", {{"request", request}, {"value", std::move(value)}});
    });
    return;
  }
  if (type == "mediaCapture") {
    auto request = integer(frame, "request");
    if (!request) return;
    WebKit::MediaCaptureRequest capture;
    capture.frame = frameInfo(frame.if_contains("frame"));
    capture.origin = capture.frame.securityOrigin;
    capture.type = static_cast<WebKit::WKMediaCaptureType>(integer(frame, "captureType").value_or(0));
    std::weak_ptr<SimulatedPage> weak = weak_from_this();
    // The answer uses the same "panelResult" frame as the open panel, with a boolean as its value;
    // the request number tells the host which question it belongs to.
    page->pageRequestMediaCapture(capture, [weak, request = *request](bool granted) {
      if (auto self = weak.lock()) self->send("panelResult", {{"request", request}, {"value", granted}});
    });
    return;
  }
}

}  // namespace SimulatedDesktop
