#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Observation {

// The record of who reads which property of one observable object, and the
// announcement of its changes: an object calls `access` in every getter and
// wraps every change in `withMutation`. A change tells each tracking
// (`withObservationTracking`) that read the property, once, before the
// change, on the changing thread and outside every lock; that tracking then
// ends. Copies share one record. Thread-safe.
class ObservationRegistrar {
 public:
  ObservationRegistrar();

  // Records a read of `keyPath` in the tracking running on this thread, if any.
  void access(std::string_view keyPath) const;
  // Announces a change of `keyPath` around `body`.
  template <class F>
  decltype(auto) withMutation(std::string_view keyPath, F&& body) const {
    willSet(keyPath);
    struct DidSet {
      const ObservationRegistrar* registrar;
      std::string_view keyPath;
      ~DidSet() { registrar->didSet(keyPath); }
    } didSet{this, keyPath};
    return std::forward<F>(body)();
  }
  void willSet(std::string_view keyPath) const;
  void didSet(std::string_view keyPath) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

namespace observation_detail {
// Runs `apply` with a tracking of this thread; `onChange` is registered for
// every property that `apply` read.
void track(const std::function<void()>& apply, std::function<void()> onChange);
}  // namespace observation_detail

// Runs `apply`, recording the observable properties it reads, and returns
// its result; the first later change of any of them calls `onChange` once.
template <class Apply>
auto withObservationTracking(Apply&& apply, std::function<void()> onChange) {
  using Result = std::invoke_result_t<Apply&>;
  if constexpr (std::is_void_v<Result>) {
    observation_detail::track(apply, std::move(onChange));
  } else {
    std::optional<Result> result;
    observation_detail::track([&] { result.emplace(apply()); }, std::move(onChange));
    return std::move(*result);
  }
}

}  // namespace Observation
