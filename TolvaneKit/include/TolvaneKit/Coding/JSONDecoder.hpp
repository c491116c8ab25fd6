#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// Decodes values of any codable type from JSON text, with the platform JSON
// decoder's rules and error texts: dates by default as seconds since 2001,
// data from Base64, non-finite numbers rejected, top-level fragments
// accepted. Input nested deeper than `kMaximumDepth` fails as corrupt data.
//
// Configure a decoder before sharing it; `decode` only reads the settings.
class JSONDecoder {
 public:
  static constexpr int kMaximumDepth = 256;

  struct DateDecodingStrategy {
    enum class Kind { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601, custom };
    Kind kind = Kind::deferredToDate;
    std::function<Foundation::Date(Decoder&)> custom;

    static DateDecodingStrategy deferredToDate() { return {}; }
    static DateDecodingStrategy secondsSince1970() { return {Kind::secondsSince1970, {}}; }
    static DateDecodingStrategy millisecondsSince1970() { return {Kind::millisecondsSince1970, {}}; }
    static DateDecodingStrategy iso8601() { return {Kind::iso8601, {}}; }
    static DateDecodingStrategy customStrategy(std::function<Foundation::Date(Decoder&)> f) {
      return {Kind::custom, std::move(f)};
    }
  };

  struct DataDecodingStrategy {
    enum class Kind { deferredToData, base64, custom };
    Kind kind = Kind::base64;
    std::function<Foundation::Data(Decoder&)> custom;

    static DataDecodingStrategy deferredToData() { return {Kind::deferredToData, {}}; }
    static DataDecodingStrategy base64() { return {}; }
    static DataDecodingStrategy customStrategy(std::function<Foundation::Data(Decoder&)> f) {
      return {Kind::custom, std::move(f)};
    }
  };

  struct NonConformingFloatDecodingStrategy {
    bool convertFromString = false;
    std::string positiveInfinity, negativeInfinity, nan;
  };

  DateDecodingStrategy dateDecodingStrategy;
  DataDecodingStrategy dataDecodingStrategy;
  NonConformingFloatDecodingStrategy nonConformingFloatDecodingStrategy;

  const CodingUserInfo& userInfo() const { return *userInfo_; }
  void setUserInfo(CodingUserInfo userInfo) { userInfo_ = std::make_shared<const CodingUserInfo>(std::move(userInfo)); }

  // Returns the value that the JSON text spells, or throws a `DecodingError`
  // (or what the type's own rule throws).
  template <class T>
  T decode(std::string_view json) const {
    std::optional<T> result;
    decodeRef(json, coding::decodableRef(result));
    return std::move(*result);
  }
  template <class T, class C>
  T decode(std::string_view json, const C& configuration) const {
    std::optional<T> result;
    decodeRef(json, coding::decodableRef(result, configuration));
    return std::move(*result);
  }
  // The same from a parsed JSON value. Its numbers are what its parser made
  // of them; only `decode` from text reads each number exactly.
  template <class T>
  T decodeJSONValue(const boost::json::value& value) const {
    std::optional<T> result;
    decodeJSONValueRef(value, coding::decodableRef(result));
    return std::move(*result);
  }

  void decodeRef(std::string_view json, const DecodableRef& result) const;
  void decodeJSONValueRef(const boost::json::value& value, const DecodableRef& result) const;

 private:
  std::shared_ptr<const CodingUserInfo> userInfo_ = std::make_shared<const CodingUserInfo>();
};

}  // namespace tolvane
