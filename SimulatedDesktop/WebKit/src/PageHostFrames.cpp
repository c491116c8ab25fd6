/*
 * Turns the page host's JSON text into values, and salvages identifying members from text that
 * does not parse. The full parse first replaces escapes of unpaired surrogates, which Boost.JSON
 * rejects, and throws when the text is still malformed. The header reader instead streams the raw
 * text through a small handler and returns whatever it gathered before the first error. Both use
 * the same depth limit, and no state is kept between calls.
 */
#include "PageHostFrames.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>

#include <limits>

namespace SimulatedDesktop {

namespace {

// Tagged values take two levels per object.
constexpr std::size_t kPageFrameMaxDepth = 2 * 256 + 16;

// Reads four hex digits at `at` as one UTF-16 unit, shifting by four bits per digit: "00e9" gives
// 14 * 16 + 9 = 233. Too few characters or another character gives nothing, so callers may pass a
// position at or past the end.
std::optional<unsigned> pageFrameHexUnit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      unit |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      unit |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return unit;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Collects the top-level members of a frame that name its waiter, until
// the frame breaks.
class PageFrameHeaderHandler {
 public:
  // `basic_parser` requires these four limits of its handler. At their maximum they do not reject
  // a frame for its size.
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

  PageHostFrameHeader header;

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  // Objects and arrays both count, so depth 1 means directly inside the outermost one. In
  // `{"value":[{"page":3}]}` the inner `page` is at depth 3 and is ignored.
  bool on_object_begin(boost::system::error_code&) {
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    --depth_;
    return true;
  }
  bool on_array_begin(boost::system::error_code&) {
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, boost::system::error_code&) {
    --depth_;
    return true;
  }
  bool on_key_part(boost::json::string_view part, std::size_t, boost::system::error_code&) {
    if (depth_ == 1) key_.append(part.data(), part.size());
    return true;
  }
  // A key can arrive in pieces, with this call bringing the last one. Only then does it become the
  // current key.
  bool on_key(boost::json::string_view part, std::size_t, boost::system::error_code&) {
    if (depth_ == 1) {
      key_.append(part.data(), part.size());
      current_ = std::move(key_);
      key_.clear();
    }
    return true;
  }
  bool on_string_part(boost::json::string_view part, std::size_t, boost::system::error_code&) {
    if (depth_ == 1 && current_ == "type") type_.append(part.data(), part.size());
    return true;
  }
  // The type is stored only once its string is complete, so a frame that breaks inside it leaves
  // the header without a type and not with half of one.
  bool on_string(boost::json::string_view part, std::size_t, boost::system::error_code&) {
    if (depth_ == 1 && current_ == "type") {
      type_.append(part.data(), part.size());
      header.type = std::move(type_);
      type_.clear();
    }
    return true;
  }
  bool on_number_part(boost::json::string_view, boost::system::error_code&) { return true; }
  // Boost.JSON reports integers that fit a signed 64-bit value here and larger ones through
  // `on_uint64`, so both must feed the header. Negative values are ignored.
  bool on_int64(std::int64_t value, boost::json::string_view, boost::system::error_code&) {
    if (value >= 0) number(static_cast<std::uint64_t>(value));
    return true;
  }
  bool on_uint64(std::uint64_t value, boost::json::string_view, boost::system::error_code&) {
    number(value);
    return true;
  }
  bool on_double(double, boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_bool(bool, boost::system::error_code&) { return true; }
  bool on_null(boost::system::error_code&) { return true; }
  bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

 private:
  // A repeated member overwrites the earlier value.
  void number(std::uint64_t value) {
    if (depth_ != 1) return;
    if (current_ == "page") header.page = value;
    if (current_ == "call") header.call = value;
    if (current_ == "replyId") header.replyId = value;
  }

  int depth_ = 0;
  std::string key_;
  std::string current_;
  std::string type_;
};

}  // namespace

// Copies the text and puts the escape of U+FFFD in place of each unpaired surrogate escape. Both
// are six characters long, so the result is as long as the input and the reserved space suffices.
std::string withoutLoneSurrogateEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i++]);
      continue;
    }
    if (text[i + 1] != 'u') {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    auto unit = pageFrameHexUnit(text, i + 2);
    // A malformed escape is passed on unchanged, leaving the parser to reject it.
    if (!unit) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (isHighSurrogate(*unit) && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      if (auto low = pageFrameHexUnit(text, i + 8); low && isLowSurrogate(*low)) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
    }
    if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
      out.append("\\ufffd");
    } else {
      out.append(text.substr(i, 6));
    }
    i += 6;
  }
  return out;
}

boost::json::value parsePageHostFrame(std::string_view text) {
  boost::json::parse_options options;
  // The limit comes to 2 * 256 + 16 = 528 levels, since Boost.JSON's default of 32 would refuse
  // deeply nested values.
  options.max_depth = kPageFrameMaxDepth;
  // Only V8's escapes of lone surrogates need repairing; most frames have
  // no "\u" escape at all.
  if (text.find("\\u") == std::string_view::npos) return boost::json::parse(text, {}, options);
  return boost::json::parse(withoutLoneSurrogateEscapes(text), {}, options);
}

PageHostFrameHeader readPageHostFrameHeader(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kPageFrameMaxDepth;
  boost::json::basic_parser<PageFrameHeaderHandler> parser(options);
  boost::system::error_code error;
  parser.write_some(false, text.data(), text.size(), error);
  return parser.handler().header;
}

}  // namespace SimulatedDesktop
