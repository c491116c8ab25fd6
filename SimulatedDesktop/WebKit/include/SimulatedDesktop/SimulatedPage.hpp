#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TolvaneKit/Concurrency/Task.hpp"
#include "WebKit/WKError.hpp"
#include "WebKit/WebContentBackend.hpp"

namespace SimulatedDesktop {

class SimulatedWebContent;

// The outcome of a control or a test script: a value (nothing for
// `undefined`) or an error text.
struct PageOutcome {
  std::optional<WebKit::ScriptValue> value;
  std::optional<std::string> error;
};

// One page of the simulated web content: the `PagePort` of one web view,
// its half of the page host's traffic, and the calls the page controls
// make. Main thread only.
class SimulatedPage final : public WebKit::PagePort, public std::enable_shared_from_this<SimulatedPage> {
 public:
  SimulatedPage(std::uint64_t identifier, std::weak_ptr<SimulatedWebContent> content,
                std::weak_ptr<WebKit::PageClient> client);
  ~SimulatedPage() override;

  std::uint64_t identifier() const { return identifier_; }

  // --- PagePort ---------------------------------------------------------------
  void load(WebKit::NavigationId navigation, Foundation::URL url, std::chrono::milliseconds timeout) override;
  void reload(WebKit::NavigationId navigation) override;
  void stopLoading() override;
  void setUserScripts(std::vector<WebKit::UserScriptSource> scripts) override;
  void setMessageHandlers(std::vector<WebKit::MessageHandlerName> handlers) override;
  void setUserAgent(std::string userAgent) override;
  void evaluateJavaScript(std::string source, WebKit::ContentWorldId world,
                          WebKit::ScriptCompletion completion) override;
  void callAsyncJavaScript(std::string body, std::vector<std::pair<std::string, WebKit::ScriptValue>> arguments,
                           WebKit::ContentWorldId world, WebKit::ScriptCompletion completion) override;
  void replyToMessage(WebKit::ReplyId reply, std::optional<WebKit::ScriptValue> value,
                      std::optional<std::string> error) override;
  void schemeTaskEvent(WebKit::SchemeTaskId task, WebKit::SchemeTaskEvent event) override;
  void setVisibility(WebKit::PageVisibility visibility) override;
  void keyDown(WebKit::PageKeyEvent event) override;
  void nextPresentationUpdate(std::function<void()> callback) override;
  void terminateContentProcess() override;
  void close() override;

  // --- Controls (test thread = main thread) ---------------------------------------
  using OutcomeHandler = std::function<void(PageOutcome)>;
  // Runs `source` in the page world, apart from the system's calls.
  void evaluateForTesting(std::string source, OutcomeHandler done);
  // Runs `body` as an async function of the named arguments, apart from
  // the system's calls.
  void callForTesting(std::string body, std::vector<std::pair<std::string, WebKit::ScriptValue>> arguments,
                      OutcomeHandler done);
  // A page-host control ("postMessage", "clickLink", "openWindow",
  // "closeWindow", "fetch", "openPanel", "mediaCapture") with its fields.
  void control(std::string action, boost::json::object fields, OutcomeHandler done);
  // What the page kit finds at its next load (`__pageKitPresets`):
  // "answers" (method -> answer) and "readiness".
  void setPresets(boost::json::object presets);
  const boost::json::object& presets() const { return presets_; }
  // The presets of a page not yet made in the page host (sent with it).
  void adoptPresets(boost::json::object presets) { presets_ = std::move(presets); }
  // The visibility latch: the document reports hidden until its window
  // first shows, then visible across later hides, as the engine keeps a
  // page that was once on screen. Dropping it undoes that: the document
  // follows its window's showing from now on, both ways (hidden now when
  // the window does not show).
  void dropVisibilityLatch();
  // Whether the document reports itself visible.
  bool reportsVisible() const { return reportedVisible_; }
  // The content process ends as if it crashed.
  void crash();
  // The content process stops answering: frames are held; the client hears
  // of it once the host waited `kUnresponsiveAfter` for an answer.
  void hang();
  bool isHung() const { return hung_; }
  bool isTerminated() const { return terminated_; }
  const std::optional<Foundation::URL>& committedURL() const { return url_; }
  const std::vector<std::pair<std::string, std::string>>& consoleLines() const { return console_; }
  const std::vector<WebKit::UserScriptSource>& userScripts() const { return userScripts_; }

  static constexpr std::chrono::seconds kUnresponsiveAfter{3};

  // --- From the page host (SimulatedWebContent) ---------------------------------------
  void receive(const boost::json::object& frame);
  void contentProcessEnded();
  // A frame of `type` from the page host could not be read: the call it
  // answered ends with an error, the page's message that it carried is
  // answered with one.
  void frameLost(const std::string& type, std::optional<std::uint64_t> call, std::optional<std::uint64_t> replyId);
  // The page as the page host made it ("createPage"'s fields), and the
  // host it was made in: a page whose host died is made again from these in
  // the next host before its next frame.
  void madeInHost(boost::json::object creation, std::uint64_t hostGeneration);
  std::uint64_t hostGeneration() const { return hostGeneration_; }
  // Makes the page again in the current host (generation `hostGeneration`):
  // its configuration, user scripts and presets, without a document; the
  // client's reload brings its document back.
  void remakeInHost(std::uint64_t hostGeneration);

 private:
  std::uint64_t send(std::string type, boost::json::object fields, std::size_t scriptLength = 0, std::string name = {});
  void decide(WebKit::NavigationId navigation, const Foundation::URL& url, WebKit::WKNavigationType type,
              std::optional<std::uint64_t> request);
  void startTimer(std::int64_t timer, double delayMs);
  void failPending(WebKit::WKErrorCode code, std::string description);
  void watchResponsiveness();
  // Tells the page host the document's visibility when it changed.
  void reportVisibility();
  std::shared_ptr<WebKit::PageClient> client() const { return client_.lock(); }

  std::uint64_t identifier_;
  std::weak_ptr<SimulatedWebContent> content_;
  std::weak_ptr<WebKit::PageClient> client_;
  std::optional<Foundation::URL> url_;
  std::vector<WebKit::UserScriptSource> userScripts_;
  std::map<std::uint64_t, WebKit::ScriptCompletion> calls_;
  std::map<std::uint64_t, OutcomeHandler> controls_;
  std::map<std::int64_t, tolvane::Task<void>> timers_;
  std::vector<std::function<void()>> presentationWaiters_;
  std::optional<tolvane::Task<void>> presentationTick_;
  std::optional<tolvane::Task<void>> responsivenessWatch_;
  std::vector<std::pair<std::string, std::string>> console_;
  boost::json::object presets_;
  boost::json::object creation_;
  boost::json::array userScriptFrames_;
  std::size_t userScriptsLength_ = 0;
  std::uint64_t hostGeneration_ = 0;
  std::uint64_t nextCall_ = 1;
  // Whether the window shows, whether the latch holds the document
  // visible, whether the latch was dropped, and what the document reports
  // (a page starts hidden in the page host).
  bool windowVisible_ = false;
  bool latched_ = false;
  bool latchDropped_ = false;
  bool reportedVisible_ = false;
  bool hung_ = false;
  bool terminated_ = false;
  bool closed_ = false;
};

}  // namespace SimulatedDesktop
