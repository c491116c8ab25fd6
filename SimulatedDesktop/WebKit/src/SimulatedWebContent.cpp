/*
 * Runs simulated web pages in a separate page host process and carries JSON frames between it and
 * the pages of one backend. Outgoing frames pass through send, which numbers them, notes them as
 * unsettled and journals them; incoming ones pass through receive, which settles a number or hands
 * the frame to its page. The link to the process is shared through processLink, while a backend
 * keeps its own page table, generation number and callbacks. ensureHost must have attached the
 * link before a frame can leave.
 */
#include "SimulatedDesktop/SimulatedWebContent.hpp"

#include <boost/json.hpp>

#include <map>
#include <stdexcept>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "PageHostFrames.hpp"
#include "PageHostLink.hpp"
#include "SimulatedDesktop/SimulatedPage.hpp"

namespace SimulatedDesktop {

namespace {

// The page host lives as long as the process (one per test executable):
// kept here, never destroyed, reused by every backend while it runs.
std::shared_ptr<PageHostLink>& processLink() {
  static Foundation::NoDestructor<std::shared_ptr<PageHostLink>> link;
  return *link;
}

// Starts at 1, because send returns 0 for a frame that was not sent.
std::uint64_t nextSeq() {
  static std::uint64_t next = 1;  // main thread only
  return next++;
}

// Counts across backends, so two backends that use one host in turn do not reuse a number. 0 is
// left free for frames to or from the host itself.
std::uint64_t nextPageIdentifier() {
  static std::uint64_t next = 1;  // main thread only
  return next++;
}

}  // namespace

// The object is owned by a shared_ptr from the start because ensureHost and createPage pass on
// weak_from_this(). The clock is required here since nowMs reads it for each frame sent.
std::shared_ptr<SimulatedWebContent> SimulatedWebContent::make(Options options) {
  Dispatch::preconditionMainThread("SimulatedWebContent");
  if (!options.clock) throw std::invalid_argument("SimulatedWebContent needs a clock");
  return std::shared_ptr<SimulatedWebContent>(new SimulatedWebContent(std::move(options)));
}

SimulatedWebContent::SimulatedWebContent(Options options) : options_(std::move(options)) {}

SimulatedWebContent::~SimulatedWebContent() {
  // Pages of this backend end with it; the page host stays for the next.
  for (const auto& [identifier, weak] : pages_) {
    if (auto page = weak.lock()) page->close();
  }
  if (link_) link_->setHandlers({}, nullptr, nullptr);
}

double SimulatedWebContent::nowMs() const {
  return std::chrono::duration<double, std::milli>(options_.clock->now().sinceOrigin).count();
}

// Leaves link_ attached to a running host, or lets an exception from the start through. A backend
// that finds a host already running attaches to it without starting one.
void SimulatedWebContent::ensureHost() {
  // A host that died unheard ends this backend's pages first.
  if (link_ && !link_->isRunning()) pageHostEnded();
  auto& shared = processLink();
  bool fresh = false;
  if (!shared || !shared->isRunning()) {
    shared = PageHostLink::start(PageHostLink::nodeExecutable(), PageHostLink::scriptPath());
    fresh = true;
  }
  // A second backend finds the host running: fresh is false but link_ is still null, so it too
  // sets its callbacks, raises the generation and sends its own init.
  if (link_ != shared || fresh) {
    link_ = shared;
    ++generation_;
    std::weak_ptr<SimulatedWebContent> weak = weak_from_this();
    link_->setHandlers(
        Dispatch::DispatchQueue::main().executor(),
        [weak](const std::string& frame) {
          if (auto self = weak.lock()) self->receive(frame);
        },
        [weak] {
          if (auto self = weak.lock()) self->pageHostEnded();
        });
    // Sent before the page frames of this attachment, with page 0 for the host itself. link_ must
    // be set by now, or send would drop it.
    boost::json::object init;
    init["epoch"] = options_.epochMs;
    init["frontendRoot"] = options_.frontendRoot.string();
    send(0, "init", std::move(init));
  }
}

std::shared_ptr<WebKit::PagePort> SimulatedWebContent::createPage(WebKit::PageConfiguration configuration,
                                                                  std::weak_ptr<WebKit::PageClient> client) {
  Dispatch::preconditionMainThread("SimulatedWebContent");
  ensureHost();
  auto identifier = nextPageIdentifier();
  auto page = std::make_shared<SimulatedPage>(identifier, weak_from_this(), std::move(client));
  // Entered before the createPage frame leaves, so that an answer finds the page. The table holds
  // it weakly; the caller owns it.
  pages_.emplace(identifier, page);
  if (options_.demoPages) page->adoptPresets(boost::json::object{{"demo", true}});
  boost::json::object config;
  boost::json::array handlers;
  for (const auto& handler : configuration.messageHandlers) {
    handlers.push_back({{"name", handler.name}, {"world", handler.world}, {"withReply", handler.withReply}});
  }
  config["handlers"] = std::move(handlers);
  boost::json::array schemes;
  for (const auto& scheme : configuration.urlSchemes) schemes.emplace_back(scheme);
  config["schemes"] = std::move(schemes);
  config["userAgent"] = configuration.userAgent;
  boost::json::object frame;
  frame["config"] = std::move(config);
  if (configuration.openedPageToken) frame["token"] = *configuration.openedPageToken;
  // Has to precede send, which takes the frame over. The generation given here is what
  // preparePageHost compares later.
  page->madeInHost(frame, generation_);
  send(identifier, "createPage", std::move(frame));
  if (!page->presets().empty()) page->setPresets(page->presets());
  return page;
}

bool SimulatedWebContent::preparePageHost(SimulatedPage& page) {
  Dispatch::preconditionMainThread("SimulatedWebContent");
  if (!link_ || !link_->isRunning()) {
    try {
      ensureHost();
    } catch (const std::exception& error) {
      recordScriptError({page.identifier(), "pageHost", std::nullopt, {}, error.what(), std::nullopt});
      return false;
    }
  }
  if (!link_) return false;
  // A page made in generation 1 is unknown to the host attached as generation 2, so it is made
  // again there before it is used.
  if (page.hostGeneration() != generation_) page.remakeInHost(generation_);
  return true;
}

std::uint64_t SimulatedWebContent::send(std::uint64_t page, std::string type, boost::json::object object,
                                        std::size_t scriptLength, std::string name) {
  Dispatch::preconditionMainThread("SimulatedWebContent");
  // Without a running host the frame is dropped, not queued, and leaves no unsettled entry or
  // journal line.
  if (!link_ || !link_->isRunning()) return 0;
  auto seq = nextSeq();
  object["type"] = type;
  object["seq"] = seq;
  object["page"] = page;
  object["now"] = nowMs();
  // Noted before the frame leaves, so that its "settled" answer finds the number.
  unsettled_.emplace(seq, type);
  addJournal(PageTraffic{page, true, type, scriptLength, std::move(name)});
  link_->send(boost::json::serialize(object));
  return seq;
}

void SimulatedWebContent::receive(const std::string& text) {
  Dispatch::preconditionMainThread("SimulatedWebContent");
  boost::json::value parsed;
  try {
    parsed = parsePageHostFrame(text);
  } catch (const std::exception&) {
    // The frame is lost; whoever waits for it is answered with an error,
    // so far as the frame names its waiter before it breaks.
    auto header = readPageHostFrameHeader(text);
    recordScriptError({header.page.value_or(0),
                       "pageHost",
                       std::nullopt,
                       {},
                       "the page host sent a frame that is not JSON",
                       std::nullopt});
    if (!header.page) return;
    auto found = pages_.find(*header.page);
    if (found == pages_.end()) return;
    if (auto page = found->second.lock()) page->frameLost(header.type, header.call, header.replyId);
    return;
  }
  if (!parsed.is_object()) return;
  const auto& frame = parsed.get_object();
  const auto* typeValue = frame.if_contains("type");
  if (typeValue == nullptr || !typeValue->is_string()) return;
  std::string type(typeValue->get_string());
  if (type == "settled") {
    if (const auto* seq = frame.if_contains("seq"); seq != nullptr && seq->is_number()) {
      unsettled_.erase(seq->to_number<std::uint64_t>());
    }
    return;
  }
  // Stays 0 when the frame names no page; no page has that number, so such a frame is journaled
  // and goes no further, unless it is a hostError.
  std::uint64_t pageIdentifier = 0;
  if (const auto* page = frame.if_contains("page"); page != nullptr && page->is_number()) {
    pageIdentifier = page->to_number<std::uint64_t>();
  }
  std::string name;
  if (const auto* handler = frame.if_contains("handler"); handler != nullptr && handler->is_string()) {
    name = std::string(handler->get_string());
  }
  addJournal(PageTraffic{pageIdentifier, false, type, 0, std::move(name)});
  if (type == "hostError") {
    std::string message = "page host error";
    if (const auto* text = frame.if_contains("message"); text != nullptr && text->is_string()) {
      message = std::string(text->get_string());
    }
    recordScriptError({pageIdentifier, "pageHost", std::nullopt, {}, std::move(message), std::nullopt});
    return;
  }
  auto found = pages_.find(pageIdentifier);
  if (found == pages_.end()) return;
  auto page = found->second.lock();
  if (!page) {
    pages_.erase(found);
    return;
  }
  page->receive(frame);
}

void SimulatedWebContent::pageHostEnded() {
  Dispatch::preconditionMainThread("SimulatedWebContent");
  // The state is cleared before the pages are told, because a page's client may reload at once and
  // must then find no old link.
  unsettled_.clear();
  awaitingEnd_ = false;
  link_.reset();
  // Every page's content process ended with the host.
  std::vector<std::shared_ptr<SimulatedPage>> alive;
  // Strong pointers are collected first, since telling a page can run code that changes pages_.
  for (const auto& [identifier, weak] : pages_) {
    if (auto page = weak.lock()) alive.push_back(page);
  }
  for (const auto& page : alive) page->contentProcessEnded();
}

void SimulatedWebContent::killPageHost() {
  Dispatch::preconditionMainThread("SimulatedWebContent");
  if (!link_) return;
  // Counts as one unsettled frame until pageHostEnded hears of the end, so the kill is not taken
  // for idle.
  awaitingEnd_ = true;
  link_->kill();
}

bool SimulatedWebContent::pageHostRunning() const {
  // Asks the shared link, not link_: a host started by an earlier backend counts before this one
  // attaches.
  const auto& shared = processLink();
  return shared && shared->isRunning();
}

std::optional<pid_t> SimulatedWebContent::pageHostPid() const {
  const auto& shared = processLink();
  if (!shared || !shared->isRunning()) return std::nullopt;
  return shared->pid();
}

void SimulatedWebContent::setFrontendRoot(std::filesystem::path root) {
  Dispatch::preconditionMainThread("SimulatedWebContent");
  options_.frontendRoot = std::move(root);
  if (!link_ || !link_->isRunning()) return;
  boost::json::object init;
  init["epoch"] = options_.epochMs;
  init["frontendRoot"] = options_.frontendRoot.string();
  send(0, "init", std::move(init));
}

void SimulatedWebContent::forget(std::uint64_t page) { pages_.erase(page); }

std::size_t SimulatedWebContent::unsettledFrames() const { return unsettled_.size() + (awaitingEnd_ ? 1 : 0); }

// Sums up by type in alphabetical order: one createPage and two init frames open give "1 unsettled
// createPage, 2 unsettled init"; nothing open gives an empty text.
std::string SimulatedWebContent::unsettledDescription() const {
  std::map<std::string, std::size_t> counts;
  for (const auto& [seq, type] : unsettled_) ++counts[type];
  std::string text = awaitingEnd_ ? "the end of a killed page host" : "";
  for (const auto& [type, count] : counts) {
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " unsettled " + type;
  }
  return text;
}

std::shared_ptr<SimulatedPage> SimulatedWebContent::pageOf(WebKit::WKWebView& webView) const {
  return std::dynamic_pointer_cast<SimulatedPage>(webView.pagePort());
}

std::vector<PageScriptError> SimulatedWebContent::takeScriptErrors() {
  auto taken = std::move(scriptErrors_);
  // A moved-from vector is valid but not certain to be empty.
  scriptErrors_.clear();
  return taken;
}

void SimulatedWebContent::recordScriptError(PageScriptError error) { scriptErrors_.push_back(std::move(error)); }

void SimulatedWebContent::addJournal(PageTraffic traffic) {
  if (traffic.type == "settled") return;
  // The journal keeps the latest entries; a long `make run` does not grow
  // without bound.
  constexpr std::size_t kJournalLimit = 100000;
  // At 100000 entries the oldest 50000 go at once, so the costly shift comes once per 50000
  // entries.
  if (journal_.size() >= kJournalLimit) journal_.erase(journal_.begin(), journal_.begin() + kJournalLimit / 2);
  journal_.push_back(traffic);
  if (journalObserver_) journalObserver_(journal_.back());
}

}  // namespace SimulatedDesktop
