#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSObject.hpp"
#include "TolvaneKit/Values/UnsafeSendable.hpp"

namespace tolvane {

// A weak reference to an object packed in a platform object, for places
// that take platform objects (`UnsafeSendable.NSWeak` of the system). Adds
// no synchronisation: `unsafelySet` racing with a load is the caller's
// responsibility, as for `UnsafeSendable<T>::Weak`.
template <class T>
class UnsafeSendableNSWeak final : public Foundation::NSObject {
 public:
  explicit UnsafeSendableNSWeak(const std::shared_ptr<T>& object) : reference_(object) {}

  std::string className() const override { return "TolvaneFoundation.NSWeak"; }

  // The object, or nothing when it is gone.
  std::shared_ptr<T> unwrapped() const { return reference_.unwrapped(); }
  // The same load, for callers that know the object is alive.
  std::shared_ptr<T> unsafelyUnwrapped() const { return reference_.unsafelyUnwrapped(); }
  void unsafelySet(const std::shared_ptr<T>& object) { reference_.unsafelySet(object); }

  // Reads a member: nothing when the object is gone.
  template <class M>
  std::optional<M> get(M T::*member) const {
    return reference_.get(member);
  }

 private:
  typename UnsafeSendable<T>::Weak reference_;
};

}  // namespace tolvane
