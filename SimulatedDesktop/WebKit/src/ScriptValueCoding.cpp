/*
 * Translates script values to JSON and back by walking the value recursively, one function for
 * each direction. Whatever JSON cannot express by itself travels as an object with a single tag
 * key, and ordinary dictionaries are wrapped as well, so that their own keys are never mistaken
 * for tags. Both walks count depth from 0 at the root and throw past the shared limit. Writing is
 * strict about kinds it cannot carry, while reading falls back to a default for objects it does
 * not recognise.
 */
#include "ScriptValueCoding.hpp"

#include <boost/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace SimulatedDesktop {

namespace {

// Every three bytes become four characters of six bits each; a rest of one or two bytes is filled
// up with "=". The byte "M" (77) gives indexes 77 >> 2 = 19 and (77 & 3) << 4 = 16, so "TQ==";
// "Ma" gives "TWE=". Empty data gives an empty string.
std::string base64(const Foundation::Data& data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  const auto& bytes = data.bytes();
  std::size_t index = 0;
  // Written as an addition because `bytes.size() - 2` would wrap around for fewer than two bytes.
  while (index + 2 < bytes.size()) {
    unsigned chunk = (unsigned{bytes[index]} << 16) | (unsigned{bytes[index + 1]} << 8) | bytes[index + 2];
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += kAlphabet[(chunk >> 6) & 63];
    out += kAlphabet[chunk & 63];
    index += 3;
  }
  if (index + 1 == bytes.size()) {
    unsigned chunk = unsigned{bytes[index]} << 16;
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += "==";
  } else if (index + 2 == bytes.size()) {
    unsigned chunk = (unsigned{bytes[index]} << 16) | (unsigned{bytes[index + 1]} << 8);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += kAlphabet[(chunk >> 6) & 63];
    out += '=';
  }
  return out;
}

boost::json::value encodeNumber(const CoreFoundation::Number& number) {
  return std::visit(
      [](auto value) -> boost::json::value {
        // JSON has no literal for NaN or the infinities, so these become a tagged string. Integers
        // take the other branch and are not turned into doubles.
        if constexpr (std::is_same_v<decltype(value), double>) {
          if (std::isfinite(value)) return value;
          boost::json::object special;
          special["$n"] = std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
          return special;
        } else {
          return value;
        }
      },
      number.value);
}

boost::json::value encode(const WebKit::ScriptValue& value, int depth) {
  // The root has depth 0, so a value 256 levels below it still passes and one at 257 throws. The
  // test comes before the visit, which bounds the recursion too.
  if (depth > kMaximumScriptValueDepth) throw ScriptValueCodingError("a value nested deeper than 256");
  return std::visit(
      [depth](const auto& item) -> boost::json::value {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, CoreFoundation::Null>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return boost::json::string(item);
        } else if constexpr (std::is_same_v<T, CoreFoundation::Number>) {
          return encodeNumber(item);
        } else if constexpr (std::is_same_v<T, bool>) {
          return item;
        } else if constexpr (std::is_same_v<T, Foundation::Date>) {
          boost::json::object date;
          // Seconds become the milliseconds that script dates count in: 1.5 s is written as 1500.
          date["$d"] = item.timeIntervalSince1970() * 1000.0;
          return date;
        } else if constexpr (std::is_same_v<T, Foundation::Data>) {
          boost::json::object bytes;
          bytes["$b"] = base64(item);
          return bytes;
        } else if constexpr (std::is_same_v<T, WebKit::ScriptValue::Array>) {
          boost::json::array array;
          for (const auto& element : item) array.push_back(encode(element, depth + 1));
          return array;
        } else if constexpr (std::is_same_v<T, WebKit::ScriptValue::Dictionary>) {
          boost::json::object members;
          for (const auto& [key, element] : item) members[key] = encode(element, depth + 1);
          boost::json::object wrapped;
          // The wrapper is written for an empty dictionary too. Without it a dictionary {"$d": 5}
          // would come back as a date; wrapped, it is {"$o":{"$d":5}} and stays a dictionary.
          wrapped["$o"] = std::move(members);
          return wrapped;
        } else {
          throw ScriptValueCodingError("a value that cannot reach a page");
        }
      },
      value.storage);
}

WebKit::ScriptValue decode(const boost::json::value& value, int depth) {
  if (depth > kMaximumScriptValueDepth) throw ScriptValueCodingError("a value nested deeper than 256");
  switch (value.kind()) {
    case boost::json::kind::null:
      return CoreFoundation::Null{};
    case boost::json::kind::bool_:
      return value.get_bool();
    case boost::json::kind::int64:
      // Integers in the JSON become doubles like any other script number, so those beyond 2^53 may
      // be rounded.
      return CoreFoundation::Number::float64(static_cast<double>(value.get_int64()));
    case boost::json::kind::uint64:
      return CoreFoundation::Number::float64(static_cast<double>(value.get_uint64()));
    case boost::json::kind::double_:
      return CoreFoundation::Number::float64(value.get_double());
    case boost::json::kind::string:
      return std::string(value.get_string());
    case boost::json::kind::array: {
      WebKit::ScriptValue::Array array;
      for (const auto& element : value.get_array()) array.push_back(decode(element, depth + 1));
      return array;
    }
    case boost::json::kind::object:
      break;
  }
  const auto& object = value.get_object();
  // A tag counts only when its value has the expected kind; otherwise the next tag is tried.
  if (const auto* date = object.if_contains("$d"); date != nullptr && date->is_number()) {
    return Foundation::Date::fromTimeIntervalSince1970(date->to_number<double>() / 1000.0);
  }
  if (const auto* special = object.if_contains("$n"); special != nullptr && special->is_string()) {
    const auto& text = special->get_string();
    if (text == "Infinity") return CoreFoundation::Number::float64(std::numeric_limits<double>::infinity());
    if (text == "-Infinity") return CoreFoundation::Number::float64(-std::numeric_limits<double>::infinity());
    // Any text other than the two infinities reads as NaN.
    return CoreFoundation::Number::float64(std::numeric_limits<double>::quiet_NaN());
  }
  // An object in which no tag matched reads as an empty dictionary; its plain members are not
  // looked at.
  WebKit::ScriptValue::Dictionary dictionary;
  if (const auto* members = object.if_contains("$o"); members != nullptr && members->is_object()) {
    for (const auto& member : members->get_object()) {
      dictionary.emplace(std::string(member.key()), decode(member.value(), depth + 1));
    }
  }
  return dictionary;
}

}  // namespace

boost::json::value encodeScriptValue(const WebKit::ScriptValue& value) { return encode(value, 0); }

WebKit::ScriptValue decodeScriptValue(const boost::json::value& value) { return decode(value, 0); }

}  // namespace SimulatedDesktop
