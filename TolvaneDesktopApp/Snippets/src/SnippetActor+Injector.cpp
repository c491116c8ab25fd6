#include "TolvaneDesktopApp/Snippets/SnippetActor+Injector.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Audio/NSSound+System.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"

namespace tolvane::SnippetActor {
namespace {

using Injection::Content;
using Reply = InjectionEnvironment::Reply;
using Payload = InjectionEnvironment::Payload;
using Request = Injector::Request;

double uptime(const Clock& clock) { return std::chrono::duration<double>(clock.now().sinceOrigin).count(); }

Async<void> sleepSeconds(const std::shared_ptr<const Clock>& clock, double seconds) {
  auto duration = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
  co_await clock->sleep(clock->now() + duration);
}

std::optional<std::string> injectorLastCharacter(std::string_view text) {
  auto chars = characters(text);
  if (chars.empty()) return std::nullopt;
  return std::string(chars.back());
}

// Fills the target from the typing-focus application, or logs that there
// is none (the helper then decides).
void target(Payload& payload, const InjectionEnvironment& environment) {
  auto application = environment.typingFocusApplication();
  if (application) {
    payload.targetProcessId = application->processIdentifier;
    payload.targetBundleId = application->bundleIdentifier;
    return;
  }
  std::string frontmost = "Unknown";
  if (auto workspace = AppKit::NSWorkspace::installed()) {
    if (auto front = workspace->frontmostApplication(); front && front->bundleIdentifier) {
      frontmost = *front->bundleIdentifier;
    }
  }
  Log::logger::warning(Log::Domains::App{}, "No typing focus process found for snippet expansion", nullptr, false,
                       [&frontmost](Log::MessageEvent& event) { event.metadata().set("Frontmost App", frontmost); });
}

}  // namespace

// What a request's task and its callers share. `mutex` guards `state` and
// is held for one read or write at a time: never across a wait, a log
// line, a cancellation or a call.
struct Request::Shared {
  struct State {
    Input input = Input::unregistered;
    std::string buffer;
    Injection injection = Injection::unstarted;
    std::optional<Task<Outcome>> task;
  };
  Configuration::Expansion mode;
  mutable std::mutex mutex;
  State state;

  template <class F>
  auto with(F body) const {
    std::lock_guard lock(mutex);
    return body(state);
  }
  template <class F>
  auto with(F body) {
    std::lock_guard lock(mutex);
    return body(state);
  }
};

XPC::Accessibility::Request::StartSnippetInjection::ResponseTime payloadResponseTime(
    Configuration::ResponseTime responseTime) {
  using Time = XPC::Accessibility::Request::StartSnippetInjection::ResponseTime;
  switch (responseTime) {
    case Configuration::ResponseTime::instant:
      return Time::instant;
    case Configuration::ResponseTime::quick:
      return Time::quick;
    case Configuration::ResponseTime::default_:
      return Time::defaultTime;
    case Configuration::ResponseTime::delayed:
      return Time::delayed;
    case Configuration::ResponseTime::extended:
      return Time::extended;
  }
  return Time::defaultTime;
}

InjectionEnvironment InjectionEnvironment::standard() {
  InjectionEnvironment environment;
  environment.expandSnippet = [](SnippetExpandInput input) -> Async<SnippetExpandOutput> {
    auto asking = IPCClientMetadata::request<SnippetExpandOutput>(IPCComponent::frontend(FrontendIdentifier::main),
                                                                  "snippets.expandSnippet", std::move(input));
    co_return co_await std::move(asking);
  };
  environment.inject = [](std::string operationId, Payload payload) -> Async<Reply> {
    auto injecting = XPC::accessibility()->injectSnippet(std::move(operationId), std::move(payload));
    co_return co_await std::move(injecting);
  };
  environment.typingFocusApplication = []() -> std::optional<AppKit::NSRunningApplication> {
    auto pid = SkyLight::typingFocusProcessID();
    if (!pid || *pid <= 0) return std::nullopt;
    auto workspace = AppKit::NSWorkspace::installed();
    if (!workspace) return std::nullopt;
    return workspace->runningApplication(*pid);
  };
  environment.playSound = [](const std::string& name) { NSSound::play(name); };
  environment.operationId = [] { return Foundation::UUID().uuidString(); };
  environment.continuous = std::make_shared<ContinuousClock>();
  return environment;
}

Injector::Injector(const Configuration& configuration, InjectionEnvironment environment)
    : environment_(std::move(environment)) {
  apply(configuration);
}

void Injector::apply(const Configuration& configuration) {
  mode = configuration.expansion;
  responseTime = configuration.responseTime;
  excludedBundleIds = configuration.excludedBundleIdentifiers;
  sound = configuration.completionSound;
}

namespace {

void startSound(const InjectionEnvironment& environment, const std::optional<std::string>& sound) {
  if (!sound) return;
  auto play = environment.playSound;
  startDetachedTask(
      [play, name = *sound]() -> Async<void> {
        play(name);
        co_return;
      },
      TaskOptions{std::string("Play Snippet Sound"), std::nullopt, {}});
}

// Everything one request's task carries.
struct Job {
  std::string keyword;
  KeywordSnippet snippet;
  std::string match;
  std::optional<std::string> keptDelimiter;
  double delay = 0;
  double timestamp = 0;
  Configuration::ResponseTime responseTime;
  std::set<std::string> excluded;
  std::optional<std::string> sound;
  Injector::Callback callback;
  InjectionEnvironment environment;
  std::shared_ptr<Request::Shared> shared;
  std::shared_ptr<Request::Shared> previous;
};

Async<Content> resolveContent(InjectionEnvironment environment, KeywordSnippet snippet) {
  auto asking = environment.expandSnippet(SnippetExpandInput{snippet.id});
  auto reply = co_await std::move(asking);
  if (reply.cancelled) throw Foundation::CancellationError();
  if (!reply.resolvedText) throw CommonError(Log::Domains::App{}, "Empty snippet resolved text");
  co_return Content::make(std::move(*reply.resolvedText), std::move(reply.resolvedHtml), reply.replaceEntireField,
                          reply.hasArguments);
}

// Puts the matched text back: the second injection of an undo. Its result
// is not used.
Async<void> undo(std::shared_ptr<const Job> job, Content content, std::int64_t cursorOffset, bool cursorDidMove) {
  auto [buffer, cancelled] = job->shared->with([](const Request::Shared::State& state) {
    return std::pair(state.buffer, state.input == Request::Input::cancelled);
  });
  auto plan =
      Injection::planUndo(job->match, job->keptDelimiter, content, buffer, cursorOffset, cursorDidMove, cancelled);
  Payload payload;
  payload.plainText = plan.plainText;
  payload.replacementRangeAroundCursor = Payload::ReplacementRangeAroundCursor{plan.prefixLength, plan.suffixLength};
  payload.responseTime = payloadResponseTime(job->responseTime);
  target(payload, job->environment);
  auto injecting = job->environment.inject(job->environment.operationId(), std::move(payload));
  auto reply = co_await std::move(injecting);
  Injection::checkReply(reply);
}

Async<Outcome> performExpansion(std::shared_ptr<const Job> job, Content content) {
  auto buffer = job->shared->with([](const Request::Shared::State& state) { return state.buffer; });
  auto plan = Injection::planExpansion(job->match, job->keptDelimiter, content, buffer);
  CurrentTask::checkCancellation();
  job->shared->with([](Request::Shared::State& state) { state.injection = Request::Injection::registered; });
  Payload payload;
  payload.plainText = plan.final.plain;
  payload.htmlText = plan.final.html;
  payload.replacementText = plan.replacementText;
  payload.replaceEntireField = content.replaceEntireField;
  payload.cursorOffsetFromEnd = plan.cursorOffset;
  payload.responseTime = payloadResponseTime(job->responseTime);
  payload.excludedBundleIds = job->excluded;
  target(payload, job->environment);
  auto injecting = job->environment.inject(job->environment.operationId(), std::move(payload));
  auto reply = co_await std::move(injecting);
  Injection::checkReply(reply);
  job->shared->with([](Request::Shared::State& state) { state.injection = Request::Injection::injected; });
  Log::logger::debug(Log::Domains::App{}, "Snippet was injected", nullptr, false,
                     [&job, &reply](Log::MessageEvent& event) {
                       event.metadata().set("Keyword", job->keyword);
                       event.metadata().set("Target Bundle ID", reply.targetBundleId.value_or("nil"));
                       event.metadata().set("Injection Method", reply.methodSequenceDescription());
                       if (auto cursor = reply.cursorMethodDescription())
                         event.metadata().set("Cursor Method", *cursor);
                     });
  startSound(job->environment, job->sound);
  Outcome outcome{SnippetInfo{job->snippet.id, job->keyword}, job->match, plan.outcomeContent, reply.cursorDidMove};
  auto callback = job->callback;
  startTask(
      [callback, outcome]() -> Async<void> {
        if (callback) callback(outcome);
        co_return;
      },
      TaskOptions{std::nullopt, std::nullopt, SnippetActor::shared().executor()});
  auto noted = uptime(*job->environment.continuous);
  bool undone = false;
  try {
    CurrentTask::checkCancellation();
    if (reply.cancelState == Reply::CancelState::cancelRequestedAfterMutation) throw Foundation::CancellationError();
    bool untouched = job->shared->with(
        [](const Request::Shared::State& state) { return state.input == Request::Input::unregistered; });
    if (Request::kPostInjectionDelay > 0 && untouched) {
      auto remaining = noted + Request::kPostInjectionDelay - uptime(*job->environment.continuous);
      if (remaining > 0) {
        auto sleeping = sleepSeconds(job->environment.continuous, std::min(remaining, Request::kLongestWait));
        co_await std::move(sleeping);
      }
    }
  } catch (const Foundation::CancellationError&) {
    undone = true;
  }
  if (undone) {
    // The undo runs as a task of its own, so that the cancellation that
    // caused it does not reach it.
    auto undoing =
        MainActor::startTask([job, content, cursorOffset = plan.cursorOffset, moved = reply.cursorDidMove]() {
          return undo(job, content, cursorOffset, moved);
        });
    try {
      co_await undoing.value();
    } catch (...) {
    }
    throw Foundation::CancellationError();
  }
  co_return outcome;
}

Async<Outcome> runRequest(std::shared_ptr<const Job> job) {
  if (job->previous) {
    auto previous = job->previous->with([](const Request::Shared::State& state) { return state.task; });
    if (previous) {
      try {
        auto outcome = co_await previous->value();
        Log::logger::debug(Log::Domains::App{}, "Previous request (linked to ongoing request) finished successfully",
                           nullptr, false, [&outcome, &job](Log::MessageEvent& event) {
                             event.metadata().set("Previous keyword", outcome.snippet.keyword);
                             event.metadata().set("Current keyword", job->keyword);
                           });
      } catch (...) {
      }
    }
  }
  auto resolving = MainActor::startChildTask([job]() { return resolveContent(job->environment, job->snippet); });
  if (job->delay > 0) {
    auto remaining = job->timestamp + job->delay - uptime(*job->environment.continuous);
    if (remaining > 0) {
      auto sleeping = sleepSeconds(job->environment.continuous, std::min(remaining, Request::kLongestWait));
      co_await std::move(sleeping);
    }
  }
  job->shared->with([](Request::Shared::State& state) { state.injection = Request::Injection::awaitingContent; });
  auto content = co_await resolving.value();
  job->shared->with([](Request::Shared::State& state) { state.injection = Request::Injection::unstarted; });
  if (content.hasArguments) {
    auto sleeping = sleepSeconds(job->environment.continuous, 0.05);
    co_await std::move(sleeping);
  }
  auto expanding = performExpansion(job, std::move(content));
  co_return co_await std::move(expanding);
}

// The request's task: the work, then the task cleared from the state, and
// any failure but a cancellation logged once.
Async<Outcome> requestTask(std::shared_ptr<const Job> job) {
  std::exception_ptr failure;
  std::optional<Outcome> outcome;
  try {
    auto running = runRequest(job);
    outcome = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  job->shared->with([](Request::Shared::State& state) { state.task.reset(); });
  if (!failure) co_return std::move(*outcome);
  try {
    std::rethrow_exception(failure);
  } catch (const Foundation::CancellationError&) {
    throw;
  } catch (...) {
    auto error = Foundation::currentError();
    auto reason = [&error]() -> std::optional<std::string> {
      if (const auto* injection = dynamic_cast<const Injection::InjectionFailure*>(error.get())) {
        return injection->reason();
      }
      return std::nullopt;
    }();
    Log::logger::warning(Log::Domains::App{}, "Snippet injection failed", error, false,
                         [&job, &reason](Log::MessageEvent& event) {
                           event.metadata().set("Keyword", job->keyword);
                           if (reason) event.metadata().set("Reason", *reason);
                         });
    throw;
  }
}

}  // namespace

std::shared_ptr<Request> Request::make(std::string keyword, KeywordSnippet snippet, Configuration::Expansion mode,
                                       Configuration::ResponseTime responseTime, std::string buffer,
                                       std::set<std::string> excluded, double timestamp,
                                       std::shared_ptr<Request> previous, std::optional<std::string> sound,
                                       Callback callback, InjectionEnvironment environment) {
  auto shared = std::make_shared<Shared>();
  shared->mode = mode;
  auto job = std::make_shared<Job>();
  job->keyword = keyword;
  job->snippet = std::move(snippet);
  job->match = keyword;
  if (mode.kind == Configuration::Expansion::Kind::afterDelimiter) {
    auto last = injectorLastCharacter(buffer);
    if (last && isDelimiter(*last)) {
      job->match += *last;
      if (mode.keepsDelimiter) job->keptDelimiter = *last;
    } else {
      Log::logger::warning(Log::Domains::App{}, "No delimiter found on snippet expansion mode requiring delimiter");
    }
  } else {
    job->delay = mode.delay;
  }
  Log::logger::debug(Log::Domains::App{}, "Snippet injection request", nullptr, false,
                     [&job](Log::MessageEvent& event) {
                       event.metadata().set("Keyword", job->keyword);
                       event.metadata().set("Delay (pre-injection)", job->delay);
                     });
  job->timestamp = timestamp;
  job->responseTime = responseTime;
  job->excluded = std::move(excluded);
  job->sound = std::move(sound);
  job->callback = std::move(callback);
  job->environment = std::move(environment);
  job->shared = shared;
  if (previous) job->previous = previous->shared_;
  std::shared_ptr<const Job> frozen = std::move(job);
  {
    // Stored under the lock, so that a keystroke during creation sees it.
    std::lock_guard lock(shared->mutex);
    shared->state.task = MainActor::startTask([frozen]() { return requestTask(frozen); });
  }
  return std::shared_ptr<Request>(new Request(std::move(shared)));
}

Request::~Request() {
  auto task = shared_->with([](Shared::State& state) { return std::exchange(state.task, std::nullopt); });
  if (task) task->cancel();
}

bool Request::refresh(std::string buffer, bool backspaced) {
  enum class Decision { none, cancel, cancelBackspace, cancelTyping, succeed };
  auto afterDelimiter = shared_->mode.kind == Configuration::Expansion::Kind::afterDelimiter;
  std::optional<Task<Outcome>> task;
  auto [result, decision] = shared_->with([&](Shared::State& state) -> std::pair<bool, Decision> {
    if (!state.task) return {true, Decision::none};
    if (state.injection == Injection::awaitingContent) return {false, Decision::none};
    task = state.task;
    state.buffer = std::move(buffer);
    switch (state.input) {
      case Input::cancelled:
        return {true, Decision::cancel};
      case Input::continued:
        return {true, Decision::none};
      case Input::unregistered:
        break;
    }
    if (backspaced) {
      state.input = Input::cancelled;
      return {true, Decision::cancelBackspace};
    }
    if (afterDelimiter) {
      state.input = Input::continued;
      return {true, Decision::succeed};
    }
    if (state.injection == Injection::registered || state.injection == Injection::injected) {
      state.input = Input::continued;
      return {true, Decision::none};
    }
    state.input = Input::cancelled;
    return {true, Decision::cancelTyping};
  });
  switch (decision) {
    case Decision::none:
      break;
    case Decision::cancel:
      task->cancel();
      break;
    case Decision::cancelBackspace:
      Log::logger::debug(Log::Domains::App{}, "Snippet expansion was cancelled after user typed ⌫");
      task->cancel();
      break;
    case Decision::cancelTyping:
      Log::logger::debug(Log::Domains::App{}, "Snippet expansion was cancelled after user continued typing");
      task->cancel();
      break;
    case Decision::succeed:
      Log::logger::debug(Log::Domains::App{}, "Snippet expansion shall succeed");
      break;
  }
  return result;
}

Request::Input Request::input() const {
  return shared_->with([](const Shared::State& state) { return state.input; });
}
Request::Injection Request::injection() const {
  return shared_->with([](const Shared::State& state) { return state.injection; });
}
std::optional<Task<Outcome>> Request::task() const {
  return shared_->with([](const Shared::State& state) { return state.task; });
}

Async<void> Injector::expand(std::string text, std::optional<std::string> html) {
  auto environment = environment_;
  auto responseTimeValue = responseTime;
  auto soundName = sound;
  auto work = [environment, responseTimeValue, soundName, text = std::move(text),
               html = std::move(html)]() mutable -> Async<void> {
    auto content = Content::make(std::move(text), std::move(html), false, false);
    Payload payload;
    payload.cursorOffsetFromEnd = content.cursorOffset();
    payload.plainText = content.plain;
    payload.htmlText = content.html;
    payload.responseTime = payloadResponseTime(responseTimeValue);
    CurrentTask::checkCancellation();
    target(payload, environment);
    auto injecting = environment.inject(environment.operationId(), std::move(payload));
    auto reply = co_await std::move(injecting);
    Injection::checkReply(reply);
    startSound(environment, soundName);
  };
  auto task = MainActor::startChildTask(std::move(work));
  co_await task.value();
}

}  // namespace tolvane::SnippetActor
