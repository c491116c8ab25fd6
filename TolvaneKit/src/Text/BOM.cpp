/*
 * Maps each supported Unicode encoding to its byte order mark. Every call builds a new map, and
 * the order of its entries is unspecified.
 */
#include "TolvaneKit/Text/BOM.hpp"

namespace tolvane::BOM {

std::unordered_map<Foundation::StringEncoding, Foundation::Data> allCases() {
  using Foundation::StringEncoding;
  return {
      {StringEncoding::utf8, UTF8},
      {StringEncoding::utf16BigEndian, UTF16::bigEndian},
      {StringEncoding::utf16LittleEndian, UTF16::littleEndian},
      {StringEncoding::utf32BigEndian, UTF32::bigEndian},
      {StringEncoding::utf32LittleEndian, UTF32::littleEndian},
  };
}

}  // namespace tolvane::BOM
