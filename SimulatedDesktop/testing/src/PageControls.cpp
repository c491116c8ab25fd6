/*
 * Drives a simulated web page from a test and turns its callbacks into plain return values. Most
 * actions go through await, which starts the work, lets the runner run until an outcome arrives or
 * the limit ends the run, and hands the outcome back. Answers and readiness are kept as presets on
 * the page and pushed into a page that is already loaded. A file drag spans several calls, with
 * its state held in drag_ between them.
 */
#include "SimulatedDesktopTesting/PageControls.hpp"

#include <boost/json.hpp>

#include <utility>

namespace SimulatedDesktop::testing {

namespace {

boost::json::object frameJson(const WebKit::WKFrameInfo& frame) {
  boost::json::object origin{{"protocol", frame.securityOrigin.protocol},
                             {"host", frame.securityOrigin.host},
                             {"port", frame.securityOrigin.port}};
  boost::json::object out{{"main", frame.isMainFrame}, {"origin", std::move(origin)}};
  // The url key is left out, not set to null, when the request has no URL.
  if (frame.request.url) out["url"] = frame.request.url->absoluteString();
  return out;
}

// The result keeps fractions: 1500 microseconds become 1.5.
double milliseconds(tolvane::Duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

}  // namespace

PageControls::PageControls(std::shared_ptr<WebKit::WKWebView> view, std::shared_ptr<SimulatedPage> page,
                           std::shared_ptr<SimulatedWebContent> content, Runner run)
    : view_(std::move(view)), page_(std::move(page)), content_(std::move(content)), run_(std::move(run)) {}

PageOutcome PageControls::await(const std::function<void(SimulatedPage::OutcomeHandler)>& start,
                                tolvane::Duration limit) {
  // The slot is shared with the callback because an outcome may arrive after the limit has passed
  // and this function has returned. Such a late outcome is stored in a slot that nobody reads, not
  // in a dead stack variable.
  auto result = std::make_shared<std::optional<PageOutcome>>();
  // The start function is called right here, before await returns, which is why callers can pass
  // closures that capture their locals by reference.
  start([result](PageOutcome outcome) { *result = std::move(outcome); });
  run_([result] { return result->has_value(); }, limit);
  // Running out of time looks to the caller like an outcome with no value and the error "no
  // answer".
  if (!result->has_value()) return PageOutcome{std::nullopt, std::string("no answer")};
  return std::move(**result);
}

void PageControls::applyPresets() {
  // A loaded page kit takes them at once; a page loaded later finds them.
  if (!page_->committedURL()) return;
  auto presets = page_->presets();
  auto text = boost::json::serialize(presets);
  await(
      [this, text](SimulatedPage::OutcomeHandler done) {
        // The presets travel as a string argument and are parsed inside the page, so their content
        // needs no quoting for the script source. Missing answers are sent as an empty object,
        // while missing readiness leaves the page's setting alone. The outcome is dropped, so a
        // page without the kit is no failure here.
        page_->callForTesting(
            "if (!window.__pageKit) return false;\n"
            "const presets = JSON.parse(text);\n"
            "window.__pageKit.setAnswers(presets.answers || {});\n"
            "if (presets.readiness) window.__pageKit.setReadiness(presets.readiness);\n"
            "return true;",
            {{"text", WebKit::ScriptValue(text)}}, std::move(done));
      },
      {});
}

void PageControls::setAnswer(const std::string& method, const PageAnswer& answer) {
  // Only the parts that are set become keys, so a delay of zero leaves out delayMs. An answer with
  // json 5 and a delay of 20 ms becomes {"json": 5, "delayMs": 20}.
  boost::json::object entry;
  if (answer.json) entry["json"] = *answer.json;
  if (answer.error) entry["throw"] = *answer.error;
  if (answer.delay.count() > 0) entry["delayMs"] = milliseconds(answer.delay);
  if (answer.never) entry["never"] = true;
  // The presets also carry the readiness and the other methods' answers, so they are read, changed
  // in one place and written back whole. A second answer for the same method replaces the first.
  auto presets = page_->presets();
  auto* answers = presets.if_contains("answers");
  // A missing or non-object "answers" is replaced by an empty object, since as_object below needs
  // one. The pointer leads into presets and must not be used after presets is moved.
  if (answers == nullptr || !answers->is_object()) answers = &(presets["answers"] = boost::json::object());
  answers->as_object()[method] = std::move(entry);
  page_->setPresets(std::move(presets));
  applyPresets();
}

void PageControls::setReadiness(const PageReadiness& readiness) {
  auto presets = page_->presets();
  // The readiness object is replaced as a whole, so all three values come from this call; the
  // answers stay as they were.
  presets["readiness"] = boost::json::object{{"initializedAfter", milliseconds(readiness.initializedAfter)},
                                             {"readyAfter", milliseconds(readiness.readyAfter)},
                                             {"never", readiness.never}};
  page_->setPresets(std::move(presets));
  applyPresets();
}

std::vector<WebKit::ScriptValue> PageControls::receivedNotifications() {
  // A page without the kit yields an empty array. An evaluation that fails or gives something
  // other than an array also ends as an empty list, so an empty result alone does not show that
  // the kit was there.
  auto outcome = evaluateForTesting("window.__pageKit ? window.__pageKit.notifications : []");
  std::vector<WebKit::ScriptValue> list;
  if (outcome.value) {
    if (const auto* array = outcome.value->get<WebKit::ScriptValue::Array>()) list = *array;
  }
  return list;
}

WebKit::WKFrameInfo PageControls::mainFrame() const {
  WebKit::WKFrameInfo frame;
  frame.isMainFrame = true;
  // Before a page is committed, only the main-frame flag is set and the request and origin keep
  // their defaults.
  if (auto url = page_->committedURL()) {
    frame.request = Foundation::URLRequest(*url);
    frame.securityOrigin.protocol = url->scheme();
    frame.securityOrigin.host = url->host();
  }
  return frame;
}

WebKit::WKFrameInfo PageControls::subframe() const {
  auto frame = mainFrame();
  frame.isMainFrame = false;
  return frame;
}

WebKit::WKFrameInfo PageControls::foreignOrigin(std::string host) {
  WebKit::WKFrameInfo frame;
  frame.isMainFrame = true;
  if (auto url = Foundation::URL::fromString("https://" + host + "/")) frame.request = Foundation::URLRequest(*url);
  frame.securityOrigin = {"https", std::move(host), 0};
  return frame;
}

// The frame is sent along as plain data, so a test can name as the sender the result of mainFrame,
// subframe or foreignOrigin.
PageOutcome PageControls::postMessage(const std::string& handler, const std::string& json,
                                      const WebKit::WKFrameInfo& frame, tolvane::Duration limit) {
  return await(
      [&](SimulatedPage::OutcomeHandler done) {
        page_->control("postMessage", {{"handler", handler}, {"json", json}, {"frame", frameJson(frame)}},
                       std::move(done));
      },
      limit);
}

void PageControls::openWindow(const std::string& url, const std::string& features) {
  // The outcome is ignored; await serves here only to start the action and give it a run.
  await(
      [&](SimulatedPage::OutcomeHandler done) {
        page_->control("openWindow", {{"url", url}, {"features", features}}, std::move(done));
      },
      {});
}

void PageControls::clickLink(const std::string& url) {
  await([&](SimulatedPage::OutcomeHandler done) { page_->control("clickLink", {{"url", url}}, std::move(done)); }, {});
}

PageOutcome PageControls::fetch(const std::string& url, tolvane::Duration limit) {
  return await(
      [&](SimulatedPage::OutcomeHandler done) {
        page_->control("fetch", {{"url", url}}, std::move(done));
      },
      limit);
}

void PageControls::closeWindow() {
  await([&](SimulatedPage::OutcomeHandler done) { page_->control("closeWindow", {}, std::move(done)); }, {});
}

void PageControls::crash() {
  page_->crash();
  // A crash hands back no outcome to wait for. The condition is never true, so it cannot be what
  // ends this run, and the limit is zero.
  run_([] { return false; }, {});
}

void PageControls::dropVisibilityLatch() {
  page_->dropVisibilityLatch();
  run_([] { return false; }, {});
}

void PageControls::hang() {
  page_->hang();
  run_([] { return false; }, {});
}

std::optional<std::vector<std::string>> PageControls::chooseFiles(bool allowsMultipleSelection, bool allowsDirectories,
                                                                  tolvane::Duration limit) {
  auto outcome = await(
      [&](SimulatedPage::OutcomeHandler done) {
        page_->control("openPanel",
                       {{"allowsMultipleSelection", allowsMultipleSelection}, {"allowsDirectories", allowsDirectories}},
                       std::move(done));
      },
      limit);
  // Three results must be told apart: nullopt when no array came back, an empty list when the
  // array was empty, and otherwise the paths. Items that are not strings are skipped.
  if (!outcome.value) return std::nullopt;
  const auto* array = outcome.value->get<WebKit::ScriptValue::Array>();
  if (array == nullptr) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& item : *array) {
    if (const auto* path = item.get<std::string>()) paths.push_back(*path);
  }
  return paths;
}

std::optional<bool> PageControls::requestMediaCapture(WebKit::WKMediaCaptureType type, const WebKit::WKFrameInfo& frame,
                                                      tolvane::Duration limit) {
  auto outcome = await(
      [&](SimulatedPage::OutcomeHandler done) {
        page_->control("mediaCapture", {{"captureType", static_cast<std::int64_t>(type)}, {"frame", frameJson(frame)}},
                       std::move(done));
      },
      limit);
  // No answer, an error and a value that is not a bool all give nullopt, so false always means
  // that the page reported a refusal.
  if (!outcome.value) return std::nullopt;
  const auto* granted = outcome.value->get<bool>();
  if (granted == nullptr) return std::nullopt;
  return *granted;
}

AppKit::NSDragOperation PageControls::dragFilesIn(const std::vector<std::string>& paths) {
  drag_ = std::make_unique<AppKit::NSDraggingInfo>(Foundation::CGPoint{10, 10}, AppKit::NSDragOperation::copy(),
                                                   std::vector<std::string>{"public.file-url"});
  std::vector<Foundation::URL> urls;
  for (const auto& path : paths) urls.push_back(Foundation::URL::fileURL(path));
  // The URLs must be in place before the view hears of the drag, because it may look at them as
  // soon as draggingEntered is called.
  drag_->setDraggedURLs(std::move(urls));
  view_->draggingEntered(*drag_);
  // The operation returned is the one from the update, not the one from entering. The drag stays
  // in drag_ until dropFiles or dragFilesOut ends it.
  auto operation = view_->draggingUpdated(*drag_);
  run_([] { return false; }, {});
  return operation;
}

bool PageControls::dropFiles() {
  if (!drag_) return false;
  // The drop is performed only if the view accepts the preparation, but the drag is concluded
  // either way. Another drop therefore needs a new dragFilesIn first; without one, this function
  // returns false.
  bool taken = view_->prepareForDragOperation(*drag_) && view_->performDragOperation(*drag_);
  view_->concludeDragOperation(drag_.get());
  drag_.reset();
  run_([] { return false; }, {});
  return taken;
}

void PageControls::dragFilesOut() {
  if (!drag_) return;
  // The view gets a raw pointer, so the drag may be destroyed only after this call.
  view_->draggingExited(drag_.get());
  drag_.reset();
  run_([] { return false; }, {});
}

PageOutcome PageControls::evaluateForTesting(const std::string& js, tolvane::Duration limit) {
  return await([&](SimulatedPage::OutcomeHandler done) { page_->evaluateForTesting(js, std::move(done)); }, limit);
}

std::vector<PageScriptError> PageControls::scriptErrors() const {
  std::vector<PageScriptError> mine;
  for (const auto& error : content_->scriptErrors()) {
    // The content object's list can hold errors of other pages too, so they are filtered by this
    // page's identifier.
    if (error.page == page_->identifier()) mine.push_back(error);
  }
  return mine;
}

}  // namespace SimulatedDesktop::testing
