#pragma once

#include <optional>

#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKit/Values/Snowflake.hpp"

namespace tolvane {

// The snowflake strategies that JSON coders carry in their user information
// (under `CodingUserInfoKeys::snowflakeDecodingStrategy()` and
// `snowflakeEncodingStrategy()`). Reading gives nothing when the entry is
// absent or holds another type; writing nothing removes the entry. Like any
// setting, change a coder before sharing it.
std::optional<SnowflakeDecodingStrategy> snowflakeDecodingStrategy(const JSONDecoder& decoder);
void setSnowflakeDecodingStrategy(JSONDecoder& decoder, std::optional<SnowflakeDecodingStrategy> strategy);

std::optional<SnowflakeEncodingStrategy> snowflakeEncodingStrategy(const JSONEncoder& encoder);
void setSnowflakeEncodingStrategy(JSONEncoder& encoder, std::optional<SnowflakeEncodingStrategy> strategy);

}  // namespace tolvane
