#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"

#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneFoundation/MainActor+Run.hpp"
#include "TolvaneFoundation/SnowflakeEnvironment.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane::NSApplication {

namespace {

using AppKit::NSApplicationActivationPolicy;
using namespace std::chrono_literals;

// The least time between two policy decisions before a new cycle's switch
// to regular is put off, and how long it is put off.
constexpr double kMinimumSecondsBetweenChanges = 0.5;
constexpr Duration kActivationDelay = 200ms;
// How long the switch to accessory waits after the last release.
constexpr Duration kDeactivationDelay = 100ms;

// The register belongs to the main thread. The application's tests call it
// from their main thread between loop runs too, as they call the shared
// application, so the check is the thread's, not the loop's.
void checkMainActor() {
  if (!MainActor::isMainThread()) {
    Foundation::fatalError("Incorrect actor executor assumption; Expected same executor as MainActor.");
  }
}

// Whether a delayed switch counts: only while its task has not ended.
bool isPending(const std::optional<Task<void>>& task) { return task && !task->isFinished(); }

// Cancels a delayed switch that still waits and forgets it.
void cancelAndClear(std::optional<Task<void>>& task) {
  if (isPending(task)) task->cancel();
  task.reset();
}

// Sets the shared application's policy and logs the outcome.
void setPolicy(NSApplicationActivationPolicy policy, Log::Message done, Log::Message refused) {
  if (AppKit::NSApplication::shared()->setActivationPolicy(policy)) {
    Log::logger::info(Log::Domains::DesktopUtils{}, std::move(done));
  } else {
    Log::logger::warning(Log::Domains::DesktopUtils{}, std::move(refused));
  }
}

// The process's register. Never destroyed: tokens released while the
// process exits may still look for it. Main thread only.
std::shared_ptr<Activations>& sharedRegister() {
  static Foundation::NoDestructor<std::shared_ptr<Activations>> activations;
  return *activations;
}

}  // namespace

Activations::Environment Activations::defaultEnvironment() {
  return Environment{continuousClock(), [] { return Foundation::Date::now().timeIntervalSinceReferenceDate(); },
                     [] { return static_cast<std::uint16_t>(std::random_device()()); }};
}

Activations::Activations(Environment environment) : environment_(std::move(environment)) {}

std::shared_ptr<Activations> Activations::shared() {
  checkMainActor();
  auto& activations = sharedRegister();
  if (!activations) activations = std::make_shared<Activations>(defaultEnvironment());
  return activations;
}

void Activations::install(Environment environment) {
  checkMainActor();
  sharedRegister() = std::make_shared<Activations>(std::move(environment));
}

std::shared_ptr<CancellableReference> Activations::makeToken() { return shared()->make(); }

bool Activations::isEmpty() { return shared()->empty(); }

bool Activations::empty() const {
  checkMainActor();
  return trackedTokenIds_.empty();
}

bool Activations::isActivationPending() const {
  checkMainActor();
  return isPending(activationTask_);
}

bool Activations::isDeactivationPending() const {
  checkMainActor();
  return isPending(deactivationTask_);
}

Activations::Id Activations::makeUniqueId() const {
  // Two tokens of one millisecond share all but the sequence: a sequence
  // already held is passed over, or releasing one token would end the
  // other's claim.
  auto start = environment_.sequence();
  auto instant = Epoch::Apple::now();
  std::optional<Id> id;
  for (std::uint32_t step = 0; step <= 0xFFFF; ++step) {
    id = Id::make(instant, currentSnowflakeEnvironment(), static_cast<std::uint16_t>(start + step));
    if (!id) Foundation::fatalError("The current date lies outside the range of Snowflake identifiers");
    if (!trackedTokenIds_.contains(*id)) break;
  }
  return *id;
}

std::shared_ptr<Activations::Token> Activations::make() {
  checkMainActor();
  auto token = std::make_shared<Token>(makeUniqueId(), weak_from_this());
  trackedTokenIds_.insert(token->id());
  // A token made while the switch to accessory waits keeps the application
  // regular: held tokens stand for the regular policy, and the policy still
  // reads regular here.
  cancelAndClear(deactivationTask_);
  if (AppKit::NSApplication::shared()->activationPolicy() == NSApplicationActivationPolicy::regular) return token;
  if (isPending(activationTask_)) return token;
  auto now = environment_.now();
  if (now - lastChange_ >= kMinimumSecondsBetweenChanges) {
    lastChange_ = now;
    setPolicy(NSApplicationActivationPolicy::regular, "Set app activation policy to 'regular'",
              "App activation policy couldn't be set to 'regular'");
  } else {
    startActivationAfterDelay();
  }
  return token;
}

void Activations::removeToken(Id id) {
  checkMainActor();
  if (trackedTokenIds_.erase(id) == 0) return;
  if (!trackedTokenIds_.empty() || isPending(deactivationTask_)) return;
  cancelAndClear(activationTask_);
  lastChange_ = environment_.now();
  startDeactivationAfterDelay();
}

void Activations::startActivationAfterDelay() {
  auto owner = weak_from_this();
  auto clock = environment_.clock;
  auto body = [owner, clock]() -> Async<void> {
    co_await clock->sleep(kActivationDelay, std::nullopt);
    // A token's release may cancel the switch after the sleep ended but
    // before this stretch ran.
    if (CurrentTask::isCancelled()) co_return;
    auto self = owner.lock();
    if (!self) co_return;
    self->lastChange_ = self->environment_.now();
    setPolicy(NSApplicationActivationPolicy::regular, "Set app activation policy to 'regular' after delay",
              "App activation policy couldn't be set to 'regular' after delay");
  };
  // Stopped by the last release of the cycle (`removeToken`); otherwise it
  // ends after its sleep.
  activationTask_ = MainActor::startTask(std::move(body));
}

void Activations::startDeactivationAfterDelay() {
  auto owner = weak_from_this();
  auto clock = environment_.clock;
  auto body = [owner, clock]() -> Async<void> {
    co_await clock->sleep(kDeactivationDelay, std::nullopt);
    // A new token may cancel the switch after the sleep ended but before
    // this stretch ran.
    if (CurrentTask::isCancelled()) co_return;
    if (!owner.lock()) co_return;
    setPolicy(NSApplicationActivationPolicy::accessory, "Set app activation policy to 'accessory'",
              "App activation policy couldn't be set to 'accessory'");
  };
  // Stopped by the next token (`make`); otherwise it ends after its sleep.
  deactivationTask_ = MainActor::startTask(std::move(body));
}

void Activations::Token::release() {
  if (released_.exchange(true)) return;
  auto owner = owner_;
  auto id = id_;
  // On the main thread the register is this thread's: the removal happens
  // now, inside the main loop or outside it (a test's body, the program's
  // exit after the loop ended).
  if (MainActor::isMainThread()) {
    if (auto activations = owner.lock()) activations->removeToken(id);
    return;
  }
  // Without a main loop there is no main actor to switch the policy on.
  if (!Dispatch::DispatchQueue::hasMain()) return;
  MainActor::run(
      [owner, id] {
        if (auto activations = owner.lock()) activations->removeToken(id);
      },
      [owner, id]() -> Async<void> {
        if (auto activations = owner.lock()) activations->removeToken(id);
        co_return;
      });
}

}  // namespace tolvane::NSApplication
