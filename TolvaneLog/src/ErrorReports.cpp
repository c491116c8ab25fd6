/*
 * Turns errors into property-list reports for log metadata. The public functions start at nesting
 * depth 0 and pass to internal ones that call each other for errors held inside errors, adding one
 * to the depth at each step. Two dispatchers choose the report: one knows only the logger's own
 * errors and platform errors, the other first picks out cancellation, decoding and encoding
 * errors. Coding errors are first flattened into a facts structure, from which their reports are
 * built. The redact switch travels unchanged through all levels.
 */
#include "TolvaneLog/ErrorReports.hpp"

#include <fmt/format.h>

#include "Foundation/StringEncoding.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneLog/Metadata.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"

namespace tolvane::Log {

namespace {

using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using Dictionary = PropertyList::Dictionary;

constexpr const char* kSourceFilePathKey = "NSSourceFilePathErrorKey";
constexpr const char* kDestinationFilePathKey = "NSDestinationFilePath";

std::string redacted(const std::string& text, bool redact) {
  return redact ? SensitiveDataRedactor::redactShared(text) : text;
}

// Returns the platform's name of a string encoding.
std::string encodingDescription(std::uint64_t rawValue) {
  using Foundation::StringEncoding;
  switch (static_cast<StringEncoding>(rawValue)) {
    case StringEncoding::ascii:
      return "Western (ASCII)";
    case StringEncoding::utf8:
      return "Unicode (UTF-8)";
    case StringEncoding::isoLatin1:
      return "Western (ISO Latin 1)";
    case StringEncoding::utf16:
      return "Unicode (UTF-16)";
    case StringEncoding::utf16BigEndian:
      return "Unicode (UTF-16BE)";
    case StringEncoding::utf16LittleEndian:
      return "Unicode (UTF-16LE)";
    case StringEncoding::utf32:
      return "Unicode (UTF-32)";
    case StringEncoding::utf32BigEndian:
      return "Unicode (UTF-32BE)";
    case StringEncoding::utf32LittleEndian:
      return "Unicode (UTF-32LE)";
  }
  // Reached for a raw value that matches none of the cases, so the number itself stays visible in
  // the report.
  return fmt::format("Unknown encoding ({})", rawValue);
}

// Declared ahead because these reports and the two dispatchers below call each other.
Dictionary tolvaneReport(const TolvaneError& error, bool redact, std::size_t depth);
Dictionary platformReport(const Foundation::NSError& error, bool redact, std::size_t depth);
Dictionary decodingReport(const CodingErrorFacts& facts, bool redact, std::size_t depth);
Dictionary encodingReport(const CodingErrorFacts& facts, bool redact, std::size_t depth);

// The error form at a nesting depth; none past the bound.
std::optional<PropertyList> nestedErrorForm(const Foundation::Error& error, bool redact, std::size_t depth) {
  // The bound also ends a chain of errors that leads back to itself. Depth counts from 0, so a
  // bound of 3 would report levels 0, 1 and 2. Callers leave out the row when they get none.
  if (depth >= kMaxErrorNestingDepth) return std::nullopt;
  // The logger's own errors are tried first and keep their fuller report; an error of neither kind
  // is converted to a platform error at the end.
  if (auto* own = dynamic_cast<const TolvaneError*>(&error)) return PropertyList(tolvaneReport(*own, redact, depth));
  if (auto* platform = dynamic_cast<const Foundation::NSError*>(&error)) {
    return PropertyList(platformReport(*platform, redact, depth));
  }
  return PropertyList(platformReport(error.nsError(), redact, depth));
}

// The metadata form of an error as a metadata value or in a user info (under
// a key other than the underlying-error keys): its own report where it has one.
std::optional<PropertyList> nestedMetadataForm(const Foundation::Error& error, bool redact, std::size_t depth) {
  if (depth >= kMaxErrorNestingDepth) return std::nullopt;
  // These kinds must be tested before falling back to `nestedErrorForm`, which does not know them
  // and would give them the general platform report. That is what they do get as an underlying
  // error, since those rows call `nestedErrorForm` directly.
  if (dynamic_cast<const Foundation::CancellationError*>(&error)) return cancellationReport();
  if (auto* decoding = dynamic_cast<const DecodingError*>(&error)) {
    return PropertyList(decodingReport(codingErrorFacts(*decoding), redact, depth));
  }
  if (auto* encoding = dynamic_cast<const EncodingError*>(&error)) {
    return PropertyList(encodingReport(codingErrorFacts(*encoding), redact, depth));
  }
  return nestedErrorForm(error, redact, depth);
}

// The metadata form of a user-info value (rule 6), or none when it has none.
std::optional<PropertyList> userInfoMetadataForm(const Foundation::UserInfoValue& value, bool redact,
                                                 std::size_t depth) {
  return std::visit(
      [&](const auto& stored) -> std::optional<PropertyList> {
        using T = std::decay_t<decltype(stored)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return metadataText(stored, redact);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return PropertyList(Number::int64(stored));
        } else if constexpr (std::is_same_v<T, double>) {
          return PropertyList(Number::float64(stored));
        } else if constexpr (std::is_same_v<T, Foundation::AnyError>) {
          // A null error has no form, so its key is left out of the report.
          if (!stored) return std::nullopt;
          // Stepping into an error is what raises the depth.
          return nestedMetadataForm(*stored, redact, depth + 1);
        } else if constexpr (std::is_same_v<T, Foundation::URL>) {
          return metadataForm(stored, redact);
        } else if constexpr (std::is_same_v<T, Foundation::UserInfoArray>) {
          // An array converts only when every element does.
          PropertyList::Array array;
          for (const auto& element : stored) {
            // The elements stay at the array's own depth; only an error among them adds a level.
            auto form = userInfoMetadataForm(element, redact, depth);
            // This also applies to an error beyond the nesting bound: the array is then dropped
            // whole rather than shown with a gap.
            if (!form) return std::nullopt;
            array.push_back(std::move(*form));
          }
          return PropertyList(std::move(array));
        } else {
          // A value of any other type has no form, and its key is left out.
          return std::nullopt;
        }
      },
      value.value);
}

// Reports the user info key by key; the order of the branches matters. Each special branch needs
// both its key and the matching value type, so a path key that holds a number, for instance, falls
// through to the general conversion at the end. A value without a form leaves no row.
Dictionary userInfoReport(const Foundation::UserInfo& userInfo, bool redact, std::size_t depth) {
  Dictionary report;
  for (const auto& [key, value] : userInfo) {
    if (key.empty()) continue;
    bool isUnderlyingKey = key == Foundation::NSUnderlyingErrorKey || key == Foundation::NSMultipleUnderlyingErrorsKey;
    if (auto* text = value.text(); text && (key == Foundation::NSFilePathErrorKey || key == kSourceFilePathKey ||
                                            key == kDestinationFilePathKey)) {
      report.insert_or_assign(key, PropertyList(redacted(*text, redact)));
    } else if (auto* url = std::get_if<Foundation::URL>(&value.value); url && key == Foundation::NSURLErrorKey) {
      // Only the path of the URL is reported under this key; scheme, host and query are left out.
      // URLs under other keys go through `metadataForm`.
      report.insert_or_assign(key, PropertyList(redacted(url->path(), redact)));
    } else if (auto* number = std::get_if<std::int64_t>(&value.value);
               number && key == Foundation::NSStringEncodingErrorKey) {
      report.insert_or_assign(key, PropertyList(encodingDescription(static_cast<std::uint64_t>(*number))));
    } else if (auto* error = value.error(); error && isUnderlyingKey) {
      // A null error ends here without a row; it does not reach the general conversion.
      if (*error) {
        if (auto form = nestedErrorForm(**error, redact, depth + 1)) report.insert_or_assign(key, std::move(*form));
      }
    } else if (auto* array = value.array(); array && key == Foundation::NSMultipleUnderlyingErrorsKey) {
      PropertyList::Array forms;
      for (const auto& element : *array) {
        // Elements that are not errors, are null or lie past the nesting bound are skipped one by
        // one. This differs from the general array conversion, where one such element drops the
        // whole array.
        if (auto* nested = element.error(); nested && *nested) {
          if (auto form = nestedErrorForm(**nested, redact, depth + 1)) forms.push_back(std::move(*form));
        }
      }
      // With no usable element the key is left out instead of showing an empty list.
      if (!forms.empty()) report.insert_or_assign(key, PropertyList(std::move(forms)));
    } else if (auto form = userInfoMetadataForm(value, redact, depth)) {
      report.insert_or_assign(key, std::move(*form));
    }
  }
  return report;
}

// Builds the report of a platform error. Domain, code and description are always there; reason and
// recovery only when the user info holds them as text.
Dictionary platformReport(const Foundation::NSError& error, bool redact, std::size_t depth) {
  Dictionary report;
  report.insert_or_assign("Domain", PropertyList(error.domain()));
  report.insert_or_assign("Code", PropertyList(Number::int64(error.code())));
  report.insert_or_assign("Description", PropertyList(error.description()));
  const auto& info = error.userInfo();
  if (auto it = info.find(Foundation::NSLocalizedFailureReasonErrorKey); it != info.end() && it->second.text()) {
    report.insert_or_assign("Reason", PropertyList(*it->second.text()));
  }
  if (auto it = info.find(Foundation::NSLocalizedRecoverySuggestionErrorKey); it != info.end() && it->second.text()) {
    report.insert_or_assign("Recovery", PropertyList(*it->second.text()));
  }
  // The whole user info is converted, so the reason and recovery texts picked out above can appear
  // here a second time under their original keys. The depth is passed on as it is, because the
  // user info belongs to this same error.
  Dictionary userInfo = userInfoReport(info, redact, depth);
  if (!userInfo.empty()) report.insert_or_assign("User Info", PropertyList(std::move(userInfo)));
  return report;
}

// Builds the report of one of the logger's own errors. Its messages format themselves according to
// the redact switch, while the optional rows are added only when the error carries them.
Dictionary tolvaneReport(const TolvaneError& error, bool redact, std::size_t depth) {
  Dictionary report;
  report.insert_or_assign("Reason", PropertyList(error.failureReasonMessage().formatted(redact)));
  report.insert_or_assign("Time", PropertyList(error.timestamp()));
  // The domain and the code location appear only in unredacted reports.
  if (!redact) {
    report.insert_or_assign("Domain", PropertyList(std::string(error.domain().id())));
    report.insert_or_assign("Code location", PropertyList(error.location().description()));
  }
  if (const auto& help = error.helpAnchorMessage()) {
    report.insert_or_assign("Help", PropertyList(help->formatted(redact)));
  }
  if (const auto& recovery = error.recoverySuggestionMessage()) {
    report.insert_or_assign("Recovery", PropertyList(recovery->formatted(redact)));
  }
  if (const auto& underlying = error.underlyingError()) {
    if (auto form = nestedErrorForm(*underlying, redact, depth + 1)) {
      report.insert_or_assign("Underlying", std::move(*form));
    }
  }
  // Called last, once the standard rows are in place, so that the error can contribute rows of its
  // own.
  error.appendReportRows(report, redact);
  return report;
}

// Adds the rows that decoding and encoding reports share. The path is joined from the outermost
// key inwards as stored: items, 0 and name give "items, 0, name", and an empty path gives an empty
// text.
void putCodingContext(Dictionary& report, const CodingErrorFacts& facts, bool redact, std::size_t depth) {
  report.insert_or_assign("Coding path", PropertyList(fmt::format("{}", fmt::join(facts.codingPath, ", "))));
  report.insert_or_assign("Description", PropertyList(facts.debugDescription));
  if (facts.underlyingError) {
    if (auto form = nestedErrorForm(*facts.underlyingError, redact, depth + 1)) {
      report.insert_or_assign("Underlying error", std::move(*form));
    }
  }
}

Dictionary decodingReport(const CodingErrorFacts& facts, bool redact, std::size_t depth) {
  using Case = CodingErrorFacts::Case;
  Dictionary report;
  switch (facts.kind) {
    case Case::typeMismatch:
      report.insert_or_assign("Reason", PropertyList("Decoding process couldn't decode value of the expected type"));
      report.insert_or_assign("Coding expected type", PropertyList(facts.expectedType));
      break;
    case Case::valueNotFound:
      report.insert_or_assign("Reason", PropertyList("Decoding process found a unexpected null value"));
      report.insert_or_assign("Coding expected type", PropertyList(facts.expectedType));
      break;
    case Case::keyNotFound:
      report.insert_or_assign("Reason", PropertyList("Decoding process didn't find key in decoding container"));
      report.insert_or_assign("Coding key", PropertyList(facts.key));
      break;
    case Case::dataCorrupted:
      report.insert_or_assign("Reason", PropertyList("Decoding proccess encountered corrupted or invalid data"));
      break;
    case Case::invalidValue:
    case Case::other:
      report.insert_or_assign("Reason", PropertyList(facts.localizedDescription));
      // Leaves before the coding context is added, so these two cases report the localized
      // description alone.
      return report;
  }
  putCodingContext(report, facts, redact, depth);
  return report;
}

Dictionary encodingReport(const CodingErrorFacts& facts, bool redact, std::size_t depth) {
  // Facts taken from an EncodingError always have the kind `invalidValue`, so this branch serves
  // facts handed in through `encodingErrorReport`. They get the report of the platform error they
  // carry, or an empty dictionary when there is none.
  if (facts.kind != CodingErrorFacts::Case::invalidValue) {
    if (facts.platformError) {
      if (auto* platform = dynamic_cast<const Foundation::NSError*>(facts.platformError.get())) {
        return platformReport(*platform, redact, depth);
      }
      return platformReport(facts.platformError->nsError(), redact, depth);
    }
    return {};
  }
  Dictionary report;
  report.insert_or_assign("Reason", PropertyList("Encoding proccess couldn't encode the given value"));
  report.insert_or_assign("Coding value", PropertyList(facts.value));
  putCodingContext(report, facts, redact, depth);
  return report;
}

std::vector<std::string> codingPathTexts(const std::vector<CodingKey>& path) {
  std::vector<std::string> texts;
  texts.reserve(path.size());
  for (const auto& key : path) texts.push_back(key.stringValue());
  return texts;
}

}  // namespace

Dictionary serializeForLogMetadata(const TolvaneError& error, bool redact) { return tolvaneReport(error, redact, 0); }

Dictionary nsErrorReport(const Foundation::NSError& error, bool redact) { return platformReport(error, redact, 0); }

PropertyList cancellationReport() { return PropertyList("Asynchronous task was cancelled"); }

PropertyList errorForm(const Foundation::Error& error, bool redact) {
  // At depth 0 a form is missing only if the nesting bound itself were 0; the empty property list
  // covers that case.
  return nestedErrorForm(error, redact, 0).value_or(PropertyList());
}

// Differs from `errorForm` in that cancellation, decoding and encoding errors get their own
// reports.
PropertyList errorMetadataForm(const Foundation::Error& error, bool redact) {
  return nestedMetadataForm(error, redact, 0).value_or(PropertyList());
}

Dictionary decodingErrorReport(const CodingErrorFacts& facts, bool redact) { return decodingReport(facts, redact, 0); }

Dictionary encodingErrorReport(const CodingErrorFacts& facts, bool redact) { return encodingReport(facts, redact, 0); }

// Flattens a decoding error into the facts that `decodingReport` reads, so that the report code
// does not depend on the error class.
CodingErrorFacts codingErrorFacts(const DecodingError& error) {
  using Kind = DecodingError::Kind;
  using Case = CodingErrorFacts::Case;
  CodingErrorFacts facts;
  switch (error.kind()) {
    case Kind::typeMismatch:
      facts.kind = Case::typeMismatch;
      break;
    case Kind::valueNotFound:
      facts.kind = Case::valueNotFound;
      break;
    case Kind::keyNotFound:
      facts.kind = Case::keyNotFound;
      break;
    case Kind::dataCorrupted:
      facts.kind = Case::dataCorrupted;
      break;
  }
  // Type and key are each optional; when one is missing, its field keeps its default value.
  if (error.type()) facts.expectedType = error.type()->qualifiedName;
  if (error.key()) facts.key = error.key()->stringValue();
  facts.codingPath = codingPathTexts(error.codingPath());
  facts.debugDescription = error.contextDescription();
  facts.underlyingError = error.context().underlyingError;
  facts.localizedDescription = error.localizedDescription();
  // The facts hold a clone, so they stay usable after the caller's error is gone, for example once
  // its catch block has ended.
  facts.platformError = error.clone();
  return facts;
}

CodingErrorFacts codingErrorFacts(const EncodingError& error) {
  CodingErrorFacts facts;
  // The only kind set here, which makes `encodingReport` take its detailed path with the value and
  // the coding context.
  facts.kind = CodingErrorFacts::Case::invalidValue;
  facts.value = error.valueDescription();
  facts.codingPath = codingPathTexts(error.codingPath());
  facts.debugDescription = error.contextDescription();
  facts.underlyingError = error.context().underlyingError;
  facts.localizedDescription = error.localizedDescription();
  facts.platformError = error.clone();
  return facts;
}

}  // namespace tolvane::Log
