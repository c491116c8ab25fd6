#include <boost/json/value.hpp>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <variant>

#include "Foundation/NSUserDefaults+PersistentDomain.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/SystemHandlers/EarlierEditionReadHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers+Environment.hpp"
#include "TolvaneFoundation/JSONSerialization+String.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::SystemHandlers {

namespace {

using CoreFoundation::PropertyList;

// Deeper than this, a snapshot is refused rather than walked.
constexpr int kMaximumSnapshotDepth = 256;

[[noreturn]] void throwInvalidSnapshot() {
  throw CommonError(Log::Domains::App{}, "Classic UserDefaults snapshot is not valid JSON");
}

// The internet date and time in UTC, whole seconds (the fraction dropped
// toward the past), ending in "Z"; none when the date cannot be written.
std::optional<std::string> snapshotDateText(Foundation::Date date) {
  double seconds = std::floor(date.timeIntervalSince1970());
  // Years 0001 to 9999 only.
  if (!std::isfinite(seconds) || seconds < -62135596800.0 || seconds > 253402300799.0) return std::nullopt;
  auto whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::gmtime_r(&whole, &parts) == nullptr) return std::nullopt;
  char text[32];
  auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  if (length == 0) return std::nullopt;
  return std::string(text, length);
}

boost::json::value snapshotValue(const PropertyList& value, int depth) {
  if (depth > kMaximumSnapshotDepth) throwInvalidSnapshot();
  return std::visit(
      [depth](const auto& held) -> boost::json::value {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, PropertyList::Dictionary>) {
          boost::json::object object;
          for (const auto& [key, element] : held) object[key] = snapshotValue(element, depth + 1);
          return object;
        } else if constexpr (std::is_same_v<T, PropertyList::Array>) {
          boost::json::array array;
          array.reserve(held.size());
          for (const auto& element : held) array.push_back(snapshotValue(element, depth + 1));
          return array;
        } else if constexpr (std::is_same_v<T, Foundation::Date>) {
          auto text = snapshotDateText(held);
          if (!text) throwInvalidSnapshot();
          return boost::json::string(*text);
        } else if constexpr (std::is_same_v<T, Foundation::Data>) {
          return boost::json::string(held.base64EncodedString());
        } else if constexpr (std::is_same_v<T, std::string>) {
          return boost::json::string(held);
        } else if constexpr (std::is_same_v<T, bool>) {
          return boost::json::value(held);
        } else if constexpr (std::is_same_v<T, CoreFoundation::Number>) {
          return std::visit(
              [](auto number) -> boost::json::value {
                if constexpr (std::is_same_v<decltype(number), double>) {
                  if (!std::isfinite(number)) throwInvalidSnapshot();
                }
                return boost::json::value(number);
              },
              held.value);
        } else if constexpr (std::is_same_v<T, CoreFoundation::Null>) {
          return nullptr;
        } else {
          // A URL or another framework's object has no JSON form.
          throwInvalidSnapshot();
        }
      },
      value.storage);
}

}  // namespace

std::string userDefaultsSnapshotJSON(const PropertyList::Dictionary& domain) {
  boost::json::object object;
  for (const auto& [key, element] : domain) object[key] = snapshotValue(element, 1);
  // Compact, slashes escaped, as the platform's serializer writes with no
  // options; its failure (text that is not UTF-8) passes on.
  return JSONSerialization::string(object);
}

Async<SystemReadClassicUserDefaultsRequestOutput> SystemReadClassicUserDefaultsHandler::handle(Input input,
                                                                                               IPCComponent source) {
  requireBackendSource(source);
  auto suite = input.suiteName ? input.suiteName : SystemHandlers::environment().mainBundleIdentifier();
  if (!suite) co_return Output{};
  // The stored values only; a name that is no single path component names
  // no domain, and nothing is read.
  auto domain = Foundation::persistentDomainForName(*suite);
  if (!domain) co_return Output{};
  co_return Output{userDefaultsSnapshotJSON(*domain)};
}

}  // namespace tolvane::SystemHandlers
