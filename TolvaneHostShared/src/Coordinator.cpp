/*
 * Carries coordinator calls across the binding: arguments are coded into host buffers, a call
 * through the current function table starts a host future, and the coroutine awaits it and lifts
 * the result. Construction is synchronous and runs the contract check first. Each later method
 * passes a handle from cloneHandle and wraps the returned future in PendingHostFuture before it
 * can suspend.
 */
#include "TolvaneHostShared/Coordinator.hpp"

#include "BindingAsync.hpp"

namespace tolvane {

namespace {

// The config is lowered before the event handler, so a config that cannot be coded stops in
// infallibleCallFailed before a handler handle exists.
std::uint64_t makeCoordinator(const Config& config, const std::shared_ptr<EventHandler>& eventHandler) {
  ensureBindingContract();
  HostBuffer configBuffer;
  try {
    configBuffer = lower(config);
  } catch (const Foundation::Error& error) {
    infallibleCallFailed(error);
  }
  std::uint64_t handler = lowerEventHandler(eventHandler);
  return hostCallInfallible(
      [&](HostCallStatus* status) { return hostFunctions().coordinatorNew(configBuffer, handler, status); });
}

template <class T>
std::vector<std::uint8_t> codingOf(const T& value) {
  HostWriter writer;
  hostWrite(writer, value);
  return writer.bytes();
}

}  // namespace

Coordinator::Coordinator(const Config& config, const std::shared_ptr<EventHandler>& eventHandler)
    : HostObject(makeCoordinator(config, eventHandler)) {}

// No error lifter is passed, since this call declares no errors; a Foundation::Error that surfaces
// goes to infallibleCallFailed and not to the awaiter.
Async<CoordinatorState> Coordinator::getState() {
  auto handle = cloneHandle();
  PendingHostFuture future(hostFunctions().coordinatorGetState(handle), true);
  try {
    co_return co_await awaitHostFutureLifting<CoordinatorState>(std::move(future), nullptr);
  } catch (const Foundation::Error& error) {
    infallibleCallFailed(error);
  }
}

Async<CoordinatorSendResponse> Coordinator::send(std::optional<std::string> target, std::string method,
                                                 Foundation::Data data, std::optional<double> timeout,
                                                 std::optional<SentryTrace> trace) {
  // Every coding first, so that a value that cannot be coded leaves nothing behind.
  auto targetCoding = codingOf(target);
  auto dataCoding = codingOf(data);
  // The seconds are wrapped in HostDuration so that they are coded as a duration and not as a bare
  // double; no timeout becomes an empty optional.
  auto timeoutCoding = codingOf(timeout ? std::optional<HostDuration>(HostDuration{*timeout}) : std::nullopt);
  auto traceCoding = codingOf(trace);
  auto handle = cloneHandle();
  auto targetBuffer = lowerBytes(targetCoding);
  auto methodBuffer = lowerText(method);
  auto dataBuffer = lowerBytes(dataCoding);
  auto timeoutBuffer = lowerBytes(timeoutCoding);
  auto traceBuffer = lowerBytes(traceCoding);
  PendingHostFuture future(
      hostFunctions().coordinatorSend(handle, targetBuffer, methodBuffer, dataBuffer, timeoutBuffer, traceBuffer),
      true);
  co_return co_await awaitHostFutureLifting<CoordinatorSendResponse>(std::move(future), &liftAndThrow<SendError>);
}

Async<void> Coordinator::start() {
  auto handle = cloneHandle();
  // The flag is false here because start yields no value; the methods that lift a result pass
  // true.
  PendingHostFuture future(hostFunctions().coordinatorStart(handle), false);
  co_await awaitHostFuture(std::move(future), &liftAndThrow<StartError>, nullptr);
}

Async<TerminationOutcome> Coordinator::stop() {
  auto handle = cloneHandle();
  PendingHostFuture future(hostFunctions().coordinatorStop(handle), true);
  co_return co_await awaitHostFutureLifting<TerminationOutcome>(std::move(future), &liftAndThrow<StopError>);
}

}  // namespace tolvane
