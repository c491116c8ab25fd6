/*
 * Decides whether a page may open under a managed sign-in domain, and passes policy and email
 * changes on to the open pages. isBlockedByManagedSignIn asks the main page first and then the
 * page itself, while refreshManagedSignInPolicy and updateManagedSignInUserEmail tell the other
 * registered pages but judge by the main page alone. A blocking result leads to
 * presentMainWindowForManagedSignIn, which clears the other windows away and shows the launcher.
 * The requests go through an interface, whose process-wide implementation is here.
 */
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/RequestDispatch/PageRequestForwarding.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ManagedSignInRequests.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

// The managed sign-in policy: a forced "RequiredSignInDomain" gates every
// window behind the pages' verdict on the signed-in user. The native side
// keeps no state of it but the observer: every decision asks the pages
// again, one request after another, and a main page that cannot be asked
// counts as blocking.
namespace tolvane::WebViewWindows {

namespace {

constexpr const char* kManagedSignInRefreshMethod = "general.refreshManagedSignInPolicy";

// The typed requests and the forward over the process's application context.
class ProcessManagedSignInRequests final : public ManagedSignInRequests {
 public:
  Async<GeneralRefreshManagedSignInPolicyRequestOutput> refreshPolicy(FrontendIdentifier page) override {
    auto sending = IPCClient{}.frontend.general.refreshManagedSignInPolicy(IPCComponent::frontend(page));
    co_return co_await std::move(sending);
  }
  Async<void> forwardRefreshPolicy(FrontendIdentifier page) override {
    // Forwarded, not sent: the typed send would time it a second time. The
    // method takes no input (an absent one is "null").
    auto forwarding = forwardRequestToFrontend<GeneralRefreshManagedSignInPolicyRequestOutput>(
        ApplicationContext::current()->webViewDispatcher(), CallerIsolation(), kManagedSignInRefreshMethod,
        std::optional<bool>(), page);
    co_await std::move(forwarding);
  }
  Async<void> updateUserEmail(FrontendIdentifier page, std::optional<std::string> email) override {
    auto sending = IPCClient{}.frontend.general.updateManagedSignInUserEmail(
        IPCComponent::frontend(page), GeneralUpdateManagedSignInUserEmailRequestInput{std::move(email)});
    co_await std::move(sending);
  }
};

// The page's verdict, or nothing when it cannot be asked.
Async<std::optional<GeneralRefreshManagedSignInPolicyRequestOutput>> managedSignInVerdict(
    std::shared_ptr<ManagedSignInRequests> requests, FrontendIdentifier page) {
  try {
    auto asking = requests->refreshPolicy(page);
    co_return co_await std::move(asking);
  } catch (...) {
    // A thrown error becomes an empty verdict, which the callers below treat the same as a blocked
    // one.
    co_return std::nullopt;
  }
}

}  // namespace

std::shared_ptr<ManagedSignInRequests> ManagedSignInRequests::fromProcess() {
  return std::make_shared<ProcessManagedSignInRequests>();
}

void ApplicationWindows::startManagedSignInPolicyObserver() {
  const auto& storage = dependencies_.defaults.storage();
  // Without a storage there is nothing to observe, and requiredSignInDomain likewise reports no
  // domain.
  if (!storage) return;
  std::weak_ptr<ApplicationWindows> weak = shared_from_this();
  managedSignInPolicyObserver_ = std::make_shared<ManagedSignInPolicyObserver>(storage, [weak] {
    // The change may come from any thread: the work hops to the main actor.
    // Not stored, never cancelled: it holds the controller weakly and ends
    // with its one refresh.
    MainActor::startDetachedTask([weak]() -> Async<void> {
      auto self = weak.lock();
      if (!self) co_return;
      auto refreshing = self->refreshManagedSignInPolicy();
      bool blocked = co_await std::move(refreshing);
      // The refresh runs even when the domain was just removed, so that open pages learn of it
      // too. The domain is read again after the wait, and the launcher comes up only if one is
      // still required.
      if (!blocked || !self->requiredSignInDomain()) co_return;
      auto presenting = self->presentMainWindowForManagedSignIn();
      co_await std::move(presenting);
    });
  });
  // The options leave out the initial notification, so registering does not itself start a
  // refresh; only later changes do.
  storage->addObserver(managedSignInPolicyObserver_, kRequiredSignInDomainKey,
                       Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionOld, nullptr);
}

std::optional<std::string> ApplicationWindows::requiredSignInDomain() const {
  const auto& storage = dependencies_.defaults.storage();
  // The qualified name picks the free function; unqualified, the name would find this member
  // instead.
  return storage ? WebViewWindows::requiredSignInDomain(*storage) : std::nullopt;
}

Async<bool> ApplicationWindows::isBlockedByManagedSignIn(FrontendIdentifier page) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  // The cheap exemptions come before any page is asked: without a required domain no request is
  // sent at all.
  if (!requiredSignInDomain()) co_return false;
  if (page == FrontendIdentifier::hud || page == FrontendIdentifier::quickLook) co_return false;
  // Until onboarding is finished, a refusal itself leads to the welcome window, so that window
  // must be let through at this stage.
  if (page == FrontendIdentifier::welcome && !hasFinishedOnboarding()) co_return false;

  // Every refusal below brings the main window up.
  auto refuse = [self]() -> Async<bool> {
    auto presenting = self->presentMainWindowForManagedSignIn();
    co_await std::move(presenting);
    co_return true;
  };
  auto requests = dependencies_.managedSignInRequests;
  auto waiting = waitForMainPage(main_);
  // False here means that the main page is gone, has no controller or did not become ready, and
  // any of these refuses the opening.
  if (!co_await std::move(waiting)) co_return co_await refuse();
  auto asking = managedSignInVerdict(requests, FrontendIdentifier::main);
  auto verdict = co_await std::move(asking);
  if (!verdict || verdict->isBlocked) co_return co_await refuse();
  // The main page needs no more than its own verdict; other pages go on to be asked themselves.
  if (page == FrontendIdentifier::main) co_return false;

  // A window that is not open yet is made by the opening, after this.
  auto hosted = dependencies_.registry->window(page);
  auto window = hosted ? hosted->window() : nullptr;
  hosted.reset();
  if (!window) co_return false;
  // The wait takes the window weakly, and the strong reference is dropped before it, so the window
  // may close meanwhile; the wait then gives false and the opening is refused.
  auto pageWaiting = waitForPage(window);
  window.reset();
  if (!co_await std::move(pageWaiting)) co_return co_await refuse();
  // A co_await is not allowed inside a catch handler, so the failure is noted in a flag and
  // refused after the block.
  bool passed = true;
  try {
    // The page gets the email the main page reported before it is asked for its own verdict, so
    // that it judges the same user. For settings the order is: main verdict, email to settings,
    // settings verdict.
    auto telling = requests->updateUserEmail(page, verdict->userEmail);
    co_await std::move(telling);
  } catch (...) {
    passed = false;
  }
  if (!passed) co_return co_await refuse();
  auto askingOwn = managedSignInVerdict(requests, page);
  auto own = co_await std::move(askingOwn);
  if (!own || own->isBlocked) co_return co_await refuse();
  co_return false;
}

// Returns true when blocked. The main page is asked first and its answer kept, so failures of the
// other pages change neither the result nor the loop.
Async<bool> ApplicationWindows::refreshManagedSignInPolicy() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  auto requests = dependencies_.managedSignInRequests;
  auto asking = managedSignInVerdict(requests, FrontendIdentifier::main);
  auto verdict = co_await std::move(asking);
  auto logger = dependencies_.requests->performanceLogger();
  for (auto page : allCases<FrontendIdentifier>()) {
    // The registry is asked on each round because the loop waits between pages, and a window may
    // have gone since. Pages without a window are skipped, not loaded.
    if (page == FrontendIdentifier::main || !dependencies_.registry->window(page)) continue;
    std::optional<ClockInstant> start;
    // Time and label are taken just when a logger exists, since the direct forward leaves the
    // timing to this code.
    std::string label;
    if (logger) {
      start = logger->now();
      label = PerformanceLogger::requestLabel(IPCComponent::frontend(page).rawValue(), kManagedSignInRefreshMethod);
    }
    bool succeeded = true;
    try {
      auto forwarding = requests->forwardRefreshPolicy(page);
      co_await std::move(forwarding);
    } catch (...) {
      // Only the main page's verdict counts here.
      succeeded = false;
    }
    // Dereferencing start is valid because it is set under the same logger condition. A failed
    // forward is logged too, marked as not succeeded.
    if (logger) logger->logDuration(label, succeeded, *start);
  }
  co_return !verdict || verdict->isBlocked;
}

// The result is the main page's acceptance alone: if main takes the email and the chat page
// throws, this still returns true. The email is passed by copy because each page needs it.
Async<bool> ApplicationWindows::sendManagedSignInUserEmail(std::optional<std::string> email) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  auto requests = dependencies_.managedSignInRequests;
  bool accepted = true;
  try {
    auto telling = requests->updateUserEmail(FrontendIdentifier::main, email);
    co_await std::move(telling);
  } catch (...) {
    accepted = false;
  }
  for (auto page : allCases<FrontendIdentifier>()) {
    if (page == FrontendIdentifier::main || !dependencies_.registry->window(page)) continue;
    try {
      auto telling = requests->updateUserEmail(page, email);
      co_await std::move(telling);
    } catch (...) {
      // The other pages' answers do not count.
    }
  }
  co_return accepted;
}

Async<void> ApplicationWindows::updateManagedSignInUserEmail(std::optional<std::string> email) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  // Without a required domain the pages are not told of the email.
  if (!requiredSignInDomain()) co_return;
  auto sending = sendManagedSignInUserEmail(std::move(email));
  bool accepted = co_await std::move(sending);
  // The refresh comes after the email has been delivered, so the verdict is about the new user and
  // not the previous one.
  auto refreshing = refreshManagedSignInPolicy();
  bool blocked = co_await std::move(refreshing);
  // Either a rejected email or a blocking verdict is enough to bring the launcher up.
  if (accepted && !blocked) co_return;
  auto presenting = presentMainWindowForManagedSignIn();
  co_await std::move(presenting);
}

Async<void> ApplicationWindows::presentMainWindowForManagedSignIn() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  // Before onboarding is done the welcome window takes the launcher's place, and no window is
  // closed.
  if (!hasFinishedOnboarding()) {
    auto opening = open(FrontendIdentifier::welcome, {});
    co_await std::move(opening);
    co_return;
  }
  // The launcher itself stays.
  for (auto page : {FrontendIdentifier::ai, FrontendIdentifier::settings, FrontendIdentifier::themeStudio,
                    FrontendIdentifier::playground, FrontendIdentifier::notes, FrontendIdentifier::feedback,
                    FrontendIdentifier::welcome}) {
    auto found = window(page);
    if (!found || !found->isVisible()) continue;
    auto closing = closeWindow(std::move(found));
    co_await std::move(closing);
  }
  auto showing = showMain(std::nullopt);
  co_await std::move(showing);
  // Read after showMain and held in a local, so the checks and the calls below concern the same
  // window.
  auto launcher = main_;
  // The rest is a fallback for a launcher that exists but is still hidden after showMain; it gets
  // its theme colours before it is ordered front.
  if (!launcher || launcher->isVisible()) co_return;
  applyThemeBackgroundColors();
  launcher->makeKeyAndOrderFront(self, nullptr);
}

}  // namespace tolvane::WebViewWindows
