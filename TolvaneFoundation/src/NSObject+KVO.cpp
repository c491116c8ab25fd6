/*
 * Holds the failure paths of key-value access and a setter that runs inside catchingNSException. A
 * missing new value is a fatal error, while a failed cast is thrown with the key and the expected
 * type name in its message.
 */
#include "TolvaneFoundation/NSObject+KVO.hpp"

#include <fmt/format.h>

#include "TolvaneFoundation/Log+Foundation.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::kvo_detail {

void missingNewValue(std::string_view keyPath) {
  Foundation::fatalError(fmt::format("A change of \"{}\" came without its new value", keyPath));
}

void throwCastFailure(std::string_view key, const TypeNameInfo& expected) {
  auto location = Log::SourceCodeLocation::current();
  // Replaces this helper's own name, so the error reports the accessor instead.
  location.function = "safeValue(forKey:)";
  throw CommonError<Log::Domains::Foundation>(
      Log::Domains::Foundation{},
      Log::Message(fmt::format("Value for key \"{}\" canot be casted to expected type '{}'", key, expected.name)),
      std::nullopt, std::nullopt, std::nullopt, nullptr, {}, Foundation::Date::now(), location);
}

}  // namespace tolvane::kvo_detail

namespace tolvane {

void safelySetValue(Foundation::NSObject& object, const std::any& value, std::string_view key) {
  catchingNSException([&] { object.setValueForKey(value, key); });
}

}  // namespace tolvane
