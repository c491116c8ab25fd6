#pragma once

#include <optional>

#include "TolvaneFoundation/CFDecoder.hpp"
#include "TolvaneFoundation/CFEncoder.hpp"
#include "TolvaneKit/Values/Snowflake.hpp"

namespace tolvane {

// The snowflake strategies that the property-list coders carry in their user
// information, under the same keys as the JSON coders'. Reading gives
// nothing when the entry is absent or holds another type; writing nothing
// removes the entry.
std::optional<SnowflakeDecodingStrategy> snowflakeDecodingStrategy(const CFDecoder& decoder);
void setSnowflakeDecodingStrategy(CFDecoder& decoder, std::optional<SnowflakeDecodingStrategy> strategy);

std::optional<SnowflakeEncodingStrategy> snowflakeEncodingStrategy(const CFEncoder& encoder);
void setSnowflakeEncodingStrategy(CFEncoder& encoder, std::optional<SnowflakeEncodingStrategy> strategy);

}  // namespace tolvane
