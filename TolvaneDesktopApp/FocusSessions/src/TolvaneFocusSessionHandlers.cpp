#include "TolvaneDesktopApp/FocusSessions/TolvaneFocusSessionHandlers.hpp"

#include <cmath>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus+WebsiteBlocker.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusSystemEnvironment.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kDefaultId = "tolvane-focus-session";
constexpr std::string_view kDefaultTitle = "Focus session";

// The one controller and how it is made. Never destroyed: request tasks may
// still reach it while the process exits.
struct SharedFocusSlot {
  std::function<Focus::Environment()> makeEnvironment;
  std::function<Focus::Callbacks()> makeCallbacks;
  std::shared_ptr<Focus> focus;
};

SharedFocusSlot& sharedFocusSlot() {
  static Foundation::NoDestructor<SharedFocusSlot> slot;
  return *slot;
}

// Runs `body` with the shared controller on the main actor and awaits it.
template <class F>
Async<void> onSharedFocus(F body) {
  auto task = MainActor::startTask([body = std::move(body)]() mutable -> Async<void> {
    body(sharedFocus());
    co_return;
  });
  co_await task.value();
}

}  // namespace

std::string_view rawValue(TolvaneFocusSessionInput::SessionMode value) {
  return value == TolvaneFocusSessionInput::SessionMode::allow ? "allow" : "block";
}

std::optional<TolvaneFocusSessionInput::SessionMode> fromRawValue(Tag<TolvaneFocusSessionInput::SessionMode>,
                                                                  std::string_view text) {
  if (text == "block") return TolvaneFocusSessionInput::SessionMode::block;
  if (text == "allow") return TolvaneFocusSessionInput::SessionMode::allow;
  return std::nullopt;
}

std::optional<double> focusSecondsFromMilliseconds(std::optional<std::int64_t> milliseconds) {
  if (!milliseconds || *milliseconds < 1) return std::nullopt;
  return static_cast<double>(*milliseconds) / 1000.0;
}

std::optional<std::int64_t> focusMillisecondsFromSeconds(double seconds) {
  double milliseconds = std::round(seconds * 1000.0);
  // Within the range where the conversion is exact and defined.
  if (!std::isfinite(milliseconds) || std::fabs(milliseconds) >= 9.0e18) return std::nullopt;
  return static_cast<std::int64_t>(milliseconds);
}

Focus::SessionInput TolvaneFocusSessionInput::makeSessionInput(
    const std::function<std::optional<std::string>(const std::string&)>& bundleIdentifierAt) const {
  Focus::SessionInput session;
  session.id = (id && !id->empty()) ? *id : std::string(kDefaultId);
  session.title = (title && !title->empty()) ? *title : std::string(kDefaultTitle);
  session.duration = focusSecondsFromMilliseconds(durationMs);
  session.mode = mode == SessionMode::allow ? Focus::Mode::allow : Focus::Mode::block;
  if (tolvaneAppIds) {
    for (const auto& path : *tolvaneAppIds) {
      if (path.empty() || !bundleIdentifierAt) continue;
      if (auto identifier = bundleIdentifierAt(path); identifier && !identifier->empty()) {
        session.appBundleIdentifiers.insert(*identifier);
      }
    }
  }
  if (websiteHosts) {
    for (const auto& host : *websiteHosts) {
      if (!host.empty()) session.websiteHosts.push_back(host);
    }
  }
  session.allowAllOnEmptyWebsiteAllowlist = allowAllOnEmptyWebsiteAllowlist.value_or(false);
  session.restoreApps = restoreAppsWhenSessionEnds.value_or(false);
  session.snoozeDuration = focusSecondsFromMilliseconds(snoozeDurationMs);
  return session;
}

Focus& sharedFocus() {
  auto& slot = sharedFocusSlot();
  if (!slot.focus) {
    auto environment = slot.makeEnvironment ? slot.makeEnvironment() : makeSystemFocusEnvironment();
    slot.focus = Focus::make(std::move(environment));
    slot.focus->callbacks = slot.makeCallbacks ? slot.makeCallbacks() : backendFocusSessionCallbacks();
  }
  return *slot.focus;
}

void installSharedFocusEnvironment(std::function<Focus::Environment()> makeEnvironment,
                                   std::function<Focus::Callbacks()> makeCallbacks) {
  auto& slot = sharedFocusSlot();
  if (slot.focus) slot.focus->tearDownSession(Focus::TeardownReason::cancelled);
  slot.focus.reset();
  slot.makeEnvironment = std::move(makeEnvironment);
  slot.makeCallbacks = std::move(makeCallbacks);
}

Focus::Callbacks backendFocusSessionCallbacks() {
  return focusSessionCallbacks([](std::string method, auto record) -> Async<void> {
    auto sending = IPCClientMetadata::send(IPCComponent::backend(), std::move(method), std::move(record));
    // NOLINTNEXTLINE(bugprone-use-after-move): clang 14 counts a co_await as a use of every parameter.
    co_await std::move(sending);
  });
}

namespace {

Focus::SessionInput sessionFrom(Focus& focus, const TolvaneFocusSessionInput& input) {
  auto workspace = focus.environment().workspace;
  return input.makeSessionInput([workspace](const std::string& path) -> std::optional<std::string> {
    if (!workspace) return std::nullopt;
    return workspace->bundleIdentifierOfBundle(path);
  });
}

}  // namespace

Async<void> TolvaneFocusStartSessionHandler::handle(Input input, IPCComponent /*source*/) {
  auto work = onSharedFocus([input = std::move(input)](Focus& focus) {
    auto session = sessionFrom(focus, input);
    if (focus.lifecycle() && focus.lifecycle()->session.id == session.id) {
      focus.updateSession(session);
      return;
    }
    if (focus.lifecycle()) focus.tearDownSession(Focus::TeardownReason::replaced);
    focus.beginSession(session);
  });
  co_await std::move(work);
}

Async<void> TolvaneFocusToggleSessionHandler::handle(Input input, IPCComponent /*source*/) {
  auto work = onSharedFocus([input = std::move(input)](Focus& focus) {
    if (const auto& context = focus.lifecycle()) {
      if (std::holds_alternative<Focus::Running>(context->phase)) {
        focus.pauseSession(std::nullopt);
      } else {
        focus.resumeSession();
      }
      return;
    }
    focus.beginSession(sessionFrom(focus, input.value_or(TolvaneFocusSessionInput{})));
  });
  co_await std::move(work);
}

Async<void> TolvaneFocusPauseSessionHandler::handle(Input input, IPCComponent /*source*/) {
  auto work = onSharedFocus(
      [duration = focusSecondsFromMilliseconds(input.durationMs)](Focus& focus) { focus.pauseSession(duration); });
  co_await std::move(work);
}

Async<void> TolvaneFocusResumeSessionHandler::handle(IPCComponent /*source*/) {
  auto work = onSharedFocus([](Focus& focus) { focus.resumeSession(); });
  co_await std::move(work);
}

Async<void> TolvaneFocusCompleteSessionHandler::handle(IPCComponent /*source*/) {
  auto work = onSharedFocus([](Focus& focus) {
    if (!focus.lifecycle()) return;
    auto ended = *focus.lifecycle();
    focus.tearDownSession(Focus::TeardownReason::completed);
    focus.presentSessionEnd(ended, false);
  });
  co_await std::move(work);
}

Async<void> TolvaneFocusCancelSessionHandler::handle(IPCComponent /*source*/) {
  auto work = onSharedFocus([](Focus& focus) { focus.tearDownSession(Focus::TeardownReason::cancelled); });
  co_await std::move(work);
}

Async<void> TolvaneFocusMoveSessionToMenuBarHandler::handle(IPCComponent /*source*/) {
  auto work = onSharedFocus([](Focus& focus) {
    if (!focus.lifecycle()) return;
    focus.ensureStatusItemController();
    focus.refreshStatusItem();
  });
  co_await std::move(work);
}

Async<void> TolvaneFocusHandleWebsiteSnoozeHandler::handle(Input input, IPCComponent /*source*/) {
  if (input.durationMs <= 0) co_return;
  auto work = onSharedFocus([input = std::move(input)](Focus& focus) {
    focus.websiteBlocker().snooze(input.redirectUrl, input.sessionId, static_cast<double>(input.durationMs) / 1000.0);
  });
  co_await std::move(work);
}

RequestHandlerSlots& replaceFocusSessionHandlers(RequestHandlerSlots& slots) {
  return slots.replace<TolvaneFocusStartSessionHandler>()
      .replace<TolvaneFocusToggleSessionHandler>()
      .replace<TolvaneFocusPauseSessionHandler>()
      .replace<TolvaneFocusResumeSessionHandler>()
      .replace<TolvaneFocusCompleteSessionHandler>()
      .replace<TolvaneFocusCancelSessionHandler>()
      .replace<TolvaneFocusMoveSessionToMenuBarHandler>()
      .replace<TolvaneFocusHandleWebsiteSnoozeHandler>();
}

}  // namespace tolvane
