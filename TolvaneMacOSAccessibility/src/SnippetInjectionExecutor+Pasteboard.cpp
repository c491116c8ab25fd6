// The paste of an injection: the snippet offered lazily on the general
// pasteboard, the paste shortcut posted to the target, the wait for the
// target's data request, and the restore of the user's clipboard.

#include <memory>
#include <utility>

#include "AppKit/NSPasteboard.hpp"
#include "Foundation/Data.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneMacOSAccessibility/PasteboardItemProvider.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionError.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionExecutor.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"

namespace tolvane::MacOSAccessibility {

using CancelState = XPC::InjectSnippet::CancelState;
using Reason = XPC::InjectSnippet::FailureReason;
namespace Messages = SnippetInjectionMessages;

void SnippetInjectionExecutor::dispatchPasteShortcut(std::optional<pid_t> pid) {
  try {
    post(pasteShortcut(), 1, pid);
  } catch (...) {
    // A layout that cannot type "v": the V key's code instead.
    post(pasteKeyCodeShortcut(), 1, pid);
  }
}

Async<SnippetInjectionExecutor::Source> SnippetInjectionExecutor::injectUsingPasteboard() {
  auto pasteboard = AppKit::NSPasteboard::general();
  auto scheduler = environment_.restoreScheduler ? environment_.restoreScheduler : PasteboardRestoreScheduler::shared();
  // Kept across back-to-back injections: the user's clipboard, not the
  // previous snippet, comes back.
  auto snapshot = scheduler->prepareSnapshot(*pasteboard);
  auto signal = std::make_shared<PasteboardItemProvider::PasteCompletionSignal>();
  auto provider = std::make_shared<PasteboardItemProvider>(payload().plainText, payload().htmlText, signal);
  auto item = AppKit::NSPasteboardItem::make();
  for (const auto& type : provider->types()) item->setDataProvider(provider, {type});
  item->setData(Foundation::Data(), NSPasteboardType::transient);
  scheduler->noteInjectionWrite(pasteboard->clearContents());
  if (!pasteboard->writeObjects({item})) {
    scheduler->scheduleRestore(snapshot, provider, Duration::zero());
    throw SnippetInjectionError(Reason::pasteboardWriteFailed,
                                mutationStarted_ ? CancelState::cancelRequestedAfterMutation : CancelState::none,
                                Messages::kPasteboardWrite);
  }
  bool dispatched = true;
  try {
    dispatchPasteShortcut(targetProcessId_);
  } catch (...) {
    dispatched = false;
  }
  if (!dispatched) {
    scheduler->scheduleRestore(snapshot, provider, Duration::zero());
    stepCompletionSources_[Step::inject] = Source::failed;
    throw SnippetInjectionError(
        Reason::mutationFailed,
        operation_->cancelRequested ? CancelState::cancelRequestedAfterMutation : CancelState::none,
        Messages::kPasteShortcut);
  }
  bool requested = false;
  try {
    auto fetched = [signal]() -> Async<bool> {
      bool signalled = co_await signal->wait();
      co_return signalled;
    };
    bool answered = co_await withTaskTimeout(timing_.pasteRequestTimeout, std::nullopt, clock(), std::move(fetched));
    requested = answered;
  } catch (const TimeoutError&) {
    requested = false;
  } catch (...) {
    // Only a cancelled task ends the wait otherwise; the user's clipboard
    // still comes back.
    scheduler->scheduleRestore(snapshot, provider, timing_.restoreDelay);
    throw;
  }
  scheduler->scheduleRestore(snapshot, provider, timing_.restoreDelay);
  if (requested) co_return Source::pasteboardDataProvider;
  stepCompletionSources_[Step::inject] = Source::failed;
  throw SnippetInjectionError(Reason::mutationFailed, CancelState::cancelRequestedAfterMutation,
                              Messages::kNoDataRequest);
}

}  // namespace tolvane::MacOSAccessibility
