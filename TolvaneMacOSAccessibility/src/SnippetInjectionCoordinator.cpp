/*
 * Runs snippet injections one at a time, in the order they were filed. Each enqueue starts a main
 * actor task that first awaits the task before it, then hands the operation to an executor, logs
 * the result and replies. Cancelling only sets a flag on the operation, which stays in the table
 * until its run is over. The table and the queue's tail are used on the main thread, so they have
 * no lock.
 */
#include "TolvaneMacOSAccessibility/SnippetInjectionCoordinator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Foundation/NoDestructor.hpp"
#include "MainThread.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSAccessibility/Log+Accessibility.hpp"
#include "TolvaneMacOSAccessibility/PasteboardItemProvider.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionExecutor.hpp"

namespace tolvane::MacOSAccessibility {

using Status = XPC::InjectSnippet::Status;
using CancelState = XPC::InjectSnippet::CancelState;

std::shared_ptr<SnippetInjectionCoordinator> SnippetInjectionCoordinator::make(
    SnippetInjectionEnvironment environment) {
  return std::shared_ptr<SnippetInjectionCoordinator>(new SnippetInjectionCoordinator(std::move(environment)));
}

SnippetInjectionCoordinator& SnippetInjectionCoordinator::shared() {
  // Made on first use and never released: queued tasks refer to it until
  // the process exits.
  static Foundation::NoDestructor<std::shared_ptr<SnippetInjectionCoordinator>> coordinator(make());
  return **coordinator;
}

// Puts the user's clipboard back at once instead of waiting for the scheduled delay. A scheduler
// set in the environment takes precedence over the shared one.
void SnippetInjectionCoordinator::restoreBorrowedPasteboard() {
  requireMainThread();
  auto scheduler = environment_.restoreScheduler ? environment_.restoreScheduler : PasteboardRestoreScheduler::shared();
  scheduler->restoreNow();
}

void SnippetInjectionCoordinator::enqueue(XPC::Accessibility::Request::StartSnippetInjection request,
                                          std::optional<::XPC::XPCSession> session, Reply reply) {
  requireMainThread();
  auto operation = std::make_shared<Operation>(std::move(request), std::move(session), std::move(reply));
  // An id filed twice names the later operation from now on; the earlier
  // one still runs and replies (its entry is not the one removed).
  operations_[operation->request.operationId] = operation;
  // Read before the tail is replaced below. With A, B and C filed in turn, B's task waits for A's
  // and C's for B's, while A has no predecessor and starts directly.
  auto predecessor = queueTail_;
  // Detached from its caller: the coordinator and the operation are held
  // weakly, so a released coordinator ends it; each task ends once its
  // predecessor and its own run are over.
  auto task = MainActor::startTask(
      [weakSelf = weak_from_this(), weakOperation = std::weak_ptr<Operation>(operation), predecessor]() -> Async<void> {
        if (predecessor) {
          try {
            co_await predecessor->value();
          } catch (...) {
            // An operation's task never fails; its predecessor's end is all
            // that counts.
          }
        }
        // Locked only after the wait, so a queued task keeps neither object alive while it waits
        // for its turn.
        auto self = weakSelf.lock();
        auto current = weakOperation.lock();
        if (!self || !current) co_return;
        co_await self->run(std::move(current));
      });
  // The operation owns its task, so the task refers back to it weakly; a strong reference would
  // form a cycle.
  operation->task = task;
  queueTail_ = task;
}

// Sets a flag and returns; nothing is interrupted here and the queue order stays as it is. An id
// that is not in the table, such as that of a finished operation, is ignored.
void SnippetInjectionCoordinator::cancel(const std::string& operationId) {
  requireMainThread();
  auto found = operations_.find(operationId);
  if (found != operations_.end()) found->second->cancelRequested = true;
}

void SnippetInjectionCoordinator::cancelAll() {
  requireMainThread();
  // Entries are marked but not erased, since each run removes its own when it ends.
  for (auto& [id, operation] : operations_) operation->cancelRequested = true;
}

Async<void> SnippetInjectionCoordinator::run(std::shared_ptr<Operation> operation) {
  auto environment = environment_;
  // The time spent in the queue is not the operation's.
  auto startedAt = environment.uptime->now();
  SnippetInjectionExecutor executor(operation, environment);
  auto response = co_await executor.execute(startedAt);
  log(response, operation->request.operationId);
  operation->reply(response);
  // Looked up again because the table may have changed during the await. Comparing the pointers
  // makes sure that only this operation's own entry is erased, not another filed under the same
  // id.
  auto found = operations_.find(operation->request.operationId);
  if (found != operations_.end() && found->second == operation) operations_.erase(found);
}

Log::Metadata SnippetInjectionCoordinator::finishMetadata(const XPC::InjectSnippet& response,
                                                          const std::string& operationId) {
  auto text = [](const std::optional<std::string>& value) { return value.value_or("nil"); };
  // A plain success leaves out the three diagnostic fields added below. A success with any cancel
  // state still gets them.
  bool plain = response.status == Status::succeeded && response.cancelState == CancelState::none;
  // Lengths and sources only: the snippet and the field never appear here.
  Log::Metadata metadata;
  metadata.set("Operation ID", operationId);
  metadata.set("Status", std::string(XPC::rawValue(response.status)));
  metadata.set("Method", response.methodSequenceDescription());
  metadata.set("Target PID", response.targetProcessId ? std::to_string(*response.targetProcessId) : std::string("nil"));
  metadata.set("Target Bundle ID", text(response.targetBundleId));
  metadata.set("Cursor Did Move", response.cursorDidMove);
  metadata.set("Cancel State", std::string(XPC::rawValue(response.cancelState)));
  // Fixed to three decimals: 1.23456 is recorded as 1.235.
  metadata.set("Duration", fmt::format("{:.3f}", response.duration));
  metadata.set("Failure Reason",
               response.failureReason ? std::string(XPC::rawValue(*response.failureReason)) : std::string("nil"));
  metadata.set("Failure Message", text(response.failureMessage));
  if (!plain) {
    std::vector<std::string> sources;
    for (const auto& [step, source] : response.stepCompletionSources) {
      sources.push_back(fmt::format("{}:{}", XPC::rawValue(step), XPC::rawValue(source)));
    }
    // Sorting makes the text independent of the container's order, so equal results give equal
    // records: "b:x" and "a:y" become "a:y,b:x".
    std::sort(sources.begin(), sources.end());
    std::string joined;
    for (const auto& entry : sources) joined += (joined.empty() ? "" : ",") + entry;
    metadata.set("Mutation Started", response.mutationStarted);
    metadata.set("Used Pasteboard", response.didUsePasteboard);
    metadata.set("Step Completion Sources", joined);
  }
  return metadata;
}

// The metadata is replaced as a whole, not added to. File and function are given as fixed names,
// while the line number is taken from this file.
void SnippetInjectionCoordinator::log(const XPC::InjectSnippet& response, const std::string& operationId) {
  Log::logger::info(
      Log::Domains::Accessibility{}, "Snippet injection finished", nullptr, false,
      [&](Log::MessageEvent& event) { event.metadata() = finishMetadata(response, operationId); },
      Log::SourceCodeLocation{Log::FileID("TolvaneMacOSAccessibility/SnippetInjectionWorker"),
                              "log(response:operationId:)", static_cast<std::uint64_t>(__LINE__), 0});
}

}  // namespace tolvane::MacOSAccessibility
