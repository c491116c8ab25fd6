/*
 * Lets a scheme handler answer one request from any thread, in a fixed order: a response, any
 * number of data chunks, then a finish, or a failure at any point before the end. Each answering
 * method checks state_ under mutex_, advances it where needed, then posts the event to the main
 * queue, where the page port receives it. A call out of order raises an exception instead of
 * reaching the page.
 */
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NSException.hpp"
#include "WebKit/WKURLSchemeHandler.hpp"
#include "WebKit/WebContentBackend.hpp"

namespace WebKit {

namespace {

// Hands an answer to the page on the main thread, in call order (the main
// queue is serial, and a caller on the main thread goes through it too so
// that its answers cannot overtake ones posted earlier from elsewhere).
void deliver(const std::weak_ptr<PagePort>& port, SchemeTaskId task, SchemeTaskEvent event) {
  Dispatch::DispatchQueue::main().async([port, task, event = std::move(event)]() mutable {
    // The port is held weakly: events for a page already gone are dropped.
    if (auto page = port.lock()) page->schemeTaskEvent(task, std::move(event));
  });
}

}  // namespace

WKURLSchemeTask::WKURLSchemeTask(std::uint64_t identifier, Foundation::URLRequest request, std::weak_ptr<PagePort> port)
    : identifier_(identifier), request_(std::move(request)), port_(std::move(port)) {}

void WKURLSchemeTask::check(State required, const char* what) {
  // Called under `mutex_`.
  if (state_ == State::stopped) {
    Foundation::NSException::raise("NSInternalInconsistencyException", "This task has already been stopped");
  }
  if (state_ == State::ended) {
    Foundation::NSException::raise("NSInternalInconsistencyException",
                                   std::string(what) + " called after the task has already been finished");
  }
  // State::started as `required` asks only that the task still be live; State::responded also asks
  // for a response first. Data before a response therefore raises, while a failure passes.
  if (required == State::responded && state_ != State::responded) {
    Foundation::NSException::raise("NSInternalInconsistencyException",
                                   std::string(what) + " called before didReceiveResponse:");
  }
}

void WKURLSchemeTask::didReceiveResponse(const Foundation::URLResponse& response) {
  {
    std::lock_guard lock(mutex_);
    check(State::started, "didReceiveResponse:");
    // check() lets a second response through, since started and responded both count as live, so
    // it is caught here.
    if (state_ == State::responded) {
      Foundation::NSException::raise("NSInternalInconsistencyException", "didReceiveResponse: called more than once");
    }
    state_ = State::responded;
  }
  deliver(port_, identifier_, SchemeTaskResponse{response});
}

void WKURLSchemeTask::didReceiveData(const Foundation::Data& data) {
  {
    std::lock_guard lock(mutex_);
    check(State::responded, "didReceiveData:");
  }
  deliver(port_, identifier_, SchemeTaskData{data});
}

void WKURLSchemeTask::didFinish() {
  {
    std::lock_guard lock(mutex_);
    check(State::responded, "didFinish");
    state_ = State::ended;
  }
  deliver(port_, identifier_, SchemeTaskFinish{});
}

void WKURLSchemeTask::didFailWithError(const Foundation::Error& error) {
  {
    std::lock_guard lock(mutex_);
    check(State::started, "didFailWithError:");
    state_ = State::ended;
  }
  deliver(port_, identifier_, SchemeTaskFailure{error.nsError()});
}

// WKWebView calls this before it tells the handler to stop, so answers the handler sends
// afterwards raise in check().
void WKURLSchemeTask::markStopped() {
  std::lock_guard lock(mutex_);
  state_ = State::stopped;
}

bool WKURLSchemeTask::isStopped() const {
  std::lock_guard lock(mutex_);
  return state_ == State::stopped;
}

}  // namespace WebKit
