#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/OSAllocatedUnfairLock.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// Decodes any codable value from a property-list object: the reading half of
// `CFEncoder`'s representation, accepting more: a Boolean from a number or
// one of the texts the Boolean rule knows (`decodePropertyListBoolean`),
// every number type from a Boolean (1 or 0) and from a number of any
// storage type, and in keyed containers an absent key for any type that
// accepts null (an optional reads as absent).
//
// Numbers are converted explicitly: a fraction is cut toward zero, a value
// beyond the requested type saturates at its bound, NaN reads as 0 (a float
// beyond its range saturates at its largest finite value). No conversion
// fails.
//
// Failures are `DecodingError`s with the platform coder's debug texts ("A
// CFString was expected. CFTypeID received: 42", "Keyed container didn't
// contain a value under key 'k'", "End of unkeyed container", ...); a type
// mismatch names the type of the object found. Levels nested deeper than
// `kMaximumDepth` fail as corrupt data. The decoder logs nothing.
//
// Threading: as `CFEncoder`: settings behind one lock, copied once per
// decode; one decoder may serve several threads.
class CFDecoder {
 public:
  // The deepest level a decode reaches; one deeper is corrupt data.
  static constexpr std::size_t kMaximumDepth = 256;

  // Gives the coding path of a value, asked for only when a reader fails.
  using CodingPathProvider = std::function<std::vector<CodingKey>()>;

  CFDecoder() = default;

  CodingUserInfo userInfo() const;
  void setUserInfo(CodingUserInfo userInfo);
  // Whether a top-level null object is handed over to a requested null.
  bool allowExtendedTypes() const;
  void setAllowExtendedTypes(bool allow);

  template <class T>
  T decode(const CoreFoundation::PropertyList& object) const {
    std::optional<T> result;
    decodeRef(object, coding::decodableRef(result));
    return std::move(*result);
  }
  template <class T, class C>
  T decode(const CoreFoundation::PropertyList& object, const C& configuration) const {
    std::optional<T> result;
    decodeRef(object, coding::decodableRef(result, configuration));
    return std::move(*result);
  }
  void decodeRef(const CoreFoundation::PropertyList& object, const DecodableRef& result) const;

  // The type-level readers: each checks the kind of one object and
  // converts it, with the decoder's rules and texts, and asks `codingPath`
  // only when it throws. `T` is bool, `CoreFoundation::Number` (a Boolean
  // gives the integer 1 or 0), `std::string`, `Foundation::Date`,
  // `Foundation::Data`, `CoreFoundation::PropertyList::Array`,
  // `CoreFoundation::PropertyList::Dictionary` or `CoreFoundation::Null`.
  template <class T>
  static T deserialize(const CoreFoundation::PropertyList& object, const CodingPathProvider& codingPath) {
    return deserialize(object, Tag<T>{}, codingPath);
  }
  static bool deserialize(const CoreFoundation::PropertyList& object, Tag<bool>, const CodingPathProvider& codingPath);
  static CoreFoundation::Number deserialize(const CoreFoundation::PropertyList& object, Tag<CoreFoundation::Number>,
                                            const CodingPathProvider& codingPath);
  static std::string deserialize(const CoreFoundation::PropertyList& object, Tag<std::string>,
                                 const CodingPathProvider& codingPath);
  static Foundation::Date deserialize(const CoreFoundation::PropertyList& object, Tag<Foundation::Date>,
                                      const CodingPathProvider& codingPath);
  static Foundation::Data deserialize(const CoreFoundation::PropertyList& object, Tag<Foundation::Data>,
                                      const CodingPathProvider& codingPath);
  static CoreFoundation::PropertyList::Array deserialize(const CoreFoundation::PropertyList& object,
                                                         Tag<CoreFoundation::PropertyList::Array>,
                                                         const CodingPathProvider& codingPath);
  static CoreFoundation::PropertyList::Dictionary deserialize(const CoreFoundation::PropertyList& object,
                                                              Tag<CoreFoundation::PropertyList::Dictionary>,
                                                              const CodingPathProvider& codingPath);
  static CoreFoundation::Null deserialize(const CoreFoundation::PropertyList& object, Tag<CoreFoundation::Null>,
                                          const CodingPathProvider& codingPath);

 private:
  struct State {
    std::shared_ptr<const CodingUserInfo> userInfo = std::make_shared<const CodingUserInfo>();
    bool allowExtendedTypes = true;
  };

  os::OSAllocatedUnfairLock<State> state_;
};

}  // namespace tolvane
