#include "FrameViewHook.hpp"

#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/Log+DesktopUI.hpp"

namespace tolvane::MacOSUI::detail {

namespace {

void logFailure(const HookFailure& failure) {
  Log::logger::debug(Log::Domains::DesktopUI{}, failure.text, nullptr, failure.submission);
}

}  // namespace

void installOnce(const FrameViewHook& hook, const std::function<void()>& defineReplacement) {
  Dispatch::preconditionMainThread("The frame-view hooks");
  auto& api = AppKit::PrivateApi::shared();
  api.once(hook.installer, [&] {
    if (!api.classNamed(hook.className)) return logFailure(hook.classMissing);
    auto original = api.instanceMethod(hook.className, hook.privateSelector);
    if (!original) return logFailure(hook.methodMissing);
    defineReplacement();
    auto replacement = api.instanceMethod("NSView", hook.replacementSelector);
    if (!replacement) return logFailure(hook.replacementMissing);
    api.exchangeImplementations(*original, *replacement);
  });
}

}  // namespace tolvane::MacOSUI::detail
