#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.hpp"

// Dictionary Services: the two public calls, linked, and the types of the
// six private ones, which a caller looks up by name at run time
// (`Foundation::symbolSource()`) and may find absent. Texts are UTF-8;
// ranges count UTF-16 units, as the platform's do.
namespace CoreServices {

// A dictionary and a dictionary record, as opaque objects: only the
// functions below read them. Shared, so a reference outlives nothing.
class DCSDictionary {
 public:
  virtual ~DCSDictionary() = default;
};
class DCSRecord {
 public:
  virtual ~DCSRecord() = default;
};
using DCSDictionaryRef = std::shared_ptr<const DCSDictionary>;
using DCSRecordRef = std::shared_ptr<const DCSRecord>;

// The platform's "not found" location.
inline constexpr std::int64_t kCFNotFound = -1;

// The seam behind the public calls. Any thread; `termRange` may raise an
// `NSException`, as the platform's may.
class DictionaryServicesService {
 public:
  virtual ~DictionaryServicesService() = default;
  virtual Foundation::CFRange termRange(std::string_view text, std::int64_t offset) const = 0;
  virtual std::optional<std::string> textDefinition(std::string_view text, Foundation::CFRange range) const = 0;
};

// Installs the service; swapped atomically, never destroyed. Without one
// no term is found and no word has a definition.
void installDictionaryServicesService(std::shared_ptr<const DictionaryServicesService> service);

// The range of the term at `offset` of `text` in the default dictionaries
// (a null `dictionary`); location `kCFNotFound` when there is none.
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
Foundation::CFRange DCSGetTermRangeInString(const DCSDictionaryRef& dictionary, std::string_view text,
                                            std::int64_t offset);
// The plain-text definition of the term in `range` of `text`, or nothing.
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
std::optional<std::string> DCSCopyTextDefinition(const DCSDictionaryRef& dictionary, std::string_view text,
                                                 Foundation::CFRange range);

// The private functions, by the names they are looked up with.
inline constexpr std::string_view kDCSGetActiveDictionaries = "DCSGetActiveDictionaries";
inline constexpr std::string_view kDCSDictionaryGetName = "DCSDictionaryGetName";
inline constexpr std::string_view kDCSDictionaryGetShortName = "DCSDictionaryGetShortName";
inline constexpr std::string_view kDCSCopyRecordsForSearchString = "DCSCopyRecordsForSearchString";
inline constexpr std::string_view kDCSRecordGetHeadword = "DCSRecordGetHeadword";
inline constexpr std::string_view kDCSRecordCopyData = "DCSRecordCopyData";

// Their types: the enabled dictionaries in the system's order; a
// dictionary's names; the records of one dictionary for the text in the
// range (nothing when the search finds none); a record's headword; its
// data in a version (1: HTML).
using DCSGetActiveDictionariesFunction = std::vector<DCSDictionaryRef> (*)();
using DCSDictionaryGetNameFunction = std::optional<std::string> (*)(const DCSDictionaryRef& dictionary);
using DCSCopyRecordsForSearchStringFunction = std::optional<std::vector<DCSRecordRef>> (*)(
    const DCSDictionaryRef& dictionary, std::string_view text, Foundation::CFRange range);
using DCSRecordGetHeadwordFunction = std::optional<std::string> (*)(const DCSRecordRef& record);
using DCSRecordCopyDataFunction = std::optional<std::string> (*)(const DCSRecordRef& record, std::int64_t version);

}  // namespace CoreServices
