#pragma once

#include <sys/types.h>

#include <boost/json/object.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneKit/Concurrency/Clock.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WebContentBackend.hpp"

namespace SimulatedDesktop {

class SimulatedPage;
class PageHostLink;

// A script error a page recorded, as a browser would report it and go on:
// a user script's syntax error or throw (`index` is its position), a page
// script's (`file`), a timer callback's, or a run stopped by the one-second
// limit ("timeout").
struct PageScriptError {
  std::uint64_t page = 0;
  std::string kind;  // "userScript", "page", "timer", "timeout", "pageHost"
  std::optional<int> index;
  std::string file;
  std::string message;
  std::optional<int> line;
  bool operator==(const PageScriptError&) const = default;
};

// One frame between the host and the page host, as the page journal keeps
// it: the direction, the frame's type, the page, and for scripts only the
// length of their source (sources may hold secrets; they are never kept).
struct PageTraffic {
  std::uint64_t page = 0;
  bool toPage = true;
  std::string type;
  std::size_t length = 0;
  // The handler or method the frame names, when it names one.
  std::string name;
  bool operator==(const PageTraffic&) const = default;
};

// The web content backend of the simulated desktop: pages run for real in
// one Node process per application process (the page host,
// "page-host.mjs"), one `node:vm` context per web view, started at the
// first page over a socket pair and started again after it died at the
// next page or the next frame of a page (which is made again in the new
// host). Page timers and `Date.now()` run on `clock` (the test's virtual
// time, or the real suspending clock in `make run`).
//
// Idleness: every frame sent is open until the page host reports it
// "settled" (handled, microtasks drained); `unsettledFrames` is the page
// half of the fixture's idle check.
//
// Main thread only. Made shared; install it with
// `WebKit::WebContentBackend::install`.
class SimulatedWebContent final : public WebKit::WebContentBackend,
                                  public std::enable_shared_from_this<SimulatedWebContent> {
 public:
  struct Options {
    std::shared_ptr<const tolvane::Clock> clock;
    // The resource bundle's "frontend" folder: the only place file: pages
    // are read from.
    std::filesystem::path frontendRoot;
    // Milliseconds since 1970 that `Date.now()` reads at the clock's origin.
    std::int64_t epochMs = 1767225600000;  // 2026-01-01T00:00:00Z
    std::optional<std::string> engineVersion = std::string("SimulatedWebContent 1.0");
    // The stand-in pages send a few requests at load (`make run`'s demo).
    bool demoPages = false;
  };

  static std::shared_ptr<SimulatedWebContent> make(Options options);
  ~SimulatedWebContent() override;

  std::shared_ptr<WebKit::PagePort> createPage(WebKit::PageConfiguration configuration,
                                               std::weak_ptr<WebKit::PageClient> client) override;
  std::optional<std::string> engineVersion() const override { return options_.engineVersion; }

  // Frames sent and not yet settled.
  std::size_t unsettledFrames() const;
  // "1 unsettled evaluate, 2 unsettled load"; empty when settled.
  std::string unsettledDescription() const;

  // The page of a web view made while this backend was installed; null
  // otherwise (the view's page is made if it was not).
  std::shared_ptr<SimulatedPage> pageOf(WebKit::WKWebView& webView) const;
  // Every script error recorded since the last `takeScriptErrors`.
  std::vector<PageScriptError> scriptErrors() const { return scriptErrors_; }
  std::vector<PageScriptError> takeScriptErrors();
  const std::vector<PageTraffic>& journal() const { return journal_; }
  // Told of each journal entry (the world journals them in `make run`).
  void setJournalObserver(std::function<void(const PageTraffic&)> observer) { journalObserver_ = std::move(observer); }

  // Whether a page host process runs now, and its pid (tests).
  bool pageHostRunning() const;
  std::optional<pid_t> pageHostPid() const;
  // Ends the page host process (SIGKILL through its pidfd): every page gets
  // its content process's end; the next page starts a new host.
  void killPageHost();

  const Options& options() const { return options_; }
  // Pages loaded from now on are read from `root` (tests with pages of
  // their own).
  void setFrontendRoot(std::filesystem::path root);

  // --- For pages (SimulatedPage) -------------------------------------------
  std::uint64_t send(std::uint64_t page, std::string type, boost::json::object fields, std::size_t scriptLength = 0,
                     std::string name = {});
  void recordScriptError(PageScriptError error);
  void forget(std::uint64_t page);
  // Before a page's frame: starts the page host again when it died (its
  // pages hear of their content process's end first, if they had not) and
  // makes `page` again in it when it was made in an earlier host. False
  // when no page host can be started.
  bool preparePageHost(SimulatedPage& page);
  double nowMs() const;

 private:
  explicit SimulatedWebContent(Options options);
  void receive(const std::string& frame);
  void pageHostEnded();
  void ensureHost();
  void addJournal(PageTraffic traffic);

  Options options_;
  std::shared_ptr<PageHostLink> link_;
  std::uint64_t generation_ = 0;
  // A kill was sent and its end not yet heard: the idle check waits for it.
  bool awaitingEnd_ = false;
  std::map<std::uint64_t, std::weak_ptr<SimulatedPage>> pages_;
  std::map<std::uint64_t, std::string> unsettled_;  // seq -> frame type
  std::vector<PageScriptError> scriptErrors_;
  std::vector<PageTraffic> journal_;
  std::function<void(const PageTraffic&)> journalObserver_;
};

}  // namespace SimulatedDesktop
