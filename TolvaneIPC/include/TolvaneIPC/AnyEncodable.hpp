#pragma once

#include <memory>
#include <utility>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// A value of any encodable type, not yet encoded: the reply of a native
// handler on its way to the router that encodes it. Shared and immutable,
// so copies are cheap and may cross threads.
class AnyEncodable {
 public:
  template <class T>
  explicit AnyEncodable(T value) : box_(std::make_shared<const Box<T>>(std::move(value))) {}

  // The value as the coders take it; valid while this object lives.
  EncodableRef ref() const { return box_->ref(); }

  // The value when it has type T, else null.
  template <class T>
  const T* as() const {
    const auto* box = dynamic_cast<const Box<T>*>(box_.get());
    return box == nullptr ? nullptr : &box->value;
  }

 private:
  struct AnyBox {
    virtual ~AnyBox() = default;
    virtual EncodableRef ref() const = 0;
  };
  template <class T>
  struct Box final : AnyBox {
    explicit Box(T v) : value(std::move(v)) {}
    EncodableRef ref() const override { return coding::encodableRef(value); }
    T value;
  };

  std::shared_ptr<const AnyBox> box_;
};

}  // namespace tolvane
