#pragma once

#include <unordered_map>

#include "Foundation/Data.hpp"
#include "Foundation/StringEncoding.hpp"

namespace tolvane {

// The byte-order marks of the Unicode encodings.
namespace BOM {

inline const Foundation::Data UTF8{0xEF, 0xBB, 0xBF};

namespace UTF16 {
inline const Foundation::Data bigEndian{0xFE, 0xFF};
inline const Foundation::Data littleEndian{0xFF, 0xFE};
}  // namespace UTF16

namespace UTF32 {
inline const Foundation::Data bigEndian{0x00, 0x00, 0xFE, 0xFF};
inline const Foundation::Data littleEndian{0xFF, 0xFE, 0x00, 0x00};
}  // namespace UTF32

// Returns the marks by encoding: UTF-8 and the big- and little-endian forms of
// UTF-16 and UTF-32. Built anew at every call.
std::unordered_map<Foundation::StringEncoding, Foundation::Data> allCases();

}  // namespace BOM

}  // namespace tolvane
