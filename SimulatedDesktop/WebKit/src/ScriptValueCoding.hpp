#pragma once

#include <boost/json/value.hpp>

#include <optional>
#include <stdexcept>

#include "WebKit/ScriptValue.hpp"

namespace SimulatedDesktop {

// A value that cannot cross between the host and a page (a URL, an
// opaque object, nesting deeper than 256).
class ScriptValueCodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The page host's coding of script values: JSON, with objects as
// {"$o":{...}}, dates as {"$d": milliseconds since 1970}, bytes as
// {"$b": base64} and non-finite numbers as {"$n":"NaN"|"Infinity"|
// "-Infinity"}. Numbers read from a page are doubles (as script numbers
// are); integers written to a page keep their value.
boost::json::value encodeScriptValue(const WebKit::ScriptValue& value);
WebKit::ScriptValue decodeScriptValue(const boost::json::value& value);

inline constexpr int kMaximumScriptValueDepth = 256;

}  // namespace SimulatedDesktop
