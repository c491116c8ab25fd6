#pragma once

#include <any>
#include <memory>
#include <type_traits>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/OSAllocatedUnfairLock.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// Encodes any codable value into a property-list object.
//
// Representation: a Boolean is the Boolean object (never a number); every
// number keeps the storage type of its width (an 8-bit unsigned value is a
// 16-bit signed number, as the platform stores it); texts, dates and data
// are their own kinds; keyed containers are dictionaries under the keys'
// texts, unkeyed ones arrays. With extended types on (the default), nil is
// the null object; off, nil writes nothing: a keyed container leaves the key
// out, an unkeyed one appends nothing, a single value stays empty. The value
// model has no URL, calendar, locale, time zone or character-set kinds, so
// those types always encode through their own rules.
//
// Failures are `EncodingError.invalidValue`s: a second single value at one
// level ("Couldn't encode a value in the same level of a previous encoding
// container", the first kept), a container asked for where a value already
// is ("A container cannot be produced at the same level of another
// container", raised when the container is used) and a value that produced
// nothing ("No CoreFoundation instance was generated from the encoding
// process"). The encoder logs nothing.
//
// Threading: the settings sit behind one lock; each encode copies them once
// at its start and runs without the lock, so one encoder may serve several
// threads, and a change reaches only the encodes that begin after it. Held
// by `std::shared_ptr` (`configure` adjusts a new one in place).
class CFEncoder {
 public:
  CFEncoder() = default;

  // The values every encode hands to the types it encodes.
  CodingUserInfo userInfo() const;
  void setUserInfo(CodingUserInfo userInfo);
  // Whether nil becomes the null object (and a top-level null object is
  // taken as it is).
  bool allowExtendedTypes() const;
  void setAllowExtendedTypes(bool allow);

  template <class T>
  CoreFoundation::PropertyList encode(const T& value) const {
    auto result = encodeRef(coding::encodableRef(value));
    if (!result) throwEmptyResult(anyOf(value), typeName<T>());
    return std::move(*result);
  }
  template <class T, class C>
  CoreFoundation::PropertyList encode(const T& value, const C& configuration) const {
    auto result = encodeRef(coding::encodableRef(value, configuration));
    if (!result) throwEmptyResult(anyOf(value), typeName<T>());
    return std::move(*result);
  }

  // Encodes an erased value; nothing when it produced no object.
  std::optional<CoreFoundation::PropertyList> encodeRef(const EncodableRef& value) const;

 private:
  struct State {
    std::shared_ptr<const CodingUserInfo> userInfo = std::make_shared<const CodingUserInfo>();
    bool allowExtendedTypes = true;
  };

  template <class T>
  static std::any anyOf(const T& value) {
    if constexpr (std::is_copy_constructible_v<T>) {
      return std::any(value);
    } else {
      return std::any();
    }
  }
  [[noreturn]] static void throwEmptyResult(std::any value, std::string description);

  os::OSAllocatedUnfairLock<State> state_;
};

}  // namespace tolvane
