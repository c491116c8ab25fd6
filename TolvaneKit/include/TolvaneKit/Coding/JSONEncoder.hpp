#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <string>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// Encodes values of any codable type as JSON text, with the platform JSON
// encoder's rules: keys in the order a value writes them, compact output,
// "/" written as "\/", dates by default as seconds since 2001, data as
// Base64, non-finite numbers an encoding error, any value at the top level.
//
// Configure an encoder before sharing it; `encode` only reads the settings,
// so one encoder may then serve any number of threads at once.
class JSONEncoder {
 public:
  struct OutputFormatting {
    bool prettyPrinted = false;
    bool sortedKeys = false;
    bool withoutEscapingSlashes = false;
  };

  struct DateEncodingStrategy {
    enum class Kind { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601, custom };
    Kind kind = Kind::deferredToDate;
    std::function<void(const Foundation::Date&, Encoder&)> custom;

    static DateEncodingStrategy deferredToDate() { return {}; }
    static DateEncodingStrategy secondsSince1970() { return {Kind::secondsSince1970, {}}; }
    static DateEncodingStrategy millisecondsSince1970() { return {Kind::millisecondsSince1970, {}}; }
    // "2001-01-01T00:00:00Z", in UTC, whole seconds.
    static DateEncodingStrategy iso8601() { return {Kind::iso8601, {}}; }
    static DateEncodingStrategy customStrategy(std::function<void(const Foundation::Date&, Encoder&)> f) {
      return {Kind::custom, std::move(f)};
    }
  };

  struct DataEncodingStrategy {
    enum class Kind { deferredToData, base64, custom };
    Kind kind = Kind::base64;
    std::function<void(const Foundation::Data&, Encoder&)> custom;

    static DataEncodingStrategy deferredToData() { return {Kind::deferredToData, {}}; }
    static DataEncodingStrategy base64() { return {}; }
    static DataEncodingStrategy customStrategy(std::function<void(const Foundation::Data&, Encoder&)> f) {
      return {Kind::custom, std::move(f)};
    }
  };

  // Non-finite numbers fail unless texts are given for them.
  struct NonConformingFloatEncodingStrategy {
    bool convertToString = false;
    std::string positiveInfinity, negativeInfinity, nan;
  };

  OutputFormatting outputFormatting;
  DateEncodingStrategy dateEncodingStrategy;
  DataEncodingStrategy dataEncodingStrategy;
  NonConformingFloatEncodingStrategy nonConformingFloatEncodingStrategy;

  const CodingUserInfo& userInfo() const { return *userInfo_; }
  void setUserInfo(CodingUserInfo userInfo) { userInfo_ = std::make_shared<const CodingUserInfo>(std::move(userInfo)); }

  // Returns the JSON text of `value`, or throws an `EncodingError` (or what
  // the value's own rule throws).
  template <class T>
  std::string encode(const T& value) const {
    return encodeRef(coding::encodableRef(value));
  }
  template <class T, class C>
  std::string encode(const T& value, const C& configuration) const {
    return encodeRef(coding::encodableRef(value, configuration));
  }
  // Returns `value` as a JSON value (the same rules, without the text).
  template <class T>
  boost::json::value encodeToJSONValue(const T& value) const {
    return encodeToJSONValueRef(coding::encodableRef(value));
  }

  std::string encodeRef(const EncodableRef& value) const;
  boost::json::value encodeToJSONValueRef(const EncodableRef& value) const;

  // Writes a JSON value as text with the given formatting.
  static void write(const boost::json::value& value, const OutputFormatting& formatting, std::string& out);

 private:
  std::shared_ptr<const CodingUserInfo> userInfo_ = std::make_shared<const CodingUserInfo>();
};

}  // namespace tolvane
