#pragma once

#include <memory>
#include <string>
#include <utility>

#include "CoreFoundation/CFBase.hpp"

namespace CoreFoundation {

// An object of a kind that the property-list model does not spell out
// itself (an accessibility element, an AXValue, an attributed string, a text
// marker): the kinds other frameworks register. Immutable once made; held
// shared, so it may cross threads.
class CFObject {
 public:
  CFObject() = default;
  CFObject(const CFObject&) = delete;
  CFObject& operator=(const CFObject&) = delete;
  virtual ~CFObject() = default;

  // Returns the kind's identifier (from the table in CFBase.hpp).
  virtual CFTypeID typeID() const = 0;
  // Returns whether `other`, of the same kind, stands for the same thing
  // (the platform's CFEqual).
  virtual bool isEqual(const CFObject& other) const = 0;
  // Returns a short text for the object (the platform's CFCopyDescription).
  virtual std::string description() const;
};

// The property-list model's slot for a `CFObject`: a shared reference that
// compares by the object's own equality.
class TypedObject {
 public:
  // `object` must not be null.
  explicit TypedObject(std::shared_ptr<const CFObject> object);

  const CFObject& object() const { return *object_; }
  const std::shared_ptr<const CFObject>& shared() const { return object_; }
  CFTypeID typeID() const { return object_->typeID(); }
  // Returns the object as `T`, or null when it is of another class.
  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(object_.get());
  }

  friend bool operator==(const TypedObject& lhs, const TypedObject& rhs) {
    return lhs.object_ == rhs.object_ ||
           (lhs.object_->typeID() == rhs.object_->typeID() && lhs.object_->isEqual(*rhs.object_));
  }

 private:
  std::shared_ptr<const CFObject> object_;
};

// A `CFObject` that holds one plain value of type `T` under the kind `ID`;
// equal when the values are equal. The simple kinds (text markers, AXValues)
// are made this way.
template <class T, CFTypeID ID>
class CFValueObject final : public CFObject {
 public:
  explicit CFValueObject(T value) : value_(std::move(value)) {}

  const T& value() const { return value_; }
  CFTypeID typeID() const override { return ID; }
  bool isEqual(const CFObject& other) const override {
    const auto* same = dynamic_cast<const CFValueObject*>(&other);
    return same && same->value_ == value_;
  }

 private:
  T value_;
};

}  // namespace CoreFoundation
